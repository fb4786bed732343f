/*
 * Carries out file requests by translating Mac paths to host paths, working on the real files
 * there, and showing the outcome as applications and windows in the workspace. Opening, revealing,
 * recycling and ejecting are each recorded before any check, so refused requests are in the list
 * too. Places are compared through canonical(), which makes links and different spellings of one
 * folder equal. Opening with a given application and recycling report through the event loop; the
 * other requests answer at once. Directory watches share a counter with this object and may
 * outlive it.
 */
#include "platform/sim/SimFileOperations.h"

#include "platform/Bookmark.h"
#include "platform/LocalFiles.h"

#include "platform/sim/SimPlaces.h"
#include "platform/sim/SimWorkspace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

// For launches where the caller opens a window with its own title afterwards; a window from the
// launch itself would be one too many.
LaunchOptions noWindows()
{
    LaunchOptions options;
    options.windows = 0;
    return options;
}

QString plainPath(const QUrl& url)
{
    // Cleaning drops the slash that ends a folder URL: "/Applications/Notes.app/" becomes
    // "/Applications/Notes.app". With the slash left on, fileNameOf() would give an empty name.
    return QDir::cleanPath(url.toLocalFile());
}

QString fileNameOf(const QString& path)
{
    return path.section(u'/', -1);
}

QString parentOf(const QString& path)
{
    // "/a/b" gives "/a". "/a" has its only slash at 0 and gives "/", as does a path without a
    // slash.
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

bool isInside(const QString& path, const QString& folder)
{
    // The added slash compares whole components: "/a/bc" is not inside "/a/b". The folder itself
    // counts as inside.
    return path == folder || path.startsWith(folder + u'/');
}

// "name.ext", "name 2.ext", "name 3.ext", ... the first that is free in folder.
QString freeName(const QString& folder, const QString& fileName)
{
    // exists() follows links and reports a dangling one as missing, so links are tested
    // separately; their names are taken as well.
    if (!QFileInfo::exists(folder + u'/' + fileName) && !QFileInfo(folder + u'/' + fileName).isSymLink())
        return fileName;
    // Only the last extension moves behind the number: "a.tar.gz" splits into "a.tar" and "gz" and
    // becomes "a.tar 2.gz". A name such as ".profile" has no base name, so it is kept whole and
    // becomes ".profile 2".
    const QFileInfo info(fileName);
    const QString base = info.completeBaseName().isEmpty() ? fileName : info.completeBaseName();
    const QString suffix = info.completeBaseName().isEmpty() ? QString() : info.suffix();
    for (int n = 2;; ++n) {
        const QString candidate = suffix.isEmpty() ? QStringLiteral("%1 %2").arg(base).arg(n)
                                                   : QStringLiteral("%1 %2.%3").arg(base).arg(n).arg(suffix);
        const QString full = folder + u'/' + candidate;
        if (!QFileInfo::exists(full) && !QFileInfo(full).isSymLink())
            return candidate;
    }
}

// Owns the inotify descriptor and the notifier that listens on it. A negative descriptor is the
// cancelled state, from which there is no way back.
class InotifyWatch : public DirectoryWatch {
public:
    InotifyWatch(int fd, std::function<void()> onChange, std::function<void()> onCancel, std::shared_ptr<int> counter)
        : m_fd(fd)
        , m_onChange(std::move(onChange))
        , m_onCancel(std::move(onCancel))
        , m_counter(std::move(counter))
    {
        // Matched by the decrement in cancel(), which runs once for each watch, so the count
        // equals the descriptors still open.
        ++*m_counter;
        m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read);
        QObject::connect(m_notifier, &QSocketNotifier::activated, m_notifier, [this] { deliver(); });
    }
    ~InotifyWatch() override { cancel(); }

    void cancel() override
    {
        // The destructor comes here again after an explicit cancel; this return keeps the
        // descriptor from being closed twice and the handler from being called twice.
        if (m_fd < 0)
            return;
        // Switched off before the descriptor is closed, because the notifier lives on until the
        // event loop deletes it and must not listen on a closed or reused number.
        m_notifier->setEnabled(false);
        m_notifier->deleteLater(); // may be in the middle of its own signal
        m_notifier = nullptr;
        ::close(m_fd);
        m_fd = -1;
        --*m_counter;
        // Called last, from a local variable: the watch already reports itself cancelled and the
        // count is lowered, and no member is used afterwards. Destroying a watch that is still
        // active also leads here.
        if (auto onCancel = std::move(m_onCancel))
            onCancel();
    }
    bool isCancelled() const override { return m_fd < 0; }

private:
    void deliver()
    {
        // Everything queued so far is one change.
        alignas(inotify_event) char buffer[4096];
        // The descriptor is non-blocking, so the loop ends once the queue is empty; on a blocking
        // one it would hang here. The events are thrown away unread, since the handler is told
        // only that something changed.
        while (::read(m_fd, buffer, sizeof buffer) > 0) { }
        // The handler may cancel or destroy this watch; touch nothing after it.
        const std::function<void()> onChange = m_onChange;
        // Runs from a local copy, because destroying the watch inside the handler would otherwise
        // destroy the function while it is running.
        if (onChange)
            onChange();
    }

    int m_fd;
    QSocketNotifier* m_notifier = nullptr;
    std::function<void()> m_onChange;
    std::function<void()> m_onCancel;
    // Shared ownership, so that cancelling still has a counter to lower when the file operations
    // object is already gone.
    std::shared_ptr<int> m_counter;
};

} // namespace

