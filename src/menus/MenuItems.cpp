/*
 * Makes menu items whose command sits in a child object, so that it can be run by the menu's
 * trigger or directly through runMenuItem. Titles, alternates and headers are kept as properties
 * on the action itself, so code that holds just the action can read them. While a
 * DeferredMenuCommands object exists, triggered commands wait for the event loop instead of
 * running inside the menu. The last two functions carry out the commands that tiles share.
 */
#include "menus/MenuItems.h"

#include "model/DockItem.h"
#include "model/DockModel.h"
#include "platform/FileOperations.h"
#include "platform/Platform.h"

#include <QAction>
#include <QCoreApplication>
#include <QKeySequence>
#include <QMenu>
#include <QPointer>
#include <QTimer>

namespace {
// Setters and getters have to use the same key: reading an unknown property gives an invalid
// value, not an error.
const char* const alternateProperty = "varnetAlternate";
const char* const titleProperty = "varnetTitle";
const char* const headerProperty = "varnetHeader";
// Counts the live DeferredMenuCommands objects. With two nested it is 2, and when the inner one
// ends it is 1, so commands are still deferred; a plain flag would be cleared too early.
int deferring = 0;
} // namespace

MenuAction::MenuAction(std::function<void()> handler, QObject* parent)
    : QObject(parent)
    , m_handler(std::move(handler))
{
}

// Ignores deferral, so the command has finished when this returns.
void MenuAction::runNow()
{
    if (m_handler)
        m_handler();
}

void MenuAction::run()
{
    if (!m_handler)
        return;
    // Without an application object there is nothing to post to, and the command runs at once.
    if (deferring > 0 && QCoreApplication::instance()) {
        // A copy: the menu and this action are gone by the time it runs.
        QTimer::singleShot(0, QCoreApplication::instance(), m_handler);
        return;
    }
    m_handler();
}

DeferredMenuCommands::DeferredMenuCommands()
{
    ++deferring;
}
DeferredMenuCommands::~DeferredMenuCommands()
{
    --deferring;
}

QString menuText(const QString& title)
{
    QString text = title;
    // A single ampersand marks a shortcut letter in Qt, so "Save & Quit" is stored as "Save &&
    // Quit" to be shown as written.
    text.replace(u'&', QStringLiteral("&&"));
    return text;
}

QString itemTitle(const QAction& action)
{
    // The stored title is exact. The fallback serves actions that never went through setItemTitle
    // and undoes the doubling of ampersands.
    const QVariant stored = action.property(titleProperty);
    if (stored.isValid())
        return stored.toString();
    QString text = action.text();
    text.replace(QStringLiteral("&&"), QStringLiteral("&"));
    return text;
}

void setItemTitle(QAction& action, const QString& title)
{
    action.setText(menuText(title));
    action.setProperty(titleProperty, title);
}

QAction* menuItem(const QString& title, std::function<void()> handler, QObject* parent)
{
    auto* item = new QAction(parent);
    setItemTitle(*item, title);
    item->setShortcut(QKeySequence());
    // Being a child of the item, it is deleted with it and is what runMenuItem looks for.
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

QAction* sectionHeader(const QString& title, QObject* parent)
{
    auto* header = new QAction(parent);
    setItemTitle(*header, title);
    // Qt treats the header as a separator that carries text; the property is what tells it from a
    // plain one.
    header->setSeparator(true);
    header->setProperty(headerProperty, true);
    return header;
}

bool isSectionHeader(const QAction& action)
{
    return action.property(headerProperty).toBool();
}

bool runMenuItem(QAction& action)
{
    // Null for items without a command, such as section headers. True below means that a command
    // was found, even if its handler is empty.
    auto* command = action.findChild<MenuAction*>(QString(), Qt::FindDirectChildrenOnly);
    if (!command)
        return false;
    command->runNow();
    return true;
}

void setAlternate(QAction& action, bool alternate)
{
    action.setProperty(alternateProperty, alternate);
}

bool isAlternate(const QAction& action)
{
    return action.property(alternateProperty).toBool();
}

void showAlternates(QMenu& menu, bool option)
{
    // For Hide, Hide Others, Quit, Force Quit with the second and fourth as alternates, true
    // leaves Hide Others and Force Quit visible and false leaves Hide and Quit. Several alternates
    // in a row share the same plain item.
    const QList<QAction*> actions = menu.actions();
    for (qsizetype i = 0; i < actions.size(); ++i) {
        if (!isAlternate(*actions[i]))
            continue;
        actions[i]->setVisible(option);
        // The item it stands in for is the nearest one before it that is none.
        for (qsizetype j = i - 1; j >= 0; --j) {
            if (!isAlternate(*actions[j])) {
                actions[j]->setVisible(!option);
                break;
            }
        }
    }
}

QSize menuSizeWithoutAlternates(QMenu& menu)
{
    // Visibility is saved first and put back after measuring, so the menu looks the same to the
    // caller whichever variants were showing.
    QList<std::pair<QAction*, bool>> was;
    for (QAction* action : menu.actions())
        was.append({ action, action->isVisible() });
    showAlternates(menu, false);
    const QSize size = menu.sizeHint();
    for (const auto& [action, visible] : was)
        action->setVisible(visible);
    return size;
}

void openItem(const DockItem& item, DockModel& model)
{
    Platform& platform = model.platform();
    if (item.kind == DockItem::Kind::window()) {
        model.restoreWindow(item);
        return;
    }
    if (item.processID) {
        // A process that has ended does not stop here: the tile is then opened from its URL, if it
        // has one.
        if (const RunningApplicationPtr app = platform.workspace.runningApplication(*item.processID);
            app && !app->isTerminated()) {
            app->unhide();
            app->activate();
            return;
        }
    }
    if (!item.url)
        return;
    if (item.kind != DockItem::Kind::app()) {
        platform.fileOperations.open(*item.url);
        return;
    }
    platform.workspace.openApplication(model.resolvedApplicationURL(*item.url));
}

void showInFinder(const DockItem& item, DockModel& model)
{
    // A tile without a URL has nothing to reveal, and the call does nothing.
    if (item.url)
        model.platform().fileOperations.reveal({ *item.url });
}
