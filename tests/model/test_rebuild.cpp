/*
 * Checks the apps, recents and others lists that DockModel builds, by comparing tile ids, names
 * and kinds with what a simulated Mac holds. A test usually writes preferences or files first,
 * builds the model so that its first build reads them, then launches apps or edits the arrangement
 * and looks at the lists again. After a launch or quit that the model has to notice by itself,
 * settle() comes before the lists are read. Expected ids are mostly computed with the same id
 * functions the tiles use, so the tests don't depend on where the simulated Mac lives on disk.
 */
#include "SeededMac.h"
#include "TestMain.h"

#include "model/DockModel.h"
#include "model/TileStages.h"

#include <QSignalSpy>

namespace {

// The order matters: seededOrder expects the kept tiles in exactly this sequence after the Finder,
// and other tests rely on positions in it, such as Mail at index 2 (Finder 0, Safari 1, Mail 2).
const QStringList dockApps { QStringLiteral("Safari"), QStringLiteral("Mail"), QStringLiteral("Calendar"),
    QStringLiteral("Notes"), QStringLiteral("Music"), QStringLiteral("Photos"), QStringLiteral("Terminal"),
    QStringLiteral("System Settings") };

QVariantMap fileTile(const QString& path)
{
    return dockTile(QStringLiteral("file-tile"),
        { { QStringLiteral("file-data"), urlDictionary(QUrl::fromLocalFile(path + u'/').toString()) } });
}

// A spacer has no tile-data at all, so code that reads this entry has to accept the type by
// itself.
QVariantMap spacerTile()
{
    return { { QStringLiteral("tile-type"), QStringLiteral("spacer-tile") } };
}

// Builds a stored folder entry. A displayas of 0, the default here, marks the folder as a stack;
// no sort order or view is stored with it.
QVariantMap folderTile(const QString& path, qint64 displayAs = 0)
{
    return dockTile(QStringLiteral("directory-tile"),
        { { QStringLiteral("file-data"), urlDictionary(QUrl::fromLocalFile(path + u'/').toString()) },
            { QStringLiteral("displayas"), displayAs } });
}

} // namespace

// Qt Test runs the private slots as tests and pairs them by name: a slot called X_data supplies
// the rows for X. Renaming one of a pair without the other leaves QFETCH without its columns.
class TestRebuild : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void seededOrder();
    void extraRunningTiles_data();
    void extraRunningTiles();
    void keptRunningAppShowsOnce();
    void separateInstanceGetsOwnTile();
    void accessoryAppsGetNoTile();
    void removedAppComesBackOnlyWhileRunning();
    void usersKeptAppsAndOrder();
    void spacerIdsCountTheirList();
    void addedOthers();
    void linkIdsKeepTheDocksText_data();
    void linkIdsKeepTheDocksText();
    void packagesAreOneFileEverywhere_data();
    void packagesAreOneFileEverywhere();
    void windowTiles_data();
    void windowTiles();
    void folderOptions_data();
    void folderOptions();
    void trashFullness_data();
    void trashFullness();
    void displayNames_data();
    void displayNames();
    void unchangedRebuildNotifiesNothing();
    void rebuildReadsTheDocksLatestPreferences();
};

