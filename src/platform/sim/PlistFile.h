#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <optional>

// Property-list encoding of preference values, through libplist.
namespace PlistFile {

// Parses XML or binary property-list data; nothing when it is not one.
std::optional<QVariant> parse(const QByteArray& data);

// The XML property-list form of a value (a dictionary for a domain).
QByteArray serialize(const QVariant& value);

}  // namespace PlistFile
