/*
 * Carries out the file primitives on the local file system. The FileOperations methods take paths
 * of the Mac, translate them with localPath and leave the files alone when that gives an empty
 * string. The LocalFiles functions below them work on local paths only and do the recursive and
 * link-aware work. Copying and moving check source and target before they change anything, and the
 * clean-up after a failed copy depends on that order.
 */
#include "platform/FileOperations.h"

#include "platform/LocalFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace LocalFiles {

// Stops at the first failure and leaves what it has made so far; both callers here then remove it.
bool copyRecursively(const QString& from, const QString& to)
{
    const QFileInfo info(from);
    // Asked before isDir(), which follows links: a link to a folder would otherwise be copied as
    // the folder's contents.
    if (info.isSymLink()) {
        // The link as it is written, so a relative one still points alike.
        const QString target = linkContents(from);
        return !target.isEmpty()
            && ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(to).constData()) == 0;
    }
    if (!info.isDir())
        return QFile::copy(from, to);
    // mkdir fails on an existing folder, so a copy is not merged into one.
    if (!QDir().mkdir(to))
        return false;
    // Hidden brings in dot files and System brings in dangling links and special files, which
    // would otherwise be missing from the copy without an error. Leaving out "." and ".." keeps
    // the recursion from going round in circles.
    const QStringList entries
        = QDir(from).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& entry : entries)
        if (!copyRecursively(from + u'/' + entry, to + u'/' + entry))
            return false;
    return true;
}

bool removeRecursively(const QString& path)
{
    const QFileInfo info(path);
    // A link to a folder goes to QFile::remove, which deletes the link and leaves the folder it
    // names.
    if (info.isDir() && !info.isSymLink())
        return QDir(path).removeRecursively();
    return QFile::remove(path);
}

bool moveItem(const QString& from, const QString& to)
{
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    // Only a move between file systems goes on to the copy. After other errors, such as a missing
    // permission, the source is still in place.
    if (errno != EXDEV)
        return false;
    if (!copyRecursively(from, to)) {
        removeRecursively(to);
        return false;
    }
    // False here means that the copy is whole but the source could not be removed completely.
    return removeRecursively(from);
}

// Shortens the path from the end until realpath succeeds, then puts the removed names back. If
// /a/link leads to /b and holds no x, "/a/link/x/y" becomes "/b/x/y". The path must be clean,
// because a ".." among the removed names would be put back as it is.
QString resolvingSymlinks(const QString& cleanPath)
{
    QString head = cleanPath;
    QStringList tail;
    while (!head.isEmpty()) {
        char buffer[PATH_MAX];
        if (::realpath(QFile::encodeName(head).constData(), buffer)) {
            QString resolved = QFile::decodeName(buffer);
            // The names were collected last first, so they are added in reverse.
            for (auto it = tail.crbegin(); it != tail.crend(); ++it) {
                // Only the root ends with a slash already; this avoids "//x".
                if (!resolved.endsWith(u'/'))
                    resolved += u'/';
                resolved += *it;
            }
            return resolved;
        }
        if (head == QLatin1String("/"))
            break;
        const qsizetype slash = head.lastIndexOf(u'/');
        if (slash < 0)
            break;
        tail.append(head.mid(slash + 1));
        // For "/tmp" the slash is at 0, and the next head must be "/" and not an empty string.
        head = slash == 0 ? QStringLiteral("/") : head.left(slash);
    }
    return cleanPath;
}

QString linkContents(const QString& path)
{
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink(QFile::encodeName(path).constData(), buffer, sizeof buffer);
    // readlink cuts off a long text without an error, so a full buffer counts as failure. It adds
    // no terminating null either, hence the explicit length below.
    if (n <= 0 || n >= ssize_t(sizeof buffer))
        return {};
    return QFile::decodeName(QByteArray(buffer, int(n)));
}

} // namespace LocalFiles

