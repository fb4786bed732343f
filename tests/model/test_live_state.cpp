/*
 * Checks the parts of the dock model that follow what runs on the Mac: window counts and markers,
 * minimised-window tiles, badges, recent apps and the full-screen slide. The table-driven tests
 * near the top mostly hand plain values to the TileWindows functions and compare the result. The
 * later ones build a SeededMac, put a DockModel on its platform, change the simulated window
 * server or accessibility store, and then read the model. Most of them must call the matching
 * refresh method in between, since they read the model straight afterwards without waiting for
 * events.
 */
#include "SeededMac.h"
#include "TestMain.h"

#include "platform/WindowServer.h"

#include <QSignalSpy>

namespace {

using Counts = QHash<qint32, qint64>;
using TileCounts = QHash<QString, qint64>;
using Records = QList<TileWindows::AppRecord>;
using Windows = QList<DockModel::MinimizedWindow>;

// The defaults describe a window that counts: layer 0, opaque, 400 by 300. Passing an invalid
// QVariant for layer or alpha leaves that key out, so a row can tell a missing key from a wrong
// value. Bounds are written in every case, which is why the row without bounds builds its own map.
QVariantMap window(qint64 pid, QVariant layer = qint64(0), QVariant alpha = 1.0, QRectF bounds = QRectF(0, 0, 400, 300))
{
    QVariantMap w { { QString::fromLatin1(WindowInfo::ownerPID), pid },
        { QString::fromLatin1(WindowInfo::bounds), WindowInfo::dictionaryFromRect(bounds) } };
    if (layer.isValid())
        w.insert(QString::fromLatin1(WindowInfo::layer), layer);
    if (alpha.isValid())
        w.insert(QString::fromLatin1(WindowInfo::alpha), alpha);
    return w;
}

// The id is used twice, as id and as text, and the 7 is the same for every entry, so entries
// differ just in id and element number.
DockModel::MinimizedWindow entry(const QString& id, quint64 element)
{
    return { DockItem(id, DockItem::Kind::window(), id, std::nullopt), AXElement(AXElement::Kind::window, 7, element) };
}

// Keeps the list order, so one comparison checks both which windows are present and where they
// stand.
QStringList entryIDs(const Windows& list)
{
    QStringList out;
    for (const auto& w : list)
        out.append(w.item.id);
    return out;
}

} // namespace

// The macro has to stand at global scope, outside the unnamed namespace. The aliases are needed as
// well: the comma in QHash<qint32, qint64> would be read as separating two macro arguments.
Q_DECLARE_METATYPE(Counts)
Q_DECLARE_METATYPE(TileCounts)
Q_DECLARE_METATYPE(Records)
Q_DECLARE_METATYPE(Windows)

class TestLiveState : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs the private slots in this order and calls the slot ending in _data to fill the
    // table for its namesake, so a test and its data slot must be renamed together.
    void onScreenWindowCounts_data();
    void onScreenWindowCounts();
    void windowCountsByTile_data();
    void windowCountsByTile();
    void markerCount_data();
    void markerCount();
    void mergeKeepsPlaces_data();
    void mergeKeepsPlaces();
    void windowTileNames_data();
    void windowTileNames();
    void badgesFromTheSystemDock();
    void badgeIdentifiersIgnoreCase_data();
    void badgeIdentifiersIgnoreCase();
    void windowCountsFollowWindows();
    void minimizedWindowsShowUp();
    void restoreWithoutAccessibility();
    void launchAndQuitShowUp();
    void fullScreen_data();
    void fullScreen();
};

