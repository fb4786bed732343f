// The stages of the tile lists, without a Mac.

#include "TestMain.h"

#include "model/TileStages.h"

using Tile = TileStages::Tile;

namespace {

Tile app(const QString& path)
{
    Tile tile;
    tile.kind = Tile::Kind::app;
    tile.url = QUrl::fromLocalFile(path);
    return tile;
}

Tile spacer()
{
    Tile tile;
    tile.kind = Tile::Kind::spacer;
    return tile;
}

// Ids as paths, so the cases read plainly.
QString idOf(const QUrl& url)
{
    return url.toLocalFile();
}

QStringList described(const QList<Tile>& tiles)
{
    QStringList out;
    for (const Tile& tile : tiles)
        out.append(tile.url ? tile.url->toLocalFile() : QStringLiteral("-"));
    return out;
}

} // namespace

class TestTileStages : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void keptApps_data()
    {
        QTest::addColumn<QStringList>("dock"); // "-" for a spacer
        QTest::addColumn<QStringList>("removed");
        QTest::addColumn<QStringList>("kept"); // paths the user kept, by their id
        QTest::addColumn<QStringList>("expected");

        const QString mail = QStringLiteral("/System/Applications/Mail.app");
        const QString music = QStringLiteral("/System/Applications/Music.app");
        const QString slack = QStringLiteral("/Applications/Slack.app");
        const QString xcode = QStringLiteral("/Applications/Xcode.app");
        QTest::newRow("the Dock's, in its order")
            << QStringList { mail, music } << QStringList {} << QStringList {} << QStringList { mail, music };
        QTest::newRow("one the user removed is gone")
            << QStringList { mail, music } << QStringList { mail } << QStringList {} << QStringList { music };
        QTest::newRow("the user's come after the Dock's")
            << QStringList { mail } << QStringList {} << QStringList { xcode, slack }
            << QStringList { mail, slack, xcode };
        QTest::newRow("one kept by both shows once")
            << QStringList { mail, music } << QStringList {} << QStringList { music } << QStringList { mail, music };
        QTest::newRow("a spacer keeps its place")
            << QStringList { mail, QStringLiteral("-"), music } << QStringList { mail } << QStringList {}
            << QStringList { QStringLiteral("-"), music };
        QTest::newRow("removed from the Dock, kept again by the user")
            << QStringList { mail } << QStringList { mail } << QStringList { mail } << QStringList { mail };
    }
    void keptApps()
    {
        QFETCH(QStringList, dock);
        QFETCH(QStringList, removed);
        QFETCH(QStringList, kept);
        QFETCH(QStringList, expected);

        QList<Tile> dockApps;
        for (const QString& entry : dock)
            dockApps.append(entry == u"-" ? spacer() : app(entry));
        DockArrangement arrangement;
        arrangement.removed = QSet<QString>(removed.begin(), removed.end());
        for (const QString& path : kept)
            arrangement.kept.insert(path, path);

        QCOMPARE(described(TileStages::keptApps(dockApps, arrangement, idOf)), expected);
    }
};

VARNET_TEST_GUILESS_MAIN(TestTileStages)
#include "test_tile_stages.moc"