// Pins down the starting state that the other tests build on, with nothing launched yet: the
// Finder and eight kept apps, two recents, and three stored others followed by the Trash.
void TestRebuild::seededOrder()
{
    SeededMac f;
    DockModel model(f.platform);

    // The Finder is not in dockApps, yet it is expected in front of them, so the full list has 1 +
    // 8 = 9 ids.
    QStringList expected { DockItem::idFor(
        QUrl::fromLocalFile(f.mac->places().finderBundle()), f.mac->fileOperations()) };
    for (const QString& name : dockApps)
        expected.append(f.appID(name));
    QCOMPARE(ids(model.apps()), expected);
    QCOMPARE(model.apps().first().name, QStringLiteral("Finder"));
    QVERIFY(model.apps().first().isRunning); // the Finder always runs
    // Kept ids are a set, so order plays no part here. The Finder counts as kept, while the two
    // recents must be absent or the sets would differ.
    QCOMPARE(model.keptIDs(), QSet<QString>(expected.begin(), expected.end()));

    // Recents keep their stored order, TextEdit before Preview. Neither is among the kept apps.
    QCOMPARE(ids(model.recents()),
        (QStringList { f.appID(QStringLiteral("TextEdit")), f.appID(QStringLiteral("Preview")) }));
    for (const DockItem& recent : model.recents())
        QVERIFY(!recent.isRunning);

    // A reference into the model's own list. It is fine here because nothing rebuilds the model
    // while the reference is in use.
    const QList<DockItem>& others = model.others();
    QCOMPARE(others.size(), 4);
    QCOMPARE(names(others),
        (QStringList { QStringLiteral("Documents"), QStringLiteral("Downloads"), QStringLiteral("Example"),
            QStringLiteral("Trash") }));
    QCOMPARE(others.at(0).kind, DockItem::Kind::folder());
    QVERIFY(others.at(0).showsAsStack);
    QCOMPARE(others.at(0).stackSort, FolderSort(FolderSort::name));
    QCOMPARE(others.at(0).stackView, FolderView(FolderView::grid));
    // Documents and Downloads are both stacks but with different views, so a view applied to the
    // wrong folder would show up here.
    QCOMPARE(others.at(1).stackView, FolderView(FolderView::automatic));
    QCOMPARE(others.at(2).kind, DockItem::Kind::link());
    // A link's id is its URL text, not a file path, while its name above comes from the stored
    // label "Example".
    QCOMPARE(others.at(2).id, QStringLiteral("https://www.example.com/"));
    QCOMPARE(others.last().id, QStringLiteral("trash"));
    QCOMPARE(others.last().kind, DockItem::Kind::trash(true)); // the seed left a draft in it
}

void TestRebuild::extraRunningTiles_data()
{
    QTest::addColumn<bool>("showRecents");
    QTest::newRow("recents shown") << true;
    QTest::newRow("recents hidden") << false;
}

// An app that runs but is neither kept nor recent still needs a tile. With recents shown it goes
// to the front of the recents; with recents hidden it goes to the end of the apps.
void TestRebuild::extraRunningTiles()
{
    QFETCH(bool, showRecents);
    SeededMac f;
    // Set before the model is built, so that its first build already knows whether there is a
    // recents list.
    f.dock().setValue(QStringLiteral("show-recents"), showRecents);
    DockModel model(f.platform);
    f.launch(QStringLiteral("Maps"));
    settle();

    const QString maps = f.appID(QStringLiteral("Maps"));
    if (showRecents) {
        QCOMPARE(ids(model.recents()),
            (QStringList { maps, f.appID(QStringLiteral("TextEdit")), f.appID(QStringLiteral("Preview")) }));
        // The find() result can be dereferenced without a check: QCOMPARE above leaves the test
        // when it fails, so Maps is known to be in the list.
        QVERIFY(!model.apps().contains(*find(model.recents(), maps)));
    } else {
        QCOMPARE(model.apps().last().id, maps);
        QVERIFY(model.recents().isEmpty());
    }
    // Joining both lists lets the remaining checks hold for either row, wherever the tile landed.
    // find() returns a pointer into this list, so it has to stay alive for the lines below.
    const QList<DockItem> all = model.apps() + model.recents();
    QVERIFY(find(all, maps)->isRunning);
    QCOMPARE(find(all, maps)->name, QStringLiteral("Maps"));
    // Running gives an app a tile but does not make it kept.
    QVERIFY(!model.keptIDs().contains(maps));
}