// Most rows change one property of the window that counts by default. The expected table is empty
// rather than holding a 0 when a process has no window that qualifies.
void TestLiveState::onScreenWindowCounts_data()
{
    QTest::addColumn<QVariantList>("windows");
    QTest::addColumn<Counts>("counts");
    QTest::newRow("ordinary windows") << QVariantList { window(5), window(5), window(6) }
                                      << Counts { { 5, 2 }, { 6, 1 } };
    // One side is a point under the limit while the other is ample, here and in the next row, so a
    // single short side is enough to drop a window. The row after them, 80 by 60, shows that the
    // limits themselves still count.
    QTest::newRow("79 wide") << QVariantList { window(5, qint64(0), 1.0, QRectF(0, 0, 79, 300)) } << Counts {};
    QTest::newRow("59 high") << QVariantList { window(5, qint64(0), 1.0, QRectF(0, 0, 400, 59)) } << Counts {};
    QTest::newRow("80 by 60") << QVariantList { window(5, qint64(0), 1.0, QRectF(0, 0, 80, 60)) }
                              << Counts { { 5, 1 } };
    QTest::newRow("transparent") << QVariantList { window(5, qint64(0), 0.0) } << Counts {};
    // A missing alpha is read as visible. A missing layer, two rows on, is not read as 0 and drops
    // the window.
    QTest::newRow("no alpha counts") << QVariantList { window(5, qint64(0), QVariant()) } << Counts { { 5, 1 } };
    QTest::newRow("other layer") << QVariantList { window(5, qint64(25)) } << Counts {};
    QTest::newRow("no layer") << QVariantList { window(5, QVariant()) } << Counts {};
    // QVariant would convert the text "0" to the number 0, so a plain conversion would count this
    // window. The value's type has to be checked too.
    QTest::newRow("layer as text") << QVariantList { window(5, QStringLiteral("0")) } << Counts {};
    QTest::newRow("no bounds") << QVariantList { QVariantMap { { QString::fromLatin1(WindowInfo::ownerPID), qint64(5) },
        { QString::fromLatin1(WindowInfo::layer), qint64(0) } } }
                               << Counts {};
    // 1 << 40 does not fit the qint32 keys of Counts. Cutting it to its low 32 bits would give 0
    // and credit the window to process 0, so the entry must be dropped instead.
    QTest::newRow("owner too big") << QVariantList { window(qint64(1) << 40) } << Counts {};
    // The bad entry comes first, to show that it is skipped without ending the loop: the real
    // window after it still counts.
    QTest::newRow("not a dictionary") << QVariantList { QStringLiteral("window"), window(5) } << Counts { { 5, 1 } };
}

void TestLiveState::onScreenWindowCounts()
{
    QFETCH(QVariantList, windows);
    QFETCH(Counts, counts);
    QCOMPARE(TileWindows::onScreenWindowCounts(windows), counts);
}

void TestLiveState::windowCountsByTile_data()
{
    QTest::addColumn<Counts>("onScreen");
    QTest::addColumn<Counts>("minimized");
    QTest::addColumn<Records>("apps");
    QTest::addColumn<TileCounts>("counts");
    const QString maps = QStringLiteral("/Applications/Maps.app");
    // Both processes share one tile: 2 and 1 on screen plus 1 minimised make 4.
    QTest::newRow("two processes of one bundle add up")
        << Counts { { 1, 2 }, { 2, 1 } } << Counts { { 2, 1 } } << Records { { 1, maps, false }, { 2, maps, false } }
        << TileCounts { { maps, 4 } };
    // The second record has no bundle path but is flagged as a separate instance, so its key is
    // made from the process number: pid-2. Its 3 windows must not be added to the Maps tile.
    QTest::newRow("separate instance counts under its pid")
        << Counts { { 1, 1 }, { 2, 3 } } << Counts {} << Records { { 1, maps, false }, { 2, std::nullopt, true } }
        << TileCounts { { maps, 1 }, { QStringLiteral("pid-2"), 3 } };
    // A running app without windows gets an explicit 0, which is different from having no entry.
    QTest::newRow("no windows still an entry")
        << Counts {} << Counts {} << Records { { 1, maps, false } } << TileCounts { { maps, 0 } };
    // With neither a path nor the flag there is no tile to credit, so the 4 windows vanish from
    // the result.
    QTest::newRow("neither id nor instance")
        << Counts { { 1, 4 } } << Counts {} << Records { { 1, std::nullopt, false } } << TileCounts {};
}

