#pragma once

#include "platform/Accessibility.h"

#include <QHash>
#include <QSet>
#include <QUrl>

#include <functional>
#include <optional>

class SimPlaces;
class Preferences;
class SimWorkspace;

// Accessibility over the simulated applications: their windows, and the
// macOS Dock's tiles built from its preferences and the running
// applications, with a badge table per bundle identifier.
class SimAccessibility : public Accessibility {
    Q_OBJECT
public:
    SimAccessibility(
        SimWorkspace& workspace, Preferences& preferences, const SimPlaces& places, QObject* parent = nullptr);

    bool isProcessTrusted(bool prompt = false) override;
    AXElement applicationElement(qint32 pid) const override;
    AXError setMessagingTimeout(const AXElement& element, double seconds) override;
    AXResult attributeValue(const AXElement& element, const QString& attribute) const override;
    AXError setAttributeValue(const AXElement& element, const QString& attribute, const QVariant& value) override;
    AXError performAction(const AXElement& element, const QString& action) override;
    std::optional<quint32> windowNumber(const AXElement& element) const override;
    quint64 createObserver(qint32 pid, AXObserverCallback callback, AXError* error = nullptr) override;
    AXError addNotification(quint64 observer, const AXElement& element, const QString& notification) override;
    void scheduleObserver(quint64 observer, bool scheduled) override;

    // Observers that can be made from now on; a refused one fails creation.
    void setObserversAvailable(bool available) { m_observersAvailable = available; }
    int scheduledObserverCount() const;

    void setTrusted(bool trusted) { m_trusted = trusted; }
    bool isTrusted() const { return m_trusted; }
    int promptCount() const { return m_prompts; }

    // The badge the macOS Dock shows on an application's tile; an empty text
    // takes it away.
    void setBadge(const QString& bundleIdentifier, const QString& text);
    QString badge(const QString& bundleIdentifier) const { return m_badges.value(bundleKey(bundleIdentifier)); }

    // An application that does not answer: every call on its elements fails
    // with cannotComplete once its messaging timeout has passed.
    void setResponding(qint32 pid, bool responding);
    double messagingTimeout(const AXElement& element) const;

    struct DockTile {
        int section = 0; // 0: applications, 1: documents, folders and the Trash; -1 the separator
        QString title;
        QUrl url;
        QString subrole;
        QString bundleIdentifier;
        QString badgeKey; // the identifier as badges are kept, worked out once
        quint64 id = 0;
    };
    // The macOS Dock's tiles as it shows them now.
    QList<DockTile> dockTiles() const;

    // One entry of a menu the simulated programs show through accessibility:
    // a tile's menu in the macOS Dock, or an application's menu bar.
    struct MenuNode {
        QString role; // AXMenu, AXMenuBar, AXMenuItem, AXMenuBarItem
        QString title;
        bool enabled = true;
        QString mark; // "✓" for a check mark
        qint64 modifiers = 8; // no key equivalent
        QString identifier; // empty: none (a section header)
        std::function<bool()> press;
        QList<int> children; // a menu's items; an item's submenu (one menu)
    };
    struct MenuTree {
        quint64 serial = 0;
        qint32 pid = 0;
        quint64 tile = 0; // the Dock tile the menu belongs to
        QList<MenuNode> nodes; // nodes[0] is the top menu
    };
    // Menu elements: a tree's serial and the node's index.
    static constexpr quint64 menuBarSerial = 0xfffff;
    static quint64 menuElementID(quint64 serial, int index) { return (serial << 20) | quint64(index); }

    // The Dock's open menu, when one is.
    const std::optional<MenuTree>& openDockMenu() const { return m_dockMenu; }
    // The entries pressed in the Dock's menus, as title paths ("Options/Open at Login").
    QStringList dockMenuPresses() const { return m_dockPresses; }
    int dockMenuCancels() const { return m_dockCancels; }
    // Applications kept open at login by the Dock's "Open at Login".
    QSet<QString> openAtLogin() const { return m_openAtLogin; }
    // A menu-bar item that the application shows disabled.
    void setMenuBarItemEnabled(const QString& bundleIdentifier, const QString& title, bool enabled);
    // A Dock whose menus never open (AXShowMenu does nothing).
    void setDockMenusOpen(bool open) { m_dockMenusOpen = open; }

private:
    MenuTree dockMenuFor(const DockTile& tile);
    MenuTree menuBarOf(qint32 pid) const;
    const MenuTree* menuTreeOf(const AXElement& element, MenuTree& scratch) const;
    AXResult menuAttribute(const AXElement& element, const QString& attribute) const;
    AXError menuAction(const AXElement& element, const QString& action);
    void addAppMenuEntries(MenuTree& tree, const DockTile& tile) const;
    QStringList recentDocumentTitles(const QString& bundleIdentifier, QList<QString>* paths) const;
    bool keepInDock(const DockTile& tile, bool keep) const;
    static QString bundleKey(const QString& bundleIdentifier);
    AXResult applicationAttribute(qint32 pid, const QString& attribute) const;
    AXResult windowAttribute(qint32 pid, quint32 number, const QString& attribute) const;
    AXResult dockAttribute(const AXElement& element, const QString& attribute) const;
    AXError checkElement(const AXElement& element) const;
    // The tiles as last built; rebuilt when asked to, or when applications
    // started or ended since. Reading a list's children asks, so each pass
    // over the Dock reads its preferences once, not once per attribute.
    const QList<DockTile>& cachedTiles(bool refresh) const;
    void deliverWindowEvent(qint32 pid, quint32 number, int event);

    struct Observer {
        qint32 pid = 0;
        AXObserverCallback callback;
        QSet<QString> notifications; // registered on the application element
        bool scheduled = false;
    };
    QHash<quint64, Observer> m_observers;
    quint64 m_nextObserver = 1;
    bool m_observersAvailable = true;

    SimWorkspace& m_workspace;
    Preferences& m_preferences;
    const SimPlaces& m_places;
    bool m_trusted = true;
    int m_prompts = 0;
    QHash<QString, QString> m_badges;
    QSet<qint32> m_silent;
    QHash<AXElement, double> m_timeouts;
    mutable QList<DockTile> m_tiles;
    std::optional<MenuTree> m_dockMenu;
    quint64 m_nextMenuSerial = 1;
    QStringList m_dockPresses;
    int m_dockCancels = 0;
    QSet<QString> m_openAtLogin;
    QHash<QString, bool> m_menuBarEnabled;
    bool m_dockMenusOpen = true;
    mutable std::optional<quint64> m_tilesGeneration;
    mutable QVariantMap m_tilesPreferences; // the Dock's, as m_tiles were made from them
};
