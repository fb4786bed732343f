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

Tile appEntry(const QUrl& url, std::optional<QString> label = std::nullopt)
{
    Tile tile;
    tile.kind = Tile::Kind::app;
    tile.url = url;
    tile.label = std::move(label);
    return tile;
}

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
        return PreferenceValue::typeOf(v) == PreferenceValue::Type::boolean ? std::optional<bool>(v.toBool())
                                                                            : std::nullopt;
    });
}

QString plainPath(const QUrl& url)
{
    return url.isLocalFile() ? url.toLocalFile() : url.path();
}

// The Dock's files name paths of the Mac; one that leaves the Mac's "/"
// loses its tile.
void dropUnreachable(QList<Tile>& tiles, const FileOperations& files)
{
    for (Tile& tile : tiles)
        if (tile.url && tile.url->isLocalFile() && !files.isReachable(tile.url->toLocalFile()))
            tile.url.reset();
}

} // namespace

QString DockModel::withoutAppExtension(const QString& name)
{
    // Only the bundle's own extension goes: "Foo.app Helper" keeps its name.
    if (name.size() > 4 && name.endsWith(QLatin1String(".app")))
        return name.chopped(4);
    return name;
}

QString DockModel::displayName(const QUrl& url)
{
    const QString path = QDir::cleanPath(plainPath(url));
    const QString name = path.section(u'/', -1);
    return name.isEmpty() ? path : name;
}

std::optional<DockItem> DockModel::item(
    const Tile& tile, qsizetype index, const QSet<QString>& running, const FileOperations& files)
{
    if (tile.kind == Tile::Kind::spacer) {
        return DockItem(QStringLiteral("spacer-%1").arg(index), DockItem::Kind::spacer(), QString(), std::nullopt);
    }
    if (!tile.url)
        return std::nullopt;
    const QUrl& url = *tile.url;
    const QString id = DockItem::idFor(url, tile.absoluteString, files);
    if (tile.kind == Tile::Kind::app) {
        DockItem item(id, DockItem::Kind::app(), tile.label.value_or(withoutAppExtension(displayName(url))), url);
        item.isRunning = running.contains(id);
        return item;
    }
    const QString name = tile.label     ? *tile.label
        : url.isLocalFile()             ? displayName(url)
        : tile.absoluteString.isEmpty() ? url.toString(QUrl::FullyEncoded)
                                        : tile.absoluteString;
    DockItem::Kind kind = tile.kind == Tile::Kind::folder ? DockItem::Kind::folder()
        : tile.kind == Tile::Kind::file                   ? DockItem::Kind::file()
                                                          : DockItem::Kind::link();
    DockItem item(id, kind, name, url);
    item.showsAsStack = tile.showsAsStack;
    item.stackSort = FolderSort::fromSortCode(tile.sortCode).value_or(FolderSort::dateAdded);
    item.stackView = tile.viewCode == 2 ? FolderView::grid
        : tile.viewCode == 3            ? FolderView::list
                                        : FolderView::automatic;
    return item;
}

std::optional<QUrl> DockModel::trashURL() const
{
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
        full = std::any_of(names.begin(), names.end(), [](const QString& name) { return name != u".DS_Store"; });
    }
    return DockItem(QStringLiteral("trash"), DockItem::Kind::trash(full), QStringLiteral("Trash"), url);
}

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
            if (const auto sort = sorts.constFind(id); sort != sorts.constEnd())
                if (const auto value = FolderSort::fromRawValue(sort.value()))
                    item.stackSort = *value;
            if (const auto shows = display.constFind(id); shows != display.constEnd())
                item.showsAsStack = shows.value();
            if (const auto view = views.constFind(id); view != views.constEnd())
                if (const auto value = FolderView::fromRawValue(view.value()))
                    item.stackView = *value;
            if (item.showsAsStack) {
                const QString path = plainPath(*item.url);
                needed.insert(path);
                watchFolder(*item.url);
                item.contentStamp = m_folderStamps.value(path, 0);
            }
        }
        out.append(item);
    }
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

