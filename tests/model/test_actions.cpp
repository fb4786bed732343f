/*
 * Checks what clicks, drops, emptying the Trash and the stack settings make DockModel do on a
 * simulated Mac. Each test builds its own Tiles fixture, which adds a minimized window and a model
 * to the seeded Mac, so no state passes from one test to the next. A test then takes an item,
 * usually from tile(), hands it to the model and reads the outcome from the simulation: file
 * requests, hidden applications, files on disk, beeps or stored defaults. Launches and window
 * changes are followed by settle() before the checks that depend on them, and QTRY macros wait
 * where the work ends later.
 */
#include "SeededMac.h"
#include "TestMain.h"

#include "platform/Alerts.h"

#include <QSignalSpy>

namespace {

using Kind = SimFileOperations::Request::Kind;
// Zero means that no modifier is held. The flags combine with |, so command | option stands for
// both keys held together.
constexpr ModifierFlags none = 0, command = Modifier::command, option = Modifier::option;

// A seeded Mac with a model and one tile of each kind.
struct Tiles : SeededMac {
    // The base class is built before this member and destroyed after it, so the platform is there
    // for the model's whole life. A pointer rather than a plain member lets a test destroy the
    // model early with reset().
    std::unique_ptr<DockModel> model = std::make_unique<DockModel>(platform);
    SimRunningApplicationPtr notes;
    // Identifies the minimized Notes window, so that effectOf() can tell whether a click restored
    // it.
    quint32 minimized = 0;

    // The order matters: Notes must run before it can own a window, and the window must be
    // minimized and settled before the model is asked to look at it.
    Tiles()
    {
        LaunchOptions quiet;
        // Notes starts without activating, so the tests about the frontmost application depend on
        // the applications they launch themselves.
        quiet.activates = false;
        notes = launch(QStringLiteral("Notes"), quiet);
        minimized = ws().openWindow(notes->processIdentifier(), QStringLiteral("Shopping"));
        ws().setWindowMinimized(minimized, true);
        settle();
        // The model was made before this body ran, when Notes had no window yet. This call brings
        // in the minimized one, and tile() counts on its tile being next to last.
        model->refreshMinimizedWindows(notes->processIdentifier());
    }

    // Returns a copy of a sample tile, so a test's item keeps its values when the model rebuilds
    // its lists. The app, folder and link must be in the seeded dock, because the result of find()
    // is dereferenced at once. A name that matches no branch gives the spacer.
    DockItem tile(const QString& which) const
    {
        // others() has to come last in this sum: the Trash is taken as the last item and the
        // window tile as the one before it.
        const QList<DockItem> all = model->apps() + model->recents() + model->others();
        if (which == u"app")
            return *find(all, appID(QStringLiteral("Mail")));
        if (which == u"folder")
            return *find(all,
                DockItem::idFor(QUrl::fromLocalFile(home() + QStringLiteral("/Documents")), mac->fileOperations()));
        if (which == u"link")
            return *find(all, QStringLiteral("https://www.example.com/"));
        if (which == u"trash")
            return all.last();
        if (which == u"window")
            return all.at(all.size() - 2);
        if (which == u"file") {
            // The file tile is made by hand and not looked up in the model's lists. Its id still
            // comes from idFor(), as an id for a file URL should.
            const QUrl url = QUrl::fromLocalFile(home() + QStringLiteral("/Documents/Welcome.txt"));
            return DockItem(DockItem::idFor(url, mac->fileOperations()), DockItem::Kind::file(),
                QStringLiteral("Welcome.txt"), url);
        }
        // A spacer carries no URL, so code that handles it must not dereference url.
        return DockItem(QStringLiteral("spacer-0"), DockItem::Kind::spacer(), QString(), std::nullopt);
    }
    bool mailRuns() { return !ws().runningApplications(QStringLiteral("com.apple.mail")).isEmpty(); }
    // Returns a copy of the log, so a list or size taken before a click does not change with the
    // requests that follow.
    QList<SimFileOperations::Request> requests() { return mac->fileOperations().requests(); }
};

// Reduces what a click did to one word for the table. The tests run in order of precedence: a
// running Mail counts as "launch" whatever requests were recorded, then a restored window, and
// only then the first new request. The caller must pass the number of requests taken before the
// click, and Mail must not be running by then, or each result would read "launch".
QString effectOf(Tiles& f, const DockItem& tile, qsizetype requestsBefore)
{
    // Skips what was recorded before the click. With 3 earlier requests, mid(3) starts at the
    // fourth.
    const auto requests = f.requests().mid(requestsBefore);
    if (f.mailRuns())
        return QStringLiteral("launch");
    if (!f.ws().window(f.minimized)->minimized)
        return QStringLiteral("restore");
    if (requests.isEmpty())
        return QStringLiteral("none");
    const auto& first = requests.first();
    // The URL is dereferenced here, after the empty case has returned, so a spacer gets this far
    // only if its click wrongly made a request.
    if (first.urls != QList<QUrl> { *tile.url })
        return QStringLiteral("other URL");
    // Kinds other than reveal and open, such as openWith, end up as "other" and fail the rows of
    // the table.
    return first.kind == Kind::reveal ? QStringLiteral("reveal")
        : first.kind == Kind::open    ? QStringLiteral("open")
                                      : QStringLiteral("other");
}

} // namespace

