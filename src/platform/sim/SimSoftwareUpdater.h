#pragma once

#include "platform/UpdateFramework.h"

#include <QByteArray>
#include <QDateTime>
#include <QPointer>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class Alerts;
class ApplicationObject;
class SimPlaces;
class PreferenceDomain;
class Download;
class QThread;

// The update framework of the simulated Mac: it reads an RSS feed over Qt
// Network, offers a newer version in its own alerts, and installs one only
// after its Ed25519 signature has been checked against the public key of
// the settings. Installing replaces our bundle inside the simulated Mac.
class SimSoftwareUpdater : public SoftwareUpdater {
    Q_OBJECT
public:
    // Its settings, in our own preferences domain.
    static inline const QString feedURLKey = QStringLiteral("updateFeedURL");
    static inline const QString publicKeyKey = QStringLiteral("updatePublicKey");
    static inline const QString automaticChecksKey = QStringLiteral("automaticallyChecksForUpdates");
    static inline const QString checkIntervalKey = QStringLiteral("updateCheckInterval");
    static inline const QString lastCheckKey = QStringLiteral("lastUpdateCheckDate");

    static constexpr int defaultCheckInterval = 24 * 60 * 60; // seconds
    static constexpr int minimumCheckInterval = 60 * 60;
    static constexpr qint64 feedSizeLimit = 4 * 1024 * 1024;
    static constexpr qint64 fileSizeLimit = 256 * 1024 * 1024;
    // What an update may unpack to, and in how many entries.
    static constexpr qint64 unpackedSizeLimit = 512 * 1024 * 1024;
    static constexpr int unpackedEntryLimit = 100000;

    // Checks that `archive` is a plain tar archive (no compression, no sparse
    // files, no devices or FIFOs) whose entries stay within the limits; the
    // reason when it is not.
    static std::optional<QString> refuseArchive(const QByteArray& archive);

    SimSoftwareUpdater(PreferenceDomain& settings, const SimPlaces& places, ApplicationObject& application,
        Alerts& alerts, UpdaterDelegate* updaterDelegate, UserDriverDelegate* userDriverDelegate,
        QObject* parent = nullptr);
    ~SimSoftwareUpdater() override;

    // Begins the scheduled checks.
    void startUpdater();

    bool automaticallyChecksForUpdates() const override;
    void setAutomaticallyChecksForUpdates(bool checks) override;
    bool sessionInProgress() const override { return m_session.has_value(); }

    void checkForUpdates() override;
    void checkForUpdatesInBackground() override;
    void checkForUpdateInformation() override;

    // When the next scheduled check is due to run; none while they are off.
    std::optional<int> scheduledCheckDelay() const;

    // The macOS version the feed's limits are compared with; empty when the
    // Mac does not say.
    QString systemVersion() const;

Q_SIGNALS:
    // A session ended (after the delegates were told).
    void sessionFinished();

private:
    struct Session {
        UpdateCheckKind kind;
        bool showedWindow = false;
    };

    void begin(UpdateCheckKind kind);
    void feedArrived(const QByteArray& data, const QString& error);
    void offer(const AppcastItem& item);
    void fileArrived(const AppcastItem& item, const QByteArray& data, const QString& error);
    void reportNoUpdate(NoUpdateReason reason, const QString& current, const std::optional<AppcastItem>& latest);
    void fail(UpdateError::Code code, const QString& message);
    void finish(const std::optional<UpdateError>& error);
    bool showsWindows() const;
    int showAlert(const QString& message, const QString& informative, const QStringList& buttons, bool critical);
    QString currentVersion() const;
    QString currentDisplayVersion() const;
    void installed(const AppcastItem& item, const QString& verdict, const QString& error);
    void fetch(const QUrl& url, qint64 limit, std::function<void(QByteArray, QString)> done);
    void schedule();

    PreferenceDomain& m_settings;
    const SimPlaces& m_places;
    ApplicationObject& m_application;
    Alerts& m_alerts;
    UpdaterDelegate* m_updaterDelegate;
    UserDriverDelegate* m_userDriverDelegate;
    // The one under way; the network module is loaded with the first.
    std::unique_ptr<Download> m_download;
    std::optional<Session> m_session;
    QTimer m_schedule;
    QDateTime m_lastAttempt;
    bool m_started = false;
    // The verification and unpacking of a downloaded update, off the main thread.
    QThread* m_installer = nullptr;
    std::shared_ptr<std::atomic<bool>> m_cancelInstall;
};
