#pragma once

#include <QString>

// Plain file-system work on paths of this process, for the file layers that
// have already mapped a path of the Mac to its place.
namespace LocalFiles {

bool copyRecursively(const QString& from, const QString& to);
bool removeRecursively(const QString& path);
// rename(2), or across file systems a copy removed only once complete.
bool moveItem(const QString& from, const QString& to);
// realpath() of the longest prefix that exists, the rest appended as it is.
QString resolvingSymlinks(const QString& cleanPath);
// readlink(2): what the link says; empty when the path is no link.
QString linkContents(const QString& path);

} // namespace LocalFiles