// Launches one kept and one recent app. Both already have a tile, so launching has to light that
// tile rather than add a second one.
void TestRebuild::keptRunningAppShowsOnce()
{
    SeededMac f;
    DockModel model(f.platform);
    f.launch(QStringLiteral("Mail"));
    // A recent app that runs is not repeated either.
    f.launch(QStringLiteral("TextEdit"));
    settle();

    const QString mail = f.appID(QStringLiteral("Mail"));
    QCOMPARE(ids(model.apps()).count(mail), 1);
    // Index 2 is Mail's stored place after the Finder and Safari, so starting the app must not
    // move it to the end.
    QCOMPARE(ids(model.apps()).indexOf(mail), 2);
    QVERIFY(find(model.apps(), mail)->isRunning);
    const QString textEdit = f.appID(QStringLiteral("TextEdit"));
    // Still two entries: TextEdit was already first among the recents, and Preview, which isn't
    // running, keeps its place behind it.
    QCOMPARE(ids(model.recents()), (QStringList { textEdit, f.appID(QStringLiteral("Preview")) }));
    QVERIFY(find(model.recents(), textEdit)->isRunning); // as a running tile, not as a recent one
}

// Two processes of one app share a bundle, so an id made from the path can't tell them apart. The
// ordinary one keeps the app's id and the separate one gets an id made from its process id.
void TestRebuild::separateInstanceGetsOwnTile()
{
    SeededMac f;
    DockModel model(f.platform);
    f.launch(QStringLiteral("Maps"));
    LaunchOptions separate;
    separate.separateInstance = true;
    const auto second = f.launch(QStringLiteral("Maps"), separate);
    QVERIFY(second);
    settle();

    // A process with id 501, for example, gets the tile id "pid-501".
    const QString pidID = QStringLiteral("pid-%1").arg(second->processIdentifier());
    // Looks at the first two entries because the stored recents follow them. The ordinary Maps
    // comes before the separate one, which is also the order they were launched in.
    QCOMPARE(ids(model.recents()).mid(0, 2), (QStringList { f.appID(QStringLiteral("Maps")), pidID }));
    const DockItem* instance = find(model.recents(), pidID);
    // The tile carries the process id because its URL, checked below, is the app bundle's and does
    // not single out one process.
    QCOMPARE(instance->processID, std::optional<qint32>(second->processIdentifier()));
    QVERIFY(instance->isRunning);
    QCOMPARE(instance->url, std::optional<QUrl>(second->bundleURL()));
    QVERIFY(!model.keptIDs().contains(pidID));

    // A separate instance of a kept app does not light the kept tile.
    const auto safari = f.launch(QStringLiteral("Safari"), separate);
    settle();
    // No ordinary Safari runs at this point, so the kept tile has to stay dark even though a
    // Safari process exists. That process gets its own tile among the recents.
    QVERIFY(!find(model.apps(), f.appID(QStringLiteral("Safari")))->isRunning);
    QVERIFY(find(model.recents(), QStringLiteral("pid-%1").arg(safari->processIdentifier())));
}

// Covers both cases of an accessory app: Maps is not kept and must not appear, while Notes is kept
// and must stay but look as if it were not running.
void TestRebuild::accessoryAppsGetNoTile()
{
    SeededMac f;
    DockModel model(f.platform);
    LaunchOptions accessory;
    accessory.policy = ActivationPolicy::accessory;
    f.launch(QStringLiteral("Maps"), accessory);
    f.launch(QStringLiteral("Notes"), accessory);
    settle();
    // Searches both lists, because an ordinary running app could have landed in either of them
    // depending on show-recents.
    QVERIFY(!find(model.apps() + model.recents(), f.appID(QStringLiteral("Maps"))));
    // Kept, it keeps its tile, but an accessory is not counted as running.
    QVERIFY(!find(model.apps(), f.appID(QStringLiteral("Notes")))->isRunning);
}

// Follows one app through removal, launch and quit. The removal has to outlast the launch: the
// tile returns as an extra running one and goes again when the process ends.
void TestRebuild::removedAppComesBackOnlyWhileRunning()
{
    SeededMac f;
    // With recents hidden, an extra running app is placed at the end of the apps, which is where
    // the check below looks for it.
    f.dock().setValue(QStringLiteral("show-recents"), false);
    DockModel model(f.platform);
    const QString mail = f.appID(QStringLiteral("Mail"));
    model.remove(*find(model.apps(), mail));
    QVERIFY(!find(model.apps(), mail));

    const auto app = f.launch(QStringLiteral("Mail"));
    settle();
    // Mail comes back last and not at its old index 2, and it is still not kept, so launching does
    // not undo the removal.
    QCOMPARE(model.apps().last().id, mail);
    QVERIFY(!model.keptIDs().contains(mail));

    app->terminate();
    settle();
    QVERIFY(!find(model.apps(), mail));
}

