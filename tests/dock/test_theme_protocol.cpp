// The theme protocol's rules, the glass theme's shapes and the pattern printer.

#include "dock/DockTheme.h"
#include "dock/DockView.h"
#include "dock/GlassTheme.h"
#include "dock/PatternPrint.h"
#include "ui/TestKit.h"
#include "ui/Text.h"

#include "TestMain.h"

using namespace ui;

namespace {

// A theme with a given overlay band; everything else as glass.
class BandTheme : public GlassTheme {
public:
    // Hands in the one value that differs from GlassTheme.
    explicit BandTheme(double headroom)
        : m_headroom(headroom)
    {
    }
    // overlayHeight is not overridden here, so the tests call the inherited one, and it reaches
    // this value through the virtual call.
    double overlayHeadroom() const override { return m_headroom; }

private:
    double m_headroom;
};

// Picks the lines of one direction and returns the coordinate that stays fixed along them, in
// drawing order: x for vertical lines, y for the rest. The comparison is exact, so a slanted line
// would count as horizontal.
QList<qreal> xsOf(const std::vector<QLineF>& lines, bool vertical)
{
    QList<qreal> out;
    for (const QLineF& l : lines)
        if ((l.x1() == l.x2()) == vertical)
            out.append(vertical ? l.x1() : l.y1());
    return out;
}

} // namespace

