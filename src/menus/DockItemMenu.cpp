/*
 * Builds the menu of one tile, choosing a path by the tile's kind: a window gets a single item, an
 * application gets documents, windows, options and controls, and the rest get Trash, folder or
 * file commands. For an application our own items are made first and then matched by title against
 * the system Dock's entries, so that a match runs our handler and an unmatched entry is copied.
 * Items of ours that no entry asks for are deleted before the menu is returned. Handlers hold the
 * tile by value and the model by pointer, so the model has to outlive the menu.
 */
#include "menus/DockItemMenu.h"

#include "menus/AppWindows.h"
#include "menus/MenuItems.h"
#include "menus/MenuStyle.h"
#include "menus/RecentDocuments.h"
#include "model/DockItem.h"
#include "model/DockModel.h"
#include "platform/Platform.h"
#include "platform/WindowServer.h"

#include <QAction>
#include <QMenu>
#include <QTimer>

namespace {

// In seconds. The requests are made while the menu is being built, so this bounds how long an
// application that does not answer can hold the menu up.
constexpr double messagingTimeout = 0.25;
const QString finderIdentifier = QStringLiteral("com.apple.finder");

QString attr(const char* name)
{
    return QString::fromLatin1(name);
}

QAction* alternate(QAction* item)
{
    setAlternate(*item, true);
    item->setVisible(false);
    return item;
}

// Activates the instance, then asks the Dock for its windows once it is in front.
void showAllWindows(const RunningApplicationPtr& app, const WindowServer::DockNotification& send, QObject* context)
{
    if (app)
        app->activate();
    // The context drops the pending call if it is destroyed within the 250 ms. The function is
    // copied into the lambda because the reference may be gone by then.
    QTimer::singleShot(250, context, [send] {
        if (send)
            send(QStringLiteral("com.apple.expose.front.awake"), 0);
    });
}

// The keep toggle of an application tile: nothing for a separate instance
// or a tile that cannot go.
QAction* keepToggle(const DockItem& item, DockModel& model, bool running, QObject* parent)
{
    if (!model.canRemove(item) || item.processID)
        return nullptr;
    const bool kept = model.keptIDs().contains(item.id);
    // Kept and running gives a checked "Keep in Dock", kept but not running gives "Remove from
    // Dock", and not kept gives a plain "Keep in Dock" without a check mark.
    const QString title = kept && !running ? QStringLiteral("Remove from Dock") : QStringLiteral("Keep in Dock");
    DockModel* m = &model;
    QAction* toggle = menuItem(
        title,
        [item, m, kept] {
            // Uses the state read when the menu was built, so the command does what the title said
            // even if the model has changed while the menu was open.
            if (kept)
                m->remove(item);
            else
                m->keep(item);
        },
        parent);
    toggle->setCheckable(kept && running);
    toggle->setChecked(kept && running);
    return toggle;
}

} // namespace

// Keys are the titles before ampersands are escaped, so they compare directly with the Dock's
// entries. With two windows titled "Untitled" just the first is in the map; once it is taken, a
// second Dock entry of that title finds nothing and is copied instead.
QHash<QString, QAction*> itemsByTitle(const QList<QAction*>& items)
{
    QHash<QString, QAction*> map;
    for (QAction* item : items)
        if (!map.contains(itemTitle(*item)))
            map.insert(itemTitle(*item), item);
    return map;
}

// Goes down one level per request: the menu bar, its items, the menu under each item, then that
// menu's entries. An answer that is missing or empty at a lower level makes the search move on to
// the next bar item.
std::optional<AXElement> newWindowElement(qint32 pid, Accessibility& ax)
{
    if (!ax.isProcessTrusted())
        return std::nullopt;
    const AXElement app = ax.applicationElement(pid);
    ax.setMessagingTimeout(app, messagingTimeout);
    const auto bar = ax.attributeValue(app, attr(AXAttribute::menuBar)).element();
    if (!bar)
        return std::nullopt;
    const AXElementList items = ax.attributeValue(*bar, attr(AXAttribute::children)).elements();
    // Index 0 is the Apple menu. A bar with one item or none never enters the loop and gives
    // nothing.
    for (qsizetype i = 1; i < items.size(); ++i) {
        // A bar item does not hold its entries directly: its first child is the menu, and the
        // entries are the children of that.
        const AXElementList menus = ax.attributeValue(items[i], attr(AXAttribute::children)).elements();
        if (menus.isEmpty())
            continue;
        for (const AXElement& entry : ax.attributeValue(menus.first(), attr(AXAttribute::children)).elements()) {
            if (ax.attributeValue(entry, attr(AXAttribute::title)).string() != QStringLiteral("New Window"))
                continue;
            if (ax.attributeValue(entry, attr(AXAttribute::enabled)).boolean() == false)
                return std::nullopt;
            return entry;
        }
    }
    return std::nullopt;
}

