// The tile list rebuild and the folder and Trash watchers of DockModel.

#include "model/DockIcons.h"
#include "model/DockModel.h"
#include "model/MainActor.h"
#include "model/RunningApps.h"
#include "model/TileStages.h"
#include "platform/FileOperations.h"
#include "platform/Places.h"
#include "platform/Platform.h"
#include "platform/Preferences.h"

#include <QDir>
#include <QPointer>

#include <algorithm>

namespace {

using Tile = SystemDockPreferences::Tile;

// A dictionary of one kind of value, taken whole: one value that `read`
// refuses, or no dictionary at all, gives an empty one.
template <class T, class Read> QHash<QString, T> mapOf(const QVariant& value, Read read)
{
    QHash<QString, T> out;
    const auto dictionary = PreferenceValue::asDictionary(value);
    if (!dictionary)
        return out;
    for (auto it = dictionary->begin(); it != dictionary->end(); ++it) {
        const std::optional<T> one = read(it.value());
        if (!one)
            return {};
        // Keys are kept in canonical form, so a lookup has to pass its id through
        // TileText::canonical as well. Two keys that become the same leave one entry, the one read
        // last.
        out.insert(TileText::canonical(it.key()), *one);
    }
    return out;
}

QHash<QString, QString> stringMap(const QVariant& value)
{
    return mapOf<QString>(value, [](const QVariant& v) { return PreferenceValue::asString(v); });
}

QHash<QString, bool> boolMap(const QVariant& value)
{
    return mapOf<bool>(value, [](const QVariant& v) {
        // The type is tested first because toBool would also turn numbers and strings into a bool.
        return PreferenceValue::typeOf(v) == PreferenceValue::Type::boolean ? std::optional<bool>(v.toBool())
                                                                            : std::nullopt;
    });
}

// The Dock's files name paths of the Mac; one that leaves the Mac's "/"
// loses its tile.
void dropUnreachable(QList<Tile>& tiles, const FileOperations& files)
{
    // Only the url is reset; the list keeps its length and order. A tile without a url, or with
    // one that is not a local file, passes unchanged.
    for (Tile& tile : tiles)
        if (tile.url && tile.url->isLocalFile() && !files.isReachable(tile.url->toLocalFile()))
            tile.url.reset();
}

} // namespace

std::optional<QUrl> DockModel::trashURL() const
{
    // An empty answer is stored too, so a missing Trash folder does not cause a new lookup on each
    // call.
    if (!m_trashURL) {
        const QString path = m_platform.places.trashFolder();
        m_trashURL = path.isEmpty() ? std::optional<QUrl>() : std::optional<QUrl>(QUrl::fromLocalFile(path));
    }
    return *m_trashURL;
}

DockItem DockModel::trashItem() const
{
    const auto url = trashURL();
    bool full = false;
    if (url) {
        const QStringList names
            = m_platform.fileOperations.contentsOfDirectory(url->toLocalFile()).value_or(QStringList());
        // One name other than .DS_Store is enough. A Trash holding just that file, one that cannot
        // be listed and a missing one all count as empty.
        full = std::any_of(names.begin(), names.end(), [](const QString& name) { return name != u".DS_Store"; });
    }
    return DockItem(QStringLiteral("trash"), DockItem::Kind::trash(full), QStringLiteral("Trash"), url);
}

// Lays the stored sort, display and view choices over the folder tiles, then brings the folder
// watchers in line with the stacks that remain. Tiles of other kinds are copied as they are.
QList<DockItem> DockModel::applyFolderOptions(const QList<DockItem>& items)
{
    const auto sorts = stringMap(m_defaults.value(Keys::folderSorts));
    const auto display = boolMap(m_defaults.value(Keys::folderDisplay));
    const auto views = stringMap(m_defaults.value(Keys::folderViews));

    QSet<QString> needed;
    QList<DockItem> out;
    out.reserve(items.size());
    for (DockItem item : items) {
        if (item.kind == DockItem::Kind::folder() && item.url) {
            const QString id = TileText::canonical(item.id);
            // With no entry, or a raw value that fromRawValue does not know, the item keeps the
            // sort it came with. The view below works the same way.
            if (const auto sort = sorts.constFind(id); sort != sorts.constEnd())
                if (const auto value = FolderSort::fromRawValue(sort.value()))
                    item.stackSort = *value;
            if (const auto shows = display.constFind(id); shows != display.constEnd())
                item.showsAsStack = shows.value();
            if (const auto view = views.constFind(id); view != views.constEnd())
                if (const auto value = FolderView::fromRawValue(view.value()))
                    item.stackView = *value;
            // The stamp counts the changes the watcher has reported for this path: 0 before the
            // first, 3 after three. It is read under the same plain path that watchFolder uses.
            if (item.showsAsStack) {
                const QString path = TileStages::plainPath(*item.url);
                needed.insert(path);
                watchFolder(*item.url);
                item.contentStamp = m_folderStamps.value(path, 0);
            }
        }
        out.append(item);
    }
    // Folders no longer shown as stacks lose their watcher. Since erase already returns the next
    // entry, the iterator is advanced by hand only where a watcher stays. The stamps are left
    // alone here, so a folder shown again goes on from its old count.
    for (auto it = m_folderWatchers.begin(); it != m_folderWatchers.end();) {
        if (needed.contains(it.key())) {
            ++it;
            continue;
        }
        if (it.value())
            it.value()->cancel();
        it = m_folderWatchers.erase(it);
    }
    return out;
}

