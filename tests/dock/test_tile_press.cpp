// A tile's press machine on stepped time: clicks, holds that open the menu,
// drags, folder stacks, the just-clicked mark, and tasks that end with the tile.

#include "dock/DragPoint.h"
#include "dock/TilePress.h"

#include "TestMain.h"
#include <QSignalSpy>

namespace {

// What the callbacks of a press write to and read from. They hold it by reference, so it must
// outlive the TilePress, and each test declares it first.
struct Log {
    QStringList events;
    // Read at the moment the press asks for the modifiers, not when the actions are made.
    ModifierFlags keys = 0;
    int changes = 0;
    bool hasMenu = true; // the tile has a menu to show
};

DockItem folderTile()
{
    return DockItem(QStringLiteral("/Users/me/Documents"), DockItem::Kind::folder(), QStringLiteral("Documents"),
        QUrl::fromLocalFile(QStringLiteral("/Users/me/Documents")));
}
DockItem appTile()
{
    return DockItem(QStringLiteral("/Applications/Mail.app"), DockItem::Kind::app(), QStringLiteral("Mail"),
        QUrl::fromLocalFile(QStringLiteral("/Applications/Mail.app")));
}

// Builds callbacks that append one word or phrase per call, so a whole press can be compared as
// one string. The item is copied into its callback and may be a temporary, but the log is only
// referenced.
TilePress::Actions actionsFor(const DockItem& item, Log& log)
{
    TilePress::Actions a;
    a.modifiers = [&log] { return log.keys; };
    a.opensFolderMenu = [item](ModifierFlags keys) { return DockModel::opensFolderMenu(item, keys); };
    a.popFolderMenu = [&log] { log.events.append(QStringLiteral("stack")); };
    // The keys are written in hexadecimal without a prefix, so 0x80000 appears as "click 80000".
    a.click = [&log](ModifierFlags keys) { log.events.append(QStringLiteral("click %1").arg(keys, 0, 16)); };
    // The result tells the press whether a menu really opened. Only after true does it go on to
    // call endPress, which logs "unpressed".
    a.popTileMenu = [&log] {
        log.events.append(QStringLiteral("menu"));
        return log.hasMenu;
    };
    // Only the x of the first point is logged, so a drag to (30, 0) reads "drag 30".
    a.onDrag = [&log](QPointF p, QPointF) { log.events.append(QStringLiteral("drag %1").arg(p.x())); };
    a.onDrop = [&log] { log.events.append(QStringLiteral("drop")); };
    a.endPress = [&log] { log.events.append(QStringLiteral("unpressed")); };
    a.changed = [&log] { ++log.changes; };
    return a;
}

} // namespace