// A slot with a _data() partner runs once for each row added there, and the names given to QFETCH
// must match that partner's column names.
class TestActions : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void clickTable_data();
    void clickTable();
    void optionClickHidesTheFrontmost();
    void optionClickOnAnotherAppSwitches();
    void optionClickLaunchesAndHides();
    void optionCommandHidesAllOthers();
    void optionClickNeverHidesTheDock();
    void unresolvedProcessesAreNotTheSameApp();
    void separateInstanceClick();
    void windowTileWithoutWindowDoesNothing();
    void dropActionTable_data();
    void dropActionTable();
    void filingNamesAndSkips();
    void folderIntoItselfIsRefused_data();
    void folderIntoItselfIsRefused();
    void movesOnlyWithinAVolume_data();
    void movesOnlyWithinAVolume();
    void dropOnAppOpensWithIt();
    void dropOnTrashMovesAndRebuilds();
    void moveToTrashCompletesAfterTheModelIsGone();
    void emptyTrash_data();
    void emptyTrash();
    void stackSetters();
    void resolvedApplicationURL();
};

// Crosses seven tiles with four modifier sets, which gives 28 rows, and adds two rows for Shift
// and Control. Menu and effect are separate columns because the model answers them in separate
// calls: a plain click on a folder expects a menu from opensFolderMenu(), yet click() on the same
// folder still expects "open".
void TestActions::clickTable_data()
{
    QTest::addColumn<QString>("tile");
    QTest::addColumn<ModifierFlags>("modifiers");
    QTest::addColumn<bool>("menu");
    QTest::addColumn<QString>("effect");
    const ModifierFlags both = command | option;
    const ModifierFlags ignored = Modifier::shift | Modifier::control;
    // The positions in menu and effect match those in mods and modNames below, so all four arrays
    // must keep the same order.
    struct Row {
        const char* tile;
        bool menu[4];
        const char* effect[4]; // none, Command, Option, both
    };
    // Command turns opening into revealing for the app, folder, file and Trash. A link has nothing
    // to reveal and still opens. The window row's "other URL" is not compared, because
    // clickTable() checks that case by itself and returns first.
    const Row rows[] = {
        { "app", { false, false, false, false }, { "launch", "reveal", "launch", "launch" } },
        { "folder", { true, false, true, false }, { "open", "reveal", "open", "open" } },
        { "file", { false, false, false, false }, { "open", "reveal", "open", "open" } },
        { "link", { false, false, false, false }, { "open", "open", "open", "open" } },
        { "window", { false, false, false, false }, { "restore", "other URL", "restore", "restore" } },
        { "trash", { false, false, false, false }, { "open", "reveal", "open", "open" } },
        { "spacer", { false, false, false, false }, { "none", "none", "none", "none" } },
    };
    const ModifierFlags mods[4] = { none, command, option, both };
    const char* modNames[4] = { "plain", "command", "option", "option-command" };
    // The row name joins tile and modifiers, for example "folder option-command", so a failure
    // names its exact combination.
    for (const Row& row : rows)
        for (int m = 0; m < 4; ++m)
            QTest::addRow("%s %s", row.tile, modNames[m])
                << QString::fromLatin1(row.tile) << mods[m] << row.menu[m] << QString::fromLatin1(row.effect[m]);
    // Shift and Control together must act like a plain click, both for a file, which opens, and
    // for a folder, which still has its menu.
    QTest::newRow("shift and control change nothing") << "file" << ignored << false << "open";
    QTest::newRow("folder with shift still a menu") << "folder" << ignored << true << "open";
}

