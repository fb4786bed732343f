#include "model/TileStages.h"

#include "model/DockItem.h"

#include <QSet>

namespace TileStages {

QList<Tile> keptApps(
    const QList<Tile>& dockApps, const DockArrangement& arrangement, const std::function<QString(const QUrl&)>& idOf)
{
    QList<Tile> combined;
    QSet<QString> keptFromDock;
    for (const Tile& tile : dockApps) {
        if (tile.url) {
            const QString id = idOf(*tile.url);
            if (arrangement.removed.contains(id))
                continue;
            keptFromDock.insert(id);
        }
        combined.append(tile);
    }
    for (auto it = arrangement.kept.begin(); it != arrangement.kept.end(); ++it) {
        if (keptFromDock.contains(TileText::canonical(it.key())))
            continue;
        Tile tile;
        tile.kind = Tile::Kind::app;
        tile.url = QUrl::fromLocalFile(it.value());
        combined.append(tile);
    }
    return combined;
}

} // namespace TileStages
