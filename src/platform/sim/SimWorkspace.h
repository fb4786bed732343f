#pragma once

#include "platform/Workspace.h"

#include <QHash>
#include <QPointer>
#include <QRectF>
#include <QSet>

#include <optional>

class SimPlaces;
class SimProcessTable;
class SimWorkspace;

// A window of a simulated application.
struct SimWindow {
    quint32 number = 0;
    qint32 pid = 0; // the owning process
    QString title;
    QRectF frame; // points, top-left origin
    bool minimized = false;
    int layer = 0;
    double alpha = 1.0;
    bool fullScreen = false;
    // Windows can refuse a size, as real ones do: never smaller than this.
    QSizeF minimumSize;
    // Some applications move a window while resizing it.
    QPointF shiftOnResize;
    // Refuses moves and resizes through accessibility.
    bool fixedFrame = false;
};

// What happened to one window, as its application reports it.
enum class SimWindowEvent { created, moved, resized, minimized, restored, destroyed };

// How the simulated Mac launches an application.
struct LaunchOptions {
    bool separateInstance = false;
    bool activates = true;
    bool hides = false;
    int windows = 1; // windows opened at launch
    bool reportsProcessID = true; // false: it tells -1
    std::optional<ActivationPolicy> policy; // instead of the bundle's own
    std::optional<qint32> pid; // a given id (one set free again) instead of the next
};

// A simulated running application: a record with a process id in the
// simulated process table, no real process.
class SimRunningApplication : public RunningApplication {
public:
    qint32 processIdentifier() const override { return m_reportsPid ? m_pid : -1; }
    QString bundleIdentifier() const override { return m_bundleIdentifier; }
    QUrl bundleURL() const override { return m_bundleURL; }
    QUrl executableURL() const override { return m_executableURL; }
    QString localizedName() const override { return m_name; }
    ActivationPolicy activationPolicy() const override { return m_policy; }
    bool isActive() const override;
    bool isHidden() const override { return m_hidden; }
    bool isTerminated() const override { return m_terminated; }

    bool hide() override;
    bool unhide() override;
    bool activate(ActivationOptions options = {}) override;
    bool terminate() override;
    bool forceTerminate() override;

    // The id in the process table, also when the application tells -1.
    qint32 truePid() const { return m_pid; }
    bool isSeparateInstance() const { return m_separate; }

private:
    friend class SimWorkspace;
    QPointer<SimWorkspace> m_workspace;
    qint32 m_pid = -1;
    bool m_reportsPid = true;
    QString m_bundleIdentifier;
    QUrl m_bundleURL;
    QUrl m_executableURL;
    QString m_name;
    ActivationPolicy m_policy = ActivationPolicy::regular;
    bool m_hidden = false;
    bool m_terminated = false;
    bool m_separate = false;
};

using SimRunningApplicationPtr = std::shared_ptr<SimRunningApplication>;

// The simulated workspace: installed bundles under the Mac's root, the
// running applications with their windows, and the notifications. The
// public methods are what tests and the control channel drive.
class SimWorkspace : public Workspace {
    Q_OBJECT
public:
    static inline const QString systemDockIdentifier = QStringLiteral("com.apple.dock");
    static inline const QString finderIdentifier = QStringLiteral("com.apple.finder");
    static inline const QString ownIdentifier = QStringLiteral("com.corvane.varnet");

    // Starts with what runs on every Mac: the macOS Dock, the Finder
    // (frontmost) and this process, as an agent.
    SimWorkspace(const SimPlaces& places, SimProcessTable& processes, qint32 ownPid, QObject* parent = nullptr);
    ~SimWorkspace() override;

    QList<InstalledApplication> installedApplications() const override;
    QUrl urlForApplication(const QString& bundleIdentifier) const override;
    std::optional<BundleInfo> bundleInfo(const QUrl& url) const override;
    std::optional<bool> isApplication(const QUrl& url) const override;

    QList<RunningApplicationPtr> runningApplications() const override;
    QList<RunningApplicationPtr> runningApplications(const QString& bundleIdentifier) const override;
    RunningApplicationPtr runningApplication(qint32 processIdentifier) const override;
    RunningApplicationPtr frontmostApplication() const override;
    RunningApplicationPtr currentApplication() const override;

    void openApplication(const QUrl& applicationURL, const OpenConfiguration& configuration = {},
        OpenCompletion completion = {}) override;
    // The screen's own picture when one was set, else the Mac's own.
    QUrl desktopImageURL(int screenIndex) const override;
    // An empty URL takes the screen back to the Mac's own picture.
    void setDesktopImageURL(int screenIndex, const QUrl& url);

