#pragma once

#include "platform/NotificationCenter.h"
#include "platform/Platform.h"
#include "platform/sim/ControlServer.h"
#include "platform/sim/SimAccessibility.h"
#include "platform/sim/SimAlerts.h"
#include "platform/sim/SimApplicationObject.h"
#include "platform/sim/SimFileOperations.h"
#include "platform/sim/SimIconSource.h"
#include "platform/sim/SimKeyTap.h"
#include "platform/sim/SimLoginItems.h"
#include "platform/sim/SimPlaces.h"
#include "platform/sim/SimPreferences.h"
#include "platform/sim/SimProcessTable.h"
#include "platform/sim/SimProcesses.h"
#include "platform/sim/SimScreens.h"
#include "platform/sim/SimSound.h"
#include "platform/sim/SimSpaces.h"
#include "platform/sim/SimUpdateFramework.h"
#include "platform/sim/SimWindowServer.h"
#include "platform/sim/SimWorkspace.h"
#include "platform/sim/X11PanelWindows.h"

#include <QString>

// The simulated Mac: every platform service over one state kept in a root
// folder. Tests give each object a fresh root; the varnet binary a lasting one.
class SimulatedMac {
public:
    explicit SimulatedMac(QString root);

    // $VARNET_MAC_ROOT, else ~/.local/share/varnet/mac.
    static QString defaultRoot();
    // Where our binaries (defaults, the shims) are: $VARNET_BIN_DIR, else the
    // running program's folder when it holds `defaults`, else the build's.
    static QString binDir();

    QString root() const { return m_root; }
    // Where a path of the Mac is under the root; empty when it leaves it.
    QString hostPath(const QString& macPath) const { return m_places.hostPath(macPath); }
    QString preferencesFolder() const;

    SimPreferences& preferences() { return m_preferences; }
    SimProcesses& processes() { return m_processes; }
    SimPlaces& places() { return m_places; }
    SimScreens& screens() { return m_screens; }
    SimProcessTable& processTable() { return m_processTable; }
    SimWorkspace& workspace() { return m_workspace; }
    SimWindowServer& windowServer() { return m_windowServer; }
    SimAccessibility& accessibility() { return m_accessibility; }
    SimFileOperations& fileOperations() { return m_fileOperations; }
    SimSound& sound() { return m_sound; }
    SimAlerts& alerts() { return m_alerts; }
    SimIconSource& icons() { return m_icons; }
    SimSpaces& spaces() { return m_spaces; }
    SimKeyTap& keyTap() { return m_keyTap; }
    SimApplicationObject& application() { return m_application; }
    SimUpdateFramework& updates() { return m_updates; }
    SimLoginItems& loginItems() { return m_loginItems; }
    NotificationCenter& notifications() { return m_notifications; }

    // The Full Disk Access permission (on by default): without it the
    // folders the privacy settings protect cannot be read.
    void setFullDiskAccess(bool granted) { m_fileOperations.setFullDiskAccess(granted); }
    bool hasFullDiskAccess() const { return m_fileOperations.hasFullDiskAccess(); }
    // The control channel; it listens only once the running dock asks it to.
    ControlServer& control() { return m_control; }

    Platform platform();

    // On first use of an empty root, writes a small believable Mac into it
    // (apps, the Dock's preferences, the user's folders). True when it did.
    bool seedIfEmpty();

private:
    QString m_root;
    SimPreferences m_preferences;
    SimProcesses m_processes;
    SimPlaces m_places;
    SimScreens m_screens;
    SimProcessTable m_processTable;
    SimWorkspace m_workspace;
    SimWindowServer m_windowServer;
    SimAccessibility m_accessibility;
    SimFileOperations m_fileOperations;
    SimSound m_sound;
    SimAlerts m_alerts;
    SimIconSource m_icons;
    SimSpaces m_spaces { m_workspace, m_screens };
    SimKeyTap m_keyTap;
    ControlServer m_control { m_root };
    SimApplicationObject m_application { m_places, m_workspace };
    SimUpdateFramework m_updates { m_preferences.standard(), m_places, m_application, m_alerts };
    SimLoginItems m_loginItems { m_preferences.domain(QStringLiteral("com.apple.backgroundtaskmanagement")),
        m_fileOperations };
    NotificationCenter m_notifications;
    X11PanelWindows m_panelWindows;
};
