/*
 * Keeps other applications' windows on the main screen from reaching behind the dock. start
 * observes each regular application, and later ones as they launch; their notices arrive in
 * handle, which fits a window once at once and again when it has settled. fit reads the window's
 * geometry, decide picks move, shrink or nothing, and carriesOut holds back what must wait for the
 * settled pass. dockTop must be set for a fit to do anything. The window callbacks tell the owner
 * about changes per process.
 */
#include "app/WindowFitter.h"

#include "platform/ProcessInfo.h"
#include "platform/Screens.h"

#include <QPointer>

#include <algorithm>
#include <cmath>

namespace {

// Registered on the application element. In handle, created, moved and resized lead to a fit; the
// other three only report that the set of windows changed.
const QString notificationNames[] = {
    QString::fromLatin1(AXNotification::windowCreated),
    QString::fromLatin1(AXNotification::windowMoved),
    QString::fromLatin1(AXNotification::windowResized),
    QString::fromLatin1(AXNotification::windowMiniaturized),
    QString::fromLatin1(AXNotification::windowDeminiaturized),
    QString::fromLatin1(AXNotification::elementDestroyed),
};

// Whether the process still exists, as signal 0 would tell.
bool processExists(const ProcessTable& table, qint32 pid)
{
    const int count = table.listAllPids(nullptr, 0);
    if (count <= 0)
        return true; // the table cannot be read: assume it lives
    // The first call only gives a count; 16 spare places allow for processes started before the
    // second call, whose buffer size is in bytes.
    QList<qint32> pids(count + 16);
    const int n = table.listAllPids(pids.data(), int(pids.size() * sizeof(qint32)));
    for (int i = 0; i < n && i < pids.size(); ++i)
        if (pids[i] == pid)
            return true;
    // A failed second read also counts as alive, so an observer is not dropped on a guess.
    return n <= 0;
}

} // namespace

WindowFitter::WindowFitter(Services services, QObject* parent)
    : QObject(parent)
    , m_services(services)
    , m_pendingFits(services.clock, settleDelay)
{
}

// Unscheduling stops the notices from the observers that are still registered.
WindowFitter::~WindowFitter()
{
    for (const QMetaObject::Connection& c : std::as_const(m_workspaceObservers))
        disconnect(c);
    for (quint64 observer : std::as_const(m_observers))
        m_services.accessibility.scheduleObserver(observer, false);
}

qint32 WindowFitter::processID(const RunningApplication& app) const
{
    return resolveProcessID ? resolveProcessID(app) : app.processIdentifier();
}

// May be called again: observe skips processes it already has, and the workspace signals are
// connected once. Without the accessibility permission nothing is set up, so a call after it is
// granted does the whole work.
void WindowFitter::start()
{
    if (!m_services.accessibility.isProcessTrusted())
        return;
    for (const RunningApplicationPtr& app : m_services.workspace.runningApplications())
        observe(app);
    if (!m_workspaceObservers.isEmpty())
        return;
    m_workspaceObservers.append(
        connect(&m_services.workspace, &Workspace::applicationLaunched, this, [this](const RunningApplicationPtr& app) {
            if (app)
                observe(app);
        }));
    m_workspaceObservers.append(connect(
        &m_services.workspace, &Workspace::applicationTerminated, this, [this](const RunningApplicationPtr& app) {
            if (app)
                appTerminated(app);
        }));
}

void WindowFitter::observe(const RunningApplicationPtr& app)
{
    if (!app)
        return;
    const qint32 pid = processID(*app);
    if (app->activationPolicy() != ActivationPolicy::regular)
        return;
    const auto own = m_services.workspace.currentApplication();
    // Skips applications without a valid process id, our own process, and those already observed,
    // which would otherwise deliver each notice twice.
    if (pid <= 0 || (own && own->processIdentifier() == pid) || m_observers.contains(pid))
        return;
    QPointer<WindowFitter> self(this);
    const quint64 observer
        = m_services.accessibility.createObserver(pid, [self](const AXElement& element, const QString& notification) {
              if (self)
                  self->handle(element, notification);
          });
    // Nothing is recorded on failure, so a later observe can try this process again.
    if (observer == 0)
        return;
    const AXElement element = m_services.accessibility.applicationElement(pid);
    for (const QString& name : notificationNames)
        m_services.accessibility.addNotification(observer, element, name);
    m_services.accessibility.scheduleObserver(observer, true);
    m_observers.insert(pid, observer);
}

