/*
 * Combines the active Space's type, the focused window's full-screen attribute and a window-list
 * test into one verdict: is a full-screen application in front? Signals connected in start()
 * trigger a short series of delayed checks, and a change in the panel's occlusion triggers a
 * polled transition. Both end in update(), which stores the verdict and calls onChange when it
 * differs from the last one. The transition flag is shared state: while it is set, a Space can be
 * marked as left and the window-list test is skipped.
 */
#include "app/FullScreenWatcher.h"

#include "platform/Accessibility.h"
#include "platform/Screens.h"
#include "platform/WindowServer.h"
#include "platform/Workspace.h"

#include <QPointer>

#include <cmath>
#include <iterator>
#include <limits>

namespace {

// Strictly less than one unit apart: 899.5 matches 900, 899 does not.
bool near(double a, double b)
{
    return std::abs(a - b) < 1;
}

} // namespace

// An unknown answer (nullopt) changes nothing, so a Space already marked as left stays so until
// its focused window is seen full screen again. A false answer counts only during a transition and
// only for the Space last confirmed; an ordinary window focused in a Space never confirmed does
// not mark it.
bool FullScreenSpaces::update(quint64 space, std::optional<bool> focusedFullScreen, bool isTransitioning)
{
    if (focusedFullScreen == true) {
        confirmed = space;
        if (left == space)
            left.reset();
    } else if (focusedFullScreen == false) {
        if (isTransitioning && confirmed == space)
            left = space;
    }
    return left == space;
}

FullScreenWatcher::FullScreenWatcher(Services services, QObject* parent)
    : QObject(parent)
    , m_services(services)
{
}

FullScreenWatcher::~FullScreenWatcher()
{
    for (const QMetaObject::Connection& c : std::as_const(m_observers))
        disconnect(c);
}

qint32 FullScreenWatcher::processID(const RunningApplication& app) const
{
    return resolveProcessID ? resolveProcessID(app) : app.processIdentifier();
}

void FullScreenWatcher::start(std::weak_ptr<Panel> panel)
{
    // A second call is ignored entirely, including the panel it passes.
    if (!m_observers.isEmpty())
        return;
    m_panel = std::move(panel);
    m_observers.append(connect(&m_services.spaces, &Spaces::activeSpaceDidChange, this, [this] { scheduleChecks(); }));
    m_observers.append(connect(&m_services.workspace, &Workspace::applicationActivated, this,
        [this](const RunningApplicationPtr&) { scheduleChecks(); }));
    // The signal carries the number of whichever window changed, so others are filtered out. A
    // number of 0 means the panel has none yet and must not match.
    m_observers.append(
        connect(&m_services.spaces, &Spaces::occlusionStateDidChange, this, [this](quint32 windowNumber) {
            const auto panel = m_panel.lock();
            if (panel && windowNumber != 0 && panel->windowNumber() == windowNumber)
                occlusionChanged();
        }));
    // The options may change on any thread; the checks run on ours.
    connect(
        &m_services.spaces, &Spaces::presentationOptionsDidChange, this, [this] { scheduleChecks(); },
        Qt::QueuedConnection);
    m_optionsObserved = true;
    scheduleChecks();
}

void FullScreenWatcher::scheduleChecks()
{
    // A new signal restarts the series, so a burst of them leaves one series running, timed from
    // the last.
    m_checks.cancel();
    runCheck(0);
}

void FullScreenWatcher::runCheck(int index)
{
    constexpr int count = int(std::size(checkDelays));
    if (index >= count)
        return;
    // checkDelays counts from the start of the series, while each sleep starts at the previous
    // check. The delays 0, 0.1 and 0.4 therefore become waits of 0, 0.1 and 0.3 seconds.
    const double wait = checkDelays[index] - (index > 0 ? checkDelays[index - 1] : 0.0);
    m_checks = ui::Task::sleep(m_services.clock, wait, [this, index] {
        update();
        runCheck(index + 1);
    });
}

bool FullScreenWatcher::update()
{
    const bool verdict = isFullScreenNow();
    // A takeover still inside its hold time gives false, and no further signal need arrive once it
    // has lasted long enough. One later check is booked here to settle it.
    if (!verdict && m_takenOverSince && !m_settleCheck.isPending()) {
        m_settleCheck = ui::Task::sleep(m_services.clock, takeoverHold, [this] { update(); });
    }
    if (verdict == m_isFullScreen)
        return false;
    m_isFullScreen = verdict;
    if (onChange)
        onChange(verdict);
    return true;
}

