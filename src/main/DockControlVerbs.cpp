/*
 * Turns text commands into actions on the simulated Mac and the running dock, and reports the
 * result as JSON. registerVerbs ties each verb to a handler that checks its arguments, acts
 * through the workspace, the pointer monitor or the dock's model, and returns a Reply holding
 * either data or an error text. Commands that need one running instance find it through
 * runningApp, while the menu verb builds the same menu a tile would show and walks it by title.
 * The state function changes nothing: it gathers the panel, tiles, pointer and windows from the
 * delegate into one object. The handlers hold references and no state of their own, so the Mac,
 * pointer monitor and delegate must outlive the registered verbs.
 */
#include "main/DockControlVerbs.h"

#include "dock/DockDivider.h"
#include "platform/ApplicationObject.h"
#include "windows/DockPreview.h"
#include "windows/SettingsWindowController.h"
#include "windows/WelcomeView.h"

#include "app/AppDelegate.h"
#include "app/DockPanel.h"
#include "app/FirstMouseHostingView.h"
#include "menus/DockItemMenu.h"
#include "menus/MenuItems.h"
#include "platform/sim/ControlServer.h"
#include "platform/sim/SimPointerMonitor.h"
#include "platform/sim/SimulatedMac.h"
#include "ui/Toolkit.h"

#include <QAction>
#include <QJsonArray>
#include <QMenu>

#include <cmath>