void TestActions::clickTable()
{
    QFETCH(QString, tile);
    QFETCH(ModifierFlags, modifiers);
    QFETCH(bool, menu);
    QFETCH(QString, effect);
    Tiles f;
    const DockItem item = f.tile(tile);
    QCOMPARE(DockModel::opensFolderMenu(item, modifiers), menu);
    // Taken right before the click, so requests made while the fixture was set up are not counted
    // as its effect.
    const qsizetype before = f.requests().size();
    f.model->click(item, modifiers);
    // A window tile's Command-click reveals its application's bundle.
    if (tile == u"window" && modifiers == command) {
        // Command-click on a window leaves the window minimized and asks for the bundle in the
        // tile's url. The last request is read here, since this check goes by kind and URL and not
        // through effectOf().
        QCOMPARE(f.requests().last().kind, Kind::reveal);
        QCOMPARE(f.requests().last().urls, QList<QUrl> { *item.url });
        return;
    }
    QCOMPARE(effectOf(f, item, before), effect);
}

// Option-clicking the application that is already in front has no other application to switch to,
// so it hides that application itself.
void TestActions::optionClickHidesTheFrontmost()
{
    Tiles f;
    const auto mail = f.launch(QStringLiteral("Mail"));
    settle();
    // Guards the premise: if Mail were not in front, the click would test switching instead of
    // hiding.
    QCOMPARE(f.ws().frontmostApplication(), RunningApplicationPtr(mail));
    f.model->click(f.tile(QStringLiteral("app")), option);
    QVERIFY(mail->isHidden());
}

// Maps is launched last and is therefore in front. Option-clicking Mail must bring Mail forward
// and hide Maps, the application being left.
void TestActions::optionClickOnAnotherAppSwitches()
{
    Tiles f;
    const auto mail = f.launch(QStringLiteral("Mail"));
    const auto maps = f.launch(QStringLiteral("Maps"));
    settle();
    f.model->click(f.tile(QStringLiteral("app")), option);
    QCOMPARE(f.ws().frontmostApplication(), RunningApplicationPtr(mail));
    QVERIFY(!mail->isHidden());
    QVERIFY(maps->isHidden());
}

// The same switch as above, but Mail is not running yet: the click has to launch it and still hide
// Maps, which was in front before.
void TestActions::optionClickLaunchesAndHides()
{
    Tiles f;
    const auto maps = f.launch(QStringLiteral("Maps"));
    settle();
    f.model->click(f.tile(QStringLiteral("app")), option);
    QVERIFY(f.mailRuns());
    QVERIFY(maps->isHidden());
}

// With both keys the hiding reaches past the frontmost application: Maps, Notes and the Finder all
// go, although Notes and the Finder were in the background. The application that was clicked must
// stay visible.
void TestActions::optionCommandHidesAllOthers()
{
    Tiles f;
    const auto maps = f.launch(QStringLiteral("Maps"));
    settle();
    f.model->click(f.tile(QStringLiteral("app")), command | option);
    QVERIFY(f.mailRuns());
    QVERIFY(maps->isHidden());
    QVERIFY(f.notes->isHidden());
    QVERIFY(f.ws().finder()->isHidden());
    QVERIFY(!f.ws().runningApplications(QStringLiteral("com.apple.mail")).first()->isHidden());
    QVERIFY(!f.ws().currentApplication()->isHidden()); // an agent is never hidden
}