SimFileOperations::SimFileOperations(SimWorkspace& workspace, const SimPlaces& places, QObject* parent)
    : QObject(parent)
    , m_workspace(workspace)
    , m_places(places)
{
}

QString SimFileOperations::localPath(const QString& path) const
{
    return m_places.hostPath(path);
}

QString SimFileOperations::pathFromLocal(const QString& local) const
{
    return m_places.macPath(local);
}

QString SimFileOperations::hostOf(const QUrl& url) const
{
    // A URL that is not a local file gives an empty string, which callers handle just like a path
    // that cannot be reached.
    return url.isLocalFile() ? m_places.hostPath(plainPath(url)) : QString();
}

QString SimFileOperations::canonical(const QString& macPath) const
{
    const QString host = m_places.hostPath(macPath);
    if (host.isEmpty())
        return {};
    // Qt resolves only what exists and gives an empty string otherwise. The unresolved host path
    // then stands in, so a missing place can still be compared.
    const QString c = QFileInfo(host).canonicalFilePath();
    return c.isEmpty() ? host : c;
}

void SimFileOperations::openFinderWindow(const QString& title)
{
    auto finder = m_workspace.finder();
    // A Finder that is not running is started without windows, so that the titled window below is
    // the only one it gets from here.
    if (!finder) {
        LaunchOptions options;
        options.windows = 0;
        finder = m_workspace.launch(QUrl::fromLocalFile(m_places.finderBundle()), options);
    }
    if (!finder)
        return;
    m_workspace.openWindow(finder->truePid(), title);
    m_workspace.activate(finder->truePid());
}

bool SimFileOperations::open(const QUrl& url)
{
    m_requests.append({ Request::Kind::open, { url }, {} });
    if (url.scheme() == QStringLiteral("x-apple.systempreferences")) {
        // The system settings, opened at the pane the link names.
        const QString pane = url.path() + (url.hasQuery() ? u'?' + url.query() : QString());
        // "x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles" is recorded
        // as "com.apple.preference.security?Privacy_AllFiles". The entry is made even if the
        // launch below fails.
        m_settingsPanes.append(pane);
        const auto settings = m_workspace.launch(QStringLiteral("com.apple.systempreferences"), noWindows());
        if (!settings)
            return false;
        // A settings window that is already open is used again, so following several links does
        // not pile up windows.
        if (m_workspace.windows(settings->truePid()).isEmpty())
            m_workspace.openWindow(settings->truePid(), QStringLiteral("System Settings"));
        m_workspace.activate(settings->truePid());
        return true;
    }
    if (!url.isLocalFile()) {
        if (url.scheme() != QStringLiteral("http") && url.scheme() != QStringLiteral("https"))
            return false;
        const auto browser = m_workspace.launch(QStringLiteral("com.apple.Safari"), noWindows());
        if (!browser)
            return false;
        // The window is titled with the host, or with the whole address when it has none.
        m_workspace.openWindow(browser->truePid(), url.host().isEmpty() ? url.toString() : url.host());
        m_workspace.activate(browser->truePid());
        return true;
    }
    const QString path = plainPath(url);
    const QString host = hostOf(url);
    const QFileInfo info(host);
    if (host.isEmpty() || !info.exists())
        return false;
    // Tested before the folder case, because an application bundle is a folder too and would
    // otherwise open in a Finder window.
    if (m_workspace.isApplication(url).value_or(false))
        return bool(m_workspace.launch(url));
    if (info.isDir()) {
        // The Trash is recognised by its resolved place, so a link to it opens under the same
        // title. The root needs its own title because its file name is empty.
        const bool trash = canonical(path) == canonical(m_places.trashFolder());
        openFinderWindow(trash ? QStringLiteral("Trash")
                : path == u"/" ? QStringLiteral("Macintosh HD")
                               : fileNameOf(path));
        return true;
    }
    // Documents open in the text editor, the one document application here.
    const auto editor = m_workspace.launch(QStringLiteral("com.apple.TextEdit"), noWindows());
    if (!editor)
        return false;
    m_workspace.openWindow(editor->truePid(), fileNameOf(path));
    m_workspace.activate(editor->truePid());
    return true;
}