class TestTilePress : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // held: seconds between press and release; moved: drag changes reported
    // (the gesture reports only from 5 points on).
    void pressOutcomes_data()
    {
        QTest::addColumn<bool>("folder");
        QTest::addColumn<bool>("preview");
        QTest::addColumn<bool>("canDrag");
        QTest::addColumn<double>("held");
        QTest::addColumn<bool>("moved");
        QTest::addColumn<quint64>("keys");
        QTest::addColumn<QString>("events");
        const quint64 cmd = 0x100000, opt = 0x80000;
        QTest::newRow("quick click") << false << false << true << 0.1 << false << quint64(0) << "click 0";
        QTest::newRow("held 0.4 s still clicks") << false << false << true << 0.4 << false << quint64(0) << "click 0";
        // The limit itself counts as a hold: 0.4 s still clicks, and exactly 0.5 s opens the menu.
        // The tap that follows adds no click.
        QTest::newRow("held 0.5 s opens the menu only")
            << false << false << true << 0.5 << false << quint64(0) << "menu unpressed";
        QTest::newRow("Option-click passes the keys") << false << false << true << 0.1 << false << opt << "click 80000";
        QTest::newRow("drag on a draggable tile")
            << false << false << true << 0.2 << true << quint64(0) << "drag 30 drop";
        // The drag starts at 0.05 s, before the hold time is up, and from then on the remaining
        // 0.75 s cannot open the menu.
        QTest::newRow("drag never opens the menu")
            << false << false << true << 0.8 << true << quint64(0) << "drag 30 drop";
        QTest::newRow("movement on a fixed tile still clicks")
            << false << false << false << 0.2 << true << quint64(0) << "click 0";
        // A tile that can't be dragged ignores the movement, so the hold goes on counting from the
        // press and fires at 0.5 s.
        QTest::newRow("movement on a fixed tile keeps the hold")
            << false << false << false << 0.6 << true << quint64(0) << "menu unpressed";
        QTest::newRow("folder click opens the stack") << true << false << true << 0.1 << false << quint64(0) << "stack";
        // With this key opensFolderMenu says no for the folder, so the press falls back to an
        // ordinary click that carries the key.
        QTest::newRow("Command-click on a folder reveals")
            << true << false << true << 0.1 << false << cmd << "click 100000";
        // In a preview neither the tap nor the hold reaches a callback, so the log stays empty.
        QTest::newRow("preview: no click") << false << true << false << 0.1 << false << quint64(0) << "";
        QTest::newRow("preview: no hold") << false << true << false << 0.9 << false << quint64(0) << "";
    }
    void pressOutcomes()
    {
        QFETCH(bool, folder);
        QFETCH(bool, preview);
        QFETCH(bool, canDrag);
        QFETCH(double, held);
        QFETCH(bool, moved);
        QFETCH(quint64, keys);
        QFETCH(QString, events);
        ui::ManualClock clock;
        Log log;
        log.keys = keys;
        TilePress press(clock, preview, canDrag, actionsFor(folder ? folderTile() : appTile(), log));

        press.pressChanged(true);
        // The mark is set by the press itself, before any release or tap.
        QVERIFY(press.justClicked());
        if (moved) {
            // The movement comes 0.05 s in and the rest of the time follows, so the press still
            // lasts `held` in total: 0.05 and 0.15 for 0.2.
            clock.advance(0.05);
            press.dragChanged(QPointF(30, 0), QPointF(20, 0));
            clock.advance(held - 0.05);
        } else {
            clock.advance(held);
        }
        // The order is that of a real gesture: the button goes up, then the drag ends, then the
        // tap arrives. The tap must still know that a hold or drag took place.
        press.pressChanged(false);
        if (moved)
            press.dragEnded();
        press.tap(); // the release was over the button
        // Runs past the hold time even for a 0.1 s press, so a hold timer left armed by the
        // release would add "menu" to the log.
        clock.advance(1);
        QCOMPARE(log.events.join(u' '), events);
    }

    void justClickedLastsTenSecondsAfterTheLatestPress_data()
    {
        QTest::addColumn<bool>("preview");
        QTest::newRow("live dock") << false;
        QTest::newRow("settings preview") << true;
    }
    void justClickedLastsTenSecondsAfterTheLatestPress()
    {
        QFETCH(bool, preview);
        ui::ManualClock clock;
        Log log;
        TilePress press(clock, preview, false, actionsFor(appTile(), log));
        press.pressChanged(true);
        press.pressChanged(false);
        // The second press comes at 5 s and starts the ten seconds again. Counted from the first
        // press the mark would end at 10 s, but it is still there at 14.9 s and goes at 15 s.
        clock.advance(5);
        press.pressChanged(true);
        press.pressChanged(false);
        clock.advance(9.9);
        QVERIFY(press.justClicked());
        clock.advance(0.1);
        QVERIFY(!press.justClicked());
        // The timer of the first press was replaced, not left beside the second, and the hold
        // timers ended with their releases.
        QCOMPARE(clock.pendingTimers(), 0);
    }

    // With no menu to show, the hold leaves the button pressed until the
    // release, which still does not click.
    void aHoldWithoutAMenuKeepsThePress()
    {
        ui::ManualClock clock;
        Log log;
        log.hasMenu = false;
        TilePress press(clock, false, true, actionsFor(appTile(), log));
        press.pressChanged(true);
        clock.advance(0.6);
        // The hold counts even though popTileMenu returned false, and this is what keeps the later
        // tap from clicking.
        QVERIFY(press.heldForMenu());
        press.pressChanged(false);
        press.tap();
        // There is no "unpressed", because endPress is called only when a menu opened, and no
        // "click 0" from the tap.
        QCOMPARE(log.events, QStringList { QStringLiteral("menu") });
    }

    void aNewPressForgetsTheLastHoldAndDrag()
    {
        ui::ManualClock clock;
        Log log;
        TilePress press(clock, false, true, actionsFor(appTile(), log));
        press.pressChanged(true);
        clock.advance(0.5);
        QVERIFY(press.heldForMenu());
        // The menu swallowed the release: no tap came. The next click works.
        press.pressChanged(true);
        // A press clears the hold left from the one before. Otherwise the tap below would be taken
        // for the end of that hold and dropped.
        QVERIFY(!press.heldForMenu());
        press.pressChanged(false);
        press.tap();
        QCOMPARE(log.events, (QStringList { "menu", "unpressed", "click 0" }));
    }

    void tasksEndWithTheTile()
    {
        ui::ManualClock clock;
        Log log;
        {
            // The inner block destroys the press while its hold timer and its just-clicked timer
            // are both armed. The clock and the log live on outside it.
            TilePress press(clock, false, true, actionsFor(appTile(), log));
            press.pressChanged(true);
        }
        // Taken after the destruction, so only calls made by leftover timers could change the
        // count.
        const int changes = log.changes;
        // Eleven seconds pass both the 0.5 s hold and the 10 s mark.
        clock.advance(11);
        QCOMPARE(log.changes, changes);
        QVERIFY(!log.events.contains(QStringLiteral("menu")));
    }

    void aMenuCommandThatRemovesTheTile()
    {
        ui::ManualClock clock;
        Log log;
        // Held by pointer so that the menu callback can destroy the press while the press is still
        // calling it.
        auto press = std::make_unique<TilePress>(clock, false, true, actionsFor(appTile(), log));
        TilePress::Actions a = actionsFor(appTile(), log);
        a.popTileMenu = [&press, &log] {
            log.events.append(QStringLiteral("menu"));
            press.reset(); // "Remove from Dock" rebuilt the bar without this tile
            return true;
        };
        // Replaces the callbacks given at construction, so the hold runs the popTileMenu that
        // deletes the press.
        press->update(false, true, a);
        press->pressChanged(true);
        clock.advance(0.5);
        QVERIFY(!press);
        // No "unpressed" follows, though the callback returned true: once it returns, the press
        // must check that it still exists before it touches a member or calls endPress.
        QCOMPARE(log.events, QStringList { QStringLiteral("menu") });
    }

    void menuOpenTellsOnlyChanges()
    {
        ui::ManualClock clock;
        Log log;
        TilePress press(clock, false, true, actionsFor(appTile(), log));
        press.setMenuOpen(true);
        press.setMenuOpen(true);
        QVERIFY(press.isMenuOpen());
        press.setMenuOpen(false);
        // The second setMenuOpen(true) changes nothing and tells nothing, which leaves one change
        // for opening and one for closing.
        QCOMPARE(log.changes, 2);
    }

    void dragPointTellsOnlyChanges()
    {
        DragPoint point;
        QSignalSpy spy(&point, &DragPoint::changed);
        // These three values are the ones a new point starts with, so setting them again must not
        // signal.
        point.setLocation(QPointF(0, 0));
        point.setGrabOffset(QSizeF(0, 0));
        point.setVanishing(false);
        QCOMPARE(spy.count(), 0);
        point.setLocation(QPointF(3, 4));
        point.setLocation(QPointF(3, 4));
        point.setGrabOffset(QSizeF(-2, 1));
        point.setVanishing(true);
        // One signal each for the location, the offset and the vanishing flag. The repeated
        // location adds none.
        QCOMPARE(spy.count(), 3);
        QCOMPARE(point.location(), QPointF(3, 4));
        QCOMPARE(point.grabOffset(), QSizeF(-2, 1));
        QVERIFY(point.isVanishing());
    }
};

VARNET_TEST_GUILESS_MAIN(TestTilePress)
#include "test_tile_press.moc"
