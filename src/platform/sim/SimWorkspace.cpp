/*
 * Simulates the workspace of a Mac: installed bundles are read from disk, while running
 * applications and windows live in lists here. m_windows runs front to back, m_recent holds
 * process ids with the latest activated first, and m_front is the frontmost application. Launches
 * end in startProcess() and quits in endApp(); hiding or ending the front application goes through
 * passFrontmost() to activateApp(). State changes at once, but signals are queued, so a receiver
 * sees the state as it is on delivery, which may be later than the change it is told of.
 */
#include "platform/sim/SimWorkspace.h"

#include "platform/sim/DesktopPicture.h"

#include "platform/Preferences.h"
#include "platform/sim/PlistFile.h"
#include "platform/sim/SimPlaces.h"
#include "platform/sim/SimProcessTable.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTimer>
#include <QUuid>

namespace {

// cleanPath() drops the slash that bundle URLs end in: /Applications/A.app/ becomes
// /Applications/A.app. Without that, the last path section, which displayNameOfBundle() takes,
// would be empty.
QString pathOf(const QUrl& url)
{
    QString path = QDir::cleanPath(url.toLocalFile());
    return path;
}

// The Info.plist of a bundle, read where the bundle is on this machine.
QVariantMap infoPlist(const QString& hostBundlePath)
{
    // An empty map stands for each failure: no place on this machine, an unreadable file, or a
    // root that is not a dictionary. Callers test isEmpty() to refuse such a bundle.
    if (hostBundlePath.isEmpty())
        return {};
    const auto parsed = PlistFile::readFile(hostBundlePath + QStringLiteral("/Contents/Info.plist"));
    if (!parsed || parsed->typeId() != QMetaType::QVariantMap)
        return {};
    return parsed->toMap();
}

QString stringIn(const QVariantMap& map, const char* key)
{
    return PreferenceValue::asString(map.value(QString::fromLatin1(key))).value_or(QString());
}

bool boolIn(const QVariantMap& map, const char* key)
{
    return PreferenceValue::asBool(map.value(QString::fromLatin1(key))).value_or(false);
}

// The bundle's file name without its ".app" (only a trailing one).
QString displayNameOfBundle(const QString& path)
{
    QString name = path.section(u'/', -1);
    // The length test keeps a bundle called just ".app" from ending up with an empty name;
    // "A.app.app" becomes "A.app".
    if (name.endsWith(QStringLiteral(".app"), Qt::CaseInsensitive) && name.size() > 4)
        name.chop(4);
    return name;
}

// Tries the display name, then the bundle name, then the file name. An empty string in the plist
// counts as missing.
QString nameFromInfo(const QVariantMap& info, const QString& bundlePath)
{
    QString name = stringIn(info, "CFBundleDisplayName");
    if (name.isEmpty())
        name = stringIn(info, "CFBundleName");
    if (name.isEmpty())
        name = displayNameOfBundle(bundlePath);
    return name;
}

ActivationPolicy policyFromInfo(const QVariantMap& info)
{
    // Tested first, so a bundle that sets both keys is prohibited, not accessory.
    if (boolIn(info, "LSBackgroundOnly"))
        return ActivationPolicy::prohibited;
    if (boolIn(info, "LSUIElement"))
        return ActivationPolicy::accessory;
    return ActivationPolicy::regular;
}

constexpr QSizeF defaultWindowSize { 800, 560 };

} // namespace

// ---- SimRunningApplication

bool SimRunningApplication::isActive() const
{
    // m_terminated is tested as well because endApp() sets it before passFrontmost() moves m_front
    // on.
    return m_workspace && !m_terminated && m_workspace->m_front.get() == this;
}

bool SimRunningApplication::hide()
{
    // The workspace's operations need the owning pointer, and shared() finds it in m_apps by
    // address. An application that has ended is no longer in that list, so the call returns false.
    const auto self = m_workspace ? m_workspace->shared(this) : nullptr;
    return self && m_workspace->hideApp(self);
}

bool SimRunningApplication::unhide()
{
    const auto self = m_workspace ? m_workspace->shared(this) : nullptr;
    return self && m_workspace->unhideApp(self);
}

// The activation options are ignored: all windows of the application come forward in every case.
bool SimRunningApplication::activate(ActivationOptions)
{
    const auto self = m_workspace ? m_workspace->shared(this) : nullptr;
    return self && m_workspace->activateApp(self);
}

bool SimRunningApplication::terminate()
{
    const auto self = m_workspace ? m_workspace->shared(this) : nullptr;
    return self && m_workspace->terminateApp(self);
}

