#pragma once

#include "platform/sim/PlistFile.h"
#include "platform/sim/SimulatedMac.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QString>
#include <QVariantMap>

// Writes a minimal application bundle: Info.plist, a placeholder executable
// and, when a colour is given, a 256 x 256 icon of that colour. Gives the
// bundle's path.
inline QString makeBundle(const QString& folder, const QString& fileName, const QString& identifier,
    const QColor& iconColour = QColor(), const QVariantMap& extraInfo = {})
{
    // Only ever inside a test's temporary folder: a path of the Mac given here
    // by mistake must not land in this machine's own /Applications.
    if (!QDir::cleanPath(folder).startsWith(QDir::tempPath() + u'/')) {
        qWarning("makeBundle: %s is outside the temporary folder", qPrintable(folder));
        return {};
    }
    const QString bundle = folder + u'/' + fileName;
    QDir().mkpath(bundle + QStringLiteral("/Contents/MacOS"));
    QDir().mkpath(bundle + QStringLiteral("/Contents/Resources"));
    const QString executable = QFileInfo(fileName).completeBaseName().remove(u' ');
    QVariantMap info { { QStringLiteral("CFBundleIdentifier"), identifier },
        { QStringLiteral("CFBundleName"), QFileInfo(fileName).completeBaseName() },
        { QStringLiteral("CFBundleShortVersionString"), QStringLiteral("1.0") },
        { QStringLiteral("CFBundleExecutable"), executable } };
    if (iconColour.isValid())
        info.insert(QStringLiteral("CFBundleIconFile"), QStringLiteral("AppIcon.png"));
    for (auto it = extraInfo.begin(); it != extraInfo.end(); ++it)
        info.insert(it.key(), it.value());
    QFile plist(bundle + QStringLiteral("/Contents/Info.plist"));
    if (plist.open(QIODevice::WriteOnly))
        plist.write(PlistFile::serialize(info));
    QFile exe(bundle + QStringLiteral("/Contents/MacOS/") + executable);
    if (exe.open(QIODevice::WriteOnly))
        exe.write("#!/bin/sh\n");
    if (iconColour.isValid()) {
        QImage icon(256, 256, QImage::Format_ARGB32_Premultiplied);
        icon.fill(iconColour);
        icon.save(bundle + QStringLiteral("/Contents/Resources/AppIcon.png"));
    }
    return bundle;
}

// The same on a simulated Mac: the folder is a path of the Mac, and so is
// the answer.
inline QString makeBundle(const SimulatedMac& mac, const QString& macFolder, const QString& fileName,
    const QString& identifier, const QColor& iconColour = QColor(), const QVariantMap& extraInfo = {})
{
    if (makeBundle(mac.hostPath(macFolder), fileName, identifier, iconColour, extraInfo).isEmpty())
        return {};
    return macFolder + u'/' + fileName;
}
