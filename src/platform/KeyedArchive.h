#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QVariant>

#include <optional>

// Binary property lists and the keyed archives stored in them, as the Mac's
// Foundation reads and writes them. Files of other programs are read with
// these, so the reader trusts nothing: every offset, length, count and
// reference is checked against the data, nesting is bounded and a reference
// back into an object being read is refused. Malformed input gives nothing.
namespace KeyedArchive {

// A reference to another object of an archive.
struct UID {
    quint64 value = 0;
    bool operator==(const UID&) const = default;
};

// Values: QVariantMap (string keys), QVariantList, QString, QByteArray,
// qint64, double, bool, QDateTime, UID, and a null QVariant.
std::optional<QVariant> parseBinaryPlist(const QByteArray& data);
QByteArray writeBinaryPlist(const QVariant& value);

// The object under the archive's root key, with dictionaries, arrays, sets,
// strings, data, numbers and dates made plain values; an object of any other
// class is read as the dictionary of its fields. Nothing when the data is no
// keyed archive or a reference in it leads nowhere.
std::optional<QVariant> unarchive(const QByteArray& data);
// A keyed archive with root as its root object (maps become dictionaries,
// lists arrays).
QByteArray archive(const QVariant& root);

} // namespace KeyedArchive

Q_DECLARE_METATYPE(KeyedArchive::UID)
