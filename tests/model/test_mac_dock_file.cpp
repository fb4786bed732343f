// A Dock preference file as a Mac writes it, binary and in Mac paths, taken
// over as it stands.

#include "SeededMac.h"

#include "model/DockIcons.h"
#include "model/DockModel.h"
#include "model/FolderSort.h"
#include "platform/IconSource.h"
#include "platform/sim/PlistFile.h"

#include "TestMain.h"
#include <QFile>

#include <plist/plist.h>

#include <cstdlib>

namespace {

QString fileURL(const QString& macPath)
{
    return QUrl::fromLocalFile(macPath + u'/').toString(QUrl::FullyEncoded);
}

// The GUID and tile type sit on the outer level, and everything about the app inside tile-data.
// The location is a Mac path, so the model has to map it into the simulated Mac's folder before it
// can find a bundle.
QVariantMap appTile(const QString& macPath, const QString& label, const QString& identifier, qint64 guid)
{
    return { { QStringLiteral("GUID"), guid }, { QStringLiteral("tile-type"), QStringLiteral("file-tile") },
        { QStringLiteral("tile-data"),
            QVariantMap { { QStringLiteral("file-label"), label }, { QStringLiteral("bundle-identifier"), identifier },
                { QStringLiteral("file-type"), qint64(41) },
                { QStringLiteral("file-data"), urlDictionary(fileURL(macPath)) } } } };
}

// The type is a parameter because the file knows two spacers, spacer-tile and small-spacer-tile.
// Neither has file-data, so code reading tiles cannot count on a location.
QVariantMap spacer(const QString& type, qint64 guid)
{
    return { { QStringLiteral("GUID"), guid }, { QStringLiteral("tile-type"), type },
        { QStringLiteral("tile-data"), QVariantMap { { QStringLiteral("file-label"), QString() } } } };
}

// Goes through XML because that is what PlistFile::serialize gives libplist to parse; libplist
// then writes the binary form. Both the tree and the byte buffer belong to this function and are
// released here.
QByteArray binaryPlist(const QVariant& value)
{
    const QByteArray xml = PlistFile::serialize(value);
    plist_t root = nullptr;
    plist_from_xml(xml.constData(), uint32_t(xml.size()), &root);
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(root, &bytes, &length);
    // Copies the bytes, so it must come before free. The length is passed because binary data may
    // contain zero bytes, at which a plain C string would end.
    QByteArray out(bytes, qsizetype(length));
    free(bytes);
    plist_free(root);
    return out;
}

// A seeded Mac whose Dock file is replaced by one a Mac of the user's wrote.
struct MacWithUsersDock : SeededMac {
    // Set after the SeededMac base is built, so mac exists, and before the constructor body, which
    // needs the name for the Downloads path.
    QString user = mac->places().userName();

    // Replaces the Dock file on disk, so a DockModel has to be created after this object to start
    // from these tiles.
    MacWithUsersDock()
    {
        // The list mixes the cases the tests need: apps in several folders, both kinds of spacer,
        // and Slack, which is not installed on the simulated Mac.
        const QVariantList apps {
            appTile(QStringLiteral("/System/Applications/Music.app"), QStringLiteral("Music"),
                QStringLiteral("com.apple.Music"), 11),
            spacer(QStringLiteral("spacer-tile"), 12),
            appTile(QStringLiteral("/Applications/Safari.app"), QStringLiteral("Safari"),
                QStringLiteral("com.apple.Safari"), 13),
            appTile(QStringLiteral("/System/Applications/Utilities/Terminal.app"), QStringLiteral("Terminal"),
                QStringLiteral("com.apple.Terminal"), 15),
            spacer(QStringLiteral("small-spacer-tile"), 16),
            appTile(QStringLiteral("/Applications/Slack.app"), QStringLiteral("Slack"),
                QStringLiteral("com.tinyspeck.slackmacgap"), 17),
            appTile(QStringLiteral("/Applications/Varnet.app"), QStringLiteral("Varnet"),
                QStringLiteral("com.corvane.varnet"), 18),
        };
        // downloadsStackOpens reads these values back: displayas 0 as a stack, arrangement 2 as
        // sorting by date added, and showas 2 as the grid.
        const QVariantMap downloads { { QStringLiteral("GUID"), qint64(21) },
            { QStringLiteral("tile-type"), QStringLiteral("directory-tile") },
            { QStringLiteral("tile-data"),
                QVariantMap { { QStringLiteral("file-label"), QStringLiteral("Downloads") },
                    { QStringLiteral("file-type"), qint64(2) }, { QStringLiteral("displayas"), qint64(0) },
                    { QStringLiteral("arrangement"), qint64(2) }, { QStringLiteral("showas"), qint64(2) },
                    { QStringLiteral("file-data"),
                        urlDictionary(fileURL(QStringLiteral("/Users/") + user + QStringLiteral("/Downloads"))) } } } };
        // Neither Finder nor the Trash is listed here. The model adds both, so the tests expect
        // one tile more than the file holds on each side.
        const QVariantMap file { { QStringLiteral("persistent-apps"), apps },
            { QStringLiteral("persistent-others"), QVariantList { downloads } },
            { QStringLiteral("recent-apps"), QVariantList {} }, { QStringLiteral("show-recents"), false },
            { QStringLiteral("tilesize"), qint64(48) }, { QStringLiteral("mod-count"), qint64(312) },
            { QStringLiteral("version"), qint64(1) } };
        QFile out(mac->preferencesFolder() + QStringLiteral("/com.apple.dock.plist"));
        const QByteArray bytes = binaryPlist(file);
        // Guards the purpose of the fixture: these eight characters open a binary property list,
        // and an XML file would exercise another reader.
        Q_ASSERT(bytes.startsWith("bplist00"));
        if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            out.write(bytes);
        // QFile buffers what is written, so the file is closed before synchronize, which has the
        // Dock settings take up the new contents.
        out.close();
        dock().synchronize();
    }