// keepApps takes the URLs to keep and an order of ids. The calls here use one part at a time, and
// the later checks show that their effects add up.
void TestRebuild::usersKeptAppsAndOrder()
{
    SeededMac f;
    DockModel model(f.platform);
    const QString calculator = f.appID(QStringLiteral("Calculator"));
    // With an empty order the new app simply goes behind the eight stored ones.
    model.keepApps({ f.appURL(QStringLiteral("Calculator")) }, {});
    QCOMPARE(model.apps().last().id, calculator);
    QCOMPARE(model.apps().last().name, QStringLiteral("Calculator"));
    QVERIFY(model.keptIDs().contains(calculator));

    // The order moves kept tiles but never the Finder.
    const QString finder = model.apps().first().id;
    // Ids in the order come first, in the order given, and the rest follow as before: Finder,
    // Calculator, Notes, then Safari. The Finder is named second but still comes first. Calculator
    // is still there, so an empty URL list does not drop what an earlier call kept.
    model.keepApps({}, { calculator, finder, f.appID(QStringLiteral("Notes")) });
    QCOMPARE(ids(model.apps()).mid(0, 4),
        (QStringList { finder, calculator, f.appID(QStringLiteral("Notes")), f.appID(QStringLiteral("Safari")) }));
    // Removing the Finder's id does not drop it.
    model.arrangement().removed.insert(finder);
    // The removed set was edited directly instead of through remove(), so the rebuild has to be
    // asked for by hand.
    model.rebuildItems();
    QCOMPARE(model.apps().first().id, finder);
}

// A spacer has no path or URL to make an id from, so it gets a number. That number is unique only
// within its own list: the apps and the others both have a "spacer-0" here.
void TestRebuild::spacerIdsCountTheirList()
{
    SeededMac f;
    const QString a = f.appPath(QStringLiteral("Safari"));
    const QString b = f.appPath(QStringLiteral("Mail"));
    f.dock().setValue(QStringLiteral("persistent-apps"), QVariantList { fileTile(a), spacerTile(), fileTile(b) });
    f.dock().setValue(QStringLiteral("persistent-others"),
        QVariantList { spacerTile(), folderTile(f.home() + QStringLiteral("/Documents")) });
    DockModel model(f.platform);
    // Takes away the tile in front of the spacer. What is left is Finder, spacer, Mail, and mid(1)
    // below skips the Finder.
    model.remove(*find(model.apps(), f.appID(QStringLiteral("Safari"))));

    // The spacer's stored position was 1, counted from 0 with Safari in front, yet its id ends in
    // 0, so the id is not the stored position.
    QCOMPARE(ids(model.apps()).mid(1), (QStringList { QStringLiteral("spacer-0"), f.appID(QStringLiteral("Mail")) }));
    QCOMPARE(model.apps().at(1).kind, DockItem::Kind::spacer());
    QCOMPARE(model.apps().at(1).name, QString());
    QCOMPARE(model.others().first().id, QStringLiteral("spacer-0"));
}

void TestRebuild::linkIdsKeepTheDocksText_data()
{
    QTest::addColumn<QString>("stored");
    QTest::newRow("scheme and host in capitals") << "HTTPS://Example.COM/News";
    QTest::newRow("an escaped tilde") << "https://example.com/%7Euser/";
    QTest::newRow("an escaped slash and a query") << "https://example.com/a%2Fb?q=%7e&x=Y";
    QTest::newRow("mail") << "mailto:Someone@Example.com";
}