// ---- SimWorkspace

SimWorkspace::SimWorkspace(const SimPlaces& places, SimProcessTable& processes, qint32 ownPid, QObject* parent)
    : Workspace(parent)
    , m_places(places)
    , m_processes(processes)
{
    // What ran before this process started is not announced.
    m_starting = true;
    // m_starting silences post() but not the window signals, so these processes also start without
    // windows. Not activating them leaves m_front for the constructor to set.
    LaunchOptions quiet;
    quiet.activates = false;
    quiet.windows = 0;

    restartSystemDock();

    const QString finderPath = m_places.finderBundle();
    const QVariantMap finderInfo = infoPlist(m_places.hostPath(finderPath));
    QString finderExe = stringIn(finderInfo, "CFBundleExecutable");
    if (finderExe.isEmpty())
        finderExe = QStringLiteral("Finder");
    const auto finderApp = startProcess(QUrl::fromLocalFile(finderPath + u'/'), finderIdentifier,
        QStringLiteral("Finder"), QUrl::fromLocalFile(finderPath + QStringLiteral("/Contents/MacOS/") + finderExe),
        ActivationPolicy::regular, quiet);
    // Assigned directly, as the Finder is in front from the start and nothing was deactivated for
    // it. Its place at the head of m_recent puts it before the Dock.
    m_front = finderApp;
    m_recent.prepend(finderApp->m_pid);

    // applicationFilePath() needs an application object; without one, the path comes from the
    // process's own link in /proc.
    QString ownPath = QCoreApplication::instance() ? QCoreApplication::applicationFilePath()
                                                   : QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    // Our process is entered by hand under its given id, since startProcess() would make up a
    // launcher environment and a bundle. It has no bundle URL and joins m_recent first when
    // activated.
    SimProcessTable::Entry entry;
    entry.executablePath = ownPath;
    entry.environment = { QStringLiteral("XPC_SERVICE_NAME=0") };
    m_processes.add(entry, ownPid);
    auto own = std::make_shared<SimRunningApplication>();
    own->m_workspace = this;
    own->m_pid = ownPid;
    own->m_bundleIdentifier = ownIdentifier;
    own->m_executableURL = QUrl::fromLocalFile(ownPath);
    own->m_name = QStringLiteral("Varnet");
    own->m_policy = ActivationPolicy::accessory;
    m_own = own;
    m_apps.append(own);
    m_starting = false;
}

SimWorkspace::~SimWorkspace()
{
    // Handles to running applications can be held longer than the workspace lives; with the
    // pointer cleared, their methods return false instead of reaching into a destroyed object.
    for (const auto& app : std::as_const(m_apps))
        app->m_workspace = nullptr;
}

// Gives one key for a bundle however it is reached, by resolving links and trailing slashes.
// canonicalFilePath() is empty for a path that does not exist, and the plain host path serves
// then.
QString SimWorkspace::bundlePathKey(const QUrl& url) const
{
    const QString path = m_places.hostPath(pathOf(url));
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? path : canonical;
}

QList<InstalledApplication> SimWorkspace::installedApplications() const
{
    // The order of this list decides in urlForApplication(), which takes the first match: the
    // Finder, then the user's applications, then the system's.
    QList<InstalledApplication> result;
    QStringList bundles { m_places.finderBundle() };
    // The user's applications, then the system's, and one level of subfolders
    // (Utilities) in each, never inside a bundle.
    const QStringList folders { m_places.applicationsFolder(), QStringLiteral("/System/Applications") };
    for (const QString& apps : folders) {
        const QString host = m_places.hostPath(apps);
        if (host.isEmpty())
            continue;
        const QStringList top = QDir(host).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
        for (const QString& entry : top) {
            const QString path = apps + u'/' + entry;
            if (entry.endsWith(QStringLiteral(".app"), Qt::CaseInsensitive)) {
                bundles.append(path);
                continue;
            }
            // Goes down one level and no further: Utilities/A.app is found, Utilities/Tools/A.app
            // is not.
            const QStringList inner
                = QDir(host + u'/' + entry).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
            for (const QString& sub : inner)
                if (sub.endsWith(QStringLiteral(".app"), Qt::CaseInsensitive))
                    bundles.append(path + u'/' + sub);
        }
    }
    QSet<QString> seen;
    for (const QString& path : std::as_const(bundles)) {
        // A bundle reached twice (through a link) is listed once; one whose
        // links lead out of the Mac not at all.
        const QString host = m_places.hostPath(path);
        const QString canonical = QFileInfo(host).canonicalFilePath();
        if (host.isEmpty() || seen.contains(canonical))
            continue;
        seen.insert(canonical);
        const QVariantMap info = infoPlist(host);
        // A folder that merely ends in ".app", without a readable Info.plist, is left out.
        if (info.isEmpty())
            continue;
        result.append(
            { QUrl::fromLocalFile(path + u'/'), stringIn(info, "CFBundleIdentifier"), nameFromInfo(info, path) });
    }
    return result;
}