    // Returns the first match, or null. The pointer leads into the model's own list, so look the
    // tile up again after rebuildItems instead of keeping it.
    const DockItem* tileNamed(const DockModel& model, const QString& name) const
    {
        for (const DockItem& item : model.apps())
            if (item.name == name)
                return &item;
        return nullptr;
    }
    // Finds duplicates, which tileNamed would hide by stopping at the first match.
    int countNamed(const DockModel& model, const QString& name) const
    {
        int n = 0;
        for (const DockItem& item : model.apps())
            n += item.name == name;
        return n;
    }
};

} // namespace

class TestMacDockFile : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before each test and each data row. Every one builds a new simulated Mac,
    // and an icon cached from an earlier one must not be served for it.
    void init() { DockIcons::clearCache(); }
    void installedAppsResolveToTheirBundles_data();
    void installedAppsResolveToTheirBundles();
    void launchingMarksTheTileRunning_data();
    void launchingMarksTheTileRunning();
    void spacersAndTheMissingAppKeepTheirTiles();
    void downloadsStackOpens();
    void pathsLeavingTheMacAreRefused_data();
    void pathsLeavingTheMacAreRefused();
};

void TestMacDockFile::installedAppsResolveToTheirBundles_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("identifier");
    QTest::newRow("system app") << "Music"
                                << "com.apple.Music";
    // The Dock file simply says /Applications/Safari.app. The bundle lies elsewhere, so this row
    // fails if links are not followed.
    QTest::newRow("in the cryptex, through its link") << "Safari"
                                                      << "com.apple.Safari";
    QTest::newRow("in Utilities") << "Terminal"
                                  << "com.apple.Terminal";
    QTest::newRow("the user's") << "Varnet"
                                << "com.corvane.varnet";
}

void TestMacDockFile::installedAppsResolveToTheirBundles()
{
    QFETCH(QString, name);
    QFETCH(QString, identifier);
    MacWithUsersDock f;
    DockModel model(f.platform);
    const DockItem* tile = f.tileNamed(model, name);
    QVERIFY(tile && tile->url);
    // A matching label alone would not show that the path resolved. Reading the identifier from
    // the bundle behind the tile's URL does.
    const auto info = f.platform.workspace.bundleInfo(*tile->url);
    QVERIFY(info);
    QCOMPARE(info->bundleIdentifier, identifier);
    // The identifier is upper-cased to check that the search ignores case.
    QCOMPARE(f.platform.workspace.urlForApplication(identifier.toUpper()).isEmpty(), false);

    const QImage icon = DockIcons::icon(*tile, DockIcons::sources(f.platform)).render(256);
    QVERIFY(!DockIcons::isGenericAppIcon(icon, f.platform.icons));
    QVERIFY(DockIcons::fingerprint(icon)
        != DockIcons::fingerprint(f.platform.icons.iconForContentType(ContentType::document)));
}

void TestMacDockFile::launchingMarksTheTileRunning_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("identifier");
    QTest::newRow("Music") << "Music"
                           << "com.apple.Music";
    QTest::newRow("Safari") << "Safari"
                            << "com.apple.Safari";
}

void TestMacDockFile::launchingMarksTheTileRunning()
{
    QFETCH(QString, name);
    QFETCH(QString, identifier);
    MacWithUsersDock f;
    DockModel model(f.platform);
    const qsizetype before = model.apps().size();
    QCOMPARE(f.countNamed(model, name), 1);

    QVERIFY(f.ws().launch(identifier));
    model.rebuildItems();
    // The running app must be matched to its pinned tile. If it were not, a second tile would
    // appear and both the total and the count by name would grow. Safari is the harder row, as its
    // pinned path goes through a link.
    QCOMPARE(model.apps().size(), before);
    QCOMPARE(f.countNamed(model, name), 1);
    QVERIFY(f.tileNamed(model, name)->isRunning);
}

