#include "platform/sim/SimPlaces.h"

#include <QDir>

SimPlaces::SimPlaces(QString root, QString userName) : m_root(QDir::cleanPath(root)), m_user(std::move(userName)) {}

QString SimPlaces::homeFolder() const
{
    return m_root + QStringLiteral("/Users/") + m_user;
}

QString SimPlaces::applicationsFolder() const
{
    return m_root + QStringLiteral("/Applications");
}

QString SimPlaces::finderBundle() const
{
    return m_root + QStringLiteral("/System/Library/CoreServices/Finder.app");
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
    return m_root + QStringLiteral("/Volumes");
}

QString SimPlaces::hostPath(const QString& macPath) const
{
    if (!macPath.startsWith(u'/'))
        return macPath;
    if (macPath == m_root || macPath.startsWith(m_root + u'/'))
        return macPath;
    return QDir::cleanPath(m_root + macPath);
}

QString SimPlaces::macPath(const QString& hostPath) const
{
    const QString clean = QDir::cleanPath(hostPath);
    if (clean == m_root)
        return QStringLiteral("/");
    if (clean.startsWith(m_root + u'/'))
        return clean.mid(m_root.size());
    return hostPath;
}
