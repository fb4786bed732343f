#include "platform/sim/SimPlaces.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

SimPlaces::SimPlaces(QString root, QString userName)
    : m_root(QDir::cleanPath(root))
    , m_user(std::move(userName))
{
}

QString SimPlaces::homeFolder() const
{
    return QStringLiteral("/Users/") + m_user;
}

QString SimPlaces::applicationsFolder() const
{
    return QStringLiteral("/Applications");
}

QString SimPlaces::finderBundle() const
{
    return QStringLiteral("/System/Library/CoreServices/Finder.app");
}

QString SimPlaces::trashFolder() const
{
    return homeFolder() + QStringLiteral("/.Trash");
}

QString SimPlaces::libraryFolder() const
{
    return homeFolder() + QStringLiteral("/Library");
}

QString SimPlaces::volumesFolder() const
{
    return QStringLiteral("/Volumes");
}

namespace {

bool isWithin(const QString& path, const QString& folder)
{
    return !folder.isEmpty() && (path == folder || path.startsWith(folder + u'/'));
}

} // namespace

bool SimPlaces::staysInside(const QString& hostPath) const
{
    // Every link on the way must lead to somewhere inside the root, the
    // dangling ones too: something written through one would land outside.
    // The root's own canonical path only matters where a link is met; worked
    // out then, a path without links costs one check per component.
    QString canonicalRoot;
    const auto inside = [&](const QString& path) {
        if (isWithin(path, m_root))
            return true;
        if (canonicalRoot.isEmpty())
            canonicalRoot = QFileInfo(m_root).canonicalFilePath();
        return isWithin(path, canonicalRoot);
    };
    // One lstat per component; a link is looked at closely.
    const QStringList parts = hostPath.mid(m_root.size()).split(u'/', Qt::SkipEmptyParts);
    QByteArray path = QFile::encodeName(m_root);
    for (const QString& part : parts) {
        path += '/';
        path += QFile::encodeName(part);
        struct stat st { };
        if (::lstat(path.constData(), &st) != 0)
            break; // nothing there, not even a dangling link
        if (S_ISLNK(st.st_mode)) {
            const QFileInfo info(QFile::decodeName(path));
            const QString canonical = info.canonicalFilePath();
            if (!inside(canonical.isEmpty() ? QDir::cleanPath(info.symLinkTarget()) : canonical))
                return false;
        }
    }
    return true;
}

QString SimPlaces::underRoot(const QString& macPath) const
{
    if (!macPath.startsWith(u'/'))
        return {};
    // cleanPath keeps a leading "..", so a path that climbs above "/" shows.
    const QString clean = QDir::cleanPath(macPath);
    if (clean == u"/..")
        return {};
    if (clean.startsWith(QStringLiteral("/../")))
        return {};
    return clean == u"/" ? m_root : m_root + clean;
}

QString SimPlaces::hostPath(const QString& macPath) const
{
    const QString host = underRoot(macPath);
    return !host.isEmpty() && staysInside(host) ? host : QString();
}

bool SimPlaces::opensAsFolderWithoutLinks(const QString& macPath) const
{
#ifdef SYS_openat2
    // The welcome and settings windows ask once a second: one call instead
    // of a look at each component.
    const QString host = underRoot(macPath);
    if (host.isEmpty())
        return false;
    open_how how {};
    how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS;
    const QByteArray path = QFile::encodeName(host);
    const int fd = int(::syscall(SYS_openat2, AT_FDCWD, path.constData(), &how, sizeof how));
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
#else
    Q_UNUSED(macPath);
    return false;
#endif
}

QString SimPlaces::macPath(const QString& hostPath) const
{
    const QString clean = QDir::cleanPath(hostPath);
    if (clean == m_root)
        return QStringLiteral("/");
    if (clean.startsWith(m_root + u'/'))
        return clean.mid(m_root.size());
    // The root reached through its canonical path (a linked temp folder).
    const QString canonicalRoot = QFileInfo(m_root).canonicalFilePath();
    if (!canonicalRoot.isEmpty() && canonicalRoot != m_root) {
        if (clean == canonicalRoot)
            return QStringLiteral("/");
        if (clean.startsWith(canonicalRoot + u'/'))
            return clean.mid(canonicalRoot.size());
    }
    return {};
}

QString SimPlaces::identityOf(const QString& macPath) const
{
    const QString clean = QDir::cleanPath(macPath);
    const QString host = hostPath(clean);
    if (host.isEmpty())
        return clean;
    const QString canonical = QFileInfo(host).canonicalFilePath();
    return canonical.isEmpty() ? host : canonical;
}