// Not a pure query: it updates the Space record, the takeover start time and m_awaitsLanding,
// which transitionStep() reads. A full-screen Space decides the result alone; the takeover test is
// reached only elsewhere or when the Space functions are unavailable.
bool FullScreenWatcher::isFullScreenNow()
{
    m_awaitsLanding = false;
    if (!m_functions)
        m_functions = m_services.spaces.lookUpFunctions();
    if (*m_functions) {
        const Spaces::Functions& f = **m_functions;
        const qint32 connection = f.defaultConnection();
        const quint64 space = f.activeSpace(connection);
        if (space != 0 && f.spaceType(connection, space) == Spaces::fullScreenSpaceType) {
            m_takenOverSince.reset();
            const std::optional<bool> fs = focusedWindowIsFullScreen();
            const bool left = m_spaces.update(space, fs, m_isTransitioning);
            if (!left)
                return true;
            const std::optional<double> d = landingDistance();
            // A Space that was left still counts as full screen until the panel is within
            // landingTolerance of its place. An unknown distance also keeps the verdict true.
            const bool verdict = !(d && *d <= landingTolerance);
            m_awaitsLanding = verdict;
            return verdict;
        }
    }
    if (!m_isTransitioning && screenTakenOver()) {
        const double now = m_services.clock.now();
        if (!m_takenOverSince)
            m_takenOverSince = now;
        // The tiny allowance absorbs rounding, so a check booked exactly takeoverHold after the
        // first sighting still passes.
        return now - *m_takenOverSince >= takeoverHold - 1e-9;
    }
    m_takenOverSince.reset();
    return false;
}

// Gives nullopt, not false, when nobody can be asked: no front application, our own process in
// front, or no focused window. FullScreenSpaces::update() relies on that difference.
std::optional<bool> FullScreenWatcher::focusedWindowIsFullScreen() const
{
    const RunningApplicationPtr front = m_services.workspace.frontmostApplication();
    if (!front)
        return std::nullopt;
    const qint32 pid = processID(*front);
    if (pid == m_services.ownPID)
        return std::nullopt;
    Accessibility& ax = m_services.accessibility;
    const AXElement app = ax.applicationElement(pid);
    ax.setMessagingTimeout(app, 0.05);
    const auto window = ax.attributeValue(app, QString::fromLatin1(AXAttribute::focusedWindow)).element();
    if (!window)
        return std::nullopt;
    const AXResult fullScreen = ax.attributeValue(*window, QString::fromLatin1(AXAttribute::fullScreen));
    return fullScreen.boolean();
}

// Compares where the window server has the panel now with where its own frame says it belongs,
// horizontally only. Bounds starting at 1440 against a frame at 0 give 1440; at 20 the panel
// counts as landed, since the tolerance is 30.
std::optional<double> FullScreenWatcher::landingDistance() const
{
    const auto panel = m_panel.lock();
    if (!panel)
        return std::nullopt;
    const quint32 number = panel->windowNumber();
    if (number == 0 || !m_services.spaces.isWindowVisible(number))
        return std::nullopt;
    const auto list = m_services.windowServer.windowList(WindowInfo::optionIncludingWindow, number);
    if (!list || list->isEmpty())
        return std::nullopt;
    const auto bounds = WindowInfo::rectFromDictionary(list->first().toMap().value(WindowInfo::bounds));
    if (!bounds)
        return std::nullopt;
    return std::abs(bounds->left() - panel->frame().left());
}

bool FullScreenWatcher::screenTakenOver() const
{
    const quint32 options = m_services.spaces.currentSystemPresentationOptions();
    if (options & (PresentationOption::autoHideDock | PresentationOption::hideDock))
        return true;
    const auto screen = m_services.screens.primaryScreen();
    if (!screen)
        return false;
    const RunningApplicationPtr front = m_services.workspace.frontmostApplication();
    if (!front)
        return false;
    const qint32 pid = processID(*front);
    if (pid == m_services.ownPID)
        return false;
    const auto list
        = m_services.windowServer.windowList(WindowInfo::optionOnScreenOnly | WindowInfo::excludeDesktopElements);
    if (!list)
        return false;
    return coversScreen(*list, pid, m_services.ownPID, screen->frame.size());
}

