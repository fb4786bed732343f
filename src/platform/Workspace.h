#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

// How an application takes part in the user interface: regular ones have a
// Dock tile and a menu bar, accessory ones (agents, the dock itself) neither,
// prohibited ones are background processes.
enum class ActivationPolicy { regular, accessory, prohibited };

// What an application bundle's Info.plist says about it.
struct BundleInfo {
    QUrl bundleURL;
    QString bundleIdentifier; // CFBundleIdentifier, may be empty
    QString name; // CFBundleName, may be empty
    QString shortVersion; // CFBundleShortVersionString
    QString executableName; // CFBundleExecutable
    QString iconFile; // CFBundleIconFile
    QUrl executableURL() const; // Contents/MacOS/<executable>, empty without one
};

// An application installed on the Mac.
struct InstalledApplication {
    QUrl bundleURL;
    QString bundleIdentifier;
    QString localizedName;
};

struct ActivationOptions {
    bool allWindows = false;
    bool ignoringOtherApps = false;
};

// One running application process. The workspace hands out one shared object
// per process, so two handles of the same process compare equal as pointers.
// A handle stays usable after the process ended (isTerminated turns true,
// the actions then do nothing and answer false).
class RunningApplication {
public:
    virtual ~RunningApplication() = default;

    // -1 when the system cannot tell (resolve it through the process table).
    virtual qint32 processIdentifier() const = 0;
    virtual QString bundleIdentifier() const = 0;
    virtual QUrl bundleURL() const = 0; // empty when it has none
    virtual QUrl executableURL() const = 0; // empty when it has none
    virtual QString localizedName() const = 0; // may be empty
    virtual ActivationPolicy activationPolicy() const = 0;
    virtual bool isActive() const = 0;
    virtual bool isHidden() const = 0;
    virtual bool isTerminated() const = 0;

    // The requests answer whether they were accepted; the change itself is
    // announced through the workspace's signals.
    virtual bool hide() = 0;
    virtual bool unhide() = 0;
    virtual bool activate(ActivationOptions options = {}) = 0;
    virtual bool terminate() = 0;
    // Ends the process without asking it, as Force Quit does.
    virtual bool forceTerminate() { return terminate(); }
};

using RunningApplicationPtr = std::shared_ptr<RunningApplication>;

struct OpenConfiguration {
    bool activates = true;
    bool hides = false;
    // Start another, separately launched instance even when one runs.
    bool createsNewApplicationInstance = false;
    QStringList arguments;
};

// Called once when an open request has been carried out: the application
// that was launched or brought forward, or none and an error text.
using OpenCompletion = std::function<void(RunningApplicationPtr app, QString error)>;

// The installed and the running applications, and launching them.
// Everything runs on the main thread; the notifications are delivered on the
// main thread on a later turn of the event loop, as the system posts them.
class Workspace : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~Workspace() override = default;

    // Installed applications, in no particular order.
    virtual QList<InstalledApplication> installedApplications() const = 0;
    // The installed application with that identifier; empty when none.
    virtual QUrl urlForApplication(const QString& bundleIdentifier) const = 0;
    // The bundle at that URL, when there is one with a readable Info.plist.
    virtual std::optional<BundleInfo> bundleInfo(const QUrl& url) const = 0;
    // Whether the URL is an application bundle (the file's application flag).
    virtual std::optional<bool> isApplication(const QUrl& url) const = 0;

    // Running applications in launch order; the terminated ones are gone.
    virtual QList<RunningApplicationPtr> runningApplications() const = 0;
    virtual QList<RunningApplicationPtr> runningApplications(const QString& bundleIdentifier) const = 0;
    // The running application with that process id, or none.
    virtual RunningApplicationPtr runningApplication(qint32 processIdentifier) const = 0;
    virtual RunningApplicationPtr frontmostApplication() const = 0;
    // This process (the dock itself).
    virtual RunningApplicationPtr currentApplication() const = 0;

    // Launches the application at the URL, or brings the running one forward
    // (a new instance when the configuration asks for one). The completion,
    // when given, runs once on the main thread.
    virtual void openApplication(
        const QUrl& applicationURL, const OpenConfiguration& configuration = {}, OpenCompletion completion = {})
        = 0;

    // The desktop picture of a screen (its index in the screen list, the
    // main screen first); empty when the system tells none.
    virtual QUrl desktopImageURL(int /*screenIndex*/) const { return {}; }

Q_SIGNALS:
    void applicationLaunched(const RunningApplicationPtr& app);
    void applicationTerminated(const RunningApplicationPtr& app);
    void applicationActivated(const RunningApplicationPtr& app);
    void applicationDeactivated(const RunningApplicationPtr& app);
    void applicationHidden(const RunningApplicationPtr& app);
    void applicationUnhidden(const RunningApplicationPtr& app);
};