void TestMacDockFile::spacersAndTheMissingAppKeepTheirTiles()
{
    MacWithUsersDock f;
    DockModel model(f.platform);
    QStringList kinds;
    // Spacers have no name to compare, so each is written as a bar. The list then checks their
    // places among the apps, and that both spacer types become the same kind.
    for (const DockItem& item : model.apps())
        kinds.append(item.kind == DockItem::Kind::spacer() ? QStringLiteral("|") : item.name);
    QCOMPARE(kinds,
        (QStringList { QStringLiteral("Finder"), QStringLiteral("Music"), QStringLiteral("|"), QStringLiteral("Safari"),
            QStringLiteral("Terminal"), QStringLiteral("|"), QStringLiteral("Slack"), QStringLiteral("Varnet") }));
    const DockItem* slack = f.tileNamed(model, QStringLiteral("Slack"));
    QVERIFY(!slack->isRunning);
    // The tile keeps its URL although no bundle is found there. A missing app is thus told by the
    // absent bundle info, not by an empty URL.
    QVERIFY(!f.platform.workspace.bundleInfo(*slack->url));
    QString error;
    // The launch has to fail, and the rebuild after it must neither drop the tile nor add another.
    QVERIFY(!f.ws().launch(*slack->url, {}, &error));
    model.rebuildItems();
    QCOMPARE(f.countNamed(model, QStringLiteral("Slack")), 1);
}

void TestMacDockFile::downloadsStackOpens()
{
    MacWithUsersDock f;
    DockModel model(f.platform);
    QCOMPARE(model.others().size(), 2); // Downloads and the Trash
    // A reference into the model's list, so the model must not be rebuilt while it is in use.
    const DockItem& downloads = model.others().first();
    QCOMPARE(downloads.name, QStringLiteral("Downloads"));
    QCOMPARE(downloads.kind, DockItem::Kind::folder());
    QVERIFY(downloads.showsAsStack);
    QCOMPARE(downloads.stackSort, FolderSort(FolderSort::dateAdded));
    QCOMPARE(downloads.stackView, FolderView(FolderView::grid));
    QStringList names;
    // cleanPath removes a trailing slash, after which fileName would otherwise return nothing. The
    // limit of 100 is well above the three files expected.
    for (const QUrl& entry : folderContents(*downloads.url, downloads.stackSort, 100))
        names.append(QFileInfo(QDir::cleanPath(entry.toLocalFile())).fileName());
    // Sorted by name so that the comparison does not depend on the files' dates, which decide the
    // order folderContents returns.
    names.sort();
    QCOMPARE(names,
        (QStringList { QStringLiteral("Beach.jpg"), QStringLiteral("Meeting Agenda.txt"),
            QStringLiteral("Quarterly Report.pdf") }));
}

void TestMacDockFile::pathsLeavingTheMacAreRefused_data()
{
    QTest::addColumn<QString>("macPath");
    QTest::addColumn<bool>("refused");
    QTest::newRow("above the root") << "/../../etc" << true;
    QTest::newRow("above, after a folder") << "/Users/../../etc/passwd" << true;
    QTest::newRow("through a link out") << "/Users/Shared/out/passwd" << true;
    // Neither the link's target nor the file exists, so a check that resolves existing files alone
    // would miss it. The link's own target has to be judged.
    QTest::newRow("through a dangling link out") << "/Users/Shared/gone/new.txt" << true;
    QTest::newRow("a link that stays in") << "/Applications/Safari.app/Contents" << false;
    QTest::newRow("a folder in the home") << "/Users/me/Downloads" << false;
}

void TestMacDockFile::pathsLeavingTheMacAreRefused()
{
    QFETCH(QString, macPath);
    QFETCH(bool, refused);
    SeededMac f;
    const QString shared = f.mac->places().hostPath(QStringLiteral("/Users/Shared"));
    // The folder must exist on the host before links can be made in it. Their targets, /etc and
    // /nowhere-at-all, are host paths outside the simulated Mac's root.
    QVERIFY(QDir().mkpath(shared));
    QVERIFY(QFile::link(QStringLiteral("/etc"), shared + QStringLiteral("/out")));
    QVERIFY(QFile::link(QStringLiteral("/nowhere-at-all"), shared + QStringLiteral("/gone")));
    // replace changes macPath itself, so the tile written to the Dock settings below carries the
    // real user name too. Rows without /me/ stay as they are.
    const QString host
        = f.mac->places().hostPath(macPath.replace(QStringLiteral("/me/"), u'/' + f.mac->places().userName() + u'/'));
    // hostPath reports a refusal by returning an empty string, so callers have to test for that
    // before using the path.
    QCOMPARE(host.isEmpty(), refused);
    // The slash after the root matters: with a root of /tmp/mac, a path under /tmp/mac2 would pass
    // a check without it.
    if (!refused)
        QVERIFY(host.startsWith(f.mac->root() + u'/'));

    // A Dock file naming such a path loses that tile, and nothing else.
    f.dock().setValue(QStringLiteral("persistent-others"),
        QVariantList { dockTile(
            QStringLiteral("directory-tile"), { { QStringLiteral("file-data"), urlDictionary(fileURL(macPath)) } }) });
    DockModel model(f.platform);
    // The Trash is there in either case, so a refused path leaves 1 and an accepted one gives 2.
    QCOMPARE(model.others().size(), refused ? 1 : 2);
}

VARNET_TEST_MAIN(TestMacDockFile)
#include "test_mac_dock_file.moc"