void TestLiveState::windowCountsByTile()
{
    QFETCH(Counts, onScreen);
    QFETCH(Counts, minimized);
    QFETCH(Records, apps);
    QFETCH(TileCounts, counts);
    QCOMPARE(TileWindows::windowCountsByTile(onScreen, minimized, apps), counts);
}

// The result stays between 1 and 3: two windows give 2, five give 3. With the setting off, or the
// app not running, it is 1 however many windows there are.
void TestLiveState::markerCount_data()
{
    QTest::addColumn<bool>("perWindow");
    QTest::addColumn<bool>("running");
    QTest::addColumn<int>("windows"); // -1: no entry
    QTest::addColumn<int>("markers");
    QTest::newRow("off") << false << true << 5 << 1;
    QTest::newRow("not running") << true << false << 5 << 1;
    QTest::newRow("no window") << true << true << 0 << 1;
    QTest::newRow("no entry") << true << true << -1 << 1;
    QTest::newRow("two") << true << true << 2 << 2;
    QTest::newRow("five") << true << true << 5 << 3;
}

void TestLiveState::markerCount()
{
    QFETCH(bool, perWindow);
    QFETCH(bool, running);
    QFETCH(int, windows);
    QFETCH(int, markers);
    ModelFixture f;
    DockModel model(f.platform);
    // Must come before setWindowCounts. Switching the setting on makes a count of its own and
    // switching it off empties the table, so a later call could replace the number under test.
    model.setMarkerPerWindow(perWindow);
    DockItem tile(
        QStringLiteral("/Applications/Maps.app"), DockItem::Kind::app(), QStringLiteral("Maps"), std::nullopt);
    tile.isRunning = running;
    // A row with -1 skips this, leaving the tile without an entry, while 0 stores a real zero.
    // Both must give one marker.
    if (windows >= 0)
        model.setWindowCounts({ { tile.id, windows } });
    QCOMPARE(model.markerCount(tile), markers);
}

// The found list decides which windows remain, the previous list decides their order, and
// newcomers go to the end. With b, a before and a, c, b found, the result is b, a, c.
void TestLiveState::mergeKeepsPlaces_data()
{
    QTest::addColumn<Windows>("previous");
    QTest::addColumn<Windows>("found");
    QTest::addColumn<QStringList>("merged");
    const auto a = entry(QStringLiteral("a"), 1), b = entry(QStringLiteral("b"), 2), c = entry(QStringLiteral("c"), 3);
    QTest::newRow("new one appended") << Windows { a } << Windows { b, a } << QStringList { "a", "b" };
    QTest::newRow("restored one leaves") << Windows { a, b } << Windows { b } << QStringList { "b" };
    QTest::newRow("earlier order kept") << Windows { b, a } << Windows { a, c, b } << QStringList { "b", "a", "c" };
    QTest::newRow("all gone") << Windows { a } << Windows {} << QStringList {};
}

void TestLiveState::mergeKeepsPlaces()
{
    QFETCH(Windows, previous);
    QFETCH(Windows, found);
    QFETCH(QStringList, merged);
    QCOMPARE(entryIDs(TileWindows::mergeMinimizedWindows(previous, found)), merged);
}

// The name falls back in steps: the window's title, then the app's name, then the fixed word
// Window.
void TestLiveState::windowTileNames_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("appName");
    QTest::addColumn<QString>("name");
    QTest::newRow("title") << "Report"
                           << "Pages"
                           << "Report";
    QTest::newRow("untitled") << ""
                              << "Pages"
                              << "Pages";
    QTest::newRow("nameless app") << ""
                                  << ""
                                  << "Window";
}