QUrl SimWorkspace::urlForApplication(const QString& bundleIdentifier) const
{
    // A bundle without an identifier is listed with an empty one, so an empty search would
    // otherwise find the first of those.
    if (bundleIdentifier.isEmpty())
        return {};
    // Reads the folders and plists anew on each call, so an application just installed or removed
    // is noticed, at the price of a full scan.
    for (const InstalledApplication& app : installedApplications())
        if (app.bundleIdentifier.compare(bundleIdentifier, Qt::CaseInsensitive) == 0)
            return app.bundleURL;
    return {};
}

std::optional<BundleInfo> SimWorkspace::bundleInfo(const QUrl& url) const
{
    if (!url.isLocalFile())
        return std::nullopt;
    const QString path = pathOf(url);
    const QString host = m_places.hostPath(path);
    if (host.isEmpty() || !QFileInfo(host).isDir())
        return std::nullopt;
    const QVariantMap info = infoPlist(host);
    if (info.isEmpty())
        return std::nullopt;
    BundleInfo result;
    result.bundleURL = QUrl::fromLocalFile(path + u'/');
    result.bundleIdentifier = stringIn(info, "CFBundleIdentifier");
    // Just the plist's own CFBundleName, which may be empty; the fallbacks of nameFromInfo() are
    // not applied here.
    result.name = stringIn(info, "CFBundleName");
    result.shortVersion = stringIn(info, "CFBundleShortVersionString");
    result.executableName = stringIn(info, "CFBundleExecutable");
    result.iconFile = stringIn(info, "CFBundleIconFile");
    return result;
}

// Has three answers: no value when the URL is not a local file or nothing is there, false for
// something else that exists, true for a folder ending in ".app". A plain file called A.app gives
// false.
std::optional<bool> SimWorkspace::isApplication(const QUrl& url) const
{
    if (!url.isLocalFile())
        return std::nullopt;
    const QString host = m_places.hostPath(pathOf(url));
    const QFileInfo info(host);
    if (host.isEmpty() || !info.exists())
        return std::nullopt;
    return info.isDir() && info.suffix().compare(QStringLiteral("app"), Qt::CaseInsensitive) == 0;
}

QList<RunningApplicationPtr> SimWorkspace::runningApplications() const
{
    QList<RunningApplicationPtr> result;
    result.reserve(m_apps.size());
    for (const auto& app : m_apps)
        result.append(app);
    return result;
}

QList<RunningApplicationPtr> SimWorkspace::runningApplications(const QString& bundleIdentifier) const
{
    QList<RunningApplicationPtr> result;
    // Processes may run without an identifier, so an empty search is kept from matching them.
    for (const auto& app : m_apps)
        if (!bundleIdentifier.isEmpty() && app->m_bundleIdentifier.compare(bundleIdentifier, Qt::CaseInsensitive) == 0)
            result.append(app);
    return result;
}

RunningApplicationPtr SimWorkspace::runningApplication(qint32 processIdentifier) const
{
    return application(processIdentifier);
}

SimRunningApplicationPtr SimWorkspace::application(qint32 pid) const
{
    // Ended applications are not found either, because endApp() takes them out of m_apps.
    if (pid <= 0)
        return nullptr;
    for (const auto& app : m_apps)
        if (app->m_pid == pid)
            return app;
    return nullptr;
}

RunningApplicationPtr SimWorkspace::frontmostApplication() const
{
    return m_front;
}

RunningApplicationPtr SimWorkspace::currentApplication() const
{
    return m_own;
}

SimRunningApplicationPtr SimWorkspace::systemDock() const
{
    for (const auto& app : m_apps)
        if (app->m_bundleIdentifier == systemDockIdentifier)
            return app;
    return nullptr;
}

SimRunningApplicationPtr SimWorkspace::finder() const
{
    // A second Finder started as a separate instance is passed over, so the desktop and the
    // fallback in passFrontmost() stay with the first one.
    for (const auto& app : m_apps)
        if (app->m_bundleIdentifier == finderIdentifier && !app->m_separate)
            return app;
    return nullptr;
}