void SimFileOperations::open(const QList<QUrl>& urls, const QUrl& applicationURL,
    const OpenConfiguration& configuration, OpenCompletion completion)
{
    m_requests.append({ Request::Kind::openWith, urls, applicationURL });
    LaunchOptions options;
    options.activates = configuration.activates;
    options.hides = configuration.hides;
    options.separateInstance = configuration.createsNewApplicationInstance;
    // Without documents the application starts with one window of its own; with documents it
    // starts with none and gets one for each URL below.
    options.windows = urls.isEmpty() ? 1 : 0;
    QString error;
    const auto app = m_workspace.launch(applicationURL, options, &error);
    if (app) {
        for (const QUrl& url : urls)
            m_workspace.openWindow(app->truePid(), url.isLocalFile() ? fileNameOf(plainPath(url)) : url.toString());
    }
    if (!completion)
        return;
    RunningApplicationPtr handle = app;
    // Queued, so the completion never runs before open() has returned, whether the launch worked
    // or not. With this object as context, the call is dropped if the object is destroyed first.
    // The error text is passed on only when there is no application.
    QMetaObject::invokeMethod(
        this, [completion, handle, error] { completion(handle, handle ? QString() : error); }, Qt::QueuedConnection);
}

bool SimFileOperations::reveal(const QList<QUrl>& urls)
{
    m_requests.append({ Request::Kind::reveal, urls, {} });
    // Every URL is checked before a window opens, so one bad URL refuses the whole request with
    // nothing shown. Items sharing a folder lead to one window: "/a/x", "/a/y" and "/b/z" open "a"
    // and "b".
    QStringList folders;
    for (const QUrl& url : urls) {
        if (!url.isLocalFile() || hostOf(url).isEmpty())
            return false;
        const QString parent = parentOf(plainPath(url));
        if (!folders.contains(parent))
            folders.append(parent);
    }
    for (const QString& folder : std::as_const(folders))
        openFinderWindow(folder == u"/" ? QStringLiteral("Macintosh HD") : fileNameOf(folder));
    return !urls.isEmpty();
}

QString SimFileOperations::displayName(const QString& path) const
{
    const QString clean = QDir::cleanPath(path);
    QString name = fileNameOf(clean);
    // The root has no last component, so the path is returned as it was given.
    if (name.isEmpty())
        return path;
    // Applications are shown without their extension; other files keep theirs.
    const bool isDir = QFileInfo(m_places.hostPath(clean)).isDir();
    // The length test leaves a folder named just ".app" alone, which would otherwise be shown with
    // an empty name.
    if (isDir && name.size() > 4 && name.endsWith(QLatin1String(".app"), Qt::CaseInsensitive))
        name.chop(4);
    return name;
}

bool SimFileOperations::isPackage(const QString& path) const
{
    // The one rule for the whole system: extensions compare as the Mac's
    // file system does, without regard to case, and a folder holding a
    // bundle's Info.plist is a package whatever its name.
    static const QStringList packageSuffixes { QStringLiteral("app"), QStringLiteral("bundle"),
        QStringLiteral("framework"), QStringLiteral("plugin"), QStringLiteral("kext"), QStringLiteral("pkg"),
        QStringLiteral("mpkg"), QStringLiteral("prefPane"), QStringLiteral("rtfd"), QStringLiteral("photoslibrary") };
    const QString host = m_places.hostPath(path);
    const QFileInfo info(host);
    if (host.isEmpty() || !info.isDir())
        return false;
    return packageSuffixes.contains(info.suffix(), Qt::CaseInsensitive)
        || QFileInfo::exists(host + QStringLiteral("/Contents/Info.plist"));
}