void WindowFitter::appTerminated(const RunningApplicationPtr& app)
{
    if (!app)
        return;
    QList<qint32> pids;
    const qint32 pid = app->processIdentifier();
    // A terminated application may no longer know its process id and report -1. Then the observed
    // processes are checked against the process table, and those that are gone are treated as
    // ended.
    if (pid == -1) {
        for (auto it = m_observers.cbegin(); it != m_observers.cend(); ++it)
            if (!processExists(m_services.processes, it.key()))
                pids.append(it.key());
        // Sorted so that the callbacks come in a fixed order.
        std::sort(pids.begin(), pids.end());
        if (pids.isEmpty())
            return;
    } else {
        pids.append(pid);
    }
    for (qint32 p : std::as_const(pids)) {
        if (onWindowsChanged)
            onWindowsChanged(p);
        if (const auto it = m_observers.constFind(p); it != m_observers.cend()) {
            // Copied out before the removal, which invalidates the iterator.
            const quint64 observer = it.value();
            m_observers.remove(p);
            m_services.accessibility.scheduleObserver(observer, false);
        }
    }
}

void WindowFitter::handle(const AXElement& window, const QString& notification)
{
    // The first notice of a burst fits at once in the restricted immediate mode. Each notice then
    // restarts the settle delay, so the full fit runs once, after the last one.
    const auto fitStep = [this, &window] {
        if (!m_pendingFits.isPending(window))
            fit(window, true);
        QPointer<WindowFitter> self(this);
        m_pendingFits.schedule(window, [self, window] {
            if (self)
                self->fit(window, false);
        });
    };
    // Work on the copy: a callback may drop the element the notice came with.
    const qint32 pid = window.processID();
    const bool hasPid = !window.isNull() && pid > 0;
    if (notification == QLatin1String(AXNotification::windowMoved)) {
        fitStep();
    } else if (notification == QLatin1String(AXNotification::windowResized)) {
        fitStep();
        if (hasPid && onWindowResized)
            onWindowResized(pid);
    } else if (notification == QLatin1String(AXNotification::windowCreated)) {
        fitStep();
        if (hasPid) {
            if (onWindowsChanged)
                onWindowsChanged(pid);
            if (onWindowResized)
                onWindowResized(pid);
        }
    } else if (notification == QLatin1String(AXNotification::windowMiniaturized)
        || notification == QLatin1String(AXNotification::windowDeminiaturized)
        || notification == QLatin1String(AXNotification::elementDestroyed)) {
        if (hasPid && onWindowsChanged)
            onWindowsChanged(pid);
    }
}

// Type 1 reads a point, type 2 a size; another type, or a value of the wrong kind, gives nothing.
std::optional<std::pair<double, double>> WindowFitter::readValue(
    const QString& attribute, const AXElement& element, int type) const
{
    const AXResult result = m_services.accessibility.attributeValue(element, attribute);
    if (type == 1) {
        if (const auto p = result.point())
            return std::pair { p->x(), p->y() };
    } else if (type == 2) {
        if (const auto s = result.size())
            return std::pair { s->width(), s->height() };
    }
    return std::nullopt;
}

// With the dock line at 820 and a usable area from 25 to 900, a window at y 300 and 600 high ends
// at 900; it fits in the 795 above the dock, so it moves up to y 220. One at y 25 and 875 high is
// too tall to move and shrinks to 795.
WindowFitter::Decision WindowFitter::decide(QPointF pos, QSizeF size, bool fullScreen, const Geometry& g)
{
    const double bottom = pos.y() + size.height();
    if (fullScreen)
        return {};
    if (bottom <= g.dockLine + 1)
        return {};
    // Only windows that reach the usable bottom, within 6 points, are corrected. In the example
    // above, one ending at 860 overlaps the dock but is left where it was put.
    if (bottom < g.usableBottom - 6)
        return {};
    if (size.height() <= g.dockLine - g.usableTop + 1)
        return { Action::move, QPointF(pos.x(), g.dockLine - size.height()), {} };
    // Keeps a shrunk window taller than 120 points; a tall window that starts lower than that is
    // left alone.
    if (g.dockLine - pos.y() > 120)
        return { Action::shrink, {}, QSizeF(size.width(), g.dockLine - pos.y()) };
    return {};
}