SimRunningApplicationPtr SimWorkspace::shared(const SimRunningApplication* app) const
{
    for (const auto& candidate : m_apps)
        if (candidate.get() == app)
            return candidate;
    return nullptr;
}

// Lets a caller that has just a process id run an operation such as hideApp(). The local pointer
// keeps the application alive while the operation takes it out of m_apps.
bool SimWorkspace::withApp(qint32 pid, bool (SimWorkspace::*op)(const SimRunningApplicationPtr&))
{
    const auto app = application(pid);
    return app && (this->*op)(app);
}

void SimWorkspace::post(void (Workspace::*signal)(const RunningApplicationPtr&), const SimRunningApplicationPtr& app)
{
    if (m_starting)
        return;
    // The system posts workspace notifications; they arrive on a later turn.
    RunningApplicationPtr handle = app;
    // The captured handle keeps an ended application alive until its signal is delivered. With
    // this object as context, calls still queued are dropped when the workspace is destroyed.
    QMetaObject::invokeMethod(
        this,
        [this, signal, handle] {
            Q_EMIT(this->*signal)
            (handle);
        },
        Qt::QueuedConnection);
}

void SimWorkspace::postWindowsChanged(qint32 pid)
{
    // Unlike post(), not held back during construction. By delivery the process may be gone, so
    // receivers must cope with an id that finds nothing.
    QMetaObject::invokeMethod(
        this, [this, pid] { Q_EMIT windowsChanged(pid); }, Qt::QueuedConnection);
}

void SimWorkspace::postWindowEvent(qint32 pid, quint32 number, SimWindowEvent event)
{
    // Carries the number and the kind of event because a destroyed window can no longer be looked
    // up when this arrives.
    QMetaObject::invokeMethod(
        this, [this, pid, number, event] { Q_EMIT windowEvent(pid, number, event); }, Qt::QueuedConnection);
}

void SimWorkspace::openApplication(
    const QUrl& applicationURL, const OpenConfiguration& configuration, OpenCompletion completion)
{
    LaunchOptions options;
    options.activates = configuration.activates;
    options.hides = configuration.hides;
    options.separateInstance = configuration.createsNewApplicationInstance;
    QString error;
    // The launch itself happens at once and only the completion is queued. It therefore runs after
    // this call has returned, and after applicationLaunched, which startProcess() queued earlier.
    const auto app = launch(applicationURL, options, &error);
    if (!completion)
        return;
    RunningApplicationPtr handle = app;
    QMetaObject::invokeMethod(
        this, [completion, handle, error] { completion(handle, handle ? QString() : error); }, Qt::QueuedConnection);
}

SimRunningApplicationPtr SimWorkspace::launch(
    const QString& bundleIdentifier, const LaunchOptions& options, QString* error)
{
    // A path of the Mac names the bundle itself.
    if (bundleIdentifier.startsWith(u'/')) {
        if (m_places.hostPath(bundleIdentifier).isEmpty()) {
            if (error)
                *error = QStringLiteral("\"%1\" is not a place on this Mac.").arg(bundleIdentifier);
            return nullptr;
        }
        return launch(QUrl::fromLocalFile(bundleIdentifier), options, error);
    }
    const QUrl url = urlForApplication(bundleIdentifier);
    if (url.isEmpty()) {
        if (error)
            *error = QStringLiteral("No application with the identifier \"%1\" is installed.").arg(bundleIdentifier);
        return nullptr;
    }
    return launch(url, options, error);
}

