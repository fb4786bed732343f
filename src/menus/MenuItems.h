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

public Q_SLOTS:
    void run();

private:
    std::function<void()> m_handler;
};

// A menu item with no key equivalent whose choice runs the handler.
QAction* menuItem(const QString& title, std::function<void()> handler, QObject* parent = nullptr);
// The same, appended to the menu, which owns it.
QAction* addMenuItem(QMenu& menu, const QString& title, std::function<void()> handler);

// An alternate is the Option-key variant of the item before it; a menu is
// placed by its size without them.
void setAlternate(QAction& action, bool alternate);
bool isAlternate(const QAction& action);
QSize menuSizeWithoutAlternates(QMenu& menu);

// The "Open" command of a tile.
void openItem(const DockItem& item, DockModel& model);
