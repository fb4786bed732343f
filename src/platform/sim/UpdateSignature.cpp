#include "platform/sim/UpdateSignature.h"

#include <openssl/evp.h>

#include <memory>
#include <optional>

namespace UpdateSignature {

namespace {

std::optional<QByteArray> strictBase64(const QString& text)
{
    const auto decoded
        = QByteArray::fromBase64Encoding(text.trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return decoded.decoded;
}

} // namespace

Result verify(const QByteArray& data, const QString& signatureBase64, const QString& publicKeyBase64)
{
    if (publicKeyBase64.trimmed().isEmpty())
        return Result::missingKey;
    const auto key = strictBase64(publicKeyBase64);
    if (!key || key->size() != 32)
        return Result::badKey;
    if (signatureBase64.trimmed().isEmpty())
        return Result::missingSignature;
    const auto signature = strictBase64(signatureBase64);
    if (!signature || signature->size() != 64)
        return Result::badSignature;

    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
        EVP_PKEY_new_raw_public_key(
            EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(key->constData()), size_t(key->size())),
        &EVP_PKEY_free);
    if (!pkey)
        return Result::badKey;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, pkey.get()) != 1)
        return Result::mismatch;
    const int verdict = EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature->constData()),
        size_t(signature->size()), reinterpret_cast<const unsigned char*>(data.constData()), size_t(data.size()));
    return verdict == 1 ? Result::valid : Result::mismatch;
}

QString describe(Result result)
{
    switch (result) {
    case Result::valid:
        return QStringLiteral("The update's signature is valid.");
    case Result::missingKey:
        return QStringLiteral("No public key for updates is set, so the update can't be verified.");
    case Result::badKey:
        return QStringLiteral("The public key for updates is not a valid Ed25519 key.");
    case Result::missingSignature:
        return QStringLiteral("The update is not signed.");
    case Result::badSignature:
        return QStringLiteral("The update's signature is malformed.");
    case Result::mismatch:
        break;
    }
    return QStringLiteral("The update's signature does not match its contents.");
}

} // namespace UpdateSignature
