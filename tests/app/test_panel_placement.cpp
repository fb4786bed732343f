// Where the panel goes, what its bar tells its neighbours, and the placement
// that keeps it there.
#include "app/AppDelegate.h"
#include "app/PanelPlacement.h"
#include "platform/sim/SimScreens.h"
#include "ui/Clock.h"

#include "TestMain.h"
#include <QWidget>

namespace {

// 1440 x 900 with a 25-point menu bar; the second variant leaves 60 points
// for a macOS Dock that reserves room.
const ScreenGeometry mainScreen = SimScreens::screen(QRectF(0, 0, 1440, 900));
const ScreenGeometry withDockRoom { QRectF(0, 0, 1440, 900), QRectF(0, 25, 1440, 815) };

using Rect = std::optional<QRectF>;

} // namespace

// Checks the geometry as plain functions of screens and sizes, then the placement object with real
// widgets and a manual clock, and last the test for a download location.
class TestPanelPlacement : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void panelFrame_data()
    {
        QTest::addColumn<QList<ScreenGeometry>>("screens");
        QTest::addColumn<QSizeF>("size");
        QTest::addColumn<bool>("managed");
        QTest::addColumn<Rect>("expected");

        QTest::newRow("no screen") << QList<ScreenGeometry>() << QSizeF(800, 120) << true << Rect();
        // A size of 0 x 0 means the content has not been measured, so no frame is given. A width
        // of 0 with a real height, as in the next row, is enough.
        QTest::newRow("not reported yet") << QList<ScreenGeometry> { mainScreen } << QSizeF(0, 0) << true << Rect();
        // The width is the screen's, not the content's, and only the height counts: 900 - 40 =
        // 860.
        QTest::newRow("zero width still places")
            << QList<ScreenGeometry> { mainScreen } << QSizeF(0, 40) << true << Rect(QRectF(0, 860, 1440, 40));
        // The room kept for the macOS Dock is ignored: 900 - 130 = 770.
        QTest::newRow("managed: on the screen's bottom edge, full width")
            << QList<ScreenGeometry> { withDockRoom } << QSizeF(700, 130) << true << Rect(QRectF(0, 770, 1440, 130));
        // The visible frame ends at 25 + 815 = 840, so the top is 840 - 130 = 710.
        QTest::newRow("left alone: above the macOS Dock")
            << QList<ScreenGeometry> { withDockRoom } << QSizeF(700, 130) << false << Rect(QRectF(0, 710, 1440, 130));
        QTest::newRow("the first screen, not another")
            << QList<ScreenGeometry> { mainScreen, SimScreens::screen(QRectF(1440, 0, 800, 600), 0) } << QSizeF(1, 100)
            << true << Rect(QRectF(0, 800, 1440, 100));
    }
    void panelFrame()
    {
        QFETCH(QList<ScreenGeometry>, screens);
        QFETCH(QSizeF, size);
        QFETCH(bool, managed);
        QFETCH(Rect, expected);
        QCOMPARE(PanelGeometry::panelFrame(screens, size, managed), expected);
    }

    void reservedArea_data()
    {
        QTest::addColumn<QList<ScreenGeometry>>("screens");
        QTest::addColumn<Rect>("panel");
        QTest::addColumn<QRectF>("bar");
        QTest::addColumn<bool>("autoHides");
        QTest::addColumn<bool>("fullScreen");
        QTest::addColumn<std::optional<double>>("dockTop");
        QTest::addColumn<Rect>("room");
        QTest::addColumn<Rect>("screen");
        QTest::addColumn<bool>("schedulesGap");
        QTest::addColumn<std::optional<double>>("gap");

        using Y = std::optional<double>;
        const QList<ScreenGeometry> one { mainScreen };
        const Rect panel = QRectF(0, 770, 1440, 130);
        // The bar's top is 50 below the panel's top: window-server y 820,
        // screen y 80; the room runs from the menu bar down to it.
        const QRectF bar(400, 50, 640, 76);
        // From the menu bar's bottom at 25 down to the bar's top at 820: 820 - 25 = 795.
        const Rect room = QRectF(0, 25, 1440, 795);
        const Rect screen = QRectF(0, 0, 1440, 900);
        QTest::newRow("stays up") << one << panel << bar << false << false << Y(80) << room << screen << true << Y(80);
        // A bar that hides keeps no room, yet the gap is still scheduled, now without a height, so
        // that an earlier gap does not stay in force.
        QTest::newRow("auto-hides") << one << panel << bar << true << false << Y() << Rect() << screen << true << Y();
        // The one row where dockTop and the gap differ: no dockTop and no room over full screen,
        // but the gap keeps its 80 points.
        QTest::newRow("over full screen: Rectangle still gets the edge")
            << one << panel << bar << false << true << Y() << Rect() << screen << true << Y(80);
        QTest::newRow("zero bar") << one << panel << QRectF() << false << false << Y() << Rect() << screen << true
                                  << Y();
        QTest::newRow("no panel") << one << Rect() << bar << false << false << Y() << Rect() << screen << true << Y();
        // Without a screen there is nothing to measure a gap against, so none is scheduled. This
        // differs from scheduling an empty one.
        QTest::newRow("no screen: record cleared, Rectangle not told")
            << QList<ScreenGeometry>() << panel << bar << false << false << Y() << Rect() << Rect() << false << Y();
    }
    void reservedArea()
    {
        QFETCH(QList<ScreenGeometry>, screens);
        QFETCH(Rect, panel);
        QFETCH(QRectF, bar);
        QFETCH(bool, autoHides);
        QFETCH(bool, fullScreen);
        const PanelGeometry::ReservedArea area
            = PanelGeometry::reservedArea(screens, panel, bar, autoHides, fullScreen);
        // QTEST compares with the column of that name in the current row, so the expected values
        // need no QFETCH.
        QTEST(area.dockTop, "dockTop");
        QTEST(area.place.room, "room");
        QTEST(area.place.screen, "screen");
        QTEST(area.schedulesGap, "schedulesGap");
        QTEST(area.gapHeight, "gap");
        if (area.schedulesGap)
            QCOMPARE(area.gapReserved, 0.0); // the visible frame reaches the bottom
    }

    void gapReservedIsTheVisibleFramesBottomInScreenSpace()
    {
        const auto area = PanelGeometry::reservedArea(
            { withDockRoom }, QRectF(0, 770, 1440, 130), QRectF(0, 50, 10, 10), false, false);
        // The visible frame's bottom is at 840 from the top, which is 900 - 840 = 60 from the
        // bottom.
        QCOMPARE(area.gapReserved, 60.0);
    }

    void placementPutsAMovedPanelBackOnALaterTurn()
    {
        ui::ManualClock clock;
        QWidget panel(nullptr, Qt::FramelessWindowHint);
        panel.show(); // a hidden window hears of its moves only when shown
        // The placement reads this through a reference each time, so changing it later changes or
        // withdraws the target.
        std::optional<QRectF> wanted = QRectF(0, 770, 1440, 130);
        PanelPlacement placement(
            &panel, [&] { return wanted; }, clock);
        int placed = 0;
        placement.onPlace = [&] { ++placed; };

        placement.place();
        QCOMPARE(panel.geometry(), QRect(0, 770, 1440, 130));
        QCOMPARE(placed, 1);
        clock.drain();
        QCOMPARE(placed, 1); // its own move is where it should be: no loop

        panel.setGeometry(30, 300, 1440, 130);
        // Still where it was moved to: the correction is not made inside the move itself but waits
        // for the clock's next turn.
        QCOMPARE(panel.geometry(), QRect(30, 300, 1440, 130));
        clock.drain();
        QCOMPARE(panel.geometry(), QRect(0, 770, 1440, 130));
        // Counts the correction as one more placing. The move that the correction causes must not
        // start another.
        QCOMPARE(placed, 2);

        // Without a wanted frame it is left alone.
        wanted.reset();
        panel.setGeometry(5, 5, 50, 50);
        clock.drain();
        // Neither a pending turn nor a direct call moves the panel or reports a placing while
        // there is no target.
        placement.place();
        QCOMPARE(panel.geometry(), QRect(5, 5, 50, 50));
        QCOMPARE(placed, 2);
    }

    void placementWhosePanelIsGoneDoesNothing()
    {
        ui::ManualClock clock;
        auto panel = std::make_unique<QWidget>();
        PanelPlacement placement(
            panel.get(), [] { return std::optional<QRectF>(QRectF(0, 0, 10, 10)); }, clock);
        panel->setGeometry(1, 1, 5, 5);
        // The widget dies before the placement does. A target frame is still on offer, so it is
        // the missing panel alone that has to stop both the clock's turn and the direct call.
        panel.reset();
        clock.drain();
        placement.place();
        QVERIFY(!placement.panel());
    }

    void downloadLocation_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("downloaded");
        // Qt Test turns a plain string literal into a QString, which is why these rows fit the
        // column's type.
        QTest::newRow("applications") << "/Applications/Varnet.app" << false;
        QTest::newRow("disk image") << "/Volumes/Varnet/Varnet.app" << true;
        // The path has to lie below /Volumes. The bare folder name does not count.
        QTest::newRow("exactly /Volumes") << "/Volumes" << false;
        QTest::newRow("translocated") << "/private/var/folders/xy/T/AppTranslocation/1234/d/Varnet.app" << true;
        // AppTranslocation has to be a whole folder name within the path, so an application that
        // merely begins with the word is not matched.
        QTest::newRow("name alone") << "/Users/me/AppTranslocation.app" << false;
    }
    void downloadLocation()
    {
        QFETCH(QString, path);
        QTEST(isDownloadLocation(path), "downloaded");
    }
};

VARNET_TEST_MAIN(TestPanelPlacement)
#include "test_panel_placement.moc"