void TestLiveState::windowTileNames()
{
    QFETCH(QString, title);
    QFETCH(QString, appName);
    QFETCH(QString, name);
    const QUrl bundle = QUrl::fromLocalFile(QStringLiteral("/Applications/Pages.app"));
    // The second number is the largest quint64. If it passed through a signed type on its way into
    // the id, it would come out as -1.
    const DockItem tile = TileWindows::windowItem(42, 18446744073709551615ull, title, appName, bundle);
    QCOMPARE(tile.id, QStringLiteral("window-42-18446744073709551615"));
    QCOMPARE(tile.name, name);
    QCOMPARE(tile.kind, DockItem::Kind::window());
    QCOMPARE(tile.url, std::optional<QUrl>(bundle));
    // The process number 42 appears in the id alone. A window tile carries no processID and no
    // running mark, so code that looks for an app's tile by those will not find it.
    QVERIFY(!tile.processID && !tile.isRunning);
}

// Badges are set by bundle identifier, but the model's table is keyed by tile id, hence appID in
// the comparison.
void TestLiveState::badgesFromTheSystemDock()
{
    SeededMac f;
    DockModel model(f.platform);
    QVERIFY(model.badges().isEmpty());
    QSignalSpy changed(&model, &DockModel::badgesChanged);

    f.mac->accessibility().setBadge(QStringLiteral("com.apple.mail"), QStringLiteral("3"));
    model.refreshBadges();
    QCOMPARE(model.badges(), (QHash<QString, QString> { { f.appID(QStringLiteral("Mail")), QStringLiteral("3") } }));
    QCOMPARE(changed.count(), 1);
    // A second refresh that finds the same badges must not signal again, so the count stays at 1.
    model.refreshBadges();
    QCOMPARE(changed.count(), 1);

    // Without trust the last badges stay.
    f.mac->accessibility().setBadge(QStringLiteral("com.apple.mail"), QString());
    // The badge was cleared just before trust is withdrawn, so the one still present after the
    // refresh is the remembered one and not a fresh reading. The refresh after trust returns then
    // sees that it is gone.
    f.mac->accessibility().setTrusted(false);
    model.refreshBadges();
    QCOMPARE(model.badges().size(), 1);
    f.mac->accessibility().setTrusted(true);
    model.refreshBadges();
    QVERIFY(model.badges().isEmpty());
}

void TestLiveState::badgeIdentifiersIgnoreCase_data()
{
    QTest::addColumn<QString>("setFor");
    QTest::newRow("as the bundle says") << QStringLiteral("com.apple.mail");
    QTest::newRow("capitalised") << QStringLiteral("com.apple.Mail");
    QTest::newRow("upper case") << QStringLiteral("COM.APPLE.MAIL");
}

void TestLiveState::badgeIdentifiersIgnoreCase()
{
    QFETCH(QString, setFor);
    SeededMac f;
    DockModel model(f.platform);
    f.mac->accessibility().setBadge(setFor, QStringLiteral("2"));
    model.refreshBadges();
    QCOMPARE(model.badges().value(f.appID(QStringLiteral("Mail"))), QStringLiteral("2"));
    // Taken away under another spelling too.
    f.mac->accessibility().setBadge(setFor.toUpper(), QString());
    // If the spelling used for clearing were kept as a separate key, the first badge would survive
    // this refresh.
    model.refreshBadges();
    QVERIFY(model.badges().isEmpty());
}