// Builds all the lists anew on every call. The order of the stages matters: the kept ids decide
// which running applications are extras, and the extras must be known before the recents are
// worked out.
void DockModel::rebuildItems()
{
    Preferences& preferences = m_platform.preferences;
    FileOperations& files = m_platform.fileOperations;
    preferences.domain(Preferences::systemDockDomain).synchronize();
    SystemDockPreferences dock = SystemDockPreferences::load(preferences);
    dropUnreachable(dock.persistentApps, files);
    dropUnreachable(dock.recentApps, files);
    dropUnreachable(dock.persistentOthers, files);
    const TileStages::IdOf idOf = [&files](const QUrl& url) { return DockItem::idFor(url, files); };

    // Regular applications, and which of them are separate instances (one
    // environment read each).
    QList<TileStages::RunningApp> regular;
    for (const RunningApplicationPtr& app : m_platform.workspace.runningApplications()) {
        if (!app || app->activationPolicy() != ActivationPolicy::regular)
            continue;
        regular.append({ app->bundleURL(), app->localizedName(), app->processIdentifier(), isSeparateInstance(*app) });
    }

    const QList<DockItem> apps = TileStages::appTiles(QUrl::fromLocalFile(m_platform.places.finderBundle()),
        TileStages::keptApps(dock.persistentApps, m_arrangement, idOf), TileStages::runningIDs(regular, idOf),
        m_arrangement.appOrder, idOf);
    QSet<QString> keptIDs;
    for (const DockItem& tile : apps)
        keptIDs.insert(TileText::canonical(tile.id));
    setKeptIDs(keptIDs);

    QList<DockItem> extra = TileStages::runningExtras(regular, keptIDs, idOf);
    QSet<QString> shown = keptIDs;
    QSet<qint32> separatePids;
    // An extra with a process id is remembered by that id for the icon cleanup below; the others
    // join the kept ids in the set handed to the recents stage.
    for (const DockItem& tile : std::as_const(extra)) {
        if (tile.processID)
            separatePids.insert(*tile.processID);
        else
            shown.insert(tile.id);
    }
    // Icons drawn for separate instances that have ended must not be shown
    // for a later process that gets the same id.
    DockIcons::forgetProcessesExcept(separatePids);

    // Running extras share the recents list when it is on, ahead of the recent tiles, and
    // otherwise follow the kept apps. With 5 apps, 2 extras and 3 recent tiles that makes lists of
    // 5 and 5, or of 7 and 0.
    if (dock.showRecents) {
        extra.append(TileStages::recents(dock.recentApps, shown, idOf));
        setApps(apps);
        setRecents(extra);
    } else {
        setApps(apps + extra);
        setRecents({});
    }

    // A package, such as an application bundle, is a directory on disk but must not count as a
    // folder here.
    QList<DockItem> others = applyFolderOptions(TileStages::others(dock.persistentOthers, m_arrangement, idOf,
        [&files](const QString& path) { return files.attributes(path).isDirectory && !files.isPackage(path); }));
    // Window tiles show when the Dock does not minimize into the application's icon, or when our
    // own setting asks for them; an absent setting counts as off.
    if (!dock.minimizesIntoApp || m_defaults.boolValue(Keys::showWindowTiles).value_or(false)) {
        for (const auto& windows : std::as_const(m_minimizedWindows))
            for (const MinimizedWindow& window : windows)
                others.append(window.item);
    }
    // Appended after the window tiles so that the Trash stays last.
    others.append(trashItem());
    setOthers(others);
}

// --- Watching ----------------------------------------------------------------

void DockModel::watchTrash()
{
    const auto url = trashURL();
    if (!url)
        return;
    QPointer<DockModel> self(this);
    // The callback may run after the model is gone; the QPointer is then null and nothing happens.
    // A full rebuild is used because trashItem reads the folder again.
    m_trashWatcher = m_platform.fileOperations.watchDirectory(url->toLocalFile(), [self] {
        runAssumingMainActor([&] {
            if (self)
                self->rebuildItems();
        });
    });
}

void DockModel::watchFolder(const QUrl& folder)
{
    const QString key = TileStages::plainPath(folder);
    // Every rebuild comes through here for each stack, so an existing watcher is kept. The key
    // must match the one applyFolderOptions puts in its needed set, or the new watcher would be
    // dropped in the same pass.
    if (m_folderWatchers.contains(key))
        return;
    QPointer<DockModel> self(this);
    std::unique_ptr<DirectoryWatch> watch = m_platform.fileOperations.watchDirectory(key, [self, key] {
        runAssumingMainActor([&] {
            if (!self)
                return;
            // Raised before the rebuild, which copies the stamp into the item. A path not seen
            // before starts at 0, so its first report gives 1.
            self->m_folderStamps[key] += 1;
            self->rebuildItems();
        });
    });
    // A failed watch is not stored, so the next rebuild that shows the folder tries again.
    if (watch)
        m_folderWatchers.insert(key, std::shared_ptr<DirectoryWatch>(std::move(watch)));
}
