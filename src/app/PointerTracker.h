#pragma once

#include "app/FullScreenWatcher.h"
#include "model/AutoHide.h"
#include "platform/Screens.h"
#include "ui/Clock.h"

#include <QPointF>
#include <QRectF>

#include <functional>
#include <optional>

class DockModel;
class DockPointer;

// The pointer step of the live dock: on every move anywhere on the desktop,
// whether the panel takes the mouse, where the pointer is in the dock's
// space, and (while the dock hides itself) when to reveal and hide it. All
// positions are in window-server space (top-left of the primary screen, y
// down); the dock's space has its origin at the panel's top-left.
class PointerTracker {
public:
    struct Desktop {
        std::function<std::optional<QRectF>()> panelFrame; // none: no panel yet
        std::function<bool()> ignoresMouseEvents;
        std::function<void(bool)> setIgnoresMouseEvents;
        std::function<QPointF()> mouseLocation;
        std::function<bool()> mouseButtonsDown;
        std::function<std::optional<ScreenGeometry>()> mainScreen;
        std::function<FullScreenWatcher::EdgeRule()> edgeRule;
        std::function<AutoHide::Timing()> timing;
        std::function<void()> updateReservedArea;
        // A menu of the dock is on screen: the dock does not slide away under it.
        std::function<bool()> isMenuOpen;
    };

    PointerTracker(DockModel& model, DockPointer& pointer, ui::Clock& clock, Desktop desktop);

    QRectF interactiveRect;
    QRectF barRect;
    bool pressBeganOnDock = false;

    // `at`: where the latest word on the pointer put it; none asks the window server.
    void trackPointer(bool pushing, std::optional<QPointF> at = std::nullopt);
    // A word on the pointer from the window's own move or the screen-wide
    // monitor's: one that carries its place is tracked now, unless it only
    // repeats the latest; one without (a leave) is tracked on the next turn,
    // asking the window server, unless a word with a place comes first.
    void trackPointerSoon(bool pushing, std::optional<QPointF> at = std::nullopt);
    void autoHide(bool over, bool pushing, QPointF mouse, QPointF local);
    // A left press or release that reached the application itself.
    void mousePressed(bool leftDown) { pressBeganOnDock = leftDown; }

    const AutoHide::EdgePush& edgePush() const { return m_edgePush; }
    bool isRevealPending() const { return m_revealTask.isPending(); }
    bool isHidePending() const { return m_hideTask.isPending(); }

private:
    void reveal(double delay);
    void hideSoon();
    bool menuIsOpen() const { return m_desktop.isMenuOpen && m_desktop.isMenuOpen(); }
    void cancelReveal() { m_revealTask.cancel(); }
    void cancelHide() { m_hideTask.cancel(); }

    DockModel& m_model;
    DockPointer& m_pointer;
    ui::Clock& m_clock;
    Desktop m_desktop;
    ui::Task m_revealTask;
    AutoHide::EdgePush m_edgePush;
    ui::Task m_hideTask;
    ui::Task m_trackTask;
    bool m_pushing = false;
    std::optional<QPointF> m_latest;
    std::optional<QPointF> m_tracked; // where the latest step had the pointer
};