// Needs two passes, because a menu bar at the screen's origin rules out a takeover wherever it
// stands in the list. On a 1440 by 900 screen, a front window of 1440 by 875 at the origin fails
// on height.
bool FullScreenWatcher::coversScreen(const QVariantList& windows, qint32 frontPID, qint32 ownPID, QSizeF screen)
{
    const int menuLevel = WindowInfo::levelForKey(WindowInfo::mainMenuLevelKey);
    const int dockLevel = WindowInfo::levelForKey(WindowInfo::dockLevelKey);
    for (const QVariant& v : windows) {
        const QVariantMap entry = v.toMap();
        const auto layer = WindowInfo::integer(entry.value(WindowInfo::layer));
        const QVariant owner = entry.value(WindowInfo::ownerName);
        const auto bounds = WindowInfo::rectFromDictionary(entry.value(WindowInfo::bounds));
        if (layer && *layer == menuLevel && owner.typeId() == QMetaType::QString
            && owner.toString() == QLatin1String("Window Server") && bounds && std::abs(bounds->left()) < 1
            && std::abs(bounds->top()) < 1)
            return false; // the menu bar is up
    }
    for (const QVariant& v : windows) {
        const QVariantMap entry = v.toMap();
        const auto owner = WindowInfo::integer(entry.value(WindowInfo::ownerPID));
        if (!owner || *owner != frontPID || *owner == ownPID)
            continue;
        const auto layer = WindowInfo::integer(entry.value(WindowInfo::layer));
        if (!layer || *layer < 0 || *layer >= dockLevel)
            continue;
        // An entry without an alpha value is accepted; one with an unreadable or zero alpha is
        // skipped.
        if (entry.contains(WindowInfo::alpha)) {
            const auto alpha = WindowInfo::real(entry.value(WindowInfo::alpha));
            if (!alpha || !(*alpha > 0))
                continue;
        }
        const auto bounds = WindowInfo::rectFromDictionary(entry.value(WindowInfo::bounds));
        if (!bounds)
            continue;
        if (near(bounds->left(), 0) && near(bounds->top(), 0) && near(bounds->width(), screen.width())
            && near(bounds->height(), screen.height()))
            return true;
    }
    return false;
}

void FullScreenWatcher::occlusionChanged()
{
    const auto panel = m_panel.lock();
    if (!panel)
        return;
    const bool visible = m_services.spaces.isWindowVisible(panel->windowNumber());
    if (!visible)
        panel->setAlphaValue(0);
    m_isTransitioning = true;
    m_transition = ui::Task::post(m_services.clock, [this, visible] {
        const double start = m_services.clock.now();
        // A panel that became visible is polled for 0.1 seconds, a hidden one for 2.
        transitionStep(start, start + (visible ? 0.1 : 2.0), visible);
    });
}

void FullScreenWatcher::transitionStep(double start, double deadline, bool visible)
{
    const double now = m_services.clock.now();
    constexpr double epsilon = 1e-9;
    // Awaiting a landing extends the visible case to at most 2 seconds from the start, so polling
    // ends even if the panel never lands.
    const bool polling = now < deadline - epsilon || (m_awaitsLanding && now < start + 2.0 - epsilon);
    if (polling) {
        update();
        m_transition = ui::Task::sleep(
            m_services.clock, 0.01, [this, start, deadline, visible] { transitionStep(start, deadline, visible); });
        return;
    }
    finishTransition(visible);
}

void FullScreenWatcher::finishTransition(bool visible)
{
    if (!visible)
        return; // stays transparent until a later change finds the panel visible
    // Cleared before update(), which would otherwise skip the takeover test.
    m_isTransitioning = false;
    const bool changed = update();
    const auto showPanel = [this] {
        if (const auto panel = m_panel.lock())
            panel->setAlphaValue(1);
    };
    // On entering full screen, the panel stays transparent 0.03 seconds longer, after onChange has
    // run.
    if (changed && m_isFullScreen)
        m_transition = ui::Task::sleep(m_services.clock, 0.03, showPanel);
    else
        showPanel();
}

FullScreenWatcher::EdgeRule FullScreenWatcher::edgeRule() const
{
    const quint32 options = m_services.spaces.currentSystemPresentationOptions();
    // Tested before the options, so hideDock has no effect on a full-screen Space. This uses the
    // raw Space type, not the stored verdict, which may already be false while leaving.
    if (onFullScreenSpace())
        return { 3.0, false, 1.0 };
    if (options & PresentationOption::hideDock)
        return { std::nullopt, false, std::nullopt };
    return { 0.0, true, std::nullopt };
}

bool FullScreenWatcher::onFullScreenSpace() const
{
    // The outer optional records that the lookup was made, the inner one whether it succeeded, so
    // a failed lookup is not repeated.
    if (!m_functions)
        m_functions = m_services.spaces.lookUpFunctions();
    if (!*m_functions)
        return false;
    const Spaces::Functions& f = **m_functions;
    const qint32 connection = f.defaultConnection();
    const quint64 space = f.activeSpace(connection);
    return space != 0 && f.spaceType(connection, space) == Spaces::fullScreenSpaceType;
}