void SimFileOperations::recycle(const QList<QUrl>& urls, RecycleCompletion completion)
{
    m_requests.append({ Request::Kind::recycle, urls, {} });
    // The whole move is queued, not just the report: nothing has changed on disk when recycle()
    // returns, and nothing will if this object is destroyed before the event loop runs.
    QMetaObject::invokeMethod(
        this,
        [this, urls, completion] {
            const QString trash = m_places.trashFolder();
            const QString hostTrash = m_places.hostPath(trash);
            QHash<QUrl, QUrl> moved;
            QStringList failures;
            // Created before trashKey is taken, since a folder that does not exist yet cannot be
            // resolved and could then fail to match the resolved keys below.
            if (!hostTrash.isEmpty())
                QDir().mkpath(hostTrash);
            const QString trashKey = canonical(trash);
            const QString homeKey = canonical(m_places.homeFolder());
            for (const QUrl& url : urls) {
                const QString path = plainPath(url);
                const QString host = hostOf(url);
                const QFileInfo info(host);
                // isInside(trashKey, key) below asks whether the Trash lies in the item, not the
                // reverse: moving such a folder would put it inside itself. Items already in the
                // Trash are found by their parent, because the key of a link names its target,
                // which may be elsewhere.
                const QString key = canonical(path);
                const QString name = fileNameOf(path);
                // The Trash, what holds it, and what is already in it stay put.
                if (host.isEmpty() || hostTrash.isEmpty() || (!info.exists() && !info.isSymLink())
                    || isInside(trashKey, key) || key == homeKey || canonical(parentOf(path)) == trashKey) {
                    failures.append(name.isEmpty() ? url.toString() : name);
                    continue;
                }
                // Chosen after the earlier items have moved, so two files named "a.txt" from
                // different folders end up as "a.txt" and "a 2.txt". The caller learns the new
                // name from the map.
                const QString free = freeName(hostTrash, name);
                if (LocalFiles::moveItem(host, hostTrash + u'/' + free))
                    moved.insert(url, QUrl::fromLocalFile(trash + u'/' + free));
                else
                    failures.append(name);
            }
            // One failure does not stop the rest, so a call can report moved items and an error
            // together.
            const QString error = failures.isEmpty()
                ? QString()
                : QStringLiteral("Some items could not be moved to the Trash: %1").arg(failures.join(u", "));
            if (completion)
                completion(moved, error);
        },
        Qt::QueuedConnection);
}

std::optional<bool> SimFileOperations::isVolume(const QUrl& url) const
{
    // No value means that the item cannot be found; false means that it exists but is not a
    // volume.
    const QString host = hostOf(url);
    if (host.isEmpty() || !QFileInfo::exists(host))
        return std::nullopt;
    const QString path = canonical(plainPath(url));
    if (path == canonical(m_places.rootFolder()))
        return true;
    // Only direct children of the volumes folder count: "Disk" in it is a volume, "Disk/Photos" is
    // not.
    return QFileInfo(path).isDir() && QFileInfo(path).absolutePath() == canonical(m_places.volumesFolder());
}

std::optional<QString> SimFileOperations::volumePath(const QUrl& url) const
{
    const QString host = hostOf(url);
    if (host.isEmpty() || !QFileInfo::exists(host))
        return std::nullopt;
    const QString path = canonical(plainPath(url));
    const QString volumes = canonical(m_places.volumesFolder());
    // Both sides are resolved host paths. What follows the volumes folder, say "Disk/a/b", is cut
    // to its first component "Disk" and put behind the Mac's own volumes path. Everything else,
    // the volumes folder itself included, belongs to the startup volume.
    if (path.startsWith(volumes + u'/'))
        return m_places.volumesFolder() + u'/' + path.mid(volumes.size() + 1).section(u'/', 0, 0);
    return m_places.rootFolder();
}

bool SimFileOperations::unmountAndEject(const QUrl& url, QString* error)
{
    m_requests.append({ Request::Kind::eject, { url }, {} });
    const auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    if (!isVolume(url).value_or(false))
        return fail(QStringLiteral("\"%1\" is not a volume.").arg(url.toString()));
    const QString path = canonical(plainPath(url));
    // The root passes the isVolume() test above, so it has to be refused here, before anything is
    // moved.
    if (path == canonical(m_places.rootFolder()))
        return fail(QStringLiteral("The startup disk can't be ejected."));
    const QString aside = m_places.hostRoot() + QStringLiteral("/.ejected");
    QDir().mkpath(aside);
    const QString name = QFileInfo(path).fileName();
    // freeName() keeps a volume ejected earlier under the same name from being overwritten: a
    // second "Disk" is put aside as "Disk 2".
    if (!LocalFiles::moveItem(path, aside + u'/' + freeName(aside, name)))
        return fail(QStringLiteral("The volume \"%1\" couldn't be ejected.").arg(name));
    return true;
}

