/*
 * Models the spaces of the simulated Mac as a list: one desktop that is never removed, plus one
 * space for each window made full screen. Entering or leaving full screen changes the window in
 * the workspace, then the list, and then switches the active space if needed. A switch opens a
 * transition during which our own windows count as hidden, and the listeners are told through
 * queued signals, after the calling code has returned to the event loop.
 */
#include "platform/sim/SimSpaces.h"

#include "platform/Screens.h"
#include "platform/sim/SimWorkspace.h"

#include <QTimer>

namespace {
constexpr qint32 connectionID = 0x5a17;
}

SimSpaces::SimSpaces(SimWorkspace& workspace, const Screens& screens, QObject* parent)
    : Spaces(parent)
    , m_workspace(workspace)
    , m_screens(screens)
{
    m_spaces.append(Space { 1, desktopSpaceType, 0 });
    connect(&m_workspace, &SimWorkspace::windowEvent, this, [this](qint32, quint32 number, SimWindowEvent event) {
        if (event == SimWindowEvent::destroyed)
            windowGone(number);
    });
}

std::optional<Spaces::Functions> SimSpaces::lookUpFunctions() const
{
    if (!m_functionsAvailable)
        return std::nullopt;
    // Answers for a wrong connection are what the server gives: nothing.
    Functions f;
    // The functions capture this object, so they must not be called after it is gone.
    f.defaultConnection = [] { return connectionID; };
    f.activeSpace = [this](qint32 connection) { return connection == connectionID ? m_active : quint64(0); };
    f.spaceType = [this](qint32 connection, quint64 id) {
        const auto s = space(id);
        return connection == connectionID && s ? s->type : -1;
    };
    return f;
}

std::optional<SimSpaces::Space> SimSpaces::space(quint64 id) const
{
    for (const Space& s : m_spaces)
        if (s.id == id)
            return s;
    return std::nullopt;
}

bool SimSpaces::isOwnWindow(quint32 window) const
{
    const auto w = m_workspace.window(window);
    const auto own = m_workspace.currentApplication();
    return w && own && w->pid == own->processIdentifier();
}

bool SimSpaces::isWindowVisible(quint32 windowNumber) const
{
    const auto w = m_workspace.window(windowNumber);
    if (!w)
        return false;
    // Our own windows belong to every space, so only a running transition hides them. For other
    // windows the space decides and the transition is ignored.
    if (isOwnWindow(windowNumber))
        return !m_transitioning && m_workspace.isOnScreen(*w);
    return m_workspace.isOnScreen(*w) && isOnActiveSpace(windowNumber);
}

bool SimSpaces::isOnActiveSpace(quint32 window) const
{
    if (isOwnWindow(window))
        return true;
    const auto active = space(m_active);
    const auto w = m_workspace.window(window);
    if (!w)
        return false;
    // A full-screen space shows its one window; a desktop shows every window that is not full
    // screen.
    if (active && active->type == fullScreenSpaceType)
        return active->window == window;
    return !w->fullScreen;
}

bool SimSpaces::isMenuBarShown() const
{
    const auto active = space(m_active);
    if (active && active->type == fullScreenSpaceType)
        return false;
    return !(m_options & PresentationOption::hideMenuBar);
}

bool SimSpaces::enterFullScreen(quint32 window)
{
    const auto w = m_workspace.window(window);
    const auto screen = m_screens.primaryScreen();
    if (!w || w->fullScreen || !screen || isOwnWindow(window))
        return false;
    // The frame has to be saved before the window is resized to the screen, as leaveFullScreen
    // restores it from here.
    m_framesBefore.insert(window, w->frame);
    m_workspace.setWindowFullScreen(window, true, screen->frame);
    const Space s { m_nextSpace++, fullScreenSpaceType, window };
    m_spaces.append(s);
    m_workspace.activate(w->pid);
    switchToSpace(s.id);
    return true;
}

bool SimSpaces::leaveFullScreen(quint32 window)
{
    const auto w = m_workspace.window(window);
    if (!w || !w->fullScreen)
        return false;
    m_workspace.setWindowFullScreen(window, false, m_framesBefore.take(window));
    windowGone(window);
    return true;
}

void SimSpaces::windowGone(quint32 window)
{
    // Reached both when a window leaves full screen and when it is destroyed; without a matching
    // space nothing happens. The desktop is never matched, so first() below always finds a space
    // to fall back to.
    for (qsizetype i = 0; i < m_spaces.size(); ++i) {
        if (m_spaces[i].type != fullScreenSpaceType || m_spaces[i].window != window)
            continue;
        const bool wasActive = m_spaces[i].id == m_active;
        m_spaces.removeAt(i);
        m_framesBefore.remove(window);
        if (wasActive)
            switchToSpace(m_spaces.first().id);
        return;
    }
}

bool SimSpaces::switchToSpace(quint64 id)
{
    if (!space(id) || id == m_active)
        return false;
    m_active = id;
    // Queued ahead of the occlusion signals that beginTransition posts, so listeners hear of the
    // new space first, with the transition already under way.
    QMetaObject::invokeMethod(
        this, [this] { Q_EMIT activeSpaceDidChange(); }, Qt::QueuedConnection);
    beginTransition();
    return true;
}

void SimSpaces::beginTransition()
{
    // Each switch outdates the timers of earlier ones. With a 1 second transition and switches at
    // 0 and 0.5 seconds, the timer firing at 1.0 finds a newer generation and does nothing, and
    // the transition ends at 1.5. A negative duration starts no timer, leaving the end to a call
    // of finishTransition.
    const quint64 generation = ++m_transitionGeneration;
    if (!m_transitioning) {
        m_transitioning = true;
        postOcclusionChanges();
    }
    if (m_transitionSeconds >= 0) {
        QTimer::singleShot(int(m_transitionSeconds * 1000), this, [this, generation] {
            if (generation == m_transitionGeneration)
                finishTransition();
        });
    }
}

void SimSpaces::finishTransition()
{
    if (!m_transitioning)
        return;
    m_transitioning = false;
    postOcclusionChanges();
}

void SimSpaces::postOcclusionChanges()
{
    const auto own = m_workspace.currentApplication();
    if (!own)
        return;
    for (const SimWindow& w : m_workspace.windows(own->processIdentifier())) {
        // The number is copied because the list is gone by the time the queued call runs. The
        // signal carries no state, so a listener asking isWindowVisible gets the answer of that
        // later moment.
        const quint32 number = w.number;
        QMetaObject::invokeMethod(
            this, [this, number] { Q_EMIT occlusionStateDidChange(number); }, Qt::QueuedConnection);
    }
}

void SimSpaces::setPresentationOptions(quint32 options)
{
    if (options == m_options)
        return;
    m_options = options;
    Q_EMIT presentationOptionsDidChange();
}
