#include "app/PointerTracker.h"

#include "model/DockModel.h"
#include "model/DockPointer.h"

#include <utility>

namespace {

// Half-open, as the platform's rectangle test: the far edges are outside.
bool containsPoint(const QRectF& r, QPointF p)
{
    return r.width() > 0 && r.height() > 0 && p.x() >= r.left() && p.x() < r.right() && p.y() >= r.top()
        && p.y() < r.bottom();
}

} // namespace

PointerTracker::PointerTracker(DockModel& model, DockPointer& pointer, ui::Clock& clock, Desktop desktop)
    : m_model(model)
    , m_pointer(pointer)
    , m_clock(clock)
    , m_desktop(std::move(desktop))
{
}

void PointerTracker::trackPointer(bool pushing, std::optional<QPointF> at)
{
    const std::optional<QRectF> panel = m_desktop.panelFrame();
    if (!panel)
        return;
    const QPointF mouse = at ? *at : m_desktop.mouseLocation();
    m_tracked = mouse;
    const QPointF local = mouse - panel->topLeft();
    const bool inside = containsPoint(*panel, mouse) && containsPoint(interactiveRect, local);

    bool over = inside;
    if (m_model.autoHides() || m_model.isOverFullScreenApp()) {
        over = inside && m_model.isShown();
        autoHide(over, pushing, mouse, local);
    } else if (!m_model.isShown()) {
        m_model.setIsShown(true);
    }

    // A drag that began on the dock stays with the dock until the release.
    // The buttons are asked of the window server only then: every ask is a round trip.
    if (!(pressBeganOnDock && m_desktop.mouseButtonsDown())) {
        if (m_desktop.ignoresMouseEvents() == over)
            m_desktop.setIgnoresMouseEvents(!over);
    }
    m_pointer.setLocation(over ? std::optional<QPointF>(local) : std::nullopt);
}

void PointerTracker::trackPointerSoon(bool pushing, std::optional<QPointF> at)
{
    if (m_trackTask.isPending()) {
        m_pushing = m_pushing || pushing;
        m_latest = at;
        return;
    }
    // The window's move and the monitor's notice of one move come on turns
    // of their own: the second tells nothing new.
    if (!pushing && at && m_tracked && at->x() == m_tracked->x() && at->y() == m_tracked->y())
        return;
    // A word with its place is tracked as it comes: a post would cost the
    // event loop a turn of its own for every move.
    if (at) {
        trackPointer(pushing, at);
        return;
    }
    m_pushing = pushing;
    m_latest = at;
    // The task belongs to this tracker and is cancelled with it.
    m_trackTask = ui::Task::post(m_clock, [this] {
        const bool push = m_pushing;
        m_pushing = false;
        const std::optional<QPointF> at = std::exchange(m_latest, std::nullopt);
        trackPointer(push, at);
    });
}

void PointerTracker::autoHide(bool over, bool pushing, QPointF mouse, QPointF local)
{
    const std::optional<ScreenGeometry> screen = m_desktop.mainScreen();
    if (!screen)
        return;
    if (!m_model.isShown() && m_hideTask.isPending())
        cancelHide();

    const bool atEdge = mouse.y() >= screen->frame.bottom() - AutoHide::edgeBand && barRect.left() <= local.x()
        && local.x() <= barRect.right();

    bool canReveal = false;
    bool useRuleDelay = false;
    FullScreenWatcher::EdgeRule rule;
    if (!atEdge) {
        m_edgePush = {};
    } else if (!m_model.isOverFullScreenApp()) {
        canReveal = true;
    } else {
        rule = m_desktop.edgeRule();
        if (!rule.revealDelay && !rule.normalEdge)
            m_edgePush = {};
        canReveal = rule.revealDelay || rule.normalEdge;
        useRuleDelay = true;
        if (rule.pushToReveal && pushing) {
            const double now = m_clock.now();
            if (m_edgePush.last && now - *m_edgePush.last > AutoHide::pushGap)
                m_edgePush.start.reset();
            m_edgePush = { m_edgePush.start.value_or(now), now };
            if (now - *m_edgePush.start >= *rule.pushToReveal && !m_model.isShown()) {
                cancelReveal();
                m_model.setSlideDuration(m_desktop.timing().slideDuration);
                m_model.setIsShown(true);
                m_desktop.updateReservedArea();
                return;
            }
        }
    }

    const bool pressed = m_desktop.mouseButtonsDown();
    if (m_model.isShown()) {
        if (over || canReveal || (pressed && pressBeganOnDock) || menuIsOpen()) {
            cancelHide();
            return;
        }
        if (m_hideTask.isPending())
            return;
        m_model.setSlideDuration(m_desktop.timing().slideDuration);
        hideSoon();
        return;
    }
    if (!canReveal) {
        cancelReveal();
        return;
    }
    if (m_revealTask.isPending())
        return;
    const AutoHide::Timing timing = m_desktop.timing();
    m_model.setSlideDuration(timing.slideDuration);
    double delay = timing.revealDelay;
    if (useRuleDelay && !rule.normalEdge && rule.revealDelay)
        delay = *rule.revealDelay;
    reveal(delay);
}

void PointerTracker::reveal(double delay)
{
    // The task belongs to this tracker and is cancelled with it.
    m_revealTask = ui::Task::sleep(m_clock, delay, [this] {
        m_model.setIsShown(true);
        m_desktop.updateReservedArea();
    });
}

void PointerTracker::hideSoon()
{
    m_hideTask = ui::Task::sleep(m_clock, AutoHide::hideDelay, [this] {
        if (menuIsOpen())
            return;
        m_model.setIsShown(false);
        m_desktop.updateReservedArea();
    });
}