// Qt Test runs each private slot as a test, and a slot with a _data partner once per row.
// Time-dependent tests step the harness clock instead of waiting, and the pattern tests check
// computed shapes without painting, apart from the last one.
class TestThemeProtocol : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void overlayHeight_data()
    {
        QTest::addColumn<double>("headroom");
        QTest::addColumn<double>("iconSize");
        QTest::addColumn<double>("height");
        // 0.5 x 100 gives 50, which is raised to 80; in the next row 1.2 x 100 is already above
        // the floor and stays 120.
        QTest::newRow("floor of 80") << 0.5 << 100.0 << 80.0;
        QTest::newRow("above the floor") << 1.2 << 100.0 << 120.0;
        // Zero or negative headroom must give 0, not the floor of 80, even with large icons.
        QTest::newRow("no band") << 0.0 << 500.0 << 0.0;
        QTest::newRow("negative is no band") << -1.0 << 100.0 << 0.0;
    }
    void overlayHeight()
    {
        QFETCH(double, headroom);
        QFETCH(double, iconSize);
        QFETCH(double, height);
        QCOMPARE(BandTheme(headroom).overlayHeight(iconSize), height);
    }

    void viewPlacement()
    {
        const ViewPlacement a { QRectF(10, 20, 100, 50), QSizeF(200, 100) };
        // The extra parentheses keep the commas inside the braces from splitting the macro's
        // arguments.
        QVERIFY(a == (ViewPlacement { QRectF(10, 20, 100, 50), QSizeF(200, 100) }));
        QVERIFY(!(a == ViewPlacement { QRectF(10, 20, 100, 50), QSizeF(100, 50) }));
        // The point is scaled from the frame to the view's own size: (60 - 10) / 100 x 200 = 100
        // and (45 - 20) / 50 x 100 = 50.
        QCOMPARE(a.local(QPointF(60, 45)), std::optional<QPointF>(QPointF(100, 50)));
        // x = 5 lies left of the frame, which starts at 10, so there is no local point.
        QCOMPARE(a.local(QPointF(5, 45)), std::nullopt);
        // A frame of zero width has no scale to divide by, so even a point on its edge gives
        // nothing.
        QCOMPARE((ViewPlacement { QRectF(10, 20, 0, 50), QSizeF(0, 50) }.local(QPointF(10, 30))), std::nullopt);
    }

    void calendarFaceRepaintsOnlyWhenItsDayChanges()
    {
        test::Harness h({ 64, 64 });
        h.show([] { return CalendarIconFace().frame(64, 64); });
        // Lets the first painting finish, so that the counters read next are a baseline. The clock
        // must start more than a minute before midnight for the same-day check to hold.
        h.step(0.1);
        const HostCounters first = h.host.counters();
        const QImage before = h.grab();
        // The next minute, on the same day: made again, drawn the same, nothing repainted.
        h.step(60);
        // Shows that the face really was made again; without this, the equal repaint count would
        // also pass if the timeline had never fired.
        QVERIFY(h.host.counters().timelineUpdates > first.timelineUpdates);
        QCOMPARE(h.host.counters().repaints, first.repaints);
        // Past midnight the face shows the next day.
        const QDateTime now = h.clock.date();
        // Steps to 00:00:30 of the next day in the clock's own time zone; from 12:00:00 that would
        // be 43230 seconds.
        h.step(double(now.secsTo(QDateTime(now.date().addDays(1), QTime(0, 0, 30), now.timeZone()))));
        QVERIFY(h.host.counters().repaints > first.repaints);
        QVERIFY(h.grab() != before);
    }

    void iconTileShape()
    {
        // 0.805 x 60 = 48.3, centred in 100 x 60, corners 0.225 x 48.3.
        const QRectF r(0, 0, 100, 60);
        const QPainterPath path = IconTileShape().path(r);
        const QRectF b = path.boundingRect();
        // The shorter side, 60, sets the size, so the tile stays square in a wide rectangle.
        QCOMPARE(b.width(), 48.3);
        QCOMPARE(b.height(), 48.3);
        QCOMPARE(b.center(), r.center());
        QCOMPARE(path, continuousRoundedRect(QRectF(25.85, 5.85, 48.3, 48.3), 10.8675));
    }

    void calendarFaceOnlyOnCalendar_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("face");
        // The whole last path component has to match, case included; a trailing slash is ignored.
        QTest::newRow("calendar") << "file:///Applications/Calendar.app" << true;
        QTest::newRow("bundle URL with its slash") << "file:///Applications/Calendar.app/" << true;
        QTest::newRow("inside the bundle") << "file:///Applications/Calendar.app/Contents" << false;
        QTest::newRow("longer name") << "file:///Applications/My Calendar.app" << false;
        QTest::newRow("other app") << "file:///Applications/Mail.app" << false;
        QTest::newRow("lower case") << "file:///Applications/calendar.app" << false;
        QTest::newRow("no url") << "" << false;
    }
    void calendarFaceOnlyOnCalendar()
    {
        QFETCH(QString, url);
        QFETCH(bool, face);
        // The title is "Calendar" in each row, so a false result shows that the title does not
        // decide, only the URL does.
        DockItem item(QStringLiteral("x"), DockItem::Kind::window(), QStringLiteral("Calendar"), std::nullopt);
        if (!url.isEmpty())
            item.url = QUrl(url);
        QCOMPARE(showsCalendarFace(item), face);
    }

    void calendarFaceShowsTheDay_data()
    {
        QTest::addColumn<int>("side");
        QTest::addColumn<qreal>("scale");
        QTest::newRow("large") << 100 << 1.0;
        QTest::newRow("a resting tile, two pixels a point") << 52 << 2.0;
        QTest::newRow("a magnified tile") << 91 << 1.0;
    }
    void calendarFaceShowsTheDay()
    {
        QFETCH(int, side);
        QFETCH(qreal, scale);
        const QImage img = test::render(
            [] {
                return Canvas(
                    [](QPainter& p, QSizeF s) { drawCalendarFace(p, s, QDateTime(QDate(2026, 3, 7), QTime(12, 0))); });
            },
            QSize(side, side), scale);
        const qreal w = side;
        // A white square of 0.805 of the side; red weekday text in its upper part,
        // the day in black below it.
        QVERIFY(test::near(test::probe(img, { 0.14 * w, 0.5 * w }), QColor(255, 255, 255)));
        QCOMPARE(test::probe(img, { 0.05 * w, 0.05 * w }).alpha(), 0);
        // Scans the middle columns between two heights, given as fractions of the side, until a
        // pixel matches. Steps of half a device pixel keep thin strokes on small tiles from being
        // skipped.
        auto finds = [&](qreal top, qreal bottom, auto&& matches) {
            for (qreal y = top * w; y < bottom * w; y += 0.5 / scale)
                for (qreal x = 0.2 * w; x < 0.8 * w; x += 0.5 / scale)
                    if (matches(test::probe(img, QPointF(x, y))))
                        return true;
            return false;
        };
        QVERIFY(finds(0.2, 0.45, [](QColor c) { return c.red() > 200 && c.green() < 120 && c.blue() < 120; }));
        QVERIFY(!finds(0.6, 0.9, [](QColor c) { return c.red() > 200 && c.green() < 120; }));
        // The alpha test matters: a fully transparent pixel also has red and green of 0 and would
        // pass for black.
        QVERIFY(finds(0.45, 0.8, [](QColor c) { return c.alpha() == 255 && c.red() < 60 && c.green() < 60; }));
    }

    void calendarFaceAsksForTheSameFontsAtEverySize()
    {
        // Drawn at each size its tile passes through while magnifying, at one
        // font size per line it would keep an engine per size.
        releaseFontEngines(true);
        for (int side = 40; side <= 100; side += 3)
            test::render(
                [] {
                    return Canvas([](QPainter& p, QSizeF s) {
                        drawCalendarFace(p, s, QDateTime(QDate(2026, 3, 7), QTime(12, 0)));
                    });
                },
                QSize(side, side), 2);
        // By now 21 sizes, 40, 43, ..., 100, have been drawn since the call above.
        QVERIFY(!releaseFontEngines());
    }

    void calendarFaceFollowsTheLocale()
    {
        auto face = [] {
            return test::render(
                [] {
                    return Canvas([](QPainter& p, QSizeF s) {
                        drawCalendarFace(p, s, QDateTime(QDate(2026, 3, 7), QTime(12, 0)));
                    });
                },
                QSize(100, 100));
        };
        // The default locale is shared by the whole process. It is put back before the comparison,
        // because a failing QVERIFY returns at once and would leave later tests in French.
        const QLocale before;
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        const QImage english = face();
        QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
        const QImage french = face(); // "sam." for "Sat"
        QLocale::setDefault(before);
        QVERIFY(english != french);
    }

    void calendarFaceTurnsOverAtMidnight()
    {
        // The face is kept as pixels; the next day must not show yesterday's.
        test::Harness h(QSize(100, 100));
        h.show([] { return CalendarIconFace().frame(80, 80); });
        const QDateTime start = h.clock.date();
        // Stops 30 seconds before midnight, so the 60 second step below ends 30 seconds after it.
        h.step(start.secsTo(QDateTime(start.date().addDays(1), QTime(0, 0), start.timeSpec())) - 30);
        const QImage evening = h.grab(2);
        // Two grabs at the same moment must be equal, or the difference checked after midnight
        // would prove nothing.
        QCOMPARE(h.grab(2), evening);
        h.step(60);
        QCOMPARE(h.clock.date().date(), start.date().addDays(1));
        QVERIFY(h.grab(2) != evening);
    }

    // --- the pattern printer ---

    void runs_data()
    {
        QTest::addColumn<double>("from");
        QTest::addColumn<double>("through");
        QTest::addColumn<double>("by");
        QTest::addColumn<QList<qreal>>("values");
        // The end belongs to the run when a step lands on it. Otherwise the run stops at the last
        // value before it: after 16 comes 26, which is past 25.
        QTest::newRow("end reached exactly") << 0.0 << 24.0 << 12.0 << QList<qreal> { 0, 12, 24 };
        QTest::newRow("end not reached") << 6.0 << 25.0 << 10.0 << QList<qreal> { 6, 16 };
        QTest::newRow("empty") << 6.0 << 5.0 << 10.0 << QList<qreal> {};
        // The fifth step lands on the end: -20 + 5 x 14 = 50.
        QTest::newRow("negative start") << -20.0 << 50.0 << 14.0 << QList<qreal> { -20, -6, 8, 22, 36, 50 };
    }
    void runs()
    {
        QFETCH(double, from);
        QFETCH(double, through);
        QFETCH(double, by);
        QFETCH(QList<qreal>, values);
        const auto r = PatternPrint::run(from, through, by);
        QCOMPARE(QList<qreal>(r.begin(), r.end()), values);
    }

    void gridLinesIncludeBothEnds()
    {
        const auto d = PatternPrint::shapes(BackgroundPattern::grid, QSizeF(24, 24));
        QCOMPARE(xsOf(d.lines, true), (QList<qreal> { 0, 12, 24 }));
        QCOMPARE(xsOf(d.lines, false), (QList<qreal> { 0, 12, 24 }));
        // Vertical lines come first, each spanning the full height.
        QCOMPARE(d.lines.front(), QLineF(0, 0, 0, 24));
        QCOMPARE(d.lineWidth, 1.0);
        QCOMPARE(d.opacity, 0.12);
    }

    // Stripes start every 14 from minus the height to the width. One starting at -20 moves 20 to
    // the right as it rises, so it just reaches the left edge at its top.
    void stripesRiseAcrossTheCanvas()
    {
        const auto d = PatternPrint::shapes(BackgroundPattern::stripes, QSizeF(50, 20));
        QList<qreal> starts;
        for (const QLineF& l : d.lines) {
            starts.append(l.x1());
            QCOMPARE(l.p2() - l.p1(), QPointF(20, -20)); // 45 degrees up to the right
        }
        QCOMPARE(starts, (QList<qreal> { -20, -6, 8, 22, 36, 50 }));
        QCOMPARE(d.lineWidth, 5.0);
    }

    void dotsAndHalftoneOnAThinCanvas()
    {
        // The first row of dots would be centred at 6, beyond the height of 5; halftone starts at
        // 4 and so fits one row, its next being at 11.
        QVERIFY(PatternPrint::shapes(BackgroundPattern::dots, QSizeF(100, 5)).isEmpty());
        const auto h = PatternPrint::shapes(BackgroundPattern::halftone, QSizeF(100, 5));
        // Without this the loop below would pass on an empty list.
        QVERIFY(!h.circles.empty());
        for (const QRectF& c : h.circles)
            QCOMPARE(c.center().y(), 4.0);
        QCOMPARE(h.circles.size(), size_t(14)); // x = 4, 11, ..., 95
    }

    void halftoneGrowsTowardsTheLowerRight()
    {
        const auto h = PatternPrint::shapes(BackgroundPattern::halftone, QSizeF(17, 17));
        // Dots at 4 and 11: radius 0.9 x (x/17 + y/17) + 0.4.
        QCOMPARE(h.circles.size(), size_t(4));
        // The first dot is the upper left one, with a radius of about 0.82; the last is the lower
        // right one, at about 1.56.
        QCOMPARE(h.circles.front().width() / 2, 0.9 * (8.0 / 17) + 0.4);
        QCOMPARE(h.circles.back().width() / 2, 0.9 * (22.0 / 17) + 0.4);
        QCOMPARE(h.circles.back().center(), QPointF(11, 11));
        QCOMPARE(h.opacity, 0.22);
    }

    void dotsLattice()
    {
        const auto d = PatternPrint::shapes(BackgroundPattern::dots, QSizeF(26, 15));
        QCOMPARE(d.circles.size(), size_t(3)); // one row at 6, columns 6, 16, 26
        // Radius 1.5 around (26, 6). The centre sits on the right edge, so half of the dot reaches
        // past the canvas.
        QCOMPARE(d.circles[2], QRectF(24.5, 4.5, 3, 3));
        QCOMPARE(d.opacity, 0.14);
    }

    void checkerFillsEvenSquares()
    {
        const auto d = PatternPrint::shapes(BackgroundPattern::checker, QSizeF(10, 10));
        // Squares whose column and row add up to an even number are filled. The run includes its
        // end, so the second square starts at the canvas corner and lies outside it.
        QCOMPARE(d.squares, (std::vector<QRectF> { QRectF(0, 0, 10, 10), QRectF(10, 10, 10, 10) }));
        QCOMPARE(d.opacity, 0.07);
    }

    void zeroSizesPrintNothingDotted_data()
    {
        QTest::addColumn<QSizeF>("size");
        QTest::newRow("no width") << QSizeF(0, 40);
        QTest::newRow("no height") << QSizeF(40, 0);
    }
    // The first centres, at 6 for dots and 4 for halftone, are already past a side of 0.
    void zeroSizesPrintNothingDotted()
    {
        QFETCH(QSizeF, size);
        QVERIFY(PatternPrint::shapes(BackgroundPattern::dots, size).isEmpty());
        QVERIFY(PatternPrint::shapes(BackgroundPattern::halftone, size).isEmpty());
    }

    void defaultAndNonePrintNothing()
    {
        QVERIFY(PatternPrint::shapes(BackgroundPattern::themeDefault, QSizeF(100, 100)).isEmpty());
        QVERIFY(PatternPrint::shapes(BackgroundPattern::none, QSizeF(100, 100)).isEmpty());
    }

    void printTakesNoClick()
    {
        // Declared before the harness, so it outlives the view whose tap handler refers to it.
        int taps = 0;
        test::Harness h(QSize(100, 100));
        h.show([&] {
            return Rectangle()
                .fill(Color::white(1))
                .onTapGesture([&](QPointF) { ++taps; })
                .overlay(PatternPrint::view(BackgroundPattern::checker, Color::black));
        });
        // The point lies in an inked square, so the click has to pass through the print itself and
        // not through a gap in it.
        h.click(QPointF(5, 5));
        QCOMPARE(taps, 1);
        // And it prints: the first square is inked, the second is not.
        const QImage img = h.grab();
        // Black at the checker's opacity of 0.07 over white gives about 237, hence the limit of
        // 250.
        QVERIFY(test::probe(img, { 5, 5 }).red() < 250);
        QVERIFY(test::near(test::probe(img, { 15, 5 }), QColor(255, 255, 255)));
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so its moc output has to be included after
// it.
VARNET_TEST_MAIN(TestThemeProtocol)
#include "test_theme_protocol.moc"