// The id has to be the stored text, character for character, because removals are remembered by
// id. An id in a rewritten spelling would be a different key.
void TestRebuild::linkIdsKeepTheDocksText()
{
    QFETCH(QString, stored);
    SeededMac f;
    f.dock().setValue(QStringLiteral("persistent-others"),
        QVariantList { dockTile(QStringLiteral("url-tile"), { { QStringLiteral("url"), urlDictionary(stored) } }) });
    DockModel model(f.platform);
    // The one stored link and the Trash.
    QCOMPARE(model.others().size(), 2);
    const DockItem& link = model.others().first();
    QCOMPARE(link.kind, DockItem::Kind::link());
    QCOMPARE(link.id, stored);
    QCOMPARE(link.name, stored); // no label: the text itself
    // A removal keyed by that id sticks.
    model.remove(link);
    // A second model on the same platform shows that the removal was saved and still matches the
    // stored link, which leaves just the Trash.
    DockModel again(f.platform);
    QCOMPARE(again.others().size(), 1);
}

// withInfo asks for a Contents/Info.plist inside the folder, and package is the expected verdict.
// The extension is matched whatever its case, "Tool" qualifies by its contents alone, and the ".2"
// of "v1.2" is an extension that does not make a package.
void TestRebuild::packagesAreOneFileEverywhere_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("withInfo");
    QTest::addColumn<bool>("package");
    QTest::newRow("an application") << "Foo.app" << false << true;
    QTest::newRow("upper case") << "Foo.APP" << false << true;
    QTest::newRow("a kernel extension") << "Foo.kext" << false << true;
    QTest::newRow("a preference pane") << "Foo.prefpane" << false << true;
    QTest::newRow("a photo library") << "Photos.photoslibrary" << false << true;
    QTest::newRow("a bundle by its contents") << "Tool" << true << true;
    QTest::newRow("a plain folder") << "Projects" << false << false;
    QTest::newRow("a folder with a dot") << "v1.2" << false << false;
}

// Every row creates a directory on disk, so the verdict has to come from the name or the contents
// and not from the file type.
void TestRebuild::packagesAreOneFileEverywhere()
{
    QFETCH(QString, name);
    QFETCH(bool, withInfo);
    QFETCH(bool, package);
    SeededMac f;
    const QString path = f.home() + u'/' + name;
    // host() turns the simulated path into the one on the real disk. mkpath also creates missing
    // parents, so asking for Contents makes the bundle folder too.
    QVERIFY(QDir().mkpath(f.host(withInfo ? path + QStringLiteral("/Contents") : path)));
    if (withInfo) {
        // An empty file is enough, since nothing is written to it. It closes at the end of this
        // block, before the model looks at the folder.
        QFile info(f.host(path + QStringLiteral("/Contents/Info.plist")));
        QVERIFY(info.open(QIODevice::WriteOnly));
    }
    DockModel model(f.platform);
    model.addOthers({ QUrl::fromLocalFile(path) }, {});
    const DockItem* tile = find(model.others(), DockItem::idFor(QUrl::fromLocalFile(path), f.mac->fileOperations()));
    QVERIFY(tile);
    // The tile and the file manager (folder stacks) agree.
    QCOMPARE(tile->kind == DockItem::Kind::file(), package);
    // A package is one file to the user and opens as such; a plain folder opens as a stack.
    QCOMPARE(tile->showsAsStack, !package);
    QCOMPARE(f.platform.fileOperations.isPackage(path), package);
}

