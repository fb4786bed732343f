/*
 * Joins the dock's model, panel, pointer tracking, window watchers and settings into one running
 * application. The constructor only wires callbacks; launch then builds the panel and view, starts
 * the watchers and runs the start-up effects. From there the view reports its content size and bar
 * rectangle, which place the panel and refresh the area kept free for the dock. Work that should
 * wait for a later turn is posted on the shared clock, and its callbacks check that the delegate
 * still exists. At the end applicationWillTerminate undoes what was changed outside the
 * application.
 */
#include "app/AppDelegate.h"

#include <QApplication>

#include "app/DockPanel.h"
#include "app/FirstMouseHostingView.h"
#include "app/Updater.h"
#include "catalog/Themes.h"
#include "dock/DockView.h"
#include "model/RunEnvironment.h"
#include "model/SystemDockPreferences.h"
#include "platform/Alerts.h"
#include "platform/ApplicationObject.h"
#include "platform/NotificationCenter.h"
#include "platform/PointerMonitor.h"
#include "platform/Preferences.h"
#include "platform/Processes.h"
#include "platform/Screens.h"
#include "platform/WindowServer.h"
#include "platform/Workspace.h"
#include "ui/Toolkit.h"
#include "windows/LoginItem.h"
#include "windows/SettingsWindowController.h"
#include "windows/WelcomeView.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QPointer>

// True for a bundle on a mounted volume or one that macOS runs from a translocated copy. The first
// is tested as a prefix, the second anywhere in the path, since the folders before it vary.
// "/Volumes/Disk/Varnet.app" matches, "/Applications/Varnet.app" and an empty path do not.
bool isDownloadLocation(const QString& bundlePath)
{
    return bundlePath.startsWith(QLatin1String("/Volumes/"))
        || bundlePath.contains(QLatin1String("/AppTranslocation/"));
}

namespace {

qint32 ownPID(const Platform& platform)
{
    return qint32(platform.processes.currentProcessID());
}

} // namespace

// The closures given to the tracker look up the panel and the other members when they are called,
// not now: the panel does not exist until launch.
AppDelegate::AppDelegate(
    const Platform& platform, PointerMonitor& pointerMonitor, ui::Clock& clock, QStringList arguments, QObject* parent)
    : QObject(parent)
    , m_platform(platform)
    , model(m_platform)
    , tracker(model, pointer, clock,
          PointerTracker::Desktop {
              [this]() -> std::optional<QRectF> {
                  // Without a panel the tracker gets no frame, is told that mouse events are
                  // ignored, and its wish to change that is dropped.
                  if (!panel)
                      return std::nullopt;
                  return QRectF(panel->geometry());
              },
              [this] { return panel ? panel->ignoresMouseEvents() : true; },
              [this](bool ignores) {
                  if (panel)
                      panel->setIgnoresMouseEvents(ignores);
              },
              [this] { return m_pointerMonitor.location(); },
              [this] { return m_pointerMonitor.pressedButtons() != Qt::NoButton; },
              [this] { return m_platform.screens.primaryScreen(); },
              [this] { return fullScreenWatcher.edgeRule(); },
              [this] { return SystemDockPreferences::autohideTiming(m_platform.preferences); },
              [this] { updateReservedArea(); },
              [] {
                  // The application object may be a plain QCoreApplication without widgets; the
                  // cast then gives null and no popup is reported.
                  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
                  return app && QApplication::activePopupWidget() != nullptr;
              },
          })
    , windowArranger(platform.keyTap, platform.windowServer, platform.accessibility, ownPID(platform))
    , fullScreenWatcher(FullScreenWatcher::Services { platform.workspace, platform.spaces, platform.windowServer,
          platform.accessibility, platform.screens, clock, ownPID(platform) })
    , m_pointerMonitor(pointerMonitor)
    , m_clock(clock)
    , m_arguments(std::move(arguments))
{
    // The watcher and the window fitter both turn an application into a process ID through the
    // model, so their answers agree with the dock's own.
    const auto resolve = [this](const RunningApplication& app) { return model.resolvedProcessID(app); };
    fullScreenWatcher.resolveProcessID = resolve;
    // Replaceable hooks. Both defaults go through updater(), so the Updater is built when one of
    // them is first called, and the two share it.
    startUpdater = [this](const Platform&) { updater().start(); };
    settingsUpdater = [this] { return &updater(); };
}