void DockModel::rebuildItems()
{
    Preferences& preferences = m_platform.preferences;
    preferences.domain(Preferences::systemDockDomain).synchronize();
    SystemDockPreferences dock = SystemDockPreferences::load(preferences);
    dropUnreachable(dock.persistentApps, m_platform.fileOperations);
    dropUnreachable(dock.recentApps, m_platform.fileOperations);
    dropUnreachable(dock.persistentOthers, m_platform.fileOperations);

    // Regular applications, and which of them are separate instances (one
    // environment read each).
    struct Running {
        RunningApplicationPtr app;
        bool separate;
    };
    QList<Running> regular;
    QSet<QString> running;
    for (const RunningApplicationPtr& app : m_platform.workspace.runningApplications()) {
        if (!app || app->activationPolicy() != ActivationPolicy::regular)
            continue;
        const bool separate = isSeparateInstance(*app);
        regular.append({ app, separate });
        if (!separate && !app->bundleURL().isEmpty())
            running.insert(DockItem::idFor(app->bundleURL(), m_platform.fileOperations));
    }

    // The Dock's kept applications the user did not remove, then the user's.
    const QList<Tile> combined = TileStages::keptApps(dock.persistentApps, m_arrangement,
        [this](const QUrl& url) { return DockItem::idFor(url, m_platform.fileOperations); });
    QList<DockItem> kept;
    for (qsizetype i = 0; i < combined.size(); ++i)
        if (auto converted = item(combined.at(i), i, running, m_platform.fileOperations))
            kept.append(*converted);

    QList<DockItem> apps;
    const QString finderPath = m_platform.places.finderBundle();
    if (auto finder = item(
            appEntry(QUrl::fromLocalFile(finderPath), QStringLiteral("Finder")), 0, running, m_platform.fileOperations))
        apps.append(*finder);
    apps.append(ordered(kept, m_arrangement.appOrder));

    QSet<QString> keptIDs;
    for (const DockItem& tile : apps)
        keptIDs.insert(TileText::canonical(tile.id));
    setKeptIDs(keptIDs);
    QSet<QString> shown = keptIDs;

    QList<DockItem> extra;
    QSet<qint32> separatePids;
    for (const Running& entry : std::as_const(regular)) {
        const RunningApplication& app = *entry.app;
        const QUrl bundle = app.bundleURL();
        if (bundle.isEmpty())
            continue;
        if (entry.separate) {
            const qint32 pid = app.processIdentifier();
            const QString name = app.localizedName().isEmpty() ? QDir::cleanPath(plainPath(bundle)).section(u'/', -1)
                                                               : app.localizedName();
            DockItem tile(QStringLiteral("pid-%1").arg(pid), DockItem::Kind::app(), name, bundle);
            tile.isRunning = true;
            tile.processID = pid;
            separatePids.insert(pid);
            extra.append(tile);
            continue;
        }
        const QString id = DockItem::idFor(bundle, m_platform.fileOperations);
        if (shown.contains(id))
            continue;
        shown.insert(id);
        const QString name
            = app.localizedName().isEmpty() ? withoutAppExtension(displayName(bundle)) : app.localizedName();
        DockItem tile(id, DockItem::Kind::app(), name, bundle);
        tile.isRunning = true;
        extra.append(tile);
    }
    // Icons drawn for separate instances that have ended must not be shown
    // for a later process that gets the same id.
    DockIcons::forgetProcessesExcept(separatePids);

    if (dock.showRecents) {
        for (const Tile& tile : dock.recentApps) {
            if (!tile.url)
                continue;
            const QString id = DockItem::idFor(*tile.url, m_platform.fileOperations);
            if (shown.contains(id))
                continue;
            shown.insert(id);
            DockItem recent(
                id, DockItem::Kind::app(), tile.label.value_or(withoutAppExtension(displayName(*tile.url))), *tile.url);
            extra.append(recent);
        }
        setApps(apps);
        setRecents(extra);
    } else {
        setApps(apps + extra);
        setRecents({});
    }

    // Others: the Dock's, then the user's additions.
    QList<DockItem> others;
    QSet<QString> dockOthers;
    for (qsizetype i = 0; i < dock.persistentOthers.size(); ++i) {
        if (auto converted = item(dock.persistentOthers.at(i), i, {}, m_platform.fileOperations)) {
            dockOthers.insert(TileText::canonical(converted->id));
            others.append(*converted);
        }
    }
    QStringList addedIDs = m_arrangement.addedOthers.keys();
    std::sort(addedIDs.begin(), addedIDs.end());
    for (const QString& id : std::as_const(addedIDs)) {
        if (dockOthers.contains(TileText::canonical(id)))
            continue;
        const QString path = m_arrangement.addedOthers.value(id);
        Tile tile;
        tile.url = QUrl::fromLocalFile(path);
        // A package is one file, as the file manager shows it.
        if (m_platform.fileOperations.attributes(path).isDirectory && !m_platform.fileOperations.isPackage(path)) {
            tile.kind = Tile::Kind::folder;
            tile.showsAsStack = true;
        } else {
            tile.kind = Tile::Kind::file;
        }
        tile.sortCode = 2;
        if (auto converted = item(tile, others.size(), {}, m_platform.fileOperations))
            others.append(*converted);
    }
    QList<DockItem> remaining;
    for (const DockItem& tile : std::as_const(others))
        if (!m_arrangement.removed.contains(TileText::canonical(tile.id)))
            remaining.append(tile);
    others = applyFolderOptions(ordered(remaining, m_arrangement.otherOrder));

    if (!dock.minimizesIntoApp || m_defaults.boolValue(Keys::showWindowTiles).value_or(false)) {
        for (const auto& windows : std::as_const(m_minimizedWindows))
            for (const MinimizedWindow& window : windows)
                others.append(window.item);
    }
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
    m_trashWatcher = m_platform.fileOperations.watchDirectory(url->toLocalFile(), [self] {
        runAssumingMainActor([&] {
            if (self)
                self->rebuildItems();
        });
    });
}

void DockModel::watchFolder(const QUrl& folder)
{
    const QString key = plainPath(folder);
    if (m_folderWatchers.contains(key))
        return;
    QPointer<DockModel> self(this);
    std::unique_ptr<DirectoryWatch> watch = m_platform.fileOperations.watchDirectory(key, [self, key] {
        runAssumingMainActor([&] {
            if (!self)
                return;
            self->m_folderStamps[key] += 1;
            self->rebuildItems();
        });
    });
    if (watch)
        m_folderWatchers.insert(key, std::shared_ptr<DirectoryWatch>(std::move(watch)));
}