// Order matters to the callers: each alternate comes right after its counterpart, Hide Others
// after Hide or Show and Force Quit after Quit. Hiding and quitting act on all instances given,
// while Show All Windows and the Finder test look at the first one alone.
QList<QAction*> appControlItems(
    const DockItem& item, const QList<RunningApplicationPtr>& running, DockModel& model, QObject* parent)
{
    DockModel* m = &model;
    if (running.isEmpty())
        return { menuItem(
            QStringLiteral("Open"), [item, m] { openItem(item, *m); }, parent) };
    QList<QAction*> out;
    const RunningApplicationPtr first = running.first();
    // The lookup can come back empty, and then the item is left out rather than shown without
    // effect.
    if (const WindowServer::DockNotification send = model.platform().windowServer.lookUpDockNotification()) {
        QObject* context = &model;
        out.append(menuItem(
            QStringLiteral("Show All Windows"), [first, send, context] { showAllWindows(first, send, context); },
            parent));
    }
    // With one instance hidden and one visible the title is "Hide" and both are hidden; "Show"
    // needs every instance hidden. The list is not empty here, so the test cannot hold merely for
    // want of instances.
    const bool allHidden = std::all_of(running.begin(), running.end(), [](const auto& app) { return app->isHidden(); });
    out.append(menuItem(
        allHidden ? QStringLiteral("Show") : QStringLiteral("Hide"),
        [running, allHidden] {
            for (const RunningApplicationPtr& app : running)
                allHidden ? app->unhide() : app->hide();
        },
        parent));
    out.append(alternate(menuItem(
        QStringLiteral("Hide Others"), [running, m] { m->hideOtherApplications(running); }, parent)));
    // The Finder's list ends before the Quit pair, so it offers neither Quit nor Force Quit.
    if (first->bundleIdentifier() == finderIdentifier)
        return out;
    out.append(menuItem(
        QStringLiteral("Quit"),
        [running] {
            for (const RunningApplicationPtr& app : running)
                app->terminate();
        },
        parent));
    out.append(alternate(menuItem(
        QStringLiteral("Force Quit"),
        [running] {
            for (const RunningApplicationPtr& app : running)
                app->forceTerminate();
        },
        parent)));
    return out;
}