void TestLiveState::windowCountsFollowWindows()
{
    SeededMac f;
    DockModel model(f.platform);
    LaunchOptions noWindow;
    // Notes starts without windows, so the totals below come from the openWindow calls alone.
    noWindow.windows = 0;
    const auto notes = f.launch(QStringLiteral("Notes"), noWindow);
    settle();
    model.setMarkerPerWindow(true);
    QVERIFY(model.hasWindowCountTimer());
    // A copy, because the refreshes below may rebuild the model's list and leave a pointer into it
    // dangling.
    const DockItem notesTile = *find(model.apps(), f.appID(QStringLiteral("Notes")));
    const DockItem* tile = &notesTile;
    // QHash::value also returns 0 for a missing key, so this holds with or without an entry.
    QCOMPARE(model.windowCounts().value(tile->id), 0);
    QCOMPARE(model.markerCount(*tile), 1);

    const qint32 pid = notes->processIdentifier();
    f.ws().openWindow(pid, QStringLiteral("One"));
    f.ws().openWindow(pid, QStringLiteral("Two"));
    const quint32 third = f.ws().openWindow(pid, QStringLiteral("Three"));
    // At 50 by 50 this is under the 80 by 60 limit, so four open windows count as 3.
    f.ws().openWindow(pid, QStringLiteral("Tiny"), QRectF(10, 10, 50, 50));
    model.refreshWindowCounts();
    QCOMPARE(model.windowCounts().value(tile->id), 3);

    // A minimised window still counts, through the minimised store.
    f.ws().setWindowMinimized(third, true);
    // Refreshed before the counting, which adds what this store holds: two windows on screen and
    // one minimised make 3 again.
    model.refreshMinimizedWindows(pid);
    model.refreshWindowCounts();
    QCOMPARE(model.windowCounts().value(tile->id), 3);

    // Setting it on again, unchanged, counts at once.
    f.ws().openWindow(pid, QStringLiteral("Four"));
    model.setMarkerPerWindow(true);
    // One, Two and Four on screen plus the minimised Three. No refresh is called here; the setter
    // did the counting.
    QCOMPARE(model.windowCounts().value(tile->id), 4);
    QVERIFY(model.hasWindowCountTimer());

    model.setMarkerPerWindow(false);
    QVERIFY(model.windowCounts().isEmpty());
    QVERIFY(!model.hasWindowCountTimer());
}

void TestLiveState::minimizedWindowsShowUp()
{
    SeededMac f;
    DockModel model(f.platform);
    const auto notes = f.launch(QStringLiteral("Notes"), [] {
        LaunchOptions o;
        o.windows = 0;
        return o;
    }());
    const qint32 pid = notes->processIdentifier();
    const quint32 first = f.ws().openWindow(pid, QStringLiteral("First"));
    const quint32 second = f.ws().openWindow(pid, QString());
    settle();

    f.ws().setWindowMinimized(first, true);
    // Refreshing after each window puts First in the list before the second one. A single refresh
    // for both would leave their order to the order in which they are found.
    model.refreshMinimizedWindows(pid);
    f.ws().setWindowMinimized(second, true);
    model.refreshMinimizedWindows(pid);
    QCOMPARE(model.minimizedWindows().value(pid).size(), 2);
    // A copy of the list, so its tiles can still be looked up after the model has dropped one.
    const QList<DockItem> others = model.others();
    // The last place belongs to the Trash, so the two window tiles sit third and second from the
    // end.
    QCOMPARE(others.at(others.size() - 3).name, QStringLiteral("First"));
    QCOMPARE(others.at(others.size() - 2).name, QStringLiteral("Notes")); // untitled: the app's name
    const QString secondID = others.at(others.size() - 2).id;

    // Nothing changed: no rebuild.
    QSignalSpy rebuilt(&model, &DockModel::othersChanged);
    // The spy was attached after the earlier rebuilds, so its count covers this call alone.
    model.refreshMinimizedWindows(pid);
    QCOMPARE(rebuilt.count(), 0);

    // Restoring the first keeps the second in place.
    model.restoreWindow(others.at(others.size() - 3));
    // One restoreWindow call changes both sides: the window is up again and its tile is gone
    // without another refresh.
    QVERIFY(!f.ws().window(first)->minimized);
    QCOMPARE(entryIDs(model.minimizedWindows().value(pid)), QStringList { secondID });
    QVERIFY(!find(model.others(), others.at(others.size() - 3).id));
}

