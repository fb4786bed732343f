/*
 * Works out how many windows each application tile stands for and keeps the tiles of minimised
 * windows in a steady order. The map from onScreenWindowCounts goes into windowCountsByTile, which
 * adds the minimised counts and turns process numbers into tile keys. mergeMinimizedWindows
 * matches entries by item id alone. The functions share no state, so each result depends only on
 * the arguments.
 */
#include "model/TileWindows.h"

#include "platform/WindowServer.h"

#include <QSet>
#include <QVariantMap>

#include <limits>

namespace TileWindows {

QHash<qint32, qint64> onScreenWindowCounts(const QVariantList& windows)
{
    QHash<qint32, qint64> counts;
    for (const QVariant& entry : windows) {
        if (entry.typeId() != QMetaType::QVariantMap)
            continue;
        const QVariantMap window = entry.toMap();
        const auto layer = WindowInfo::integer(window.value(QString::fromLatin1(WindowInfo::layer)));
        if (!layer || *layer != 0)
            continue;
        const auto owner = WindowInfo::integer(window.value(QString::fromLatin1(WindowInfo::ownerPID)));
        // Checked before the cast to qint32 below, where 4294967297 would otherwise wrap to 1 and
        // count for process 1.
        if (!owner || *owner < std::numeric_limits<qint32>::min() || *owner > std::numeric_limits<qint32>::max())
            continue;
        const QVariant alpha = window.value(QString::fromLatin1(WindowInfo::alpha));
        // A missing or unreadable alpha does not exclude a window. The negated test drops zero and
        // negative values, and NaN too.
        if (alpha.isValid()) {
            const auto a = WindowInfo::real(alpha);
            if (a && !(*a > 0))
                continue;
        }
        const auto bounds = WindowInfo::rectFromDictionary(window.value(QString::fromLatin1(WindowInfo::bounds)));
        if (!bounds || bounds->width() < 80 || bounds->height() < 60)
            continue;
        counts[qint32(*owner)] += 1;
    }
    return counts;
}

QHash<QString, qint64> windowCountsByTile(
    const QHash<qint32, qint64>& onScreen, const QHash<qint32, qint64>& minimized, const QList<AppRecord>& apps)
{
    QHash<QString, qint64> counts;
    for (const AppRecord& app : apps) {
        const qint64 count = onScreen.value(app.processID, 0) + minimized.value(app.processID, 0);
        // Separate instances get a key of their own, while processes with one tile ID add up: 2
        // and 3 windows give 5. An application with neither is left out.
        if (app.isSeparateInstance)
            counts.insert(QStringLiteral("pid-%1").arg(app.processID), count);
        else if (app.tileID)
            counts[TileText::canonical(*app.tileID)] += count;
    }
    return counts;
}

DockItem windowItem(
    qint32 pid, quint64 elementHash, const QString& title, const QString& appName, const QUrl& bundleURL)
{
    const QString name = !title.isEmpty() ? title : !appName.isEmpty() ? appName : QStringLiteral("Window");
    return DockItem(
        QStringLiteral("window-%1-%2").arg(pid).arg(elementHash), DockItem::Kind::window(), name, bundleURL);
}

QList<MinimizedWindow> mergeMinimizedWindows(
    const QList<MinimizedWindow>& previous, const QList<MinimizedWindow>& found)
{
    QSet<QString> foundIDs;
    for (const MinimizedWindow& window : found)
        foundIDs.insert(window.item.id);
    QSet<QString> previousIDs;
    QList<MinimizedWindow> merged;
    for (const MinimizedWindow& window : previous) {
        previousIDs.insert(window.item.id);
        // The entry kept is the one from previous. With previous A, B and found C, A the result is
        // A, C.
        if (foundIDs.contains(window.item.id))
            merged.append(window);
    }
    for (const MinimizedWindow& window : found)
        if (!previousIDs.contains(window.item.id))
            merged.append(window);
    return merged;
}

} // namespace TileWindows
