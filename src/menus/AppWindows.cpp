/*
 * Lists the open windows of running applications as menu items that bring a window forward when
 * chosen. Windows are read through the accessibility interface, filtered to titled standard ones,
 * then gathered across all instances, marked and sorted by title. Each item keeps its own copy of
 * the window and application, because it is triggered long after the lists here are gone.
 */
#include "menus/AppWindows.h"

#include "menus/MenuItems.h"
#include "model/DockModel.h"
#include "model/FolderSort.h"
#include "platform/Platform.h"

#include <QAction>
#include <QIcon>
#include <QPainter>
#include <QPixmap>

#include <algorithm>

namespace {

// Set on each application before its windows are read, to limit how long an unresponsive one can
// hold up the menu.
constexpr double messagingTimeout = 0.25;

// The diamond that marks a minimised window.
QIcon minimizedIcon()
{
    // Drawn once, on first use, then shared. The two pixmaps are 16 and 32 pixels wide for normal
    // and double density.
    static const QIcon icon = [] {
        QIcon out;
        for (int scale : { 1, 2 }) {
            QPixmap pixmap(16 * scale, 16 * scale);
            pixmap.fill(Qt::transparent);
            QPainter p(&pixmap);
            p.setRenderHint(QPainter::Antialiasing);
            p.scale(scale, scale);
            QPolygonF diamond { { 8, 3.5 }, { 12.5, 8 }, { 8, 12.5 }, { 3.5, 8 } };
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(40, 40, 44));
            p.drawPolygon(diamond);
            p.end();
            // Set after drawing: the painter would otherwise apply the ratio on top of the scale
            // above. At scale 2 the corner 12.5,8 lands on pixel 25,16.
            pixmap.setDevicePixelRatio(scale);
            out.addPixmap(pixmap);
        }
        return out;
    }();
    return icon;
}

} // namespace

namespace AppWindows {

// Gives nothing for other subroles or for a missing or empty title, since the title is the menu
// text. Missing flags read as false.
std::optional<Window> window(const AXElement& element, Accessibility& ax)
{
    if (ax.attributeValue(element, QString::fromLatin1(AXAttribute::subrole)).string()
        != QStringLiteral("AXStandardWindow"))
        return std::nullopt;
    const auto title = ax.attributeValue(element, QString::fromLatin1(AXAttribute::title)).string();
    if (!title || title->isEmpty())
        return std::nullopt;
    Window w;
    w.title = *title;
    w.element = element;
    w.isMinimized = ax.attributeValue(element, QString::fromLatin1(AXAttribute::minimized)).boolean().value_or(false);
    w.isMain = ax.attributeValue(element, QString::fromLatin1(AXAttribute::mainWindow)).boolean().value_or(false);
    return w;
}

QList<Window> list(qint32 pid, Accessibility& ax)
{
    if (!ax.isProcessTrusted())
        return {};
    const AXElement app = ax.applicationElement(pid);
    ax.setMessagingTimeout(app, messagingTimeout);
    const AXResult windows = ax.attributeValue(app, QString::fromLatin1(AXAttribute::windows));
    QList<Window> out;
    for (const AXElement& element : windows.elements())
        if (const auto w = window(element, ax))
            out.append(*w);
    return out;
}

void focus(const Window& window, const RunningApplicationPtr& app, Accessibility& ax)
{
    // Restored before it is raised, and the application is activated last.
    if (window.isMinimized)
        ax.setAttributeValue(window.element, QString::fromLatin1(AXAttribute::minimized), false);
    ax.performAction(window.element, QString::fromLatin1(AXAction::raise));
    if (app)
        app->activate();
}

} // namespace AppWindows

QList<QAction*> windowItems(const QList<RunningApplicationPtr>& running, DockModel& model, QObject* parent)
{
    Accessibility& ax = model.platform().accessibility;
    struct Pair {
        RunningApplicationPtr app;
        AppWindows::Window window;
    };
    QList<Pair> pairs;
    for (const RunningApplicationPtr& app : running) {
        if (!app)
            continue;
        // An application without a resolved process has no windows to ask for.
        const qint32 pid = model.resolvedProcessID(*app);
        if (pid == -1)
            continue;
        for (const AppWindows::Window& w : AppWindows::list(pid, ax))
            pairs.append({ app, w });
    }
    // The main window, else the first one on screen; by accessibility order.
    qsizetype marked = -1;
    // One mark is shared by all instances. If no window is main and all are minimised, it stays -1
    // and nothing is checked.
    for (qsizetype i = 0; i < pairs.size() && marked < 0; ++i)
        if (pairs[i].window.isMain)
            marked = i;
    for (qsizetype i = 0; i < pairs.size() && marked < 0; ++i)
        if (!pairs[i].window.isMinimized)
            marked = i;
    // Indices are sorted instead of the pairs, so the mark stays valid. With titles "b", "a" and
    // "b" main, marked is 0, the order becomes 1, 0, and the second item is checked.
    QList<qsizetype> order(pairs.size());
    for (qsizetype i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(),
        [&](qsizetype a, qsizetype b) { return finderCompare(pairs[a].window.title, pairs[b].window.title) < 0; });

    QList<QAction*> items;
    for (qsizetype i : order) {
        const Pair pair = pairs[i];
        Accessibility* axp = &ax;
        QAction* item = menuItem(
            pair.window.title, [pair, axp] { AppWindows::focus(pair.window, pair.app, *axp); }, parent);
        if (pair.window.isMinimized) {
            item->setIcon(minimizedIcon());
            item->setIconText(QStringLiteral("Minimized"));
        }
        item->setCheckable(true);
        item->setChecked(i == marked);
        items.append(item);
    }
    return items;
}
