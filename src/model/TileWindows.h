#pragma once

#include "model/DockItem.h"
#include "platform/Accessibility.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QUrl>
#include <QVariantList>

#include <optional>

// The windows behind the tiles: how many a running tile has (its markers)
// and the tiles of minimised windows.
namespace TileWindows {

// One running regular application, as the window counts see it.
struct AppRecord {
    qint32 processID = -1;
    std::optional<QString> tileID; // of the bundle URL; not for separate instances
    bool isSeparateInstance = false;
};

// Per process, the windows of the window server's list that count: normal
// layer, not transparent, at least 80 x 60.
QHash<qint32, qint64> onScreenWindowCounts(const QVariantList& windows);
QHash<QString, qint64> windowCountsByTile(
    const QHash<qint32, qint64>& onScreen, const QHash<qint32, qint64>& minimized, const QList<AppRecord>& apps);

// A minimised window's tile and the accessibility element it restores.
struct MinimizedWindow {
    DockItem item;
    AXElement element;
    bool operator==(const MinimizedWindow&) const = default;
};

// The earlier entries still found, in their places, then the new ones in
// the application's order.
QList<MinimizedWindow> mergeMinimizedWindows(
    const QList<MinimizedWindow>& previous, const QList<MinimizedWindow>& found);
DockItem windowItem(
    qint32 pid, quint64 elementHash, const QString& title, const QString& appName, const QUrl& bundleURL);

} // namespace TileWindows