bool WindowFitter::carriesOut(const Decision& decision, bool immediately, double posY, double usableTop)
{
    if (decision.action == Action::none)
        return false;
    if (!immediately)
        return true;
    // Before the window has settled, only a shrink of a window at the top of the usable area goes
    // through. Moves wait, so a window still being dragged is not pulled away.
    return decision.action == Action::shrink && posY <= usableTop + 1;
}

// The first screen in the list is taken as the main one.
bool WindowFitter::isOnMainScreen(const QRectF& window, const QList<QRectF>& screens)
{
    if (screens.isEmpty())
        return false;
    const QPointF centre = window.center();
    // The first screen that holds the centre decides; edges count as inside, so a centre on a
    // shared edge goes to the earlier screen.
    for (qsizetype i = 0; i < screens.size(); ++i)
        if (screens[i].contains(centre))
            return i == 0;
    // The centre is off every screen: the window belongs where most of it is.
    qsizetype best = -1;
    double bestArea = 0;
    for (qsizetype i = 0; i < screens.size(); ++i) {
        const QRectF overlap = screens[i].intersected(window);
        const double area = overlap.isValid() ? overlap.width() * overlap.height() : 0;
        // Strictly greater, so on equal overlap the earlier screen wins. With no overlap at all
        // best stays -1 and the answer is no.
        if (area > bestArea) {
            bestArea = area;
            best = i;
        }
    }
    return best == 0;
}

void WindowFitter::fit(const AXElement& window, bool immediately)
{
    if (!dockTop)
        return;
    const QList<ScreenGeometry> screens = m_services.screens.screens();
    if (screens.isEmpty())
        return;
    const auto pos = readValue(QString::fromLatin1(AXAttribute::position), window, 1);
    const auto size = readValue(QString::fromLatin1(AXAttribute::size), window, 2);
    if (!pos || !size)
        return;
    // Windows without this attribute count as not full screen.
    const bool fullScreen
        = m_services.accessibility.attributeValue(window, QString::fromLatin1(AXAttribute::fullScreen))
              .boolean()
              .value_or(false);

    const ScreenGeometry& main = screens.first();
    const QPointF position(pos->first, pos->second);
    const QSizeF windowSize(size->first, size->second);
    // Windows on other screens are theirs: the dock only sits on the main one.
    QList<QRectF> frames;
    for (const ScreenGeometry& s : screens)
        frames.append(s.frame);
    if (!isOnMainScreen(QRectF(position, windowSize), frames))
        return;

    // Screens are in window-server space already; the dock's top is not.
    Geometry g;
    // dockTop is measured upwards from the bottom of the screen: a frame bottom of 900 and a
    // dockTop of 80 put the line at 820.
    g.dockLine = main.frame.bottom() - *dockTop;
    g.usableBottom = main.visibleFrame.bottom();
    g.usableTop = main.visibleFrame.top();

    const Decision d = decide(position, windowSize, fullScreen, g);
    if (!carriesOut(d, immediately, position.y(), g.usableTop))
        return;
    // These writes can bring moved or resized notices of their own. A window that took its new
    // frame ends at the dock line, where decide returns nothing, so the fitting comes to rest.
    Accessibility& ax = m_services.accessibility;
    if (d.action == Action::move) {
        ax.setAttributeValue(window, QString::fromLatin1(AXAttribute::position), d.position);
        return;
    }
    ax.setAttributeValue(window, QString::fromLatin1(AXAttribute::size), d.size);
    // Some applications move a window while resizing it; put it back.
    if (const auto after = readValue(QString::fromLatin1(AXAttribute::position), window, 1);
        after && std::abs(after->second - position.y()) > 0.5)
        ax.setAttributeValue(window, QString::fromLatin1(AXAttribute::position), position);
}
