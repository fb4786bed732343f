/*
 * Gives a test its own simulated Mac and the Platform made from it, with short ways to the
 * preference domains and builders for the nested maps of a Dock tile.
 */
#pragma once

#include "platform/Platform.h"
#include "platform/Preferences.h"
#include "platform/sim/SimulatedMac.h"

#include <QTemporaryDir>
#include <QVariantMap>

#include <memory>

// A fresh simulated Mac in a temporary folder.
struct ModelFixture {
    // The order of these members matters: mac needs the path of dir, and platform comes from mac.
    // They are destroyed in reverse, so the folder goes last.
    QTemporaryDir dir;
    std::unique_ptr<SimulatedMac> mac = std::make_unique<SimulatedMac>(dir.path());
    Platform platform = mac->platform();

    PreferenceDomain& defaults() { return platform.preferences.standard(); }
    PreferenceDomain& dock() { return platform.preferences.domain(Preferences::systemDockDomain); }
    QString path(const QString& relative) const { return dir.path() + u'/' + relative; }
};

// One tile dictionary of the macOS Dock's lists.
inline QVariantMap urlDictionary(const QString& string, qint64 type = 15)
{
    return { { QStringLiteral("_CFURLString"), string }, { QStringLiteral("_CFURLStringType"), type } };
}

inline QVariantMap dockTile(const QString& type, const QVariantMap& data)
{
    return { { QStringLiteral("tile-type"), type }, { QStringLiteral("tile-data"), data } };
}