// Defaulted here, where the headers above make the types held by unique_ptr complete, as deleting
// them needs.
AppDelegate::~AppDelegate() = default;

Updater& AppDelegate::updater()
{
    if (!m_updater)
        m_updater = std::make_unique<Updater>(m_platform.updates, m_platform.application, isRunningTests());
    return *m_updater;
}

// Builds the fitter on first use and sets its callbacks before handing it out. updateReservedArea
// also comes through here, so the fitter can exist before launch starts it.
WindowFitter& AppDelegate::fitter()
{
    if (!windowFitter) {
        windowFitter = std::make_unique<WindowFitter>(WindowFitter::Services {
            m_platform.accessibility, m_platform.workspace, m_platform.screens, m_platform.processTable, m_clock });
        windowFitter->resolveProcessID = [this](const RunningApplication& app) { return model.resolvedProcessID(app); };
        windowFitter->onWindowsChanged = [this](qint32 pid) { model.refreshMinimizedWindows(pid); };
        // A resize can take a window into or out of full screen, but it is checked only when the
        // window belongs to the frontmost application.
        windowFitter->onWindowResized = [this](qint32 pid) {
            const RunningApplicationPtr front = m_platform.workspace.frontmostApplication();
            if (front && model.resolvedProcessID(*front) == pid)
                fullScreenWatcher.scheduleChecks();
        };
    }
    return *windowFitter;
}

// Runs once: a second call, or one under the tests, returns before anything is built. The order
// below matters, as later steps use the panel, its placement and its window number.
void AppDelegate::launch()
{
    if (isRunningTests() || m_launched)
        return;
    m_launched = true;
    // The cursor may be set while another application is active: nothing to
    // ask of the window system here, it never takes that from us.

    panel = std::make_unique<DockPanel>(m_clock, m_platform.panelWindows);
    FirstMouseHostingView& host = panel->hostingView();
    // Callbacks kept by the view or posted for later hold this pointer, which reads null once the
    // delegate is gone.
    QPointer<AppDelegate> self(this);
    const DockView view(
        model,
        [self](const QSizeF& s) {
            if (self)
                self->setContentSize(s);
        },
        [self](const QRectF& r) {
            if (self)
                self->setInteractiveRect(r);
        },
        [self](const QRectF& r) {
            if (self)
                self->setBarRect(r);
        },
        true);
    // Set before the view is shown, so its first build already finds the theme catalog.
    host.setEnvironment(host.environment().withObject<const ThemeCatalog>(&themeCatalog()));
    // Fills the panel and sits on its bottom edge.
    DockView::show(host, pointer, model, [view] {
        return view.view().frame(
            std::nullopt, std::nullopt, ui::infinity, std::nullopt, std::nullopt, ui::infinity, ui::align::bottom);
    });
    // Each word on the pointer carries its place, so a move asks the window
    // server nothing more; only a leave, which carries none, asks.
    host.onMouseMoved = [self](std::optional<QPointF> at) {
        if (self)
            self->tracker.trackPointerSoon(false, at);
    };
    host.onLeftButton = [self](bool down) {
        if (self)
            self->tracker.mousePressed(down);
    };

    placement = std::make_unique<PanelPlacement>(
        panel.get(), [self] { return self ? self->panelFrame() : std::nullopt; }, m_clock);
    placement->onPlace = [self] {
        if (self)
            self->updateReservedArea();
    };
    // Until the placement exists placePanel does nothing, so a size reported while the view was
    // being shown could only be stored. This call places the panel from it.
    placePanel();
    panel->orderFrontRegardless();
    host.takeMovesFromWindow();
    // The window server knows the panel, at the Dock's level; other programs
    // cannot move or resize it through accessibility.
    panel->setWindowNumber(m_platform.application.registerWindow(
        QRectF(panel->geometry()), WindowInfo::levelForKey(WindowInfo::dockLevelKey), true));
    // Set after the window is registered, since it needs the number; 0 counts as not registered.
    // Registration itself passed the frame held at that moment.
    panel->onFrameChange = [self](const QRect& frame) {
        if (self && self->panel && self->panel->windowNumber() != 0)
            self->m_platform.application.setWindowFrame(self->panel->windowNumber(), QRectF(frame));
    };

    connect(&m_pointerMonitor, &PointerMonitor::moved, this,
        [this](double deltaY) { tracker.trackPointerSoon(deltaY > 0, m_pointerMonitor.movedTo()); });

    // Never removed: it serves the whole run.
    connect(&m_platform.notifications, &NotificationCenter::posted, this, [this](const QString& name) {
        if (name == DockNotifications::openDockSettings)
            showSettings();
    });
    if (m_arguments.contains(QStringLiteral("--settings")))
        showSettings();

    observeStartUpEffects();
    // Posted, because the alert is modal and would hold up the rest of launch until it is
    // answered.
    m_warning = ui::Task::post(m_clock, [self] {
        if (self)
            self->warnIfNotInApplications();
    });

    if (startUpdater)
        startUpdater(m_platform);
    fitter().start();
    windowArranger.start();
    fullScreenWatcher.onChange = [self](bool over) {
        if (self)
            self->model.setOverFullScreenApp(over);
    };
    // Started after onChange is set, so that a first report is not lost.
    fullScreenWatcher.start(panel->watcherPanel());
    model.refreshAllMinimizedWindows();
    connect(&m_platform.screens, &Screens::parametersChanged, this, [this] { placePanel(); });
}