// Here the dock's own process is in front when the tile is clicked. Hiding whatever was in front
// would then hide the dock, so the click must leave both it and Mail visible.
void TestActions::optionClickNeverHidesTheDock()
{
    Tiles f;
    const auto mail = f.launch(QStringLiteral("Mail"));
    settle();
    const auto own = f.ws().currentApplication();
    own->activate();
    settle();
    // Without the dock in front the checks below would prove nothing, so the test is skipped
    // rather than passed.
    if (f.ws().frontmostApplication() != own)
        QSKIP("the simulated Mac does not let the dock become frontmost");
    f.model->click(f.tile(QStringLiteral("app")), option);
    QVERIFY(!own->isHidden());
    QVERIFY(!mail->isHidden());
}

// An unresolved process has the id -1, so comparing ids alone would make Mail and Maps equal. The
// click would then take Mail for the frontmost application and hide it, where it should switch to
// Mail and hide Maps.
void TestActions::unresolvedProcessesAreNotTheSameApp()
{
    Tiles f;
    LaunchOptions silent;
    // The applications do not report a process id themselves, so the model depends on the process
    // table, from which both are removed below.
    silent.reportsProcessID = false;
    const auto mail = f.launch(QStringLiteral("Mail"), silent);
    const auto maps = f.launch(QStringLiteral("Maps"), silent);
    // Neither can be found in the process table: both resolve to -1.
    f.mac->processTable().remove(mail->truePid());
    f.mac->processTable().remove(maps->truePid());
    settle();
    QCOMPARE(f.ws().frontmostApplication(), RunningApplicationPtr(maps));
    f.model->click(f.tile(QStringLiteral("app")), option);
    QVERIFY(!mail->isHidden());
    QVERIFY(maps->isHidden());
}

// A separate instance has its own tile among the recents, with an id made from its process id,
// such as "pid-501". While that process lives, a click must reach exactly this instance; after it
// ended, the same tile must start the application again.
void TestActions::separateInstanceClick()
{
    Tiles f;
    LaunchOptions separate;
    separate.separateInstance = true;
    const auto instance = f.launch(QStringLiteral("Maps"), separate);
    // Safari takes the front, so the later check shows that the click really brought the instance
    // forward.
    f.launch(QStringLiteral("Safari"));
    settle();
    // A copy, which therefore outlives the instance and can still be clicked after it terminated.
    const DockItem tile = *find(f.model->recents(), QStringLiteral("pid-%1").arg(instance->processIdentifier()));
    instance->hide();
    settle();
    f.model->click(tile, none);
    QVERIFY(!instance->isHidden());
    QCOMPARE(f.ws().frontmostApplication(), RunningApplicationPtr(instance));
    QCOMPARE(f.model->runningApplications(tile), QList<RunningApplicationPtr> { instance });

    // Once it ended, the click opens the application afresh.
    instance->terminate();
    settle();
    QVERIFY(f.model->runningApplications(tile).isEmpty());
    // Rules out another copy of Maps, so the one counted at the end must come from the click.
    QVERIFY(f.ws().runningApplications(QStringLiteral("com.apple.Maps")).isEmpty());
    f.model->click(tile, none);
    QCOMPARE(f.ws().runningApplications(QStringLiteral("com.apple.Maps")).size(), 1);
}

// The made-up tile belongs to the same process as the fixture's minimized window. If the click
// fell back to some other window of that process, the Shopping window would be restored and the
// check would fail.
void TestActions::windowTileWithoutWindowDoesNothing()
{
    Tiles f;
    DockItem gone = TileWindows::windowItem(
        f.notes->processIdentifier(), 1, QStringLiteral("Gone"), QString(), f.notes->bundleURL());
    f.model->click(gone, none);
    QVERIFY(f.ws().window(f.minimized)->minimized);
}

