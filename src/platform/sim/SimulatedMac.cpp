/*
 * Joins the simulated services into one Mac whose files live under a single root folder. The
 * constructor hands paths under the root to the services, links them to each other and registers
 * the control verbs. After that, platform() bundles them for the caller, and seedIfEmpty() can
 * fill the root. Environment variables override the default root and the folder of the binaries.
 */
#include "platform/sim/SimulatedMac.h"

#include "platform/sim/DesktopVerbs.h"
#include "platform/sim/SeedMac.h"
#include "platform/sim/SettingsVerbs.h"
#include "platform/sim/SystemApps.h"
#include "platform/sim/UpdateVerbs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {
// The simulated user is the real one, so paths read naturally.
QString userNameOf()
{
    const QString user = qEnvironmentVariable("USER");
    // A slash would add a level to paths built from the name, so such a name becomes "user", as an
    // empty one does.
    return user.isEmpty() || user.contains(u'/') ? QStringLiteral("user") : user;
}

QString preferencesFolderOf(const QString& root)
{
    return root + QStringLiteral("/Library/Preferences");
}
} // namespace

// Members are built in the header's order, not this list's, so m_processTable exists before
// m_workspace takes it, though it isn't listed here.
SimulatedMac::SimulatedMac(QString root)
    : m_root(QDir(root).absolutePath())
    , m_preferences(preferencesFolderOf(m_root))
    , m_processes(binDir(), m_root)
    , m_places(m_root, userNameOf())
    , m_workspace(m_places, m_processTable, qint32(m_processes.currentProcessID()))
    , m_windowServer(m_workspace)
    , m_accessibility(m_workspace, m_preferences, m_places)
    , m_fileOperations(m_workspace, m_places)
    , m_sound(m_places)
    , m_icons(m_places)
{
    QDir().mkpath(preferencesFolder());
    // m_spaces is declared after m_windowServer, so its address is handed over here, once both are
    // built.
    m_windowServer.setSpaces(&m_spaces, &m_screens);
    SystemApps::followRectangle(m_workspace, m_root);
    SystemApps::registerControlVerbs(m_control, m_root);
    DesktopVerbs::registerControlVerbs(m_control, m_workspace, m_spaces, m_keyTap);
    UpdateVerbs::registerControlVerbs(m_control, m_updates, m_alerts, m_application);
    SettingsVerbs::registerControlVerbs(m_control, m_accessibility, m_fileOperations, m_loginItems, m_workspace);
}

QString SimulatedMac::defaultRoot()
{
    const QString fromEnv = qEnvironmentVariable("VARNET_MAC_ROOT");
    if (!fromEnv.isEmpty())
        return fromEnv;
    return QDir::homePath() + QStringLiteral("/.local/share/varnet/mac");
}

QString SimulatedMac::binDir()
{
    const QString fromEnv = qEnvironmentVariable("VARNET_BIN_DIR");
    if (!fromEnv.isEmpty())
        return fromEnv;
    // applicationDirPath() needs an application object; without one the build's folder is used.
    if (QCoreApplication::instance()) {
        const QString own = QCoreApplication::applicationDirPath();
        if (QFileInfo::exists(own + QStringLiteral("/defaults")))
            return own;
    }
    return QStringLiteral(VARNET_BUILD_BIN_DIR);
}

QString SimulatedMac::preferencesFolder() const
{
    return preferencesFolderOf(m_root);
}

Platform SimulatedMac::platform()
{
    return Platform { m_preferences, m_processes, m_places, m_screens, m_workspace, m_processTable, m_windowServer,
        m_accessibility, m_fileOperations, m_sound, m_alerts, m_icons, m_spaces, m_keyTap, m_application, m_updates,
        m_loginItems, m_notifications, m_panelWindows };
}

bool SimulatedMac::seedIfEmpty()
{
    return SeedMac::seedIfEmpty(m_places, m_preferences);
}
