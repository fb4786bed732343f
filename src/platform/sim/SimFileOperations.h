#pragma once

#include "platform/FileOperations.h"

#include <QObject>

class SimPlaces;
class SimWorkspace;

// Files on the simulated Mac: real files inside its root, reached by the
// paths of the Mac. Volumes are the folders of its Volumes folder (the root
// itself is the startup volume); ejecting one moves its folder aside, so
// nothing on it is lost.
class SimFileOperations : public QObject, public FileOperations {
    Q_OBJECT
public:
    struct Request {
        enum class Kind { open, openWith, reveal, recycle, eject };
        Kind kind;
        QList<QUrl> urls;
        QUrl application; // for openWith
    };

    SimFileOperations(SimWorkspace& workspace, const SimPlaces& places, QObject* parent = nullptr);

    bool open(const QUrl& url) override;
    void open(const QList<QUrl>& urls, const QUrl& applicationURL, const OpenConfiguration& configuration = {},
        OpenCompletion completion = {}) override;
    bool reveal(const QList<QUrl>& urls) override;
    QString displayName(const QString& path) const override;
    bool isPackage(const QString& path) const override;
    // Folders the privacy settings protect list only with Full Disk Access.
    std::optional<QStringList> contentsOfDirectory(const QString& path) const override;
    bool canListDirectory(const QString& path) const override;
    void recycle(const QList<QUrl>& urls, RecycleCompletion completion) override;
    bool unmountAndEject(const QUrl& url, QString* error = nullptr) override;
    std::optional<bool> isVolume(const QUrl& url) const override;
    std::optional<QString> volumePath(const QUrl& url) const override;
    // Protected folders read only with Full Disk Access.
    std::optional<QByteArray> contents(const QString& path) const override;
    std::optional<QUrl> resolveBookmark(const QByteArray& bookmark) const override;
    std::unique_ptr<DirectoryWatch> watchDirectory(
        const QString& path, std::function<void()> onChange, std::function<void()> onCancel = {}) override;

    void setFullDiskAccess(bool granted) { m_fullDiskAccess = granted; }
    bool hasFullDiskAccess() const { return m_fullDiskAccess; }
    // Whether the path lies in a folder that only Full Disk Access opens.
    bool isProtected(const QString& path) const;
    // The panes of the system settings opened through their links, oldest
    // first ("com.apple.preference.security?Privacy_AllFiles").
    QStringList openedSettingsPanes() const { return m_settingsPanes; }

    // Every request made, oldest first.
    QList<Request> requests() const { return m_requests; }
    // Mounts a volume of that name (again, when it was ejected); its path
    // on the Mac.
    QString mountVolume(const QString& name);
    // Descriptors held by watches that have not been cancelled.
    int openWatchCount() const { return *m_openWatches; }

protected:
    QString localPath(const QString& path) const override;
    QString pathFromLocal(const QString& local) const override;

private:
    // The resolved place under the root of a path of the Mac; empty when it
    // cannot be reached.
    QString canonical(const QString& macPath) const;
    QString hostOf(const QUrl& url) const;
    void openFinderWindow(const QString& title);

    SimWorkspace& m_workspace;
    const SimPlaces& m_places;
    QList<Request> m_requests;
    QStringList m_settingsPanes;
    bool m_fullDiskAccess = true;
    std::shared_ptr<int> m_openWatches = std::make_shared<int>(0);
};