// The counterpart of the hide in applyStartUpEffects and of the gap scheduled in
// updateReservedArea.
void AppDelegate::applicationWillTerminate()
{
    m_systemDock.restore(m_platform);
    m_rectangleGap.restore();
}

// Opening the application again while it runs brings up the settings. False tells AppKit to leave
// out its own reopen handling.
bool AppDelegate::applicationShouldHandleReopen()
{
    if (!isRunningTests())
        showSettings();
    return false;
}

// Builds the settings window on the first request and shows the same one afterwards; the request
// counter rises either way.
void AppDelegate::showSettings()
{
    ++m_settingsRequests;
    if (!settings) {
        SettingsServices services;
        Platform* platform = &m_platform;
        // An empty hook is replaced by one that returns null. The services below then answer "?"
        // for the version and false for automatic checks.
        const std::function<Updater*()> updater = settingsUpdater ? settingsUpdater : [] { return (Updater*)nullptr; };
        services.appVersion = [updater] {
            Updater* u = updater();
            return u ? u->appVersion() : QStringLiteral("?");
        };
        services.automaticallyChecks = [updater] {
            Updater* u = updater();
            return u && u->automaticallyChecks();
        };
        services.setAutomaticallyChecks = [updater](bool on) {
            if (Updater* u = updater())
                u->setAutomaticallyChecks(on);
        };
        // With no updater the answer is false and done is dropped without being called.
        services.checkNow = [updater](std::function<void(bool)> done) {
            Updater* u = updater();
            return u && u->checkNow(std::move(done));
        };
        services.isSystemDockManaged = [platform] { return SystemDock::isManaged(platform->preferences); };
        services.themeCatalog = &themeCatalog();
        settings = std::make_unique<SettingsWindowController>(model, std::move(services), m_clock);
    }
    settings->show();
}

std::optional<QRectF> AppDelegate::panelFrame() const
{
    return PanelGeometry::panelFrame(
        m_platform.screens.screens(), contentSize, SystemDock::isManaged(m_platform.preferences));
}

void AppDelegate::placePanel()
{
    if (placement)
        placement->place();
}

void AppDelegate::setContentSize(const QSizeF& size)
{
    // The panel spans the screen: a magnifying sweep changes the width every
    // frame and places nothing.
    const bool samePanel = size.height() == contentSize.height()
        && (size.width() == 0 && size.height() == 0) == (contentSize.width() == 0 && contentSize.height() == 0);
    // Stored before placing, because panelFrame reads it.
    contentSize = size;
    if (!samePanel)
        placePanel();
}

void AppDelegate::setBarRect(const QRectF& rect)
{
    // What is reserved depends only on the bar's top: a sweep that widens it reserves nothing new.
    const bool sameReserve = rect.top() == tracker.barRect.top() && (rect == QRectF()) == (tracker.barRect == QRectF());
    // Stored first, as updateReservedArea reads the bar from the tracker.
    tracker.barRect = rect;
    if (!sameReserve)
        updateReservedArea();
}

