#pragma once

#include <QObject>
#include <QSize>
#include <QString>

#include <functional>

struct DockItem;
class DockModel;
class QAction;
class QMenu;

// The command of a menu item made from a closure. The item owns it, so it
// lives exactly as long as the item.
class MenuAction : public QObject {
    Q_OBJECT
public:
    explicit MenuAction(std::function<void()> handler, QObject* parent = nullptr);
    MenuAction() = delete;

    // Runs the handler now, wherever it was chosen from.
    void runNow();

public Q_SLOTS:
    // While a tile's menu is on screen the choice waits until it has closed,
    // so a command that rebuilds the dock never runs under the menu's caller.
    void run();

private:
    std::function<void()> m_handler;
};

// While one of these lives, chosen commands run on a later turn.
class DeferredMenuCommands {
public:
    DeferredMenuCommands();
    ~DeferredMenuCommands();
    DeferredMenuCommands(const DeferredMenuCommands&) = delete;
    DeferredMenuCommands& operator=(const DeferredMenuCommands&) = delete;
};

// A title as written: a menu would read "&" as a mnemonic marker.
QString menuText(const QString& title);
// The title an item was made with (its text without mnemonic escapes).
QString itemTitle(const QAction& action);
void setItemTitle(QAction& action, const QString& title);

// A menu item with no key equivalent whose choice runs the handler.
QAction* menuItem(const QString& title, std::function<void()> handler, QObject* parent = nullptr);
// The same, appended to the menu, which owns it.
QAction* addMenuItem(QMenu& menu, const QString& title, std::function<void()> handler);
// A non-selectable header line over the items after it.
QAction* sectionHeader(const QString& title, QObject* parent);
bool isSectionHeader(const QAction& action);
// Runs an item's command at once, as choosing it would; false when it has none.
bool runMenuItem(QAction& action);

// An alternate is the Option-key variant of the item before it; a menu is
// placed by its size without them.
void setAlternate(QAction& action, bool alternate);
bool isAlternate(const QAction& action);
QSize menuSizeWithoutAlternates(QMenu& menu);
// Shows the alternates in place of the items before them, or back.
void showAlternates(QMenu& menu, bool option);

// The "Open" command of a tile.
void openItem(const DockItem& item, DockModel& model);
// Reveals the tile's URL in the Finder.
void showInFinder(const DockItem& item, DockModel& model);