SimRunningApplicationPtr SimWorkspace::launch(const QUrl& bundleURL, const LaunchOptions& options, QString* error)
{
    const auto fail = [&](const QString& why) -> SimRunningApplicationPtr {
        if (error)
            *error = why;
        return nullptr;
    };
    if (!bundleURL.isLocalFile())
        return fail(QStringLiteral("The application can't be opened: \"%1\" is not a file.").arg(bundleURL.toString()));
    const QString path = pathOf(bundleURL);
    const QVariantMap info = infoPlist(m_places.hostPath(path));
    // A missing path, a folder that is no application and a bundle without a readable Info.plist
    // all end here with the same message.
    if (!isApplication(bundleURL).value_or(false) || info.isEmpty())
        return fail(QStringLiteral("The application \"%1\" can't be opened.").arg(displayNameOfBundle(path)));

    const QString key = bundlePathKey(bundleURL);
    // A normal launch of a running bundle returns the running instance: no new windows open, and
    // options.hides does not hide it. Separate instances do not count, so when just one of those
    // runs, a normal launch starts another process.
    if (!options.separateInstance) {
        for (const auto& app : std::as_const(m_apps)) {
            // Our own process has no bundle URL and must not be compared.
            if (app->m_separate || app->m_bundleURL.isEmpty() || bundlePathKey(app->m_bundleURL) != key)
                continue;
            if (options.activates && !options.hides)
                activateApp(app);
            return app;
        }
    }

    const QString executable = stringIn(info, "CFBundleExecutable");
    const QUrl exeURL
        = executable.isEmpty() ? QUrl() : QUrl::fromLocalFile(path + QStringLiteral("/Contents/MacOS/") + executable);
    // A policy in the options overrides what the Info.plist says.
    return startProcess(QUrl::fromLocalFile(path + u'/'), stringIn(info, "CFBundleIdentifier"),
        nameFromInfo(info, path), exeURL, options.policy.value_or(policyFromInfo(info)), options);
}

SimRunningApplicationPtr SimWorkspace::startProcess(const QUrl& bundleURL, const QString& identifier,
    const QString& name, const QUrl& executable, ActivationPolicy policy, const LaunchOptions& options)
{
    ++m_launchCount;
    // Goes up here, in endApp() and in restartSystemDock(), so a changed value tells that an
    // application came or went.
    ++m_generation;
    // The launcher names each job after the bundle; a separately launched
    // instance gets a job of its own, named with a UUID.
    const QString job = identifier.isEmpty() ? displayNameOfBundle(pathOf(bundleURL)) : identifier;
    // With m_launchCount at 3, a normal launch of job X is named application.X.1000003.1000009;
    // the count keeps the names of repeated launches apart.
    const QString serviceName = options.separateInstance
        ? QStringLiteral("application.%1.%2").arg(job, QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper())
        : QStringLiteral("application.%1.%2.%3").arg(job).arg(1000000 + m_launchCount).arg(1000000 + m_launchCount + 6);

    SimProcessTable::Entry entry;
    // A bundle that names no executable is entered under its own path, so the process still has
    // one.
    entry.executablePath = executable.isEmpty() ? pathOf(bundleURL) : executable.toLocalFile();
    entry.environment = {
        QStringLiteral("PATH=/usr/bin:/bin:/usr/sbin:/sbin"),
        QStringLiteral("HOME=") + m_places.homeFolder(),
        QStringLiteral("USER=") + m_places.userName(),
        QStringLiteral("TMPDIR=/var/folders/tmp/"),
        QStringLiteral("XPC_FLAGS=0x0"),
        QStringLiteral("XPC_SERVICE_NAME=") + serviceName,
        QStringLiteral("__CFBundleIdentifier=") + identifier,
    };

    auto app = std::make_shared<SimRunningApplication>();
    app->m_workspace = this;
    // A given id is taken only when no process holds it.
    const bool pidFree = options.pid && *options.pid > 0 && !m_processes.contains(*options.pid);
    app->m_pid = m_processes.add(entry, pidFree ? options.pid : std::nullopt);
    app->m_reportsPid = options.reportsProcessID;
    app->m_bundleIdentifier = identifier;
    app->m_bundleURL = bundleURL;
    app->m_executableURL = executable;
    app->m_name = name;
    app->m_policy = policy;
    app->m_separate = options.separateInstance;
    app->m_hidden = options.hides;
    // Must come before the windows are opened: openWindow() looks the process up in m_apps and
    // refuses an unknown one.
    m_apps.append(app);
    // Goes to the end, as an application that was never in front is the last choice of
    // passFrontmost(); activateApp() moves it to the head.
    m_recent.append(app->m_pid);
    post(&Workspace::applicationLaunched, app);

    // Three windows of Notes are titled "Notes", "Notes 2" and "Notes 3". Each opens in front of
    // the one before, so "Notes 3" ends up on top.
    for (int i = 0; i < options.windows; ++i)
        openWindow(app->m_pid, i == 0 ? name : QStringLiteral("%1 %2").arg(name).arg(i + 1));
    // Hiding wins over activating, because activateApp() would unhide the application again.
    if (options.activates && !options.hides)
        activateApp(app);
    return app;
}