void addAppItems(
    const DockItem& item, DockModel& model, const std::optional<SystemDockMenu::Split>& dockMenu, QMenu& menu)
{
    using SystemDockMenu::Entry;
    Platform& platform = model.platform();
    const QList<RunningApplicationPtr> running = model.runningApplications(item);
    const QList<QAction*> recents = recentDocumentItems(item, model, &menu);
    const QList<QAction*> windows = windowItems(running, model, &menu);
    // Starts with all our document and window items. Each one put in the menu is struck off, and
    // what remains is deleted below; otherwise it would live on unseen as a child of the menu.
    QList<QAction*> unused = recents + windows;

    // Documents and windows.
    if (dockMenu) {
        // Documents come before windows, so when both bear the same title the document's item is
        // the one matched.
        QHash<QString, QAction*> own = itemsByTitle(recents + windows);
        for (const Entry& entry : dockMenu->above) {
            if (entry.isSeparator) {
                menu.addSeparator();
            } else if (QAction* mine = own.take(entry.title)) {
                // The title has left the map by now, so the same item cannot be placed twice.
                menu.addAction(mine);
                unused.removeOne(mine);
            } else {
                menu.addAction(menuItem(entry, {}, item, platform, &menu));
            }
        }
        if (!dockMenu->above.isEmpty())
            menu.addSeparator();
    } else {
        menu.addActions(recents);
        if (!recents.isEmpty())
            menu.addSeparator();
        menu.addActions(windows);
        if (!windows.isEmpty())
            menu.addSeparator();
        // Without a Dock menu all documents and windows have just been added, so nothing may be
        // deleted.
        unused.clear();
        if (!running.isEmpty()) {
            // -1 means that no process was resolved, and then no accessibility request is made.
            const qint32 pid = model.resolvedProcessID(*running.first());
            if (const auto element = pid == -1 ? std::nullopt : newWindowElement(pid, platform.accessibility)) {
                Accessibility* ax = &platform.accessibility;
                const RunningApplicationPtr first = running.first();
                const AXElement e = *element;
                // The element found now is the one pressed later, without a second search.
                // Activating after the press brings the application forward.
                addMenuItem(menu, QStringLiteral("New Window"), [ax, e, first] {
                    ax->performAction(e, attr(AXAction::press));
                    first->activate();
                });
                menu.addSeparator();
            }
        }
    }
    qDeleteAll(unused);

    // Options.
    QMenu* options = addSubmenu(menu, SystemDockMenu::optionsTitle);
    // The Dock's entries for the same purpose are skipped below, so the submenu holds at most one
    // toggle, and it works on the model.
    if (QAction* toggle = keepToggle(item, model, !running.isEmpty(), options))
        options->addAction(toggle);
    DockModel* m = &model;
    QAction* finder = menuItem(
        QStringLiteral("Show in Finder"), [item, m] { showInFinder(item, *m); }, options);
    if (dockMenu) {
        bool shown = false;
        for (const Entry& entry : dockMenu->options) {
            if (entry.title == QLatin1String("Keep in Dock") || entry.title == QLatin1String("Remove from Dock"))
                continue;
            if (entry.isSeparator) {
                // A separator is taken only once something stands above it. If the Dock lists
                // "Keep in Dock", a separator and "Show in Finder" and we have no toggle, the
                // submenu starts with "Show in Finder".
                if (!options->actions().isEmpty())
                    options->addSeparator();
            } else if (entry.title == itemTitle(*finder) && !shown) {
                options->addAction(finder);
                shown = true;
            } else {
                // The extra argument names the Options submenu this entry was read from; copies of
                // top-level entries pass an empty one.
                options->addAction(menuItem(entry, { { SystemDockMenu::optionsTitle, 0 } }, item, platform, options));
            }
        }
        // The item was made before it was known whether the Dock lists it, and it is in no menu at
        // this point.
        if (!shown)
            delete finder;
    } else {
        options->addAction(finder);
    }
    menu.addSeparator();

    // Controls.
    const QList<QAction*> controls = appControlItems(item, running, model, &menu);
    if (dockMenu) {
        QList<QAction*> left = controls;
        QHash<QString, QAction*> own = itemsByTitle(controls);
        for (const Entry& entry : dockMenu->below) {
            // With no instance running appControlItems gives just "Open", without Hide Others or
            // Force Quit, so the Dock's alternates are left out as well.
            if (entry.isAlternate && running.isEmpty())
                continue;
            if (entry.isSeparator) {
                menu.addSeparator();
                continue;
            }
            // If the Dock lists "Hide" and "Quit" alone, those two run our handlers, and our other
            // controls stay in the leftover list to be deleted.
            QAction* shown = own.take(entry.title);
            if (shown)
                left.removeOne(shown);
            else
                shown = menuItem(entry, {}, item, platform, &menu);
            // The Dock decides whether the entry is enabled, for our own items as much as for
            // copies.
            shown->setEnabled(entry.isEnabled);
            menu.addAction(shown);
        }
        qDeleteAll(left);
    } else {
        menu.addActions(controls);
    }
}

