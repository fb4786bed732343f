/*
 * Runs a DockModel on a seeded simulated Mac and checks which folders it watches and what a change
 * in them does to its tiles. Each test makes the fixture before the model, then alters files,
 * tiles or Dock settings and reads the model back. Effects that come from a file notice are
 * awaited with QTRY_COMPARE, while the effects of direct calls on the model are compared at once.
 * Watches are also counted on the simulated Mac's side, which shows one left open.
 */
#include "SeededMac.h"
#include "TestMain.h"

namespace {

// Opening for writing creates the file, and the new entry is the change the folder's watcher
// reports. A failed QVERIFY returns from this helper only, so the calling test is marked as failed
// but runs on.
void touch(const QString& path)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
}

} // namespace

class TestWatching : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void additionsBumpTheStamp();
    void stackOffCancelsAndOnResumes();
    void rebuildsKeepOneWatcher();
    void trashChangesRebuild();
    void missingFolderGetsNoWatcher();
};

void TestWatching::additionsBumpTheStamp()
{
    SeededMac f;
    DockModel model(f.platform);
    const QString folder = f.home() + QStringLiteral("/Downloads");
    const QString id = DockItem::idFor(QUrl::fromLocalFile(folder));
    QCOMPARE(find(model.others(), id)->contentStamp, 0);

    touch(folder + QStringLiteral("/new.txt"));
    QTRY_COMPARE(find(model.others(), id)->contentStamp, 1);
    // Made only once the first file has been counted: two files made back to back could be
    // reported as one change and leave the stamp at 1.
    touch(folder + QStringLiteral("/newer.txt"));
    QTRY_COMPARE(find(model.others(), id)->contentStamp, 2);
}

void TestWatching::stackOffCancelsAndOnResumes()
{
    SeededMac f;
    DockModel model(f.platform);
    const QString folder = f.home() + QStringLiteral("/Downloads");
    // A copy, so it can still be passed to the model after the model has changed its own items.
    const DockItem tile = *find(model.others(), DockItem::idFor(QUrl::fromLocalFile(folder)));
    const int watches = f.mac->fileOperations().openWatchCount();
    touch(folder + QStringLiteral("/one.txt"));
    QTRY_COMPARE(find(model.others(), tile.id)->contentStamp, 1);

    model.setShowsAsStack(false, tile);
    QCOMPARE(f.mac->fileOperations().openWatchCount(), watches - 1);
    QCOMPARE(find(model.others(), tile.id)->contentStamp, 0);
    touch(folder + QStringLiteral("/unseen.txt"));
    // Leaves time for a stray notice about unseen.txt, which would show in the stamp read after
    // the stack is switched on.
    QTest::qWait(50);

    model.setShowsAsStack(true, tile);
    QCOMPARE(f.mac->fileOperations().openWatchCount(), watches);
    // The tile showed 0 while it was no stack. It now reads 1 again, as before the switch, and the
    // next change makes it 2.
    QCOMPARE(find(model.others(), tile.id)->contentStamp, 1);
    touch(folder + QStringLiteral("/two.txt"));
    QTRY_COMPARE(find(model.others(), tile.id)->contentStamp, 2);
}

void TestWatching::rebuildsKeepOneWatcher()
{
    SeededMac f;
    DockModel model(f.platform);
    const int watches = f.mac->fileOperations().openWatchCount();
    // Documents and Downloads, plus the Trash.
    QCOMPARE(model.watchedFolders().size(), 2);
    QVERIFY(model.isWatchingTrash());
    // Twice, so that a watch leaked by each rebuild would raise the count.
    model.rebuildItems();
    model.rebuildItems();
    QCOMPARE(f.mac->fileOperations().openWatchCount(), watches);

    // A removed stacked folder's watcher ends with the next rebuild.
    const DockItem documents
        = *find(model.others(), DockItem::idFor(QUrl::fromLocalFile(f.home() + QStringLiteral("/Documents"))));
    model.remove(documents);
    QCOMPARE(model.watchedFolders().size(), 1);
    QCOMPARE(f.mac->fileOperations().openWatchCount(), watches - 1);
}

void TestWatching::trashChangesRebuild()
{
    SeededMac f;
    // Emptied before the model is made, so its first reading of the Trash is the empty one.
    f.emptyTrashFolder();
    DockModel model(f.platform);
    QCOMPARE(model.others().last().kind, DockItem::Kind::trash(false));
    touch(f.trash() + QStringLiteral("/thrown.txt"));
    QTRY_COMPARE(model.others().last().kind, DockItem::Kind::trash(true));
    QFile::remove(f.trash() + QStringLiteral("/thrown.txt"));
    QTRY_COMPARE(model.others().last().kind, DockItem::Kind::trash(false));
}

void TestWatching::missingFolderGetsNoWatcher()
{
    SeededMac f;
    const QString missing = f.home() + QStringLiteral("/Gone");
    QVERIFY(QDir().mkpath(missing));
    DockModel model(f.platform);
    // The folder still exists here, so the tile is added as a folder and gets a watcher that the
    // later rebuild has to drop.
    model.addOthers({ QUrl::fromLocalFile(missing) }, {});
    QVERIFY(model.watchedFolders().contains(missing));
    QVERIFY(QDir(missing).removeRecursively());
    // With its folder gone the added tile reads as a file: no watcher.
    model.rebuildItems();
    QVERIFY(!model.watchedFolders().contains(missing));

    // A stacked folder of the Dock's whose path does not exist.
    f.dock().setValue(QStringLiteral("persistent-others"),
        QVariantList { dockTile(QStringLiteral("directory-tile"),
            { { QStringLiteral("file-data"), urlDictionary(QUrl::fromLocalFile(missing).toString()) },
                { QStringLiteral("displayas"), qint64(0) } }) });
    // The value just set replaces the whole list, so the tiles of Documents and Downloads go as
    // well and no watched folder may remain.
    model.rebuildItems();
    const DockItem tile = model.others().first();
    QVERIFY(tile.showsAsStack);
    QCOMPARE(tile.contentStamp, 0);
    QVERIFY(model.watchedFolders().isEmpty());
}

VARNET_TEST_GUILESS_MAIN(TestWatching)
#include "test_watching.moc"
