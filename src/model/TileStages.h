#pragma once

#include "model/DockArrangement.h"
#include "model/DockItem.h"
#include "model/SystemDockPreferences.h"

#include <QList>
#include <QSet>
#include <QUrl>

#include <functional>
#include <optional>

// The stages of building the tile lists, as plain functions of what they read,
// so each can be checked without a Mac. `idOf` gives a URL's tile id.
namespace TileStages {

using Tile = SystemDockPreferences::Tile;
using IdOf = std::function<QString(const QUrl&)>;

// A running regular application, as the stages read it.
struct RunningApp {
    QUrl bundleURL;
    QString localizedName;
    qint32 processID = -1;
    bool isSeparateInstance = false;
};

// The kept applications: the Dock's own that the user did not remove, in the
// Dock's order, then those the user kept that the Dock does not have.
QList<Tile> keptApps(const QList<Tile>& dockApps, const DockArrangement& arrangement, const IdOf& idOf);

// The ids of the running applications that share their bundle's tile.
QSet<QString> runningIDs(const QList<RunningApp>& apps, const IdOf& idOf);

// The application tiles: the Finder, then the kept applications in the
// user's order. `running` marks the tiles of running applications.
QList<DockItem> appTiles(const QUrl& finder, const QList<Tile>& kept, const QSet<QString>& running,
    const QStringList& appOrder, const IdOf& idOf);

// Running applications without a tile among `shown`, in the workspace's
// order: one tile per bundle, and one of its own for each separately
// launched instance, kept or not.
QList<DockItem> runningExtras(const QList<RunningApp>& apps, const QSet<QString>& shown, const IdOf& idOf);

// The Dock's recent applications that have no tile among `shown`.
QList<DockItem> recents(const QList<Tile>& recentApps, const QSet<QString>& shown, const IdOf& idOf);

// The others: the Dock's, then the user's additions by id, less those the
// user removed, in the user's order. `isFolder` tells whether a path is a
// folder the file manager opens (a package is one file).
QList<DockItem> others(const QList<Tile>& dockOthers, const DockArrangement& arrangement, const IdOf& idOf,
    const std::function<bool(const QString& path)>& isFolder);

// One macOS Dock entry as a tile; nothing when it needs a URL it lacks.
std::optional<DockItem> item(const Tile& tile, qsizetype index, const QSet<QString>& running, const IdOf& idOf);

// Tiles named by the order first, in its sequence; the rest after them in
// their incoming order.
QList<DockItem> ordered(const QList<DockItem>& items, const QStringList& order);

// A file manager's name for a file: its last path component; for a bundle
// without its trailing ".app".
QString displayName(const QUrl& url);
QString withoutAppExtension(const QString& name);
// A URL's path as plain text, for a file URL or any other.
QString plainPath(const QUrl& url);

} // namespace TileStages
