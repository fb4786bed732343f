// The stages of the tile lists, without a Mac.

#include "TestMain.h"

#include "model/TileStages.h"

using Tile = TileStages::Tile;
using RunningApp = TileStages::RunningApp;

namespace {

// The label stays unset, so the name expected for such a tile comes from its path: Maps.app gives
// "Maps".
Tile app(const QString& path)
{
    Tile tile;
    tile.kind = Tile::Kind::app;
    tile.url = QUrl::fromLocalFile(path);
    return tile;
}

// The url stays empty, which is what the stages have to cope with: a spacer has no path to derive
// an id from.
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

// A tile without a URL becomes "-", the same mark the keptApps table uses for a spacer, so input
// and expected lists read alike.
QStringList described(const QList<Tile>& tiles)
{
    QStringList out;
    for (const Tile& tile : tiles)
        out.append(tile.url ? tile.url->toLocalFile() : QStringLiteral("-"));
    return out;
}

// No sort is set even for a stack, so the "dateAdded" in the expected texts is what an untouched
// tile yields.
Tile entry(Tile::Kind kind, const QString& path, bool stack = false)
{
    Tile tile;
    tile.kind = kind;
    tile.url = QUrl::fromLocalFile(path);
    tile.showsAsStack = stack;
    return tile;
}

// An ordinary running application: process -1 and not a separate instance. An empty path stands
// for one without a bundle, which then has an empty URL.
RunningApp running(const QString& path, const QString& name = {})
{
    return { path.isEmpty() ? QUrl() : QUrl::fromLocalFile(path), name, -1, false };
}

// A separate instance shares its bundle's URL with the ordinary one, so only the process number
// can tell two of them apart; the stages build ids such as "pid-7" from it.
RunningApp separate(const QString& path, qint32 pid, const QString& name = {})
{
    return { QUrl::fromLocalFile(path), name, pid, true };
}

// "id: name", then what else sets the tile apart.
QStringList described(const QList<DockItem>& items)
{
    // The parts come in a fixed order: id, name, kind, stack, running. A Downloads stack reads
    // "/Users/ada/Downloads: Downloads folder stack by dateAdded", and a nameless spacer
    // "spacer-1: spacer". An application's kind adds no word, and neither the process number nor
    // the label's origin shows, so a test that cares about those must check them itself.
    QStringList out;
    for (const DockItem& item : items) {
        QStringList parts { item.id + u':' };
        if (!item.name.isEmpty())
            parts.append(item.name);
        if (item.kind == DockItem::Kind::folder())
            parts.append(QStringLiteral("folder"));
        else if (item.kind == DockItem::Kind::file())
            parts.append(QStringLiteral("file"));
        else if (item.kind == DockItem::Kind::spacer())
            parts.append(QStringLiteral("spacer"));
        if (item.showsAsStack)
            parts.append(u"stack by " + item.stackSort.rawValue());
        if (item.isRunning)
            parts.append(QStringLiteral("running"));
        out.append(parts.join(u' '));
    }
    return out;
}

QSet<QString> setOf(const QStringList& list)
{
    return QSet<QString>(list.begin(), list.end());
}

// These paths double as ids, so their alphabetical order decides some expected lists: Slack before
// Xcode, a.txt before b.txt, Deck.key before Projects. Renaming one can change the order a case
// expects. The files need not exist, as the helpers only turn paths into URLs and back.
const QString finder = QStringLiteral("/System/Library/CoreServices/Finder.app");
const QString mail = QStringLiteral("/System/Applications/Mail.app");
const QString music = QStringLiteral("/System/Applications/Music.app");
const QString maps = QStringLiteral("/System/Applications/Maps.app");
const QString slack = QStringLiteral("/Applications/Slack.app");
const QString xcode = QStringLiteral("/Applications/Xcode.app");
const QString downloads = QStringLiteral("/Users/ada/Downloads");
const QString documents = QStringLiteral("/Users/ada/Documents");
const QString notesA = QStringLiteral("/Users/ada/a.txt");
const QString notesB = QStringLiteral("/Users/ada/b.txt");
const QString projects = QStringLiteral("/Users/ada/Projects");
const QString deck = QStringLiteral("/Users/ada/Deck.key");

} // namespace

// Table cells are stored by metatype, so addColumn and QFETCH need the element types declared; a
// QList of them is then covered too. The macro specialises a Qt template and so has to stand
// outside the unnamed namespace.
Q_DECLARE_METATYPE(TileStages::Tile)
Q_DECLARE_METATYPE(TileStages::RunningApp)