// Covers the choice of action alone, without carrying it out. Tiles that take no drops give
// ignore, as does an empty drop. The Trash ejects when the whole drop is volumes; one file among
// them turns it into moveToTrash. Option makes a folder drop copy but changes nothing for an app.
void TestActions::dropActionTable_data()
{
    QTest::addColumn<QString>("tile");
    QTest::addColumn<QStringList>("dropped"); // "volume", "file"
    QTest::addColumn<ModifierFlags>("modifiers");
    // The case travels as an int, and dropActionTable() converts the result in the same way before
    // comparing.
    QTest::addColumn<int>("action");
    QTest::addColumn<bool>("copying");
    using C = DockModel::DropAction::Case;
    const QStringList file { QStringLiteral("file") };
    QTest::newRow("nothing dropped") << "folder" << QStringList() << none << int(C::ignore) << false;
    QTest::newRow("onto a spacer") << "spacer" << file << none << int(C::ignore) << false;
    QTest::newRow("onto a file") << "file" << file << none << int(C::ignore) << false;
    QTest::newRow("onto a link") << "link" << file << none << int(C::ignore) << false;
    QTest::newRow("onto a window") << "window" << file << none << int(C::ignore) << false;
    QTest::newRow("onto an app") << "app" << file << option << int(C::open) << false;
    QTest::newRow("onto a folder") << "folder" << file << none << int(C::file) << false;
    QTest::newRow("onto a folder with option") << "folder" << file << option << int(C::file) << true;
    QTest::newRow("onto a folder with command") << "folder" << file << command << int(C::file) << false;
    QTest::newRow("two volumes onto the Trash")
        << "trash" << QStringList { "volume", "volume" } << none << int(C::eject) << false;
    QTest::newRow("a volume and a file") << "trash" << QStringList { "volume", "file" } << none << int(C::moveToTrash)
                                         << false;
    QTest::newRow("a file onto the Trash") << "trash" << file << none << int(C::moveToTrash) << false;
}

void TestActions::dropActionTable()
{
    QFETCH(QString, tile);
    QFETCH(QStringList, dropped);
    QFETCH(ModifierFlags, modifiers);
    QFETCH(int, action);
    QFETCH(bool, copying);
    Tiles f;
    // The words in dropped become real URLs of the simulated Mac. Volumes are numbered, so two of
    // them are mounted as "Disk 1" and "Disk 2" and do not share a name.
    QList<QUrl> urls;
    int volumes = 0;
    for (const QString& kind : dropped)
        urls.append(QUrl::fromLocalFile(kind == u"volume"
                ? f.mac->fileOperations().mountVolume(QStringLiteral("Disk %1").arg(++volumes))
                : f.write(f.home() + QStringLiteral("/Desktop/a.txt"))));
    const DockItem target = f.tile(tile);
    const DockModel::DropAction chosen = f.model->dropAction(urls, target, modifiers);
    QCOMPARE(int(chosen.value()), action);
    // The copying flag and the target are part of the action, so the whole value is compared. The
    // url is dereferenced just for folder and app tiles, which have one.
    if (chosen.value() == DockModel::DropAction::Case::file)
        QCOMPARE(chosen, DockModel::DropAction::file(*target.url, copying));
    if (chosen.value() == DockModel::DropAction::Case::open)
        QCOMPARE(chosen, DockModel::DropAction::open(*target.url));
}