// Adds four URLs of different sorts: a new folder, a folder that is already in the Dock, a
// document and an app bundle.
void TestRebuild::addedOthers()
{
    SeededMac f;
    const QString projects = f.home() + QStringLiteral("/Documents/Projects");
    const QString documents = f.home() + QStringLiteral("/Documents");
    const QString welcome = documents + QStringLiteral("/Welcome.txt");
    DockModel model(f.platform);
    model.addOthers({ QUrl::fromLocalFile(projects), QUrl::fromLocalFile(documents), QUrl::fromLocalFile(welcome),
                        f.appURL(QStringLiteral("Maps")) },
        {});

    const QList<DockItem>& others = model.others();
    // Documents was both stored by the Dock and added here, and the two have to become one tile.
    QCOMPARE(ids(others).count(DockItem::idFor(QUrl::fromLocalFile(documents), f.mac->fileOperations())), 1);
    const DockItem* folder = find(others, DockItem::idFor(QUrl::fromLocalFile(projects), f.mac->fileOperations()));
    QVERIFY(folder);
    QCOMPARE(folder->kind, DockItem::Kind::folder());
    QVERIFY(folder->showsAsStack);
    // Nothing is stored about this folder's order, so this is the default for an added folder.
    QCOMPARE(folder->stackSort, FolderSort(FolderSort::dateAdded));
    QCOMPARE(find(others, DockItem::idFor(QUrl::fromLocalFile(welcome), f.mac->fileOperations()))->kind,
        DockItem::Kind::file());
    const DockItem* bundle = find(others, f.appID(QStringLiteral("Maps")));
    QCOMPARE(bundle->kind, DockItem::Kind::file());
    // Among the others a bundle is treated as a file and keeps its extension; among the apps the
    // same bundle is called "Maps".
    QCOMPARE(bundle->name, QStringLiteral("Maps.app"));
    QCOMPARE(others.last().id, QStringLiteral("trash"));

    // Added others come sorted by id after the Dock's, before the Trash.
    QStringList added = ids(others).mid(3, 3);
    QStringList sorted = added;
    std::sort(sorted.begin(), sorted.end());
    QCOMPARE(added, sorted);

    // Removed ones are gone; the user's order applies.
    const DockItem removed = *folder;
    model.remove(removed);
    QVERIFY(!find(model.others(), removed.id));
    const QString link = QStringLiteral("https://www.example.com/");
    // The order puts the Trash first on purpose. The link moves ahead of Documents and Downloads,
    // while the Trash ignores its place in the order.
    model.addOthers({}, { QStringLiteral("trash"), link });
    QCOMPARE(model.others().first().id, link);
    QCOMPARE(model.others().last().id, QStringLiteral("trash")); // the Trash stays last whatever the order
}

// An invalid QVariant means that the key is not stored, which is different from false. Window
// tiles are hidden in one case only, when windows minimize into the app and showWindowTiles does
// not ask for them. A false showWindowTiles does not hide them if minimizing into the app is off.
void TestRebuild::windowTiles_data()
{
    QTest::addColumn<QVariant>("minimizeToApp");
    QTest::addColumn<QVariant>("showWindowTiles");
    QTest::addColumn<bool>("shown");
    QTest::newRow("dock default") << QVariant() << QVariant() << true;
    QTest::newRow("into app") << QVariant(true) << QVariant() << false;
    QTest::newRow("into app, asked for") << QVariant(true) << QVariant(true) << true;
    QTest::newRow("not into app, refused") << QVariant(false) << QVariant(false) << true;
}

void TestRebuild::windowTiles()
{
    QFETCH(QVariant, minimizeToApp);
    QFETCH(QVariant, showWindowTiles);
    QFETCH(bool, shown);
    SeededMac f;
    // The two settings live in different places: minimize-to-application is one of the Dock's
    // keys, showWindowTiles is read from f.defaults().
    if (minimizeToApp.isValid())
        f.dock().setValue(QStringLiteral("minimize-to-application"), minimizeToApp);
    if (showWindowTiles.isValid())
        f.defaults().setValue(QStringLiteral("showWindowTiles"), showWindowTiles);
    DockModel model(f.platform);
    const auto notes = f.launch(QStringLiteral("Notes"));
    const quint32 window = f.ws().openWindow(notes->processIdentifier(), QStringLiteral("Shopping"));
    f.ws().setWindowMinimized(window, true);
    // Refreshing this process by hand brings its window tiles up to date at once, so the test
    // needs no settle() here.
    model.refreshMinimizedWindows(notes->processIdentifier());

    const QList<DockItem>& others = model.others();
    QCOMPARE(others.last().id, QStringLiteral("trash"));
    if (shown) {
        // The minimized window stands directly in front of the Trash, which is always last.
        const DockItem& tile = others.at(others.size() - 2);
        QCOMPARE(tile.kind, DockItem::Kind::window());
        QCOMPARE(tile.name, QStringLiteral("Shopping"));
        // Checks just the start of the id, the part that ties the window to its process.
        QVERIFY(tile.id.startsWith(QStringLiteral("window-%1-").arg(notes->processIdentifier())));
    } else {
        // The four seeded others and nothing more.
        QCOMPARE(others.size(), 4);
    }
}