bool SimWorkspace::activateApp(const SimRunningApplicationPtr& app)
{
    // An accessory application may come to the front, a prohibited one may not.
    if (app->m_terminated || app->m_policy == ActivationPolicy::prohibited)
        return false;
    if (app->m_hidden)
        unhideApp(app);
    m_recent.removeAll(app->m_pid);
    m_recent.prepend(app->m_pid);
    // Its windows come forward, keeping their own order.
    QList<SimWindow> mine, others;
    for (const SimWindow& w : std::as_const(m_windows))
        (w.pid == app->m_pid ? mine : others).append(w);
    // Checks whether its windows already lead the list. For A1, B1, A2, activating A finds B1
    // where A2 belongs and reorders to A1, A2, B1. An application without windows passes and
    // nothing is posted.
    bool inFront = true;
    for (qsizetype i = 0; i < mine.size(); ++i)
        inFront = inFront && m_windows[i].number == mine[i].number;
    if (!inFront) {
        m_windows = mine + others;
        postWindowsChanged(app->m_pid);
    }
    // The windows may have been reordered above, but an application that was already in front gets
    // no activation signals.
    if (m_front == app)
        return true;
    // Deactivation is posted before activation, yet m_front has changed by then: a receiver of the
    // first signal no longer finds the old application in front.
    const auto previous = m_front;
    m_front = app;
    if (previous)
        post(&Workspace::applicationDeactivated, previous);
    post(&Workspace::applicationActivated, app);
    return true;
}

bool SimWorkspace::hideApp(const SimRunningApplicationPtr& app)
{
    if (app->m_terminated || app->m_policy == ActivationPolicy::prohibited)
        return false;
    // Hiding twice succeeds without a second signal.
    if (app->m_hidden)
        return true;
    app->m_hidden = true;
    post(&Workspace::applicationHidden, app);
    // isOnScreen() depends on m_hidden, so the windows change along with the application although
    // none of them was touched.
    if (!windows(app->m_pid).isEmpty())
        postWindowsChanged(app->m_pid);
    if (m_front == app)
        passFrontmost(app);
    return true;
}

// Shows the application without bringing it to the front; activateApp() calls this first when it
// needs both.
bool SimWorkspace::unhideApp(const SimRunningApplicationPtr& app)
{
    if (app->m_terminated)
        return false;
    if (!app->m_hidden)
        return true;
    app->m_hidden = false;
    post(&Workspace::applicationUnhidden, app);
    if (!windows(app->m_pid).isEmpty())
        postWindowsChanged(app->m_pid);
    return true;
}

// Goes past the m_ignoresQuit test in terminateApp(), so it also ends an application that ignores
// quitting.
bool SimRunningApplication::forceTerminate()
{
    const auto self = m_workspace ? m_workspace->shared(this) : nullptr;
    return self && m_workspace->forceTerminateApp(self);
}

void SimWorkspace::setIgnoresQuit(qint32 pid, bool ignores)
{
    if (ignores)
        m_ignoresQuit.insert(pid);
    else
        m_ignoresQuit.remove(pid);
}

// True means that the request was taken, not that the application has ended; callers have to watch
// for applicationTerminated.
bool SimWorkspace::terminateApp(const SimRunningApplicationPtr& app)
{
    // A hung application takes the request and goes on running.
    if (m_ignoresQuit.contains(app->m_pid) && !app->m_terminated)
        return true;
    return endApp(app);
}

bool SimWorkspace::forceTerminateApp(const SimRunningApplicationPtr& app)
{
    return endApp(app);
}

bool SimWorkspace::endApp(const SimRunningApplicationPtr& app)
{
    // The dock does not end itself through the simulated world.
    if (app->m_terminated || app == m_own)
        return false;
    // Process ids can be given out again, and a later process must not inherit the setting.
    m_ignoresQuit.remove(app->m_pid);
    app->m_terminated = true;
    ++m_generation;
    // The parameter has to be a pointer held by the caller, not a reference to an element of
    // m_apps, since this removes that element while app is still used below.
    m_apps.removeAll(app);
    m_recent.removeAll(app->m_pid);
    // Collected before the windows are removed, for the destroyed events posted further down.
    QList<quint32> gone;
    for (const SimWindow& w : std::as_const(m_windows))
        if (w.pid == app->m_pid)
            gone.append(w.number);
    m_windows.removeIf([&](const SimWindow& w) { return w.pid == app->m_pid; });
    m_processes.remove(app->m_pid);
    if (!gone.isEmpty())
        postWindowsChanged(app->m_pid);
    for (quint32 number : std::as_const(gone))
        postWindowEvent(app->m_pid, number, SimWindowEvent::destroyed);
    post(&Workspace::applicationTerminated, app);
    // Comes after the removal and after the termination signal, so receivers hear that the
    // application ended before they hear of its deactivation and of the next one's activation.
    if (m_front == app)
        passFrontmost(app);
    // launchd keeps the macOS Dock alive.
    if (app->m_bundleIdentifier == systemDockIdentifier && !systemDock())
        restartSystemDock();
    return true;
}