// Works out the reserved area from the present screens, panel, bar and model state, then hands it
// to the window fitter, the arranging shortcut and the gap. It keeps no state of its own, so it
// may be called again whenever one of these changes.
void AppDelegate::updateReservedArea()
{
    std::optional<QRectF> frame;
    if (panel)
        frame = QRectF(panel->geometry());
    const PanelGeometry::ReservedArea area = PanelGeometry::reservedArea(
        m_platform.screens.screens(), frame, tracker.barRect, model.autoHides(), model.isOverFullScreenApp());
    fitter().dockTop = area.dockTop;
    windowArranger.shortcut().setPlace(area.place);
    // The gap is left as it was unless the result asks for it to be scheduled.
    if (area.schedulesGap)
        m_rectangleGap.schedule(area.gapHeight, area.gapReserved);
}

// Run once by launch and again after changes in the model, so each step has to bear repeating.
void AppDelegate::applyStartUpEffects()
{
    ++m_effectRuns;
    if (panel)
        panel->orderFrontRegardless();
    m_systemDock.hide(m_platform);
    // Remembers whether full-screen changes matter to this run: they do only while the dock does
    // not hide by itself. The rerun test in observeStartUpEffects reads it.
    m_effectsReadFullScreen = !model.autoHides();
    // Placed after the system Dock has been dealt with, since panelFrame asks whether that Dock is
    // managed.
    placePanel();
    QPointer<AppDelegate> self(this);
    m_welcome = ui::Task::post(m_clock, [self] {
        if (self)
            self->showWelcomeIfNeeded();
    });
}

void AppDelegate::observeStartUpEffects()
{
    // A change of what the last run read runs the effects once more, on a
    // later turn; changes before that turn ride along.
    auto rerun = [this](bool fullScreen) {
        // Two changes in one turn give one run: the first posts the task, the second finds it
        // pending and returns, and the run then reads both new values. With automatic hiding on, a
        // full-screen change posts nothing.
        if ((fullScreen && !m_effectsReadFullScreen) || m_reapply.isPending())
            return;
        QPointer<AppDelegate> self(this);
        m_reapply = ui::Task::post(m_clock, [self] {
            if (self)
                self->applyStartUpEffects();
        });
    };
    connect(&model, &DockModel::autoHidesChanged, this, [rerun] { rerun(false); });
    connect(&model, &DockModel::isOverFullScreenAppChanged, this, [rerun] { rerun(true); });
    // The first run is direct, not posted, and sets the flag that the test above relies on.
    applyStartUpEffects();
}

void AppDelegate::showWelcomeIfNeeded()
{
    PreferenceDomain& defaults = m_platform.preferences.standard();
    // Comes before the early return, so the login item is looked at even when the welcome was
    // shown long ago.
    LoginItem::setUpIfNeeded(
        defaults, m_platform.application.bundleURL().toLocalFile(), isRunningTests(), m_platform.loginItems);
    if (!WelcomeWindowController::shouldShow(defaults))
        return;
    // Written before the window opens, so the welcome does not come back if the application quits
    // while it is still open.
    defaults.setValue(WelcomeWindowController::welcomedKey, true);
    if (!welcome)
        welcome = std::make_unique<WelcomeWindowController>(m_platform, m_clock);
    welcome->show();
}

void AppDelegate::warnIfNotInApplications()
{
    if (!isDownloadLocation(m_platform.application.bundleURL().toLocalFile()))
        return;
    Alert alert;
    alert.messageText = QStringLiteral("Move Varnet to Applications");
    alert.informativeText = QStringLiteral(
        "Varnet is running from where it was downloaded, so it can't update from here. Quit, drag Varnet to your "
        "Applications folder, and open it from there.");
    alert.buttons = { QStringLiteral("Quit"), QStringLiteral("Keep Using It Here") };
    m_platform.application.activate();
    // The answer is the button's place in the list, so 0 is Quit. Quitting itself is left to
    // whoever listens to the signal.
    if (m_platform.alerts.runModal(alert) == 0)
        Q_EMIT terminateRequested();
}