// A taken name gets the next free number before its extension: report.pdf and report 2.pdf exist,
// so the new file becomes report 3.pdf, and notes, which has no extension, becomes notes 2. A
// source that already lies in the folder is left alone, without a renamed duplicate or a beep.
void TestActions::filingNamesAndSkips()
{
    Tiles f;
    const QString folder = f.home() + QStringLiteral("/Inbox");
    f.write(folder + QStringLiteral("/report.pdf"));
    f.write(folder + QStringLiteral("/report 2.pdf"));
    f.write(folder + QStringLiteral("/notes"));
    f.write(folder + QStringLiteral("/already.txt"), "here");
    const QString desk = f.home() + QStringLiteral("/Desktop");
    const QList<QUrl> sources { QUrl::fromLocalFile(f.write(desk + QStringLiteral("/report.pdf"), "new")),
        QUrl::fromLocalFile(f.write(desk + QStringLiteral("/notes"))),
        QUrl::fromLocalFile(folder + QStringLiteral("/already.txt")) };
    // The function passed in names the volume of a URL. Answering "/" for source and folder alike
    // puts both on one volume, which lets the files be moved.
    putFilesIntoFolder(
        sources, QUrl::fromLocalFile(folder), false, [](const QUrl&) { return QString(QStringLiteral("/")); },
        f.mac->sound(), f.mac->fileOperations());
    QCOMPARE(f.entries(folder),
        (QStringList { QStringLiteral("already.txt"), QStringLiteral("notes"), QStringLiteral("notes 2"),
            QStringLiteral("report 2.pdf"), QStringLiteral("report 3.pdf"), QStringLiteral("report.pdf") }));
    QVERIFY(f.entries(desk).isEmpty()); // moved
    QCOMPARE(f.mac->sound().beepCount(), 0);

    // A source that cannot be filed beeps; the others still go.
    putFilesIntoFolder(
        { QUrl::fromLocalFile(desk + QStringLiteral("/missing.txt")),
            QUrl::fromLocalFile(f.write(desk + QStringLiteral("/b.txt"))) },
        QUrl::fromLocalFile(folder), true, [](const QUrl&) { return std::optional<QString>(); }, f.mac->sound(),
        f.mac->fileOperations());
    // One beep for missing.txt, as the count was still 0 after the first call. The failure must
    // not stop b.txt, which comes after it in the list.
    QCOMPARE(f.mac->sound().beepCount(), 1);
    QVERIFY(f.exists(folder + QStringLiteral("/b.txt")));
    QVERIFY(f.exists(desk + QStringLiteral("/b.txt"))); // copied
}

// An empty target is the dropped folder itself; the others lie one and two levels below it. Both
// copying and moving are covered, since either would place the folder inside its own contents.
void TestActions::folderIntoItselfIsRefused_data()
{
    QTest::addColumn<QString>("target"); // relative to the dropped folder
    QTest::addColumn<bool>("copying");
    QTest::newRow("into itself, copying") << "" << true;
    QTest::newRow("into a folder inside, copying") << "/Inner/Deeper" << true;
    QTest::newRow("into a folder inside, moving") << "/Inner" << false;
}

void TestActions::folderIntoItselfIsRefused()
{
    QFETCH(QString, target);
    QFETCH(bool, copying);
    Tiles f;
    const QString folder = f.home() + QStringLiteral("/Work");
    f.write(folder + QStringLiteral("/Inner/Deeper/plan.txt"));
    putFilesIntoFolder(
        { QUrl::fromLocalFile(folder) }, QUrl::fromLocalFile(folder + target), copying,
        [](const QUrl&) { return QString(QStringLiteral("/")); }, f.mac->sound(), f.mac->fileOperations());
    // The refusal is one beep and an untouched tree: each level must still hold its single entry,
    // so a partly made copy would show up in one of the lists below.
    QCOMPARE(f.mac->sound().beepCount(), 1);
    QCOMPARE(f.entries(folder), QStringList { QStringLiteral("Inner") });
    QCOMPARE(f.entries(folder + QStringLiteral("/Inner")), QStringList { QStringLiteral("Deeper") });
    QCOMPARE(f.entries(folder + QStringLiteral("/Inner/Deeper")), QStringList { QStringLiteral("plan.txt") });
}

// A plain drop moves within a volume and copies to another one, so the source stays there even
// without Option.
void TestActions::movesOnlyWithinAVolume_data()
{
    QTest::addColumn<bool>("otherVolume");
    QTest::addColumn<ModifierFlags>("modifiers");
    QTest::addColumn<bool>("sourceStays");
    QTest::newRow("same volume moves") << false << none << false;
    QTest::newRow("same volume, option copies") << false << option << true;
    QTest::newRow("other volume copies") << true << none << true;
}