// The Trash has a menu of its own and returns early. A folder first adds its sorting and viewing
// choices, then goes on to the tail it shares with the remaining kinds.
void addTileItems(const DockItem& item, DockModel& model, QMenu& menu)
{
    DockModel* m = &model;
    // Compares the case alone, because a Trash kind also carries whether it is full, which decides
    // below whether emptying is enabled.
    if (item.kind.value() == DockItem::Kind::Case::trash) {
        addMenuItem(menu, QStringLiteral("Open"), [item, m] { openItem(item, *m); });
        menu.addSeparator();
        const QString name = SystemDockMenu::trashTitle(model.platform()).value_or(item.name);
        QAction* empty = addMenuItem(menu, QStringLiteral("Empty ") + name, [m] { m->emptyTrash(); });
        empty->setEnabled(item.kind.isFull());
        return;
    }
    if (item.kind == DockItem::Kind::folder()) {
        // The check mark shows the setting as it was when the menu was built. Choosing an item
        // changes the model through the handler, and the next menu reads the new value from the
        // tile.
        const auto choice = [&](const QString& title, bool on, std::function<void()> handler) {
            QAction* a = addMenuItem(menu, title, std::move(handler));
            a->setCheckable(true);
            a->setChecked(on);
        };
        menu.addAction(sectionHeader(QStringLiteral("Sort by"), &menu));
        const QList<std::pair<FolderSort, QString>> sorts {
            { FolderSort::name, QStringLiteral("Name") },
            { FolderSort::dateAdded, QStringLiteral("Date Added") },
            { FolderSort::dateModified, QStringLiteral("Date Modified") },
            { FolderSort::dateCreated, QStringLiteral("Date Created") },
            { FolderSort::kind, QStringLiteral("Kind") },
        };
        for (const auto& [sort, title] : sorts) {
            // A plain copy of the structured binding for the lambda to capture.
            const FolderSort s = sort;
            choice(title, item.stackSort == s, [item, m, s] { m->setStackSort(s, item); });
        }
        menu.addSeparator();
        menu.addAction(sectionHeader(QStringLiteral("Display as"), &menu));
        choice(QStringLiteral("Folder"), !item.showsAsStack, [item, m] { m->setShowsAsStack(false, item); });
        choice(QStringLiteral("Stack"), item.showsAsStack, [item, m] { m->setShowsAsStack(true, item); });
        menu.addSeparator();
        menu.addAction(sectionHeader(QStringLiteral("View content as"), &menu));
        const QList<std::pair<FolderView, QString>> views {
            { FolderView::grid, QStringLiteral("Grid") },
            { FolderView::list, QStringLiteral("List") },
            { FolderView::automatic, QStringLiteral("Automatic") },
        };
        for (const auto& [view, title] : views) {
            const FolderView v = view;
            choice(title, item.stackView == v, [item, m, v] { m->setStackView(v, item); });
        }
        menu.addSeparator();
    }

    // The common tail.
    auto* options = new QMenu(&menu);
    styleMenu(*options);
    if (model.canRemove(item))
        addMenuItem(*options, QStringLiteral("Remove from Dock"), [item, m] { m->remove(item); });
    if (item.url && item.url->isLocalFile())
        addMenuItem(*options, QStringLiteral("Show in Finder"), [item, m] { showInFinder(item, *m); });
    // The submenu is filled before it is attached, so an empty one can be deleted without leaving
    // an entry behind.
    if (options->actions().isEmpty()) {
        delete options;
    } else {
        QAction* entry = menu.addMenu(options);
        setItemTitle(*entry, SystemDockMenu::optionsTitle);
    }
    menu.addSeparator();
    addMenuItem(
        menu, QStringLiteral("Open \u201C") + item.name + QStringLiteral("\u201D"), [item, m] { openItem(item, *m); });
}

std::unique_ptr<QMenu> tileMenu(const DockItem& item, DockModel& model)
{
    // The caller owns the menu. Items made with it as parent go when it goes, so no pointer to
    // them may be kept longer.
    std::unique_ptr<QMenu> menu = newMenu();
    DockModel* m = &model;
    if (item.kind == DockItem::Kind::window())
        addMenuItem(*menu, QStringLiteral("Open"), [item, m] { openItem(item, *m); });
    else if (item.kind == DockItem::Kind::app())
        addAppItems(item, model, systemDockMenu(item, model.platform()), *menu);
    else
        addTileItems(item, model, *menu);
    return menu;
}