namespace DockControlVerbs {

namespace {

using Reply = ControlServer::Reply;

// The order is x, y, width, height, the same order frameArg reads, so a reported rectangle can be
// typed back as a frame.
QJsonArray rectJson(const QRectF& r)
{
    return QJsonArray { r.x(), r.y(), r.width(), r.height() };
}

// These names are part of the JSON that state returns. A kind without a case here falls through to
// a null string, so a new kind needs its own line.
QString kindName(const DockItem::Kind& kind)
{
    switch (kind.value()) {
    case DockItem::Kind::Case::trash:
        return QStringLiteral("trash");
    case DockItem::Kind::Case::app:
        return QStringLiteral("app");
    case DockItem::Kind::Case::folder:
        return QStringLiteral("folder");
    case DockItem::Kind::Case::file:
        return QStringLiteral("file");
    case DockItem::Kind::Case::link:
        return QStringLiteral("link");
    case DockItem::Kind::Case::spacer:
        return QStringLiteral("spacer");
    case DockItem::Kind::Case::window:
        return QStringLiteral("window");
    }
    return {};
}

std::optional<double> number(const QString& text)
{
    bool ok = false;
    const double v = text.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

// Reads "X,Y,W,H". "10,20,300,200" gives a rectangle at 10,20 that is 300 wide and 200 high;
// "10,20,300" fails on the count and "10,20,0,200" on the width. X and Y may be negative, but a
// size must be above zero.
std::optional<QRectF> frameArg(const QString& text)
{
    const QStringList parts = text.split(u',');
    if (parts.size() != 4)
        return std::nullopt;
    double v[4];
    for (int i = 0; i < 4; ++i) {
        const auto n = number(parts[i]);
        if (!n)
            return std::nullopt;
        v[i] = *n;
    }
    if (v[2] <= 0 || v[3] <= 0)
        return std::nullopt;
    return QRectF(v[0], v[1], v[2], v[3]);
}

// Several instances can share one ID; the first that is simulated and not yet terminated is taken.
// Null means none is left, which callers report as not running.
SimRunningApplicationPtr runningApp(SimulatedMac& mac, const QString& id)
{
    for (const RunningApplicationPtr& app : mac.workspace().runningApplications(id)) {
        auto sim = std::dynamic_pointer_cast<SimRunningApplication>(app);
        if (sim && !sim->isTerminated())
            return sim;
    }
    return nullptr;
}

// Serves both launch verbs; the flag sets separateInstance in the options and picks the matching
// usage text.
Reply launch(SimulatedMac& mac, const QStringList& args, bool separate)
{
    if (args.size() != 1 || args[0].isEmpty())
        return Reply::failure(
            separate ? QStringLiteral("usage: launch-separate ID") : QStringLiteral("usage: launch ID"));
    LaunchOptions options;
    options.separateInstance = separate;
    QString error;
    const SimRunningApplicationPtr app = mac.workspace().launch(args[0], options, &error);
    // The workspace's own error text wins when it gave one; the general message covers a launch
    // that failed without a reason.
    if (!app)
        return Reply::failure(error.isEmpty() ? QStringLiteral("no application %1").arg(args[0]) : error);
    return Reply::success(QJsonObject { { QStringLiteral("pid"), double(app->truePid()) } });
}

// Asks every instance with this ID to quit, unlike activate, which takes one. The count holds the
// requests the workspace accepted, so with two instances and one refusal the reply is ended: 1.
// Zero counts as a failure.
Reply quit(SimulatedMac& mac, const QStringList& args)
{
    if (args.size() != 1)
        return Reply::failure(QStringLiteral("usage: quit ID"));
    int ended = 0;
    for (const RunningApplicationPtr& app : mac.workspace().runningApplications(args[0])) {
        auto sim = std::dynamic_pointer_cast<SimRunningApplication>(app);
        if (sim && mac.workspace().quit(sim->truePid()))
            ++ended;
    }
    if (ended == 0)
        return Reply::failure(QStringLiteral("%1 is not running").arg(args[0]));
    return Reply::success(QJsonObject { { QStringLiteral("ended"), ended } });
}

Reply activate(SimulatedMac& mac, const QStringList& args)
{
    if (args.size() != 1)
        return Reply::failure(QStringLiteral("usage: activate ID"));
    const SimRunningApplicationPtr app = runningApp(mac, args[0]);
    // The lookup can succeed and activation still be refused; both cases give the same answer.
    if (!app || !mac.workspace().activate(app->truePid()))
        return Reply::failure(QStringLiteral("%1 is not running").arg(args[0]));
    return Reply::success();
}

// Options are read in full before the application is looked up, so a malformed command opens
// nothing. They may come in either order after the title, and a repeated --frame replaces the
// earlier one.
Reply window(SimulatedMac& mac, const QStringList& args)
{
    const QString usage = QStringLiteral("usage: window ID TITLE [--minimized] [--frame X,Y,W,H]");
    if (args.size() < 2)
        return Reply::failure(usage);
    bool minimized = false;
    // Stays a null rectangle unless --frame is given, and is passed on that way.
    QRectF frame;
    for (int i = 2; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--minimized")) {
            minimized = true;
        } else if (args[i] == QLatin1String("--frame") && i + 1 < args.size()) {
            // The increment consumes the frame's value, so the loop does not read it as an option
            // next. A --frame at the very end has no value and drops to the usage reply.
            const auto f = frameArg(args[++i]);
            if (!f)
                return Reply::failure(QStringLiteral("bad frame %1: want X,Y,W,H with a positive size").arg(args[i]));
            frame = *f;
        } else {
            return Reply::failure(usage);
        }
    }
    const SimRunningApplicationPtr app = runningApp(mac, args[0]);
    if (!app)
        return Reply::failure(QStringLiteral("%1 is not running").arg(args[0]));
    const quint32 number = mac.workspace().openWindow(app->truePid(), args[1], frame);
    // Window number 0 stands for no window, so it must not reach the minimise call or the reply.
    if (number == 0)
        return Reply::failure(QStringLiteral("%1 opened no window").arg(args[0]));
    if (minimized)
        mac.workspace().setWindowMinimized(number, true);
    return Reply::success(QJsonObject { { QStringLiteral("window"), double(number) } });
}

Reply badge(SimulatedMac& mac, AppDelegate& delegate, const QStringList& args)
{
    if (args.size() != 2)
        return Reply::failure(QStringLiteral("usage: badge ID TEXT"));
    // The ID has to belong to a known application, though it need not be running. Without this
    // check a mistyped ID would get a badge and still report success.
    if (mac.workspace().urlForApplication(args[0]).isEmpty())
        return Reply::failure(QStringLiteral("no application %1").arg(args[0]));
    mac.accessibility().setBadge(args[0], args[1]);
    // Must follow setBadge: the refresh makes the dock's model take up the change, and state reads
    // its badges from that model.
    delegate.model.refreshBadges();
    return Reply::success();
}

Reply pointer(SimPointerMonitor& pointer, const QStringList& args)
{
    // value() gives an empty string for a missing argument, which number refuses, so reading both
    // before the count is checked is harmless.
    const auto x = number(args.value(0));
    const auto y = number(args.value(1));
    if (args.size() != 2 || !x || !y)
        return Reply::failure(QStringLiteral("usage: pointer X Y"));
    pointer.moveTo(QPointF(*x, *y));
    return Reply::success();
}

// Whether the entry can be chosen: a hidden alternate reads as disabled, so
// it is asked while shown.
bool entryEnabled(QAction& action)
{
    if (action.isVisible())
        return action.isEnabled();
    // The entry is hidden again before returning, so listing a menu leaves its alternates as they
    // were.
    action.setVisible(true);
    const bool enabled = action.isEnabled();
    action.setVisible(false);
    return enabled;
}

// Lists the entries in menu order and calls itself for submenus, whose entries go under
// "children". An entry without a submenu has no such key.
QJsonArray menuJson(const QMenu& menu)
{
    QJsonArray entries;
    for (QAction* action : menu.actions()) {
        // A section header is also a separator to Qt, so it is told apart first: it reports header
        // true, separator false and keeps its title, while a plain separator gets an empty title.
        const bool header = isSectionHeader(*action);
        QJsonObject entry {
            { QStringLiteral("title"), action->isSeparator() && !header ? QString() : itemTitle(*action) },
            { QStringLiteral("enabled"), entryEnabled(*action) },
            { QStringLiteral("checked"), action->isCheckable() && action->isChecked() },
            { QStringLiteral("separator"), action->isSeparator() && !header },
            { QStringLiteral("header"), header },
            { QStringLiteral("alternate"), isAlternate(*action) },
        };
        if (action->menu())
            entry.insert(QStringLiteral("children"), menuJson(*action->menu()));
        entries.append(entry);
    }
    return entries;
}

// Searches all three lists by ID before trying any name. An ID match among the others therefore
// beats a name match among the apps; for equal names the order is apps, recents, others. The
// result is a copy, so it stays valid if the model's lists change.
std::optional<DockItem> tileNamed(const DockModel& model, const QString& key)
{
    for (const auto* list : { &model.apps(), &model.recents(), &model.others() })
        for (const DockItem& item : *list)
            if (item.id == key)
                return item;
    for (const auto* list : { &model.apps(), &model.recents(), &model.others() })
        for (const DockItem& item : *list)
            if (item.name == key)
                return item;
    return std::nullopt;
}

// Without --pick this only lists the entries. With it, the path is checked level by level, and
// nothing is run until the last step has proved to be an enabled entry without a submenu.
Reply menu(SimulatedMac& mac, AppDelegate& delegate, const QStringList& args)
{
    const QString usage = QStringLiteral("usage: menu TILE [--pick PATH] [--answer BUTTON...]");
    if (args.isEmpty() || args[0].isEmpty())
        return Reply::failure(usage);
    std::optional<QString> pick;
    QStringList answers;
    for (int i = 1; i < args.size(); ++i) {
        // A second --pick is refused as a usage error, while --answer may repeat and keeps its
        // order.
        if (args[i] == QLatin1String("--pick") && i + 1 < args.size() && !pick)
            pick = args[++i];
        else if (args[i] == QLatin1String("--answer") && i + 1 < args.size())
            answers.append(args[++i]);
        else
            return Reply::failure(usage);
    }
    if (!answers.isEmpty() && !pick)
        return Reply::failure(QStringLiteral("--answer needs --pick"));
    const std::optional<DockItem> item = tileNamed(delegate.model, args[0]);
    if (!item)
        return Reply::failure(QStringLiteral("no tile %1").arg(args[0]));
    if (item->kind == DockItem::Kind::spacer())
        return Reply::failure(QStringLiteral("a spacer has no menu"));
    // Owns the whole menu until the function returns; level and chosen point into it, so it must
    // outlive the walk and the run.
    const std::unique_ptr<QMenu> built = tileMenu(*item, delegate.model);
    if (!pick)
        return Reply::success(menuJson(*built));

    // Walk the path as a user would: by the titles shown, level by level.
    const QStringList steps = pick->split(u'/');
    QMenu* level = built.get();
    QAction* chosen = nullptr;
    // For "A/B" the first round finds A and steps into its submenu, and the second finds B there
    // and stays. Splitting gives at least one step even for an empty path, so chosen is set
    // whenever the loop ends normally.
    for (qsizetype i = 0; i < steps.size(); ++i) {
        chosen = nullptr;
        for (QAction* action : level->actions())
            if ((!action->isSeparator()) && itemTitle(*action) == steps[i]) {
                chosen = action;
                break;
            }
        if (!chosen)
            return Reply::failure(
                QStringLiteral("no entry %1 in the menu of %2").arg(steps.mid(0, i + 1).join(u'/'), item->name));
        // Checked at each level, so a disabled parent blocks everything under it. The message
        // names the path only up to that step.
        if (!entryEnabled(*chosen))
            return Reply::failure(QStringLiteral("%1 is disabled").arg(steps.mid(0, i + 1).join(u'/')));
        if (i + 1 < steps.size()) {
            if (!chosen->menu())
                return Reply::failure(QStringLiteral("%1 has no submenu").arg(steps.mid(0, i + 1).join(u'/')));
            level = chosen->menu();
        }
    }
    if (chosen->menu())
        return Reply::failure(QStringLiteral("%1 opens a submenu").arg(*pick));
    // Queued only once the path has passed, so a mistyped path leaves no answer waiting for an
    // unrelated alert. It has to come before the run, since the entry's alerts look for their
    // answers while it runs.
    for (const QString& answer : std::as_const(answers))
        mac.alerts().answerNext(answer);
    if (!runMenuItem(*chosen))
        return Reply::failure(QStringLiteral("%1 does nothing").arg(*pick));
    return Reply::success(QJsonObject { { QStringLiteral("picked"), *pick } });
}

} // namespace

// A snapshot for the state verb. Values that do not exist, such as the panel's frame before there
// is a panel, are written as JSON null, so the keys stay the same.
QJsonObject state(AppDelegate& delegate, const PointerMonitor& screenPointer)
{
    QJsonObject out;
    DockPanel* panel = delegate.panel.get();
    out.insert(QStringLiteral("panel"), panel ? QJsonValue(rectJson(QRectF(panel->geometry()))) : QJsonValue());
    out.insert(QStringLiteral("bar"), rectJson(delegate.tracker.barRect));
    out.insert(QStringLiteral("interactive"), rectJson(delegate.tracker.interactiveRect));
    out.insert(QStringLiteral("isShown"), delegate.model.isShown());
    // With no panel there is nothing to take a click, so this reads true.
    out.insert(QStringLiteral("ignoresMouseEvents"), panel ? panel->ignoresMouseEvents() : true);
    // Where `pointer X Y` put it, and where the dock sees it (its own space, none when not over it).
    const QPointF screen = screenPointer.location();
    out.insert(QStringLiteral("pointer"), QJsonArray { screen.x(), screen.y() });
    const std::optional<QPointF> at = delegate.pointer.location();
    out.insert(QStringLiteral("pointerInDock"), at ? QJsonValue(QJsonArray { at->x(), at->y() }) : QJsonValue());

    const QHash<QString, QString>& badges = delegate.model.badges();
    // Builds one list of tiles in the model's order, used for all three sections so their entries
    // share one shape.
    auto section = [&](const QList<DockItem>& items) {
        QJsonArray list;
        for (const DockItem& item : items) {
            QJsonObject tile {
                { QStringLiteral("id"), item.id },
                { QStringLiteral("name"), item.name },
                { QStringLiteral("kind"), kindName(item.kind) },
                { QStringLiteral("running"), item.isRunning },
                { QStringLiteral("badge"),
                    badges.contains(item.id) ? QJsonValue(badges.value(item.id)) : QJsonValue() },
            };
            // Stays null when there is no panel or the host has no frame for the tile. Otherwise
            // the rectangle is in the "dockDrag" space, not in screen coordinates like the panel's
            // own.
            QJsonValue frame;
            if (panel) {
                ui::Host& host = panel->hostingView();
                if (const auto f = host.frameOf(item.id, ui::CoordinateSpace::named(QStringLiteral("dockDrag"))))
                    frame = rectJson(*f);
            }
            tile.insert(QStringLiteral("frame"), frame);
            list.append(tile);
        }
        return list;
    };
    out.insert(QStringLiteral("apps"), section(delegate.model.apps()));
    out.insert(QStringLiteral("recents"), section(delegate.model.recents()));
    out.insert(QStringLiteral("others"), section(delegate.model.others()));

    // Our own titled windows, once made: the settings (with what its
    // preview shows) and the welcome window.
    QJsonArray windows;
    const auto describe = [](QWidget* window) {
        return QJsonObject { { QStringLiteral("title"), window->windowTitle() },
            { QStringLiteral("frame"), rectJson(QRectF(window->geometry())) },
            { QStringLiteral("visible"), window->isVisible() } };
    };
    // Both the controller and its window have to exist; a window that was made and then hidden is
    // still listed, with visible false.
    if (delegate.settings && delegate.settings->window()) {
        QJsonObject settings = describe(delegate.settings->window());
        if (const DockPreview* preview = delegate.settings->view()->preview()) {
            settings.insert(QStringLiteral("preview"),
                QJsonObject { { QStringLiteral("dock"), rectJson(preview->dockFrame()) },
                    { QStringLiteral("scale"), preview->scale() },
                    { QStringLiteral("picture"), preview->showsPicture() } });
        }
        windows.append(settings);
    }
    if (delegate.welcome && delegate.welcome->window())
        windows.append(describe(delegate.welcome->window()));
    out.insert(QStringLiteral("windows"), windows);
    out.insert(QStringLiteral("regular"),
        delegate.model.platform().application.activationPolicy() == ActivationPolicy::regular);
    return out;
}

// The handlers capture by reference, so the three objects must live as long as the server can call
// a verb.
void registerVerbs(ControlServer& control, SimulatedMac& mac, SimPointerMonitor& simPointer, AppDelegate& delegate)
{
    control.registerVerb(QStringLiteral("launch"), [&mac](const QStringList& a) { return launch(mac, a, false); });
    control.registerVerb(
        QStringLiteral("launch-separate"), [&mac](const QStringList& a) { return launch(mac, a, true); });
    control.registerVerb(QStringLiteral("quit"), [&mac](const QStringList& a) { return quit(mac, a); });
    control.registerVerb(QStringLiteral("activate"), [&mac](const QStringList& a) { return activate(mac, a); });
    control.registerVerb(QStringLiteral("window"), [&mac](const QStringList& a) { return window(mac, a); });
    control.registerVerb(
        QStringLiteral("badge"), [&mac, &delegate](const QStringList& a) { return badge(mac, delegate, a); });
    control.registerVerb(
        QStringLiteral("pointer"), [&simPointer](const QStringList& a) { return pointer(simPointer, a); });
    control.registerVerb(
        QStringLiteral("menu"), [&mac, &delegate](const QStringList& a) { return menu(mac, delegate, a); });
    // The divider's menu as a user picks from it: the entries, or one chosen by
    // its title (with "..." for the ellipsis).
    control.registerVerb(QStringLiteral("divider-menu"), [&delegate](const QStringList& a) {
        // Built anew on each call, so the titles match the model's present state.
        const QList<DividerMenuItem> items = DockDivider::menuItems(delegate.model);
        if (a.isEmpty()) {
            QJsonArray titles;
            for (const DividerMenuItem& item : items)
                if (item.value != DividerMenuItem::Case::separator)
                    titles.append(item.title());
            return Reply::success(titles);
        }
        // Words are joined with spaces, so a title needs no quotes: the arguments "Some" and
        // "Entry..." become "Some Entry…" and are compared exactly, including case.
        const QString wanted = a.join(u' ').replace(QStringLiteral("..."), QStringLiteral("\u2026"));
        for (const DividerMenuItem& item : items) {
            if (item.value != DividerMenuItem::Case::separator && item.title() == wanted) {
                // Quit is refused here rather than performed, and the reply points to the stop
                // signal instead.
                if (item.value == DividerMenuItem::Case::quit)
                    return Reply::failure(QStringLiteral("quit the dock with a stop signal"));
                DockDivider::perform(item, delegate.model);
                return Reply::success();
            }
        }
        return Reply::failure(QStringLiteral("no divider menu entry \"%1\"").arg(wanted));
    });
    control.registerVerb(QStringLiteral("state"), [&delegate, &simPointer](const QStringList& a) {
        if (!a.isEmpty())
            return Reply::failure(QStringLiteral("state takes no arguments"));
        return Reply::success(state(delegate, simPointer));
    });
}

} // namespace DockControlVerbs
