#pragma once

#include "platform/Workspace.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

// A watch on one directory. It holds one descriptor, opened for events only,
// until it is cancelled; destroying it cancels it.
class DirectoryWatch {
public:
    virtual ~DirectoryWatch() = default;
    virtual void cancel() = 0;
    virtual bool isCancelled() const = 0;
};

// Called when a move to the Trash has been carried out: where each moved item
// went, and an error text when something could not be moved (empty when all
// went).
using RecycleCompletion = std::function<void(QHash<QUrl, QUrl> newURLs, QString error)>;

// What the file system says of one item. Links are followed, except that
// isSymbolicLink tells of the item itself.
struct FileAttributes {
    bool exists = false; // a dangling link leads to nothing
    bool isDirectory = false;
    bool isSymbolicLink = false;
    qint64 size = 0;
    QDateTime modified;
    QDateTime created; // invalid where the file system keeps no birth time
    QDateTime statusChanged; // moves when the item is moved or copied in
};

// What the file manager and the workspace do with files. Every path given or
// handed out is a path of the Mac ("/Users/name/Downloads"); the file
// primitives below reach the files only through localPath, so on a Mac they
// are plain file-system calls.
class FileOperations {
public:
    virtual ~FileOperations() = default;

    // Opens the URL with its default handler: a folder in the file manager,
    // a document in its application, a web location in the browser.
    virtual bool open(const QUrl& url) = 0;
    // Opens the URLs together with the application at applicationURL,
    // launching it when it does not run.
    virtual void open(const QList<QUrl>& urls, const QUrl& applicationURL, const OpenConfiguration& configuration = {},
        OpenCompletion completion = {})
        = 0;
    // Shows the items selected in file manager windows.
    virtual bool reveal(const QList<QUrl>& urls) = 0;
    // The name the file manager shows for the item at the path (an
    // application without its ".app"); the file name when it has no other.
    virtual QString displayName(const QString& path) const = 0;
    // The names in a directory, as the file manager lists them; none when it
    // cannot be listed (missing, or protected and not granted to us).
    virtual std::optional<QStringList> contentsOfDirectory(const QString& path) const;
    // Whether contentsOfDirectory would give the names, without listing them:
    // what permission checks that poll ask.
    virtual bool canListDirectory(const QString& path) const;
    // Whether the directory is a package, which the file manager shows as one
    // item (applications and other bundles).
    virtual bool isPackage(const QString& path) const = 0;

    // Moves the items to the Trash in one request; the completion runs once,
    // on the main thread, after the request has been carried out.
    virtual void recycle(const QList<QUrl>& urls, RecycleCompletion completion) = 0;

    // Unmounts and ejects the volume at the URL; false, with a reason, when it
    // is no volume or cannot be ejected.
    virtual bool unmountAndEject(const QUrl& url, QString* error = nullptr) = 0;
    // Whether the URL is the root of a volume; nothing when that cannot be read.
    virtual std::optional<bool> isVolume(const QUrl& url) const = 0;
    // The path of the volume that holds the URL; nothing when unknown.
    virtual std::optional<QString> volumePath(const QUrl& url) const = 0;

    // A file's bytes; nothing when it cannot be read.
    virtual std::optional<QByteArray> contents(const QString& path) const;

    // Whether the path may be used at all: false for one that leaves the
    // Mac's "/" (through "..", or a link that leads out of it).
    bool isReachable(const QString& path) const { return !localPath(path).isEmpty(); }
    // The item at the path; nothing exists where the path cannot be reached.
    // Something is there, a dangling link too, when exists || isSymbolicLink.
    FileAttributes attributes(const QString& path) const;
    // The path with every link on the way resolved: those of the longest
    // part that exists, the rest kept as it is.
    QString resolvingSymlinks(const QString& path) const;
    // What a link says, as it says it; nothing when the path is no link.
    std::optional<QString> destinationOfSymbolicLink(const QString& path) const;
    bool createDirectory(const QString& path);
    bool createSymbolicLink(const QString& path, const QString& destination);
    // A copy of the item (a folder with all it holds, a link as a link);
    // false when the target exists or a part could not be copied.
    bool copyItem(const QString& from, const QString& to);
    // A rename, or across file systems a copy that is removed only once whole.
    bool moveItem(const QString& from, const QString& to);
    // Removes the item, a folder with all it holds; a link, not what it names.
    bool removeItem(const QString& path);
    // The file URL a bookmark stands for, resolved without asking the user
    // and without mounting anything; nothing when it does not resolve.
    virtual std::optional<QUrl> resolveBookmark(const QByteArray& bookmark) const = 0;

    // Watches a directory for changes to its list of entries (an entry added,
    // removed or renamed). onChange runs on the main thread; events that come
    // before it runs are merged into one call. onCancel runs once, after the
    // descriptor has been closed. Nothing when the directory cannot be opened.
    virtual std::unique_ptr<DirectoryWatch> watchDirectory(
        const QString& path, std::function<void()> onChange, std::function<void()> onCancel = {})
        = 0;

protected:
    // Where the item at a path of the Mac is in this process's file system;
    // empty when it must not be reached. On a Mac the path itself.
    virtual QString localPath(const QString& path) const { return path; }
    // The path of the Mac for a place in this process's file system.
    virtual QString pathFromLocal(const QString& local) const { return local; }
};
