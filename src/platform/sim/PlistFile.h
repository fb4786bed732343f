#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <optional>

// Property-list encoding of preference values, through libplist.
namespace PlistFile {

// Nesting beyond this is refused when reading and writing: the parsers and
// every walker of the values recurse, and no real property list comes near.
inline constexpr int maxDepth = 512;

// A property-list file larger than this is not read.
inline constexpr qint64 maxFileBytes = 64 * 1024 * 1024;

// Parses XML or binary property-list data; nothing when it is not one, or
// when it nests deeper than `maxDepth`.
std::optional<QVariant> parse(const QByteArray& data);

// The XML property-list form of a value (a dictionary for a domain).
QByteArray serialize(const QVariant& value);

// Whether a value nests deeper than `maxDepth` (a scalar has depth 1).
bool isTooDeep(const QVariant& value);

enum class ReadStatus {
    ok,
    missing, // nothing at the path (a dangling link included)
    denied, // there, but we may not read it
    notAFile, // a folder, FIFO, device, socket
    tooLarge, // over `maxFileBytes`
    failed, // any other read error
};

// Reads the regular file at `path` (following links) without ever blocking
// on a FIFO or a device, and at most `maxFileBytes` of it.
ReadStatus readBytes(const QString& path, QByteArray* data);

// The property list in the file at `path`; nothing when it cannot be read
// or parsed.
std::optional<QVariant> readFile(const QString& path);

} // namespace PlistFile