    // Launches the bundle, or with no separate instance asked for, brings the
    // running one forward. Nothing, with a reason, when it is no application.
    SimRunningApplicationPtr launch(const QUrl& bundleURL, const LaunchOptions& options = {}, QString* error = nullptr);
    // By bundle identifier, or by the bundle's path on the Mac.
    SimRunningApplicationPtr launch(
        const QString& bundleIdentifier, const LaunchOptions& options = {}, QString* error = nullptr);
    // The running application with that process-table id (also when it
    // tells -1), or none.
    SimRunningApplicationPtr application(qint32 pid) const;
    SimRunningApplicationPtr systemDock() const;
    SimRunningApplicationPtr finder() const;

    bool activate(qint32 pid) { return withApp(pid, &SimWorkspace::activateApp); }
    bool hide(qint32 pid) { return withApp(pid, &SimWorkspace::hideApp); }
    bool unhide(qint32 pid) { return withApp(pid, &SimWorkspace::unhideApp); }
    bool quit(qint32 pid) { return withApp(pid, &SimWorkspace::terminateApp); }
    bool forceQuit(qint32 pid) { return withApp(pid, &SimWorkspace::forceTerminateApp); }
    // An application that hangs: it ignores a request to quit, and only
    // Force Quit ends it.
    void setIgnoresQuit(qint32 pid, bool ignores);

    // Windows, front to back across all applications.
    QList<SimWindow> windows() const { return m_windows; }
    QList<SimWindow> windows(qint32 pid) const;
    std::optional<SimWindow> window(quint32 number) const;
    // A new window in front; 0 when the process does not run. An empty frame
    // cascades from the last one.
    quint32 openWindow(qint32 pid, const QString& title, const QRectF& frame = {}, int layer = 0, double alpha = 1.0);
    bool closeWindow(quint32 number);
    bool setWindowMinimized(quint32 number, bool minimized);
    bool raiseWindow(quint32 number);
    bool setWindowFrame(quint32 number, const QRectF& frame);
    bool setWindowTitle(quint32 number, const QString& title);
    // The frame the window takes when entering full screen, or gets back
    // when leaving it.
    bool setWindowFullScreen(quint32 number, bool fullScreen, const QRectF& frame);
    // The application's own limits and habits for a window.
    bool setWindowSizing(quint32 number, const QSizeF& minimumSize, const QPointF& shiftOnResize = {});
    bool setWindowFixedFrame(quint32 number, bool fixed);
    // Whether the window is on screen: not minimised, its application not
    // hidden.
    bool isOnScreen(const SimWindow& window) const;

    // Changes whenever an application starts or ends.
    quint64 generation() const { return m_generation; }

    // The macOS Dock ends and launchd starts it again, with a new process.
    SimRunningApplicationPtr restartSystemDock();

Q_SIGNALS:
    // An application's windows changed (opened, closed, minimised, restored,
    // raised, moved, renamed, or its application hidden or shown).
    void windowsChanged(qint32 pid);
    // One window's event, posted after windowsChanged.
    void windowEvent(qint32 pid, quint32 number, SimWindowEvent event);

private:
    friend class SimRunningApplication;

    bool withApp(qint32 pid, bool (SimWorkspace::*op)(const SimRunningApplicationPtr&));
    SimRunningApplicationPtr shared(const SimRunningApplication* app) const;
    bool activateApp(const SimRunningApplicationPtr& app);
    bool hideApp(const SimRunningApplicationPtr& app);
    bool unhideApp(const SimRunningApplicationPtr& app);
    bool terminateApp(const SimRunningApplicationPtr& app);
    bool forceTerminateApp(const SimRunningApplicationPtr& app);
    bool endApp(const SimRunningApplicationPtr& app);
    SimRunningApplicationPtr startProcess(const QUrl& bundleURL, const QString& identifier, const QString& name,
        const QUrl& executable, ActivationPolicy policy, const LaunchOptions& options);
    void passFrontmost(const SimRunningApplicationPtr& leaving);
    void post(void (Workspace::*signal)(const RunningApplicationPtr&), const SimRunningApplicationPtr& app);
    void postWindowsChanged(qint32 pid);
    void postWindowEvent(qint32 pid, quint32 number, SimWindowEvent event);
    QString bundlePathKey(const QUrl& url) const;

    const SimPlaces& m_places;
    QHash<int, QUrl> m_desktopPictures;
    SimProcessTable& m_processes;
    QList<SimRunningApplicationPtr> m_apps;
    QList<qint32> m_recent; // true pids, most recently active first
    SimRunningApplicationPtr m_front;
    SimRunningApplicationPtr m_own;
    QList<SimWindow> m_windows;
    quint32 m_nextWindow = 100;
    quint64 m_launchCount = 0;
    bool m_starting = false;
    quint64 m_generation = 0;
    QSet<qint32> m_ignoresQuit;
};