void TestActions::movesOnlyWithinAVolume()
{
    QFETCH(bool, otherVolume);
    QFETCH(ModifierFlags, modifiers);
    QFETCH(bool, sourceStays);
    Tiles f;
    const QString folder = otherVolume ? f.mac->fileOperations().mountVolume(QStringLiteral("Backup"))
                                       : f.home() + QStringLiteral("/Documents");
    const QString source = f.write(f.home() + QStringLiteral("/Desktop/plan.txt"));
    const QUrl url = QUrl::fromLocalFile(folder);
    const DockItem tile(
        DockItem::idFor(url, f.mac->fileOperations()), DockItem::Kind::folder(), QStringLiteral("Target"), url);
    // drop() takes no modifiers as an argument but asks this source for them, so it must be set
    // before the drop. The value is captured by copy.
    f.model->setModifierSource([modifiers] { return modifiers; });
    f.model->drop({ QUrl::fromLocalFile(source) }, tile);
    QVERIFY(f.exists(folder + QStringLiteral("/plan.txt")));
    QCOMPARE(f.exists(source), sourceStays);
}

void TestActions::dropOnAppOpensWithIt()
{
    Tiles f;
    const QString doc = f.home() + QStringLiteral("/Documents/Welcome.txt");
    f.model->setModifierSource([] { return ModifierFlags(0); });
    f.model->drop({ QUrl::fromLocalFile(doc) }, f.tile(QStringLiteral("app")));
    const auto last = f.requests().last();
    QCOMPARE(last.kind, Kind::openWith);
    QCOMPARE(last.urls, QList<QUrl> { QUrl::fromLocalFile(doc) });
    // Compares ids rather than URLs, so two spellings of the same bundle path, such as one with a
    // trailing slash, count as equal.
    QCOMPARE(DockItem::idFor(last.application, f.mac->fileOperations()), f.appID(QStringLiteral("Mail")));
    QVERIFY(f.mailRuns());
}

void TestActions::dropOnTrashMovesAndRebuilds()
{
    Tiles f;
    // The Trash is emptied and the tiles rebuilt first, so the tile starts as trash(false) and its
    // later change to full can come only from the drop.
    f.emptyTrashFolder();
    f.model->rebuildItems();
    QCOMPARE(f.model->others().last().kind, DockItem::Kind::trash(false));
    f.model->setModifierSource([] { return ModifierFlags(0); });
    const QString doc = f.write(f.home() + QStringLiteral("/Desktop/old.txt"));
    f.model->drop({ QUrl::fromLocalFile(doc) }, f.tile(QStringLiteral("trash")));
    // The model rebuilds once the move has completed, which may be after drop() returns, so the
    // check retries until the tile is full.
    QTRY_COMPARE(f.model->others().last().kind, DockItem::Kind::trash(true));
    QVERIFY(!f.exists(doc));
}

void TestActions::moveToTrashCompletesAfterTheModelIsGone()
{
    Tiles f;
    f.model->setModifierSource([] { return ModifierFlags(0); });
    const QString doc = f.write(f.home() + QStringLiteral("/Desktop/late.txt"));
    f.model->drop({ QUrl::fromLocalFile(doc) }, f.tile(QStringLiteral("trash")));
    // Destroys the model directly after the drop, while the move may still be under way. The file
    // must reach the Trash all the same, and the completion must not touch the destroyed model.
    f.model.reset();
    QTRY_VERIFY(!f.exists(doc));
    settle(); // the completion's rebuild finds no model and does nothing
}

void TestActions::emptyTrash_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("trashHasItems");
    QTest::addColumn<bool>("emptied");
    QTest::addColumn<bool>("sound");
    QTest::newRow("cancel") << "Cancel" << true << false << false;
    QTest::newRow("empty") << "Empty Trash" << true << true << true;
    // Emptying a Trash that has nothing in it still asks, and still plays the sound once
    // confirmed.
    QTest::newRow("empty an empty Trash") << "Empty Trash" << false << true << true;
}

