/*
 * Shows the divider between dock sections and turns gestures on it into model changes. A drag
 * passes each pointer height through resizeStep, which remembers where the drag began and uses
 * shownSize and candidate to work out the size to store. A secondary click builds a popup menu
 * from menuItems, and a chosen entry goes to perform. The drag's start lives in shared state that
 * the hover handler also reads, so the resize cursor stays when the pointer leaves the divider
 * during a drag.
 */
#include "dock/DockDivider.h"

#include "menus/MenuStyle.h"
#include "model/DockModel.h"
#include "model/DockPointer.h"
#include "platform/NotificationCenter.h"
#include "platform/Platform.h"
#include "ui/Host.h"

#include <QCoreApplication>
#include <QMenu>

#include <algorithm>
#include <cmath>

using namespace ui;

QString DividerMenuItem::title() const
{
    switch (value) {
    case Case::hiding:
        return isOn ? QStringLiteral("Turn Hiding Off") : QStringLiteral("Turn Hiding On");
    case Case::separator:
        return {};
    case Case::settings:
        return QStringLiteral("Dock Settings\u2026");
    case Case::quit:
        return QStringLiteral("Quit");
    }
    return {};
}

// The lower bound is applied last, so it wins over the fitting size: a stored 64 with room for 40
// gives 40, but with room for 12 it gives 20.
double DockDivider::shownSize(const DockModel& model)
{
    return std::max(20.0, std::min(model.iconSize(), model.maxFittingIconSize()));
}

// The strict comparison keeps the earlier size on a tie: with Option, 40 is 8 away from both 32
// and 48 and gives 32, while 41 gives 48.
double DockDivider::candidate(double raw, bool option)
{
    double c;
    if (option) {
        c = standardSizes[0];
        for (double s : standardSizes)
            if (std::abs(raw - s) < std::abs(raw - c))
                c = s;
    } else {
        c = std::clamp(raw, 20.0, 128.0);
    }
    return std::round(c);
}

// The size follows from the distance to the drag's start, not from the previous step, so rounding
// does not add up over a drag. One begun at height 100 with 48 shown gives 58 at height 110.
std::optional<double> DockDivider::resizeStep(
    std::optional<DragStart>& start, double y, bool option, const DockModel& model)
{
    if (!start)
        start = DragStart { y, shownSize(model), false };
    // A click, or a Control-click for the menu, never changes the user's size.
    if (y != start->mouseY)
        start->moved = true;
    // Once set, moved stays set for the drag, so going back to the starting height can bring back
    // the starting size.
    if (!start->moved)
        return std::nullopt;
    const double size = candidate(start->iconSize + (y - start->mouseY), option);
    if (size == model.iconSize())
        return std::nullopt;
    return size;
}

QList<DividerMenuItem> DockDivider::menuItems(const DockModel& model)
{
    return { DividerMenuItem::hiding(model.autoHides()), DividerMenuItem::separator(), DividerMenuItem::settings(),
        DividerMenuItem::quit() };
}

void DockDivider::perform(const DividerMenuItem& item, DockModel& model, const std::function<void()>& terminate)
{
    switch (item.value) {
    case DividerMenuItem::Case::hiding:
        model.setAutoHides(!model.autoHides());
        break;
    case DividerMenuItem::Case::separator:
        break;
    case DividerMenuItem::Case::settings:
        model.platform().notifications.post(DockNotifications::openDockSettings);
        break;
    // The queued call lets the menu's handler return before the application is asked to quit.
    case DividerMenuItem::Case::quit:
        if (terminate)
            terminate();
        else if (auto* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, &QCoreApplication::quit, Qt::QueuedConnection);
        break;
    }
}

namespace {

// The handlers each capture a copy of this pointer, so hovering and dragging still work on one
// drag start.
struct DividerState {
    std::shared_ptr<std::optional<DockDivider::DragStart>> dragStart
        = std::make_shared<std::optional<DockDivider::DragStart>>();
};

// popup() returns at once, so the menu has to live on the heap and delete itself when it closes.
void showMenu(DockModel* model, QPoint screenPoint)
{
    auto* menu = new QMenu;
    styleMenu(*menu);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const DividerMenuItem& entry : DockDivider::menuItems(*model)) {
        if (entry.value == DividerMenuItem::Case::separator) {
            menu->addSeparator();
            continue;
        }
        QObject::connect(menu->addAction(entry.title()), &QAction::triggered, menu,
            [model, entry] { DockDivider::perform(entry, *model); });
    }
    menu->popup(screenPoint);
}

} // namespace

// Qt's global y grows downwards, so the drag handler negates it and dragging up enlarges the dock.
// The handlers hold the model by pointer, so it must outlive the view.
View DockDivider::view(DockModel& model, std::shared_ptr<const DockTheme> theme)
{
    DockModel* m = &model;
    return Component([m, theme](Context& ctx) -> View {
        const bool isPreview = ctx.value<IsDockPreview>();
        DockPointer* pointer = ctx.object<DockPointer>();
        Host* host = &ctx.host();
        auto dragStart = ctx.state<DividerState>().dragStart;
        const double s = shownSize(*m);
        const Cursor resizeCursor = Cursor::system(Cursor::Shape::frameResizeTop);

        return theme->separator(s)
            .frame(1, std::nullopt)
            .padding(Edges { 0, 0.1 * s, 0, 0.1 * s })
            .padding(Edges { 0, 0, 0.15 * s, 0 })
            .contentShape(Rectangle())
            .onContinuousHover([pointer, host, dragStart, resizeCursor](const HoverPhase& phase) {
                if (phase.active) {
                    if (pointer)
                        pointer->setIsOverControl(true);
                    host->setCurrentCursor(resizeCursor);
                } else {
                    if (pointer)
                        pointer->setIsOverControl(false);
                    if (!*dragStart)
                        host->setCurrentCursor(Cursor::arrow());
                }
            })
            .gesture(DragGesture { 0, CoordinateSpace::global(),
                [m, host, dragStart, resizeCursor](const DragValue& v) {
                    // Screen coordinates: the panel itself moves as the dock resizes.
                    const double y = -host->mapToGlobal(v.location).y();
                    const bool option = host->modifiers() & Qt::AltModifier;
                    host->setCurrentCursor(resizeCursor);
                    if (const auto size = resizeStep(*dragStart, y, option, *m))
                        m->setIconSize(*size);
                },
                [dragStart](const DragValue&) { dragStart->reset(); } })
            .onSecondaryClick([m](const SecondaryClick& click) { showMenu(m, click.screenLocation); })
            .allowsHitTesting(!isPreview);
    });
}