void TestLiveState::restoreWithoutAccessibility()
{
    SeededMac f;
    DockModel model(f.platform);
    LaunchOptions noWindow;
    noWindow.windows = 0;
    const auto notes = f.launch(QStringLiteral("Notes"), noWindow);
    const qint32 pid = notes->processIdentifier();
    const quint32 window = f.ws().openWindow(pid, QStringLiteral("Draft"));
    f.ws().setWindowMinimized(window, true);
    model.refreshMinimizedWindows(pid);
    // If nothing was collected, value(0) gives an empty entry instead of failing, and the name
    // check below catches that.
    const DockItem tile = model.minimizedWindows().value(pid).value(0).item;
    QCOMPARE(tile.name, QStringLiteral("Draft"));
    // Maps is launched to take the front. Without it Notes could already be frontmost, and the
    // later check would prove nothing about restoreWindow.
    const auto maps = f.launch(QStringLiteral("Maps"));
    settle();
    QCOMPARE(f.ws().frontmostApplication()->processIdentifier(), maps->processIdentifier());

    // The window stays down, the app still comes forward, and its window
    // tiles are forgotten.
    f.mac->accessibility().setTrusted(false);
    model.restoreWindow(tile);
    QVERIFY(f.ws().window(window)->minimized);
    QCOMPARE(f.ws().frontmostApplication()->processIdentifier(), pid);
    QVERIFY(!model.minimizedWindows().contains(pid));
    QVERIFY(!find(model.others(), tile.id));
}

void TestLiveState::launchAndQuitShowUp()
{
    SeededMac f;
    DockModel model(f.platform);
    QSignalSpy recents(&model, &DockModel::recentsChanged);
    const auto maps = f.launch(QStringLiteral("Maps"));
    // No refresh is called in this test. The model learns of launch and quit through events, so
    // the check has to be repeated while the event loop runs.
    QTRY_VERIFY(find(model.recents(), f.appID(QStringLiteral("Maps"))));
    maps->terminate();
    QTRY_VERIFY(!find(model.recents(), f.appID(QStringLiteral("Maps"))));
    // One change for the arrival and one for the departure. More are allowed, so the model may
    // signal in smaller steps.
    QVERIFY(recents.count() >= 2);
}

void TestLiveState::fullScreen_data()
{
    QTest::addColumn<bool>("autoHides");
    QTest::newRow("auto-hide off") << false;
    QTest::newRow("auto-hide on") << true;
}

void TestLiveState::fullScreen()
{
    QFETCH(bool, autoHides);
    ModelFixture f;
    DockModel model(f.platform);
    model.setAutoHides(autoHides);
    QSignalSpy slide(&model, &DockModel::slideDurationChanged);

    model.setOverFullScreenApp(true);
    QVERIFY(model.isOverFullScreenApp());
    // Going over a full-screen app sets the duration to 0 and hides the dock whatever the
    // auto-hide setting. Leaving restores 0.15, but shows the dock just when auto-hide is off.
    QCOMPARE(model.slideDuration(), 0.0);
    QVERIFY(!model.isShown());

    model.setOverFullScreenApp(false);
    QCOMPARE(model.slideDuration(), 0.15);
    QCOMPARE(model.isShown(), !autoHides);

    // 0.5 differs from both 0 and 0.15, so it reveals whether the repeated call below sets the
    // duration again. The signal count is read after this line to leave out the change made here.
    model.setSlideDuration(0.5);
    const int before = slide.count();
    model.setOverFullScreenApp(false); // the same state again changes nothing
    QCOMPARE(model.slideDuration(), 0.5);
    QCOMPARE(slide.count(), before);
}

VARNET_TEST_GUILESS_MAIN(TestLiveState)
#include "test_live_state.moc"
