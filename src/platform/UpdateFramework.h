#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <memory>
#include <optional>

// The software-update framework: a controller owns an updater that checks a
// feed, offers newer versions in its own windows, downloads, verifies and
// installs them. The application only answers its delegate questions.

// What kind of check a cycle was.
enum class UpdateCheckKind {
    updates = 0, // asked for by the user: shows its windows
    updatesInBackground = 1, // scheduled: shows only a found update, gently
    updateInformation = 2, // a silent probe: no window at all
};

// Why a check found no update, stored in the error's user information under
// `UpdateError::noUpdateReasonKey`.
enum class NoUpdateReason {
    unknown = 0,
    onLatestVersion = 1,
    onNewerThanLatestVersion = 2,
    systemIsTooOld = 3, // the newer version needs a newer system
    systemIsTooNew = 4, // the newer version does not run on this system any more
};

struct UpdateError {
    enum class Code {
        noUpdate, // not a failure: there is nothing newer
        insecureURL,
        noFeedURL,
        feedUnavailable,
        feedInvalid,
        unknownOwnVersion,
        downloadFailed,
        signatureInvalid,
        installFailed,
    };

    static inline const QString noUpdateReasonKey = QStringLiteral("noUpdateFoundReason");

    Code code = Code::noUpdate;
    QString message;
    QVariantMap userInfo;
};

// One version offered by the feed.
struct AppcastItem {
    QString title;
    QString version; // the build version that is compared
    QString displayVersion; // shown to people; the build version when absent
    QString minimumSystemVersion;
    QString maximumSystemVersion;
    QUrl fileURL;
    qint64 contentLength = -1; // -1 when the feed does not say
    QString signature; // base64 Ed25519 signature of the file, may be empty
};

// Where the update's user interface is when it is about to show an update.
struct UpdateUserState {
    bool userInitiated = false;
};

class UpdaterDelegate {
public:
    virtual ~UpdaterDelegate() = default;
    virtual void noUpdateFound(const UpdateError& error) = 0;
    virtual void updateCycleFinished(UpdateCheckKind kind, const std::optional<UpdateError>& error) = 0;
};

class UserDriverDelegate {
public:
    virtual ~UserDriverDelegate() = default;
    // Scheduled updates may be shown without taking the focus.
    virtual bool allowsGentleReminders() const = 0;
    virtual void willShowUpdate(const AppcastItem& update, const UpdateUserState& state) = 0;
    virtual void willFinishUpdateSession() = 0;
};

class SoftwareUpdater : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~SoftwareUpdater() override = default;

    virtual bool automaticallyChecksForUpdates() const = 0;
    virtual void setAutomaticallyChecksForUpdates(bool checks) = 0;
    // A check, an offered update or an installation is under way.
    virtual bool sessionInProgress() const = 0;

    virtual void checkForUpdates() = 0;
    virtual void checkForUpdatesInBackground() = 0;
    virtual void checkForUpdateInformation() = 0;
};

class UpdaterController {
public:
    virtual ~UpdaterController() = default;
    virtual SoftwareUpdater& updater() = 0;
    // A user-initiated check through the framework's own windows.
    virtual void checkForUpdates() = 0;
};

class UpdateFramework {
public:
    virtual ~UpdateFramework() = default;
    // The delegates must outlive the controller.
    virtual std::unique_ptr<UpdaterController> makeStandardController(
        bool startingUpdater, UpdaterDelegate* updaterDelegate, UserDriverDelegate* userDriverDelegate)
        = 0;
};