void TestActions::emptyTrash()
{
    QFETCH(QString, answer);
    QFETCH(bool, trashHasItems);
    QFETCH(bool, emptied);
    QFETCH(bool, sound);
    Tiles f;
    f.emptyTrashFolder();
    if (trashHasItems) {
        f.write(f.trash() + QStringLiteral("/.DS_Store"));
        f.write(f.trash() + QStringLiteral("/Old Folder/inside.txt"));
        f.write(f.trash() + QStringLiteral("/draft.txt"));
    }
    f.model->rebuildItems();
    // The answer is queued first, because the alert is asked and answered inside emptyTrash() and
    // the checks follow straight after it.
    f.mac->alerts().answerNext(answer);
    f.model->emptyTrash();

    const Alert shown = f.mac->alerts().shownAlerts().last();
    QCOMPARE(shown.messageText, QStringLiteral("Are you sure you want to permanently erase the items in the Trash?"));
    QCOMPARE(shown.informativeText, QStringLiteral("You can't undo this action."));
    QCOMPARE(shown.buttons, (QStringList { QStringLiteral("Empty Trash"), QStringLiteral("Cancel") }));
    // With Cancel the items must remain, so false is expected. In the other rows the Trash ends up
    // empty, either by being emptied or because it was so from the start.
    QCOMPARE(f.entries(f.trash()).isEmpty(), emptied || !trashHasItems);
    QCOMPARE(f.mac->sound().requestedFiles().contains(Sound::emptyTrashSoundPath()), sound);
    // The tile must agree with the folder as it is now: still full after Cancel, empty otherwise.
    QCOMPARE(f.model->others().last().kind, DockItem::Kind::trash(!f.entries(f.trash()).isEmpty()));
}

// The three setters each store a dictionary keyed by tile id and must cope with stored values of
// the wrong shape. A string in place of folderViews is replaced, and a single number among the
// folderSorts discards that whole dictionary, so even the well-formed "/ok" entry is gone
// afterwards.
void TestActions::stackSetters()
{
    Tiles f;
    const DockItem folder = f.tile(QStringLiteral("folder"));
    f.defaults().setValue(QStringLiteral("folderViews"), QStringLiteral("not a dictionary"));
    f.defaults().setValue(QStringLiteral("folderSorts"),
        QVariantMap { { QStringLiteral("/bad"), qint64(3) }, { QStringLiteral("/ok"), QStringLiteral("kind") } });
    f.model->setStackView(FolderView::list, folder);
    f.model->setStackSort(FolderSort::dateModified, folder);
    f.model->setShowsAsStack(false, folder);
    QCOMPARE(f.defaults().value(QStringLiteral("folderViews")),
        QVariant(QVariantMap { { folder.id, QStringLiteral("list") } }));
    QCOMPARE(f.defaults().value(QStringLiteral("folderSorts")),
        QVariant(QVariantMap { { folder.id, QStringLiteral("dateModified") } }));
    QCOMPARE(f.defaults().value(QStringLiteral("folderDisplay")), QVariant(QVariantMap { { folder.id, false } }));

    // The earlier item is a copy with the old settings, so the tile is looked up again by its id,
    // which the setters do not change.
    const DockItem after = *find(f.model->others(), folder.id);
    QCOMPARE(after.stackView, FolderView(FolderView::list));
    QCOMPARE(after.stackSort, FolderSort(FolderSort::dateModified));
    QVERIFY(!after.showsAsStack);
    // A folder no longer shown as a stack must also leave the list of watched folders.
    QVERIFY(!f.model->watchedFolders().contains(folder.url->toLocalFile()));
}

// An application that is where its URL says, and one that cannot be found at all, both give back
// the URL unchanged.
void TestActions::resolvedApplicationURL()
{
    Tiles f;
    const QUrl mail = f.appURL(QStringLiteral("Mail"));
    QCOMPARE(f.model->resolvedApplicationURL(mail), mail);
    const QUrl nowhere = QUrl::fromLocalFile(f.home() + QStringLiteral("/Nowhere.app"));
    QCOMPARE(f.model->resolvedApplicationURL(nowhere), nowhere);
}

VARNET_TEST_MAIN(TestActions)
#include "test_actions.moc"