class TestTileStages : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The rule under test: the Dock's applications in their order, less the removed ones, then
    // those only the user kept, sorted by id. Qt Test runs this table before keptApps and that
    // slot once per row.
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
        // Xcode is kept before Slack but expected after it, so neither the order of insertion nor
        // that of the row can produce the result.
        QTest::newRow("the user's come after the Dock's")
            << QStringList { mail } << QStringList {} << QStringList { xcode, slack }
            << QStringList { mail, slack, xcode };
        QTest::newRow("one kept by both shows once")
            << QStringList { mail, music } << QStringList {} << QStringList { music } << QStringList { mail, music };
        // Removal works by id, so it takes Mail and leaves the spacer, even when that puts the
        // spacer first.
        QTest::newRow("a spacer keeps its place")
            << QStringList { mail, QStringLiteral("-"), music } << QStringList { mail } << QStringList {}
            << QStringList { QStringLiteral("-"), music };
        // Removal holds only against the Dock's own entry. Being kept by the user brings the tile
        // back, once, though its id is still among the removed.
        QTest::newRow("removed from the Dock, kept again by the user")
            << QStringList { mail } << QStringList { mail } << QStringList { mail } << QStringList { mail };
    }
    void keptApps()
    {
        QFETCH(QStringList, dock);
        QFETCH(QStringList, removed);
        QFETCH(QStringList, kept);
        QFETCH(QStringList, expected);

        // A fresh tile list and arrangement are built for each row, so nothing carries over from
        // one case to the next.
        QList<Tile> dockApps;
        for (const QString& entry : dock)
            dockApps.append(entry == u"-" ? spacer() : app(entry));
        DockArrangement arrangement;
        arrangement.removed = QSet<QString>(removed.begin(), removed.end());
        for (const QString& path : kept)
            arrangement.kept.insert(path, path);

        QCOMPARE(described(TileStages::keptApps(dockApps, arrangement, idOf)), expected);
    }

    // The Finder leads without being in the kept list, and the user's order applies only to what
    // follows it. A kept tile that the order does not mention goes after those it does: with Maps
    // and Mail ordered, Music comes last.
    void appTiles_data()
    {
        QTest::addColumn<QStringList>("kept");
        QTest::addColumn<QList<RunningApp>>("apps");
        QTest::addColumn<QStringList>("order");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("the Finder, then the kept in the user's order")
            << QStringList { mail, music, maps } << QList<RunningApp> {} << QStringList { maps, mail }
            << QStringList { finder + u": Finder", maps + u": Maps", mail + u": Mail", music + u": Music" };
        // The order names the Finder second, which must neither move it nor add a second tile for
        // it.
        QTest::newRow("the Finder stays first whatever the order")
            << QStringList { mail } << QList<RunningApp> {} << QStringList { mail, finder }
            << QStringList { finder + u": Finder", mail + u": Mail" };
        QTest::newRow("running ones are marked, the Finder too")
            << QStringList { mail, music } << QList<RunningApp> { running(finder), running(music) } << QStringList {}
            << QStringList { finder + u": Finder running", mail + u": Mail", music + u": Music running" };
        // The instance has Mail's URL, yet Mail stays unmarked: runningIDs has to leave separate
        // instances out, since they get tiles of their own from runningExtras.
        QTest::newRow("a separate instance does not mark its bundle's tile")
            << QStringList { mail } << QList<RunningApp> { separate(mail, 7) } << QStringList {}
            << QStringList { finder + u": Finder", mail + u": Mail" };
        QTest::newRow("an application without a bundle marks nothing")
            << QStringList { mail } << QList<RunningApp> { running(QString(), QStringLiteral("Helper")) }
            << QStringList {} << QStringList { finder + u": Finder", mail + u": Mail" };
    }
    void appTiles()
    {
        QFETCH(QStringList, kept);
        QFETCH(QList<RunningApp>, apps);
        QFETCH(QStringList, order);
        QFETCH(QStringList, expected);

        QList<Tile> keptTiles;
        for (const QString& path : kept)
            keptTiles.append(app(path));
        // Two stages run in a row here: runningIDs reduces the applications to ids, and appTiles
        // marks the tiles whose id is among them. A wrong mark can therefore come from either.
        const QList<DockItem> tiles = TileStages::appTiles(
            QUrl::fromLocalFile(finder), keptTiles, TileStages::runningIDs(apps, idOf), order, idOf);
        QCOMPARE(described(tiles), expected);
    }

    // These are the tiles for applications that run without one already shown. Ordinary ones are
    // matched by bundle id, and separate instances by process, so the two kinds follow different
    // rules for duplicates.
    void runningExtras_data()
    {
        QTest::addColumn<QList<RunningApp>>("apps");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("one without a tile gets one")
            << QList<RunningApp> { running(slack, QStringLiteral("Slack")) } << QStringList { mail }
            << QStringList { slack + u": Slack running" };
        QTest::newRow("one with a tile gets none")
            << QList<RunningApp> { running(slack, QStringLiteral("Slack")) } << QStringList { slack } << QStringList {};
        QTest::newRow("running twice shows once")
            << QList<RunningApp> { running(slack, QStringLiteral("Slack")), running(slack, QStringLiteral("Slack")) }
            << QStringList {} << QStringList { slack + u": Slack running" };
        // Slack is already shown, so the ordinary one adds nothing, while both separate instances
        // appear. They share a path but get the ids pid-7 and pid-8, so neither hides the other.
        QTest::newRow("a separate instance has its own tile, kept or not")
            << QList<RunningApp> { running(slack, QStringLiteral("Slack")), separate(slack, 7, QStringLiteral("Slack")),
                   separate(slack, 8, QStringLiteral("Slack")) }
            << QStringList { slack } << QStringList { u"pid-7: Slack running"_qs, u"pid-8: Slack running"_qs };
        // With an empty name the fallback differs by kind: "Xcode" for the ordinary one, but
        // "Xcode.app" for the separate instance.
        QTest::newRow("without a name: the bundle's, a separate instance's with its extension")
            << QList<RunningApp> { running(xcode), separate(xcode, 9) } << QStringList {}
            << QStringList { xcode + u": Xcode running", u"pid-9: Xcode.app running"_qs };
        QTest::newRow("no bundle, no tile")
            << QList<RunningApp> { running(QString(), QStringLiteral("Helper")) } << QStringList {} << QStringList {};
        // The input is not alphabetical, by name or by id, so any sorting would show. Separate
        // instances stay in sequence with the others and are not grouped at the end.
        QTest::newRow("in the workspace's order")
            << QList<RunningApp> { running(xcode, QStringLiteral("Xcode")), separate(slack, 7, QStringLiteral("Slack")),
                   running(maps, QStringLiteral("Maps")) }
            << QStringList {}
            << QStringList { xcode + u": Xcode running", u"pid-7: Slack running"_qs, maps + u": Maps running" };
    }
    void runningExtras()
    {
        QFETCH(QList<RunningApp>, apps);
        QFETCH(QStringList, shown);
        QFETCH(QStringList, expected);

        // The shown ids are those that already have a tile; they are passed as a set because only
        // membership matters, not their order.
        const QList<DockItem> tiles = TileStages::runningExtras(apps, setOf(shown), idOf);
        QCOMPARE(described(tiles), expected);
        // Only a separate instance's tile carries its process.
        for (const DockItem& tile : tiles)
            QCOMPARE(tile.processID.has_value(), tile.id.startsWith(u"pid-"));
    }

    // Recent applications keep the Dock's order, less those without a URL, those already shown and
    // repeats. None is expected to be marked as running.
    void recents_data()
    {
        QTest::addColumn<QList<Tile>>("recent");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QStringList>("expected");

        // A label set on the tile takes precedence over the name from the path, so this one reads
        // "My Maps" and not "Maps", while its id is still the path.
        Tile labelled = app(maps);
        labelled.label = QStringLiteral("My Maps");
        Tile noURL;
        QTest::newRow("in the Dock's order") << QList<Tile> { app(maps), app(xcode) } << QStringList {}
                                             << QStringList { maps + u": Maps", xcode + u": Xcode" };
        QTest::newRow("one already shown is left out")
            << QList<Tile> { app(maps), app(xcode) } << QStringList { maps } << QStringList { xcode + u": Xcode" };
        QTest::newRow("listed twice shows once")
            << QList<Tile> { app(maps), app(maps) } << QStringList {} << QStringList { maps + u": Maps" };
        QTest::newRow("one without a URL is skipped")
            << QList<Tile> { noURL, app(xcode) } << QStringList {} << QStringList { xcode + u": Xcode" };
        QTest::newRow("its label names it")
            << QList<Tile> { labelled } << QStringList {} << QStringList { maps + u": My Maps" };
    }
    void recents()
    {
        QFETCH(QList<Tile>, recent);
        QFETCH(QStringList, shown);
        QFETCH(QStringList, expected);

        QCOMPARE(described(TileStages::recents(recent, setOf(shown), idOf)), expected);
    }

    // Folders and files from the Dock and from the user are merged, filtered by the removed ids,
    // and then put in the user's order. Entries that order does not mention follow in merged
    // order: the Dock's first, then the added ones by id.
    void others_data()
    {
        QTest::addColumn<QList<Tile>>("dock");
        QTest::addColumn<QStringList>("added");
        QTest::addColumn<QStringList>("removed");
        QTest::addColumn<QStringList>("order");
        QTest::addColumn<QStringList>("expected");

        // The two folders differ in showing as a stack, so the expected texts reveal whether a
        // Dock entry keeps its own setting or is given the one for added folders.
        const Tile downloadsStack = entry(Tile::Kind::folder, downloads, true);
        const Tile documentsFolder = entry(Tile::Kind::folder, documents);
        // The kind is set to folder so that the missing URL is the only reason for this entry to
        // be dropped.
        Tile noURL;
        noURL.kind = Tile::Kind::folder;
        QTest::newRow("the Dock's, in its order")
            << QList<Tile> { downloadsStack, documentsFolder } << QStringList {} << QStringList {} << QStringList {}
            << QStringList { downloads + u": Downloads folder stack by dateAdded", documents + u": Documents folder" };
        QTest::newRow("the user's after the Dock's, by id")
            << QList<Tile> { documentsFolder } << QStringList { notesB, notesA } << QStringList {} << QStringList {}
            << QStringList { documents + u": Documents folder", notesA + u": a.txt file", notesB + u": b.txt file" };
        QTest::newRow("an added folder is a stack by date added, anything else a file")
            << QList<Tile> {} << QStringList { projects, deck } << QStringList {} << QStringList {}
            << QStringList { deck + u": Deck.key file", projects + u": Projects folder stack by dateAdded" };
        // The result tells which entry won: the Dock's is a plain folder, while the added one
        // would read "file", because the folder check in this test answers yes only for Projects.
        QTest::newRow("one the Dock has too shows as the Dock has it")
            << QList<Tile> { documentsFolder } << QStringList { documents } << QStringList {} << QStringList {}
            << QStringList { documents + u": Documents folder" };
        // Unlike an application kept again in keptApps, an added entry gets no way round removal:
        // a.txt is both added and removed, and it stays away.
        QTest::newRow("removed ones are gone, from either list")
            << QList<Tile> { downloadsStack, documentsFolder } << QStringList { notesA }
            << QStringList { documents, notesA } << QStringList {}
            << QStringList { downloads + u": Downloads folder stack by dateAdded" };
        // The order reaches across both sources, putting the added a.txt before the Dock's
        // Documents. Downloads is not in the order and so comes last, though the Dock lists it
        // first.
        QTest::newRow("the user's order comes first")
            << QList<Tile> { downloadsStack, documentsFolder } << QStringList { notesA } << QStringList {}
            << QStringList { notesA, documents }
            << QStringList { notesA + u": a.txt file", documents + u": Documents folder",
                   downloads + u": Downloads folder stack by dateAdded" };
        // The 1 in "spacer-1" matches the spacer's index in the incoming list, where the dropped
        // entry still holds index 0.
        QTest::newRow("a spacer is named by its place; an entry without a URL goes")
            << QList<Tile> { noURL, spacer(), documentsFolder } << QStringList {} << QStringList {} << QStringList {}
            << QStringList { u"spacer-1: spacer"_qs, documents + u": Documents folder" };
    }
    void others()
    {
        QFETCH(QList<Tile>, dock);
        QFETCH(QStringList, added);
        QFETCH(QStringList, removed);
        QFETCH(QStringList, order);
        QFETCH(QStringList, expected);

        // The arrangement carries all the user's changes: additions keyed by id, removed ids and
        // the order. Ids equal paths here, so key and value are the same.
        DockArrangement arrangement;
        for (const QString& path : added)
            arrangement.addedOthers.insert(path, path);
        arrangement.removed = setOf(removed);
        arrangement.otherOrder = order;
        // The folder check is passed in, so the test decides what counts as a folder without
        // looking at the disk. It matters for added entries, which arrive as bare paths; the
        // Dock's already have a kind.
        const auto isFolder = [](const QString& path) { return path == projects; };
        QCOMPARE(described(TileStages::others(dock, arrangement, idOf, isFolder)), expected);
    }
};

VARNET_TEST_GUILESS_MAIN(TestTileStages)
#include "test_tile_stages.moc"