// The first three columns are what is stored for Downloads, with an invalid QVariant for nothing;
// the last three are what its tile should show.
void TestRebuild::folderOptions_data()
{
    QTest::addColumn<QVariant>("sorts");
    QTest::addColumn<QVariant>("display");
    QTest::addColumn<QVariant>("views");
    QTest::addColumn<int>("sort");
    QTest::addColumn<bool>("stack");
    QTest::addColumn<int>("view");

    // Downloads is stored by the Dock as a stack sorted by date added, automatic view.
    const int dateAdded = FolderSort::dateAdded, kind = FolderSort::kind;
    const int automatic = FolderView::automatic, list = FolderView::list;
    QTest::newRow("nothing stored") << QVariant() << QVariant() << QVariant() << dateAdded << true << automatic;
    QTest::newRow("all three") << QVariant(QStringLiteral("kind")) << QVariant(false)
                               << QVariant(QStringLiteral("list")) << kind << false << list;
    // Neither name is known, so both settings fall back to what the Dock stored, just as if they
    // were absent.
    QTest::newRow("unknown names ignored") << QVariant(QStringLiteral("size")) << QVariant()
                                           << QVariant(QStringLiteral("cover")) << dateAdded << true << automatic;
    // If the number 0 were read as false, the stack would be off. It is expected to stay on, so a
    // number is not accepted in place of a Boolean.
    QTest::newRow("number as display") << QVariant() << QVariant(qint64(0)) << QVariant() << dateAdded << true
                                       << automatic;
}

// The user's own folder settings win over the Dock's stored ones, key by key and folder by folder.
void TestRebuild::folderOptions()
{
    QFETCH(QVariant, sorts);
    QFETCH(QVariant, display);
    QFETCH(QVariant, views);
    QFETCH(int, sort);
    QFETCH(bool, stack);
    QFETCH(int, view);
    SeededMac f;
    const QString downloads
        = DockItem::idFor(QUrl::fromLocalFile(f.home() + QStringLiteral("/Downloads")), f.mac->fileOperations());
    // Each dictionary also holds an entry for another folder, well formed.
    auto store = [&](const QString& key, const QVariant& value, const QVariant& other) {
        if (value.isValid())
            f.defaults().setValue(key, QVariantMap { { downloads, value }, { QStringLiteral("/elsewhere"), other } });
    };
    store(QStringLiteral("folderSorts"), sorts, QStringLiteral("name"));
    store(QStringLiteral("folderDisplay"), display, true);
    store(QStringLiteral("folderViews"), views, QStringLiteral("grid"));
    DockModel model(f.platform);

    const DockItem* tile = find(model.others(), downloads);
    QCOMPARE(int(tile->stackSort), sort);
    QCOMPARE(tile->showsAsStack, stack);
    QCOMPARE(int(tile->stackView), view);
    // A folder is watched for changes just while it is shown as a stack. The watched path ends in
    // a slash, so the comparison needs one too.
    QCOMPARE(model.watchedFolders().contains(f.home() + QStringLiteral("/Downloads/")), stack);
}

// .DS_Store is left out when deciding whether the Trash is full, but other hidden files count.
void TestRebuild::trashFullness_data()
{
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<bool>("full");
    QTest::newRow("empty") << QStringList() << false;
    QTest::newRow("only .DS_Store") << QStringList { QStringLiteral(".DS_Store") } << false;
    QTest::newRow("hidden file") << QStringList { QStringLiteral(".secret") } << true;
    QTest::newRow("a file beside .DS_Store")
        << QStringList { QStringLiteral(".DS_Store"), QStringLiteral("a.txt") } << true;
}