void SimWorkspace::passFrontmost(const SimRunningApplicationPtr& leaving)
{
    SimRunningApplicationPtr next;
    // Takes the latest activated application that is visible and regular. Activation waits until
    // the loop is over, because activateApp() edits m_recent.
    for (qint32 pid : std::as_const(m_recent)) {
        const auto candidate = application(pid);
        if (candidate && candidate != leaving && !candidate->m_hidden
            && candidate->m_policy == ActivationPolicy::regular) {
            next = candidate;
            break;
        }
    }
    // Falls back to the Finder even if it is hidden, as activateApp() unhides it. When the Finder
    // itself is leaving, nothing may be left to take the front.
    if (!next) {
        const auto f = finder();
        if (f && f != leaving)
            next = f;
    }
    if (next) {
        // m_front still holds the leaving application here, so activateApp() posts its
        // deactivation; the other branch has to post that itself.
        activateApp(next);
    } else {
        m_front = nullptr;
        post(&Workspace::applicationDeactivated, leaving);
    }
}

SimRunningApplicationPtr SimWorkspace::restartSystemDock()
{
    // Taken out by hand instead of through endApp(), which would start a new Dock of its own and
    // leave two. When endApp() calls this, the old one is already gone and just the start remains.
    if (const auto old = systemDock()) {
        old->m_terminated = true;
        ++m_generation;
        m_apps.removeAll(old);
        m_recent.removeAll(old->m_pid);
        m_processes.remove(old->m_pid);
        post(&Workspace::applicationTerminated, old);
    }
    const QString dockPath = QStringLiteral("/System/Library/CoreServices/Dock.app");
    LaunchOptions quiet;
    quiet.activates = false;
    quiet.windows = 0;
    return startProcess(QUrl::fromLocalFile(dockPath + u'/'), systemDockIdentifier, QStringLiteral("Dock"),
        QUrl::fromLocalFile(dockPath + QStringLiteral("/Contents/MacOS/Dock")), ActivationPolicy::accessory, quiet);
}

// ---- windows

QList<SimWindow> SimWorkspace::windows(qint32 pid) const
{
    QList<SimWindow> result;
    // Keeps the order of m_windows, so the first window returned is the application's frontmost.
    for (const SimWindow& w : m_windows)
        if (w.pid == pid)
            result.append(w);
    return result;
}

std::optional<SimWindow> SimWorkspace::window(quint32 number) const
{
    for (const SimWindow& w : m_windows)
        if (w.number == number)
            return w;
    return std::nullopt;
}

bool SimWorkspace::isOnScreen(const SimWindow& window) const
{
    // Knows nothing of Spaces; SimWindowServer combines this with isOnActiveSpace().
    const auto app = application(window.pid);
    return app && !app->m_hidden && !window.minimized;
}

quint32 SimWorkspace::openWindow(qint32 pid, const QString& title, const QRectF& frame, int layer, double alpha)
{
    // 0 reports failure, so it must not be used as a window number.
    if (!application(pid))
        return 0;
    SimWindow w;
    w.number = m_nextWindow++;
    w.pid = pid;
    w.title = title;
    w.layer = layer;
    w.alpha = alpha;
    if (frame.isEmpty()) {
        // Windows without a frame are staggered by number, in 12 steps of 24: number 100 opens at
        // (120, 60), 101 at (144, 84), and 112 is back at (120, 60).
        const int step = int((w.number - 100) % 12);
        w.frame = QRectF(QPointF(120 + 24 * step, 60 + 24 * step), defaultWindowSize);
    } else {
        w.frame = frame;
    }
    // A new window goes above those of all applications, even when its own is not in front;
    // m_front stays as it is.
    m_windows.prepend(w);
    postWindowsChanged(pid);
    postWindowEvent(pid, w.number, SimWindowEvent::created);
    return w.number;
}

bool SimWorkspace::closeWindow(quint32 number)
{
    for (qsizetype i = 0; i < m_windows.size(); ++i) {
        if (m_windows[i].number == number) {
            // Read before the removal, after which the index refers to another window or none.
            const qint32 pid = m_windows[i].pid;
            m_windows.removeAt(i);
            postWindowsChanged(pid);
            postWindowEvent(pid, number, SimWindowEvent::destroyed);
            return true;
        }
    }
    return false;
}

