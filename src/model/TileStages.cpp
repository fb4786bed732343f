/*
 * Builds the dock's tile lists from the macOS Dock's entries, the user's arrangement and the
 * running applications. The results of keptApps() and runningIDs() fit as input to appTiles(),
 * while runningExtras() and recents() leave out ids the caller says are already shown. item()
 * turns one entry into a tile and ordered() applies the user's sequence. Nothing is stored between
 * calls; ids tie the stages together, so each must be given the same `idOf`.
 */
#include "model/TileStages.h"

#include <QDir>
#include <QHash>

#include <algorithm>
#include <limits>

namespace TileStages {

namespace {

Tile appEntry(const QUrl& url, std::optional<QString> label = std::nullopt)
{
    Tile tile;
    tile.kind = Tile::Kind::app;
    tile.url = url;
    tile.label = std::move(label);
    return tile;
}

} // namespace

QList<Tile> keptApps(const QList<Tile>& dockApps, const DockArrangement& arrangement, const IdOf& idOf)
{
    QList<Tile> combined;
    QSet<QString> keptFromDock;
    for (const Tile& tile : dockApps) {
        // An entry without a URL, such as a spacer, has no id to be removed by and passes straight
        // through.
        if (tile.url) {
            const QString id = idOf(*tile.url);
            if (arrangement.removed.contains(id))
                continue;
            keptFromDock.insert(id);
        }
        combined.append(tile);
    }
    // These ids are compared in canonical form with what `idOf` returned, so `idOf` must give
    // canonical ids. A removed Dock entry was never put in the set, so an application both removed
    // and kept comes back here, after the Dock's own.
    for (auto it = arrangement.kept.begin(); it != arrangement.kept.end(); ++it) {
        if (keptFromDock.contains(TileText::canonical(it.key())))
            continue;
        combined.append(appEntry(QUrl::fromLocalFile(it.value())));
    }
    return combined;
}

QSet<QString> runningIDs(const QList<RunningApp>& apps, const IdOf& idOf)
{
    QSet<QString> ids;
    // Separate instances are left out because runningExtras() gives them tiles of their own;
    // counting them would mark the bundle's shared tile as running.
    for (const RunningApp& app : apps)
        if (!app.isSeparateInstance && !app.bundleURL.isEmpty())
            ids.insert(idOf(app.bundleURL));
    return ids;
}

QList<DockItem> appTiles(const QUrl& finder, const QList<Tile>& kept, const QSet<QString>& running,
    const QStringList& appOrder, const IdOf& idOf)
{
    QList<DockItem> apps;
    // Added before the ordering below, so the user's order cannot move the Finder from the front.
    if (auto tile = item(appEntry(finder, QStringLiteral("Finder")), 0, running, idOf))
        apps.append(*tile);
    QList<DockItem> keptTiles;
    // The index ends up in a spacer's id, such as "spacer-2". It is the place in the kept list,
    // not on screen, so reordering does not change the id, but adding or removing an entry before
    // it does.
    for (qsizetype i = 0; i < kept.size(); ++i)
        if (auto tile = item(kept.at(i), i, running, idOf))
            keptTiles.append(*tile);
    apps.append(ordered(keptTiles, appOrder));
    return apps;
}

QList<DockItem> runningExtras(const QList<RunningApp>& apps, const QSet<QString>& shown, const IdOf& idOf)
{
    QList<DockItem> extras;
    QSet<QString> seen = shown;
    for (const RunningApp& app : apps) {
        const QUrl& bundle = app.bundleURL;
        if (bundle.isEmpty())
            continue;
        // Handled before the `seen` check and without adding to it: two instances with ids 501 and
        // 502 give "pid-501" and "pid-502", even when their bundle already has a tile.
        if (app.isSeparateInstance) {
            const QString name = app.localizedName.isEmpty() ? QDir::cleanPath(plainPath(bundle)).section(u'/', -1)
                                                             : app.localizedName;
            DockItem tile(QStringLiteral("pid-%1").arg(app.processID), DockItem::Kind::app(), name, bundle);
            tile.isRunning = true;
            tile.processID = app.processID;
            extras.append(tile);
            continue;
        }
        const QString id = idOf(bundle);
        if (seen.contains(id))
            continue;
        // Recording the id keeps a second process of the same bundle from adding another tile.
        seen.insert(id);
        const QString name = app.localizedName.isEmpty() ? withoutAppExtension(displayName(bundle)) : app.localizedName;
        DockItem tile(id, DockItem::Kind::app(), name, bundle);
        tile.isRunning = true;
        extras.append(tile);
    }
    return extras;
}

QList<DockItem> recents(const QList<Tile>& recentApps, const QSet<QString>& shown, const IdOf& idOf)
{
    QList<DockItem> out;
    // Starting from `shown` lets one check cover both tiles shown elsewhere and repeats within
    // this list.
    QSet<QString> seen = shown;
    for (const Tile& tile : recentApps) {
        if (!tile.url)
            continue;
        const QString id = idOf(*tile.url);
        if (seen.contains(id))
            continue;
        seen.insert(id);
        out.append(DockItem(
            id, DockItem::Kind::app(), tile.label.value_or(withoutAppExtension(displayName(*tile.url))), *tile.url));
    }
    return out;
}

QList<DockItem> others(const QList<Tile>& dockOthers, const DockArrangement& arrangement, const IdOf& idOf,
    const std::function<bool(const QString& path)>& isFolder)
{
    QList<DockItem> out;
    QSet<QString> fromDock;
    for (qsizetype i = 0; i < dockOthers.size(); ++i) {
        if (auto tile = item(dockOthers.at(i), i, {}, idOf)) {
            fromDock.insert(TileText::canonical(tile->id));
            out.append(*tile);
        }
    }
    QStringList addedIDs = arrangement.addedOthers.keys();
    // Sorting gives additions a fixed sequence, which ordered() keeps for those the user has not
    // arranged.
    std::sort(addedIDs.begin(), addedIDs.end());
    for (const QString& id : std::as_const(addedIDs)) {
        if (fromDock.contains(TileText::canonical(id)))
            continue;
        const QString path = arrangement.addedOthers.value(id);
        Tile entry;
        entry.url = QUrl::fromLocalFile(path);
        if (isFolder(path)) {
            entry.kind = Tile::Kind::folder;
            entry.showsAsStack = true;
        } else {
            entry.kind = Tile::Kind::file;
        }
        entry.sortCode = 2;
        if (auto tile = item(entry, out.size(), {}, idOf))
            out.append(*tile);
    }
    QList<DockItem> remaining;
    // Filtering after the merge covers the Dock's entries and the additions alike, so here removal
    // wins over an addition, unlike in keptApps().
    for (const DockItem& tile : std::as_const(out))
        if (!arrangement.removed.contains(TileText::canonical(tile.id)))
            remaining.append(tile);
    return ordered(remaining, arrangement.otherOrder);
}

std::optional<DockItem> item(const Tile& tile, qsizetype index, const QSet<QString>& running, const IdOf& idOf)
{
    // Tested before the URL check, since a spacer is valid without one.
    if (tile.kind == Tile::Kind::spacer) {
        return DockItem(QStringLiteral("spacer-%1").arg(index), DockItem::Kind::spacer(), QString(), std::nullopt);
    }
    if (!tile.url)
        return std::nullopt;
    const QUrl& url = *tile.url;
    // The Dock keys a tile that is not a file by the text it stored.
    const QString id
        = url.isLocalFile() || tile.absoluteString.isEmpty() ? idOf(url) : TileText::canonical(tile.absoluteString);
    if (tile.kind == Tile::Kind::app) {
        DockItem item(id, DockItem::Kind::app(), tile.label.value_or(withoutAppExtension(displayName(url))), url);
        item.isRunning = running.contains(id);
        return item;
    }
    // The label comes first, then the file name for a file URL, then the stored text, and last the
    // URL written out in encoded form.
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
    // An unset code equals neither number, so it ends up as automatic, like any other code.
    item.stackView = tile.viewCode == 2 ? FolderView::grid
        : tile.viewCode == 3            ? FolderView::list
                                        : FolderView::automatic;
    return item;
}

QList<DockItem> ordered(const QList<DockItem>& items, const QStringList& order)
{
    QHash<QString, qsizetype> position;
    // The first mention of an id sets its place: the order b, a, b puts b at 0 and a at 1.
    for (qsizetype i = 0; i < order.size(); ++i) {
        const QString id = TileText::canonical(order.at(i));
        if (!position.contains(id))
            position.insert(id, i);
    }
    QList<std::pair<qsizetype, DockItem>> keyed;
    keyed.reserve(items.size());
    for (const DockItem& item : items)
        keyed.append({ position.value(TileText::canonical(item.id), std::numeric_limits<qsizetype>::max()), item });
    // Tiles missing from the order all share the largest key, so only a stable sort keeps their
    // incoming sequence. Items a, b, c, d with the order c, a get the keys 1, max, 0, max and come
    // out as c, a, b, d.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QList<DockItem> out;
    out.reserve(keyed.size());
    for (const auto& entry : keyed)
        out.append(entry.second);
    return out;
}

// The length test keeps a name that is just ".app" from becoming empty; "Foo.app" becomes "Foo".
QString withoutAppExtension(const QString& name)
{
    // Only the bundle's own extension goes: "Foo.app Helper" keeps its name.
    if (name.size() > 4 && name.endsWith(QLatin1String(".app")))
        return name.chopped(4);
    return name;
}

QString displayName(const QUrl& url)
{
    // Cleaning drops a trailing slash, which would make the last component empty: "/Apps/Foo.app/"
    // gives "Foo.app". The root "/" has no last component, so the path itself is returned.
    const QString path = QDir::cleanPath(plainPath(url));
    const QString name = path.section(u'/', -1);
    return name.isEmpty() ? path : name;
}

// toLocalFile() gives an empty string for a URL that is not a file URL, hence the second form.
QString plainPath(const QUrl& url)
{
    return url.isLocalFile() ? url.toLocalFile() : url.path();
}

} // namespace TileStages