namespace {

bool existsAt(const QString& local)
{
    const QFileInfo info(local);
    // exists() follows links and is false for a dangling one, which still occupies the path.
    return info.exists() || info.isSymLink();
}

} // namespace

std::optional<QStringList> FileOperations::contentsOfDirectory(const QString& path) const
{
    // entryList gives an empty list for an unreadable folder too, so this check is what tells it
    // from an empty one.
    if (!FileOperations::canListDirectory(path))
        return std::nullopt;
    return QDir(localPath(path)).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

bool FileOperations::canListDirectory(const QString& path) const
{
    const QString local = localPath(path);
    if (local.isEmpty())
        return false;
    // One look at the folder answers both.
    const QFileInfo info(local);
    return info.isDir() && info.isReadable();
}

std::optional<QByteArray> FileOperations::contents(const QString& path) const
{
    const QString local = localPath(path);
    if (local.isEmpty() || QFileInfo(local).isDir())
        return std::nullopt;
    QFile file(local);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

FileAttributes FileOperations::attributes(const QString& path) const
{
    FileAttributes a;
    const QString local = localPath(path);
    if (local.isEmpty())
        return a;
    const QFileInfo info(local);
    // Set before the early return, so a dangling link still shows as a link although exists is
    // false.
    a.isSymbolicLink = info.isSymLink();
    a.exists = info.exists();
    if (!a.exists)
        return a;
    a.isDirectory = info.isDir();
    a.size = info.size();
    a.modified = info.lastModified();
    a.created = info.birthTime();
    a.statusChanged = info.metadataChangeTime();
    return a;
}

QString FileOperations::resolvingSymlinks(const QString& path) const
{
    const QString clean = QDir::cleanPath(path);
    // A relative path is only cleaned, not resolved against the working directory.
    if (!clean.startsWith(u'/'))
        return clean;
    const QString local = localPath(clean);
    if (local.isEmpty())
        return clean;
    return pathFromLocal(LocalFiles::resolvingSymlinks(local));
}

std::optional<QString> FileOperations::destinationOfSymbolicLink(const QString& path) const
{
    const QString local = localPath(path);
    if (local.isEmpty() || !QFileInfo(local).isSymLink())
        return std::nullopt;
    return LocalFiles::linkContents(local);
}

bool FileOperations::createDirectory(const QString& path)
{
    const QString local = localPath(path);
    // Makes one level only: the parent must exist and the folder must not.
    return !local.isEmpty() && QDir().mkdir(local);
}

bool FileOperations::createSymbolicLink(const QString& path, const QString& destination)
{
    const QString local = localPath(path);
    // The destination is written as given, without localPath, and need not exist.
    return !local.isEmpty() && !destination.isEmpty()
        && ::symlink(QFile::encodeName(destination).constData(), QFile::encodeName(local).constData()) == 0;
}

bool FileOperations::copyItem(const QString& from, const QString& to)
{
    const QString source = localPath(from);
    const QString target = localPath(to);
    if (source.isEmpty() || target.isEmpty() || existsAt(target) || !existsAt(source))
        return false;
    if (LocalFiles::copyRecursively(source, target))
        return true;
    // Nothing stood at the target before, so what is removed is this call's own partial copy.
    LocalFiles::removeRecursively(target);
    return false;
}

bool FileOperations::moveItem(const QString& from, const QString& to)
{
    const QString source = localPath(from);
    const QString target = localPath(to);
    // rename would replace an existing file without asking, so a taken target is refused first.
    if (source.isEmpty() || target.isEmpty() || existsAt(target) || !existsAt(source))
        return false;
    return LocalFiles::moveItem(source, target);
}

bool FileOperations::removeItem(const QString& path)
{
    const QString local = localPath(path);
    // existsAt also accepts a dangling link, so that one can be removed too.
    return !local.isEmpty() && existsAt(local) && LocalFiles::removeRecursively(local);
}
