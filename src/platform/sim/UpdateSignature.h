#pragma once

#include <QByteArray>
#include <QString>

// Ed25519 signatures of update files. The public key is 32 bytes and the
// signature 64, both base64 as a feed and a setting carry them.
namespace UpdateSignature {

// unavailable: the crypto library could not be loaded, so nothing is trusted.
enum class Result { valid, missingKey, badKey, missingSignature, badSignature, mismatch, unavailable };

Result verify(const QByteArray& data, const QString& signatureBase64, const QString& publicKeyBase64);

// A sentence for people, naming what went wrong.
QString describe(Result result);

} // namespace UpdateSignature