bool SimWorkspace::setWindowMinimized(quint32 number, bool minimized)
{
    for (SimWindow& w : m_windows) {
        if (w.number != number)
            continue;
        // Setting the state it already has still returns true, since false is kept for an unknown
        // number, but no signals go out.
        if (w.minimized != minimized) {
            w.minimized = minimized;
            postWindowsChanged(w.pid);
            postWindowEvent(w.pid, number, minimized ? SimWindowEvent::minimized : SimWindowEvent::restored);
        }
        return true;
    }
    return false;
}

bool SimWorkspace::raiseWindow(quint32 number)
{
    for (qsizetype i = 0; i < m_windows.size(); ++i) {
        if (m_windows[i].number != number)
            continue;
        // Moves the window above those of other applications too, without activating its own. A
        // window already on top causes no signal.
        if (i > 0) {
            const SimWindow w = m_windows.takeAt(i);
            m_windows.prepend(w);
            postWindowsChanged(w.pid);
        }
        return true;
    }
    return false;
}

bool SimWorkspace::setWindowFrame(quint32 number, const QRectF& frame)
{
    for (SimWindow& w : m_windows) {
        if (w.number != number)
            continue;
        if (w.frame != frame) {
            // Both comparisons must precede the assignment. A change of position alone posts
            // moved, a change of size alone posts resized, and both together post moved first.
            const bool moved = w.frame.topLeft() != frame.topLeft();
            const bool resized = w.frame.size() != frame.size();
            w.frame = frame;
            postWindowsChanged(w.pid);
            if (moved)
                postWindowEvent(w.pid, number, SimWindowEvent::moved);
            if (resized)
                postWindowEvent(w.pid, number, SimWindowEvent::resized);
        }
        return true;
    }
    return false;
}

bool SimWorkspace::setWindowFullScreen(quint32 number, bool fullScreen, const QRectF& frame)
{
    for (SimWindow& w : m_windows) {
        if (w.number != number)
            continue;
        if (w.fullScreen != fullScreen) {
            w.fullScreen = fullScreen;
            postWindowsChanged(w.pid);
        }
        // Applied even when the flag was already right, so a full-screen window can be given a new
        // frame. If flag and frame both change, windowsChanged is posted twice.
        setWindowFrame(number, frame);
        return true;
    }
    return false;
}

bool SimWorkspace::setWindowSizing(quint32 number, const QSizeF& minimumSize, const QPointF& shiftOnResize)
{
    for (SimWindow& w : m_windows) {
        if (w.number != number)
            continue;
        // Stored without touching the current frame and without a signal; setWindowFrame() does
        // not consult these values.
        w.minimumSize = minimumSize;
        w.shiftOnResize = shiftOnResize;
        return true;
    }
    return false;
}

bool SimWorkspace::setWindowFixedFrame(quint32 number, bool fixed)
{
    for (SimWindow& w : m_windows) {
        if (w.number != number)
            continue;
        // Just a mark on the window: setWindowFrame() still moves it when called directly.
        w.fixedFrame = fixed;
        return true;
    }
    return false;
}

bool SimWorkspace::setWindowTitle(quint32 number, const QString& title)
{
    for (SimWindow& w : m_windows) {
        if (w.number != number)
            continue;
        if (w.title != title) {
            w.title = title;
            // A new title has no window event of its own, so receivers learn of it through
            // windowsChanged alone.
            postWindowsChanged(w.pid);
        }
        return true;
    }
    return false;
}

QUrl SimWorkspace::desktopImageURL(int screenIndex) const
{
    if (screenIndex < 0)
        return {};
    // A picture set for this screen wins, and the system's is then not installed. Screens without
    // one share the system picture; an index beyond the real screens is not refused.
    const QUrl own = m_desktopPictures.value(screenIndex);
    if (!own.isEmpty())
        return own;
    // The Mac's own picture is part of the system: put it back when missing.
    if (!DesktopPicture::install(m_places))
        return {};
    return QUrl::fromLocalFile(DesktopPicture::path(m_places));
}

void SimWorkspace::setDesktopImageURL(int screenIndex, const QUrl& url)
{
    // An empty URL takes the setting away, so desktopImageURL() returns to the system's picture.
    // No signal announces the change.
    if (url.isEmpty())
        m_desktopPictures.remove(screenIndex);
    else
        m_desktopPictures.insert(screenIndex, url);
}
