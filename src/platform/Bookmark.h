#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// URL bookmarks in the Mac's "book" layout: a header, items of typed data and
// a table of contents that points at them. Bookmarks come from other
// programs' files, so reading checks every offset and length against the
// data and refuses path components that are empty, "." or "..".
namespace Bookmark {

struct Target {
    QString path; // the item's path on the Mac
    QString volumePath; // the volume it is on, "/" for the startup volume
};

QByteArray make(const QString& macPath, const QString& volumePath = QStringLiteral("/"));
std::optional<Target> read(const QByteArray& data);

} // namespace Bookmark
