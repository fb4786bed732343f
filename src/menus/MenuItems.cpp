#include "menus/MenuItems.h"

#include "model/DockItem.h"
#include "model/DockModel.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>

namespace {
const char* const alternateProperty = "varnetAlternate";
}

MenuAction::MenuAction(std::function<void()> handler, QObject* parent) : QObject(parent), m_handler(std::move(handler)) {}

void MenuAction::run()
{
    if (m_handler)
        m_handler();
}

QAction* menuItem(const QString& title, std::function<void()> handler, QObject* parent)
{
    auto* item = new QAction(title, parent);
    item->setShortcut(QKeySequence());
    auto* action = new MenuAction(std::move(handler), item);
    QObject::connect(item, &QAction::triggered, action, &MenuAction::run);
    return item;
}

QAction* addMenuItem(QMenu& menu, const QString& title, std::function<void()> handler)
{
    QAction* item = menuItem(title, std::move(handler), &menu);
    menu.addAction(item);
    return item;
}

void setAlternate(QAction& action, bool alternate) { action.setProperty(alternateProperty, alternate); }

bool isAlternate(const QAction& action) { return action.property(alternateProperty).toBool(); }

QSize menuSizeWithoutAlternates(QMenu& menu)
{
    QList<QAction*> hidden;
    for (QAction* action : menu.actions()) {
        if (isAlternate(*action) && action->isVisible()) {
            action->setVisible(false);
            hidden.append(action);
        }
    }
    const QSize size = menu.sizeHint();
    for (QAction* action : hidden)
        action->setVisible(true);
    return size;
}

void openItem(const DockItem& item, DockModel& model)
{
    if (item.kind == DockItem::Kind::window())
        model.restoreWindow(item);
}