void TestRebuild::trashFullness()
{
    QFETCH(QStringList, entries);
    QFETCH(bool, full);
    SeededMac f;
    // The seed leaves a draft in the Trash, which would make the two rows that expect an empty one
    // fail.
    f.emptyTrashFolder();
    for (const QString& name : entries) {
        QFile file(f.host(f.trash() + u'/' + name));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // Built after the files are in place, so the test depends on the first reading of the folder
    // and not on a change being noticed.
    DockModel model(f.platform);
    const DockItem trash = model.others().last();
    QCOMPARE(trash.kind, DockItem::Kind::trash(full));
    QCOMPARE(trash.name, QStringLiteral("Trash"));
    QCOMPARE(trash.url, std::optional<QUrl>(QUrl::fromLocalFile(f.trash())));
}

// One ".app" is taken off the end and no more, so "My.app Helper.app" becomes "My.app Helper". A
// trailing slash does not matter, and a file called just ".app" keeps its name because nothing
// would be left of it.
void TestRebuild::displayNames_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("name");
    QTest::newRow("bundle") << QStringLiteral("/Applications/Maps.app/") << QStringLiteral("Maps");
    QTest::newRow(".app inside the name")
        << QStringLiteral("/Applications/My.app Helper.app") << QStringLiteral("My.app Helper");
    QTest::newRow("no bundle") << QStringLiteral("/Applications/Tool") << QStringLiteral("Tool");
    QTest::newRow("only the extension") << QStringLiteral("/Applications/.app") << QStringLiteral(".app");
}

// The tile has no label, which forces the name to come from the path. These paths need not exist,
// so the test calls the stage directly, without a Mac or a model.
void TestRebuild::displayNames()
{
    QFETCH(QString, path);
    QFETCH(QString, name);
    SystemDockPreferences::Tile tile;
    tile.kind = SystemDockPreferences::Tile::Kind::app;
    tile.url = QUrl::fromLocalFile(path);
    QCOMPARE(TileStages::item(tile, 0, {}, DockItem::idForResolved)->name, name);
}

// Rebuilding from the same input must not signal a change, or views would redo their work for
// nothing.
void TestRebuild::unchangedRebuildNotifiesNothing()
{
    SeededMac f;
    DockModel model(f.platform);
    // The spies are attached after the model is built, so signals from the first build are not
    // counted.
    QSignalSpy apps(&model, &DockModel::appsChanged);
    QSignalSpy recents(&model, &DockModel::recentsChanged);
    QSignalSpy others(&model, &DockModel::othersChanged);
    QSignalSpy kept(&model, &DockModel::keptIDsChanged);
    model.rebuildItems();
    QCOMPARE(apps.count() + recents.count() + others.count() + kept.count(), 0);
}

// Preferences read once must not be reused for later rebuilds, because the Dock can change them at
// any time.
void TestRebuild::rebuildReadsTheDocksLatestPreferences()
{
    SeededMac f;
    DockModel model(f.platform);
    QCOMPARE(model.apps().size(), 1 + dockApps.size());

    // The user changes the macOS Dock while we run; its file changes under us.
    SimulatedMac other(f.dir.path());
    PreferenceDomain& dock = other.preferences().domain(Preferences::systemDockDomain);
    dock.setValue(QStringLiteral("persistent-apps"), QVariantList { fileTile(f.appPath(QStringLiteral("Mail"))) });
    dock.setValue(QStringLiteral("show-recents"), false);
    model.rebuildItems();
    // Seven of the eight kept apps are gone after the Finder, and the recents are empty because
    // show-recents was switched off in the same way.
    QCOMPARE(ids(model.apps()).mid(1), QStringList { f.appID(QStringLiteral("Mail")) });
    QVERIFY(model.recents().isEmpty());
}

// The class with Q_OBJECT is defined in a .cpp, so its generated code has to be included below for
// the test to link.
VARNET_TEST_GUILESS_MAIN(TestRebuild)
#include "test_rebuild.moc"