QString SimFileOperations::mountVolume(const QString& name)
{
    // The name must be a single path component; a slash or a dot name would lead to a folder other
    // than a direct child of the volumes folder.
    if (name.isEmpty() || name.contains(u'/') || name == QStringLiteral(".") || name == QStringLiteral(".."))
        return {};
    const QString volumes = m_places.hostPath(m_places.volumesFolder());
    if (volumes.isEmpty())
        return {};
    const QString target = volumes + u'/' + name;
    const QString mounted = m_places.volumesFolder() + u'/' + name;
    QDir().mkpath(volumes);
    // Mounting a volume that is already there succeeds and changes nothing.
    if (QFileInfo(target).isDir())
        return mounted;
    const QString ejected = m_places.hostRoot() + QStringLiteral("/.ejected/") + name;
    // A folder put aside under this name comes back with its contents. If there is none, or it
    // cannot be moved, an empty folder is made instead.
    if (QFileInfo(ejected).isDir() && LocalFiles::moveItem(ejected, target))
        return mounted;
    return QDir().mkpath(target) ? mounted : QString();
}

std::unique_ptr<DirectoryWatch> SimFileOperations::watchDirectory(
    const QString& path, std::function<void()> onChange, std::function<void()> onCancel)
{
    const QString host = m_places.hostPath(path);
    if (host.isEmpty())
        return nullptr;
    // InotifyWatch::deliver() reads until nothing is left and relies on the non-blocking flag. The
    // other flag keeps the descriptor out of programs this process executes.
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0)
        return nullptr;
    // Entries that appear, vanish or are renamed are reported; writing to an existing file is not.
    // IN_ONLYDIR makes adding the watch fail for anything but a folder, and the caller then gets
    // null.
    const uint32_t mask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR;
    // No object owns the descriptor yet, so this failure path has to close it itself.
    if (::inotify_add_watch(fd, QFile::encodeName(host).constData(), mask) < 0) {
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<InotifyWatch>(fd, std::move(onChange), std::move(onCancel), m_openWatches);
}

bool SimFileOperations::isProtected(const QString& path) const
{
    // Compared where the files are, so no spelling of the path gets around it.
    const QString shared
        = canonical(m_places.libraryFolder() + QStringLiteral("/Application Support/com.apple.sharedfilelist"));
    const QString key = canonical(path);
    // The folder itself is protected as well as what is in it. An empty key marks a path that
    // cannot be reached and counts as unprotected.
    return !shared.isEmpty() && !key.isEmpty() && isInside(key, shared);
}

std::optional<QStringList> SimFileOperations::contentsOfDirectory(const QString& path) const
{
    if (!m_fullDiskAccess && isProtected(path))
        return std::nullopt;
    return FileOperations::contentsOfDirectory(path);
}

bool SimFileOperations::canListDirectory(const QString& path) const
{
    // The protection test comes first, since either of the two tests below is enough for a yes.
    if (!m_fullDiskAccess && isProtected(path))
        return false;
    return m_places.opensAsFolderWithoutLinks(path) || FileOperations::canListDirectory(path);
}

std::optional<QByteArray> SimFileOperations::contents(const QString& path) const
{
    if (!m_fullDiskAccess && isProtected(path))
        return std::nullopt;
    return FileOperations::contents(path);
}

std::optional<QUrl> SimFileOperations::resolveBookmark(const QByteArray& bookmark) const
{
    const auto target = Bookmark::read(bookmark);
    if (!target)
        return std::nullopt;
    // Never mounts: an item on a volume that is not there does not resolve.
    if (target->volumePath != QLatin1String("/")) {
        // Ejecting moves the volume's folder away, so an ejected volume fails this test until it
        // is mounted again.
        const QString volume = m_places.hostPath(target->volumePath);
        if (volume.isEmpty() || !QFileInfo(volume).isDir())
            return std::nullopt;
    }
    // Bookmarks from other programs' files never lead out of the Mac.
    const QString path = QDir::cleanPath(target->path);
    // Tested after cleaning, so that a path such as "/a/.." is seen as the root and refused.
    // Whether the item itself exists is not asked here.
    if (path == u"/" || m_places.hostPath(path).isEmpty())
        return std::nullopt;
    return QUrl::fromLocalFile(path);
}
