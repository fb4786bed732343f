// The rigid-circle world of the rocks theme on stepped time, its ledge and its pebbles.

#include "../dock/DockViewFixture.h"
#include "catalog/Themes.h"
#include "simulations/DevicePixels.h"
#include "simulations/RocksTheme.h"

#include "ImageCompare.h"
#include "TestMain.h"
#include <QPainter>
#include <QSignalSpy>

#include <algorithm>
#include <cmath>
#include <memory>

using namespace ui;

namespace {

struct World {
    ManualClock clock;
    SeededRandom random { 7 };
    PhysicsWorld world { random };
    World() { world.setClock(clock); }
    // A ledge 600 wide with one tile at home (100, 30), radius 20.
    void ledge(int pebbles = 0)
    {
        world.setPebbleCount(pebbles);
        world.setSize(QSizeF(600, 60));
        world.place(QStringLiteral("a"), QPointF(100, 30), 20);
    }
    void run(double seconds)
    {
        const double end = clock.now() + seconds;
        while (clock.now() < end - 1e-9) {
            clock.advance(1.0 / 60);
            world.step(clock.now());
            clock.drain();
        }
    }
};

// How far a stamped pebble may stray from one drawn as it is: its outline and
// place are a sixteenth of a pixel off at most, so only edge pixels differ.
constexpr int stampedLevels = 32;
// How far a pebble painted into its picture without a painter may stray from
// one a painter fills where it lies: its curves are flattened alike, so only
// edge pixels differ by a few levels.
constexpr int paintedLevels = 16;

// Three apps and a file in the rocks theme, settled.
void showRocksDock(DockViewFixture& f)
{
    f.tiles(3, 1);
    f.model->setTheme(DockThemeID::rocks);
    f.h.host.setEnvironment(f.h.host.environment().withObject<const ThemeCatalog>(&themeCatalog()));
    f.show();
    f.settle(4);
}

} // namespace

class TestRocks : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void stepsAreWholeSubstepsAndAtMostEight()
    {
        World w;
        w.ledge();
        w.world.wake();
        const double start = *w.world.lastStep();
        w.world.step(start + 0.5 / 120);
        QCOMPARE(*w.world.lastStep(), start);
        w.world.step(start + 0.5 / 120);
        QCOMPARE(*w.world.lastStep(), start);
        // A stall of a second runs eight sub-steps and drops the rest.
        w.world.bump(QStringLiteral("a"));
        w.world.step(start + 1.0 + 0.3 / 120);
        QCOMPARE(*w.world.lastStep(), start + 120 / 120.0);
        const double vy = w.world.body(QStringLiteral("a"))->velocity.y();
        QVERIFY(std::abs(vy - (-260 + 8 * 1500.0 / 120)) < 1e-6);
    }

    void sweepActsOnlyAboveSevenHundred_data()
    {
        QTest::addColumn<double>("speed");
        QTest::addColumn<bool>("acts");
        QTest::newRow("700") << 700.0 << false;
        QTest::newRow("701") << 701.0 << true;
    }
    void sweepActsOnlyAboveSevenHundred()
    {
        QFETCH(double, speed);
        QFETCH(bool, acts);
        World w;
        w.ledge();
        w.world.sweep(QPointF(100, 30), QPointF(speed, 0));
        QCOMPARE(w.world.isAwake(), acts);
        const auto b = *w.world.body(QStringLiteral("a"));
        QCOMPARE(b.velocity.y(), acts ? -std::min(30.0, 0.02 * speed) : 0.0);
        QCOMPARE(b.velocity.x(), acts ? 0.05 * speed : 0.0);
    }

    void placeKeepsMotionAndPebblesWaitForFloorAndWidth()
    {
        World w;
        w.world.place(QStringLiteral("a"), QPointF(100, 30), 20);
        QVERIFY(w.world.pebbles().empty()); // no width yet
        QCOMPARE(w.world.floorY(), 50.0);
        w.world.setSize(QSizeF(600, 60));
        w.world.bump(QStringLiteral("a"));
        w.world.place(QStringLiteral("a"), QPointF(140, 30), 20);
        QVERIFY(!w.world.pebbles().empty()); // the second place scatters
        QCOMPARE(int(w.world.pebbles().size()), 34);
        const auto b = *w.world.body(QStringLiteral("a"));
        QCOMPARE(b.home, QPointF(140, 30));
        QCOMPARE(b.velocity.y(), -260.0);
        for (const auto& p : w.world.pebbles()) {
            QVERIFY(p.position.x() >= p.radius && p.position.x() <= 600 - p.radius);
            QVERIFY(p.position.y() <= 50 - p.radius + 1e-9);
            QVERIFY(p.position.y() >= 50 - p.radius - 20 - 1e-9);
        }
    }

    void pebbleSizesComeInThreeKinds()
    {
        World w;
        w.ledge(34);
        int large = 0, medium = 0, small = 0;
        for (const auto& p : w.world.pebbles())
            (p.radius >= 5.5 ? large : p.radius >= 3.2 ? medium : small) += 1;
        QCOMPARE(large, 6);
        QCOMPARE(medium, 12);
        QCOMPARE(small, 16);
    }

    void setPebbleCountReplacesThePebbles()
    {
        World w;
        w.ledge(34);
        w.world.setPebbleCount(34);
        QCOMPARE(int(w.world.pebbles().size()), 34);
        w.world.setPebbleCount(10);
        QCOMPARE(int(w.world.pebbles().size()), 10);
        w.world.setPebbleCount(-3);
        QCOMPARE(w.world.pebbleCount(), 0);
        QVERIFY(w.world.pebbles().empty());
    }

    void noBodyNoWake()
    {
        World w;
        w.ledge();
        w.world.nudge(QStringLiteral("nobody"));
        w.world.bump(QStringLiteral("nobody"));
        QVERIFY(!w.world.isAwake());
    }

    void quietWorldSleepsAfterASecondAndSnapsHome()
    {
        World w;
        w.ledge(6);
        QSignalSpy spy(&w.world, &PhysicsWorld::isAwakeChanged);
        w.world.bump(QStringLiteral("a"));
        w.run(0.3);
        QVERIFY(w.world.body(QStringLiteral("a"))->offset.y() < -1);
        w.run(8);
        QVERIFY(!w.world.isAwake());
        QCOMPARE(spy.count(), 1); // the scatter had woken it
        const auto b = *w.world.body(QStringLiteral("a"));
        QCOMPARE(b.offset, QPointF());
        QCOMPARE(b.angle, 0.0);
        QVERIFY(!w.world.lastStep());
    }

    void aWakeBeforeTheSettleTaskKeepsItAwake()
    {
        World w;
        w.ledge();
        w.world.wake();
        // Quiet from the start: the run begins at the first step and lasts over a second.
        for (int i = 0; i < 80 && !w.world.isSettling(); ++i) {
            w.clock.advance(1.0 / 60);
            w.world.step(w.clock.now());
        }
        QVERIFY(w.world.isSettling());
        w.world.nudge(QStringLiteral("a"));
        w.clock.drain();
        QVERIFY(w.world.isAwake());
    }

    void landingBouncesOnlyWhenFast_data()
    {
        QTest::addColumn<double>("vy");
        QTest::addColumn<double>("after");
        QTest::newRow("fast") << 300.0 << -0.38 * (300.0 + 1500.0 / 120);
        QTest::newRow("slow") << 40.0 << 0.0;
    }
    void landingBouncesOnlyWhenFast()
    {
        QFETCH(double, vy);
        QFETCH(double, after);
        World w;
        w.ledge();
        w.world.wake();
        auto& b = w.world.bodiesForTest()[QStringLiteral("a")];
        b.offset = QPointF(0, -0.1);
        b.velocity = QPointF(0, vy);
        w.world.step(*w.world.lastStep() + 1.0 / 120);
        QVERIFY(std::abs(w.world.body(QStringLiteral("a"))->velocity.y() - after) < 1e-6);
    }

    void overlappingTilesPushApart()
    {
        World w;
        w.ledge();
        w.world.place(QStringLiteral("b"), QPointF(130, 30), 20); // 10 points of overlap
        w.world.wake();
        w.world.step(*w.world.lastStep() + 1.0 / 120);
        const auto a = *w.world.body(QStringLiteral("a")), b = *w.world.body(QStringLiteral("b"));
        QVERIFY(a.offset.x() < 0);
        QVERIFY(b.offset.x() > 0);
        QVERIFY(std::abs(a.offset.x() + b.offset.x()) < 1e-9);
    }

    void theOutcomeDoesNotHangOnTheHashOrder()
    {
        // Five overlapping tiles knocked by a sweep, with pebbles: run once
        // under one hash seed and again under a seed that lists the tiles in
        // another order.
        const auto crowd = [](World& w) {
            w.world.setPebbleCount(12);
            w.world.setSize(QSizeF(600, 60));
            for (int i = 0; i < 5; ++i)
                w.world.place(QStringLiteral("tile%1").arg(i), QPointF(100 + 30 * i, 30), 20);
        };
        const auto order = [](const World& w) { return w.world.bodies().keys(); };
        QHashSeed::setDeterministicGlobalSeed();
        World first;
        crowd(first);
        std::unique_ptr<World> second;
        for (int tries = 0; tries < 50 && !second; ++tries) {
            QHashSeed::resetRandomGlobalSeed();
            auto w = std::make_unique<World>();
            crowd(*w);
            if (order(*w) != order(first))
                second = std::move(w);
        }
        QHashSeed::resetRandomGlobalSeed();
        if (!second)
            QSKIP("no seed listed the tiles in another order");
        for (World* w : { &first, second.get() }) {
            w->world.sweep(QPointF(160, 30), QPointF(1500, 0));
            w->run(0.75);
        }
        for (const QString& id : order(first)) {
            const auto a = *first.world.body(id), b = *second->world.body(id);
            QCOMPARE(b.offset, a.offset);
            QCOMPARE(b.velocity, a.velocity);
            QCOMPARE(b.angle, a.angle);
        }
        QCOMPARE(second->world.pebbles().size(), first.world.pebbles().size());
        for (size_t i = 0; i < first.world.pebbles().size(); ++i)
            QCOMPARE(second->world.pebbles()[i].position, first.world.pebbles()[i].position);
    }

    void pebbleAgainstTheEndRebounds()
    {
        World w;
        w.ledge(1);
        w.world.wake();
        auto& p = w.world.pebblesForTest()[0];
        p.position = QPointF(598, 40);
        p.velocity = QPointF(200, 0);
        const qreal r = p.radius;
        w.world.step(*w.world.lastStep() + 1.0 / 120);
        const auto& q = w.world.pebbles()[0];
        QCOMPARE(q.position.x(), 600 - r);
        QVERIFY(q.velocity.x() < 0);
    }

    void removedTilesStopColliding()
    {
        World w;
        w.ledge();
        w.world.place(QStringLiteral("b"), QPointF(300, 10), 40);
        QCOMPARE(w.world.floorY(), 50.0);
        w.world.remove(QStringLiteral("a"));
        QVERIFY(!w.world.body(QStringLiteral("a")));
        QCOMPARE(w.world.floorY(), 50.0);
        w.world.remove(QStringLiteral("b"));
        QCOMPARE(w.world.floorY(), 0.0);
    }

    void aBodyOfNoSizeDoesNotRoll()
    {
        World w;
        w.world.setSize(QSizeF(600, 60));
        w.world.place(QStringLiteral("z"), QPointF(100, 30), 0);
        w.world.wake();
        w.world.bodiesForTest()[QStringLiteral("z")].velocity = QPointF(50, 0);
        w.run(0.2);
        const auto b = *w.world.body(QStringLiteral("z"));
        QVERIFY(std::isfinite(b.spin) && std::isfinite(b.angle) && std::isfinite(b.offset.x()));
    }

    void narrowLedgePutsPebblesInTheMiddle()
    {
        World w;
        w.world.setPebbleCount(6);
        w.world.setSize(QSizeF(4, 60));
        w.world.place(QStringLiteral("a"), QPointF(2, 30), 2);
        QCOMPARE(int(w.world.pebbles().size()), 6);
        for (const auto& p : w.world.pebbles())
            QVERIFY(std::isfinite(p.position.x()));
        QCOMPARE(w.world.pebbles()[0].position.x(), 2.0);
    }

    // --- the ledge ---

    void speckleCountsAndShades()
    {
        const Rocks::Speckle s = Rocks::speckle(QSizeF(600, 60));
        QCOMPARE(int(s.light.size() + s.dark.size()), 600);
        QCOMPARE(int(s.light.size()), 200);
        QVERIFY(Rocks::speckle(QSizeF(10, 5)).light.empty());
        QVERIFY(Rocks::speckle(QSizeF(10, 5)).dark.empty());
    }

    void strokesChainOnlyInside()
    {
        Rocks::StrokeTracker t;
        const ViewPlacement ledge { QRectF(50, 100, 600, 60), QSizeF(600, 60) };
        QVERIFY(!t.sample(QPointF(100, 120), ledge, 1.0));
        const auto s = t.sample(QPointF(120, 120), ledge, 1.0 + 1.0 / 60);
        QVERIFY(s);
        QCOMPARE(s->first, QPointF(70, 20));
        QVERIFY(std::abs(s->second.x() - 1200) < 1e-6);
        // 1 ms apart counts as 1/240 s.
        const auto fast = t.sample(QPointF(121, 120), ledge, 1.0 + 1.0 / 60 + 0.001);
        QVERIFY(std::abs(fast->second.x() - 240) < 1e-6);
        QVERIFY(!t.sample(QPointF(10, 10), ledge, 2.0));
        QVERIFY(!t.sample(QPointF(120, 120), ledge, 2.01));
    }

    // --- pebbles ---

    // Pebbles are painted into their pictures without a painter: the coverage
    // of a polygon is what a painter's fill of it covers, either way round,
    // and what lies outside the picture is cut off.
    void coverageIsWhatAFillCovers_data()
    {
        QTest::addColumn<QList<QPointF>>("polygon");
        const auto ellipse = [](QPointF c, double rx, double ry, int sides, bool clockwise) {
            QList<QPointF> out;
            for (int k = 0; k < sides; ++k) {
                const double a = (clockwise ? 1 : -1) * 2 * M_PI * k / sides + 0.3;
                out.append(c + QPointF(rx * std::cos(a), ry * std::sin(a)));
            }
            return out;
        };
        QTest::newRow("square on half pixels")
            << QList<QPointF> { { 2.5, 2.5 }, { 12.5, 2.5 }, { 12.5, 9.5 }, { 2.5, 9.5 } };
        QTest::newRow("thin triangle") << QList<QPointF> { { 2.3, 2.7 }, { 19.2, 4.1 }, { 9.7, 5.6 } };
        QTest::newRow("ellipse") << ellipse({ 10.3, 9.6 }, 7.2, 5.1, 48, true);
        QTest::newRow("ellipse the other way") << ellipse({ 10.3, 9.6 }, 7.2, 5.1, 48, false);
        QTest::newRow("a dot") << ellipse({ 6.7, 4.2 }, 0.8, 0.8, 16, true);
        QTest::newRow("past the edges") << ellipse({ 2.2, 17.5 }, 6, 4, 48, true);
    }
    void coverageIsWhatAFillCovers()
    {
        QFETCH(QList<QPointF>, polygon);
        QImage filled(24, 20, QImage::Format_ARGB32_Premultiplied);
        filled.fill(Qt::transparent);
        {
            QPainter p(&filled);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(Qt::black);
            p.drawPolygon(polygon.data(), int(polygon.size()));
        }
        simulations::Coverage coverage;
        simulations::cover(coverage, filled, polygon.data(), int(polygon.size()));
        QImage painted(filled.size(), QImage::Format_ARGB32_Premultiplied);
        painted.fill(Qt::transparent);
        simulations::paintCovered(painted, coverage, [](float k, int, int, QRgb d) {
            return simulations::over({ 0, 0, 0, 255 }, k, d);
        });
        QVERIFY(largestDifference(painted, filled) <= 4);
    }

    void samePebbleSameLook()
    {
        PhysicsWorld::Pebble a, b;
        a.shade = b.shade = 0.37;
        a.radius = b.radius = 4;
        a.position = QPointF(10, 10);
        b.position = QPointF(90, 30);
        b.angle = 1;
        const RocksTheme::Palette::Tint tint { 1.0, 0.96, 0.90 };
        const auto la = Rocks::pebbleLook(a, tint), lb = Rocks::pebbleLook(b, tint);
        QCOMPARE(la.outline, lb.outline);
        QCOMPARE(la.base, lb.base);
        QCOMPARE(la.grains, lb.grains);
    }

    void grainsByRadius_data()
    {
        QTest::addColumn<double>("radius");
        QTest::addColumn<int>("grains");
        QTest::newRow("3.5") << 3.5 << 2;
        QTest::newRow("3.6") << 3.6 << 4;
    }
    void grainsByRadius()
    {
        QFETCH(double, radius);
        QFETCH(int, grains);
        PhysicsWorld::Pebble p;
        p.radius = radius;
        QCOMPARE(int(Rocks::pebbleLook(p, {}).grains.size()), grains);
    }

    void shadeZeroIsTheFirstColour()
    {
        PhysicsWorld::Pebble p;
        p.radius = 3;
        QCOMPARE(Rocks::pebbleLook(p, { 1, 1, 1 }).base, Color::rgb(0.56, 0.54, 0.51));
    }

    // --- drawing ---

    void speckleStampsLookLikeFilledDots_data()
    {
        QTest::addColumn<QSizeF>("size");
        QTest::addColumn<double>("scale");
        QTest::addColumn<bool>("clipped");
        QTest::addColumn<bool>("overStone");
        QTest::newRow("1x") << QSizeF(180, 40) << 1.0 << false << false;
        QTest::newRow("2x") << QSizeF(180, 40) << 2.0 << false << false;
        QTest::newRow("fractional size") << QSizeF(150.5, 33.3) << 2.0 << false << false;
        // As the ledge draws them: cut to its outline, on their own or over the stone.
        QTest::newRow("cut to the ledge") << QSizeF(180, 40) << 2.0 << true << false;
        QTest::newRow("cut, fractional size") << QSizeF(150.5, 33.3) << 2.0 << true << false;
        QTest::newRow("cut, over the stone") << QSizeF(180, 40) << 2.0 << true << true;
        QTest::newRow("over the stone") << QSizeF(180, 40) << 1.0 << false << true;
    }
    void speckleStampsLookLikeFilledDots()
    {
        QFETCH(QSizeF, size);
        QFETCH(double, scale);
        QFETCH(bool, clipped);
        QFETCH(bool, overStone);
        const QRectF r(QPointF(), size);
        constexpr qreal radius = 12;
        const auto& palette = RocksTheme::palettes().front();
        QImage stamped = transparentCanvas(QSize(200, 50), scale);
        if (overStone) {
            QPainter p(&stamped);
            Rocks::drawSlab(p, r, radius, palette);
        }
        QImage filled = stamped;
        {
            QPainter p(&stamped);
            p.setRenderHint(QPainter::Antialiasing);
            if (clipped)
                Rocks::drawLedgeSpeckle(p, r, radius);
            else
                Rocks::drawSpeckle(p, r);
        }
        {
            // Every dot as an ellipse of one path per shade, light first.
            QPainter p(&filled);
            p.setRenderHint(QPainter::Antialiasing);
            if (clipped)
                p.setClipPath(RoundedRectangle(radius, true).path(r));
            const Rocks::Speckle s = Rocks::speckle(size);
            QPainterPath light, dark;
            for (const QPointF& pt : s.light)
                light.addEllipse(QRectF(pt, QSizeF(1.4, 1.4)));
            for (const QPointF& pt : s.dark)
                dark.addEllipse(QRectF(pt, QSizeF(1.4, 1.4)));
            p.fillPath(light, QColor::fromRgbF(1, 1, 1, 0.12f));
            p.fillPath(dark, QColor::fromRgbF(0, 0, 0, 0.18f));
        }
        QVERIFY(largestDifference(stamped, transparentCanvas(QSize(200, 50), scale)) > 0);
        QVERIFY2(
            largestDifference(stamped, filled) <= 3, qPrintable(QString::number(largestDifference(stamped, filled))));
    }

    // The ledge draws its speckle again at every width; what it keeps for that
    // must not leave dots of one width in the picture of the next.
    void speckleAtANewWidthShowsOnlyItsOwnDots()
    {
        const auto draw = [](QSizeF size) {
            QImage img = transparentCanvas(size.toSize(), 2);
            QPainter p(&img);
            Rocks::drawLedgeSpeckle(p, QRectF(QPointF(), size), 12);
            return img;
        };
        const QImage once = draw(QSizeF(300, 50));
        draw(QSizeF(320, 50));
        draw(QSizeF(600, 60));
        QCOMPARE(largestDifference(draw(QSizeF(300, 50)), once), 0);
    }

    // As the ledge keeps it: pictures of the dots laid on whole pixels, the
    // right end cut for each width, over the stone as the ledge draws it.
    void keptSpeckleLooksAsDrawn_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addColumn<QPointF>("at");
        QTest::addColumn<QList<double>>("widths");
        QTest::newRow("2x, one width") << 2.0 << QPointF(3, 2) << QList<double> { 300.4 };
        QTest::newRow("2x, widths of the same whole points") << 2.0 << QPointF(3, 2) << QList<double> { 300.1, 300.7 };
        QTest::newRow("2x, half-pixel place") << 2.0 << QPointF(3.5, 2) << QList<double> { 300.6 };
        QTest::newRow("1x, swinging") << 1.0 << QPointF(4, 2) << QList<double> { 301.2, 300.3, 301.9, 300.8 };
        QTest::newRow("3x") << 3.0 << QPointF(2, 2) << QList<double> { 250.5 };
    }
    void keptSpeckleLooksAsDrawn()
    {
        QFETCH(double, scale);
        QFETCH(QPointF, at);
        QFETCH(QList<double>, widths);
        const auto& palette = RocksTheme::palettes().front();
        constexpr qreal radius = 14;
        Rocks::KeptSpeckle kept;
        for (const double w : widths) {
            const QRectF r(at, QSizeF(w, 61.6));
            QImage drawn = transparentCanvas(QSize(320, 70), scale);
            {
                QPainter p(&drawn);
                Rocks::drawSlab(p, r, radius, palette);
            }
            QImage fromKept = drawn;
            {
                QPainter p(&drawn);
                // Where the kept picture goes: the nearest whole pixel.
                const QPointF snapped(std::round(at.x() * scale) / scale, std::round(at.y() * scale) / scale);
                Rocks::drawLedgeSpeckle(p, QRectF(snapped, r.size()), radius);
            }
            {
                QPainter p(&fromKept);
                kept.draw(p, r, radius);
            }
            const int most = largestDifference(fromKept, drawn);
            QVERIFY2(most <= 2, qPrintable(QStringLiteral("width %1: %2").arg(w).arg(most)));
        }
    }

    // A magnifying sweep swings the ledge between widths of a few whole points:
    // each has its dots drawn once while it is among the last three.
    void keptSpeckleDrawsEachWidthOnce()
    {
        QImage img = transparentCanvas(QSize(330, 70), 2);
        QPainter p(&img);
        Rocks::KeptSpeckle kept;
        const auto drawAnew = [&](double w) {
            kept.draw(p, QRectF(0, 0, w, 61.6), 14);
            return kept.drewAnew();
        };
        QVERIFY(drawAnew(300.2));
        QVERIFY(drawAnew(301.4));
        QVERIFY(!drawAnew(300.6)); // the same whole points and dots as 300.2
        QVERIFY(drawAnew(302.1));
        for (const double w : { 300.3, 301.5, 302.2, 301.1, 300.9 })
            QVERIFY2(!drawAnew(w), qPrintable(QString::number(w)));
        QVERIFY(drawAnew(303.5)); // 302 was used longest ago and gives way
        QVERIFY(!drawAnew(301.2));
        QVERIFY(!drawAnew(300.4));
        QVERIFY(drawAnew(302.3));
        // A layer drawn at a scale of its own pushes none of them out.
        {
            QImage layer = transparentCanvas(QSize(330, 70), 2);
            QPainter q(&layer);
            q.scale(0.9998, 0.9998);
            for (const double w : { 300.2, 304.6, 305.8 }) {
                kept.draw(q, QRectF(0, 0, w, 61.6), 14);
                QVERIFY(kept.drewAnew());
            }
        }
        for (const double w : { 300.3, 301.1, 302.2 })
            QVERIFY2(!drawAnew(w), qPrintable(QString::number(w)));
    }

    void stillPebblesAreCopiedAsTheyWouldBeDrawn()
    {
        World w;
        w.ledge(12);
        w.run(5);
        QVERIFY(!w.world.isAwake());
        const auto tint = RocksTheme::palettes().front().pebble;
        const auto direct = [&] {
            QImage img = transparentCanvas(QSize(600, 60), 2);
            QPainter p(&img);
            p.setRenderHint(QPainter::Antialiasing);
            for (const auto& pebble : w.world.pebbles())
                Rocks::drawPebble(p, pebble, tint);
            return img;
        };
        Rocks::PebbleSprites sprites;
        const auto frame = [&] {
            QImage img = transparentCanvas(QSize(600, 60), 2);
            QPainter p(&img);
            p.setRenderHint(QPainter::Antialiasing);
            sprites.draw(p, w.world.pebbles(), tint);
            return img;
        };
        // Seen for the first time: stamped; found again where they lay: drawn
        // as they are, once, and copied.
        QVERIFY(largestDifference(frame(), direct()) <= stampedLevels);
        QCOMPARE(sprites.lastCopied(), 0);
        QCOMPARE(sprites.lastDrawnAnew(), 12);
        const QImage kept = frame();
        QVERIFY(largestDifference(kept, direct()) <= paintedLevels);
        QCOMPARE(sprites.lastCopied(), 12);
        QCOMPARE(largestDifference(frame(), kept), 0);
        QCOMPARE(sprites.lastCopied(), 12);
        // A pebble that moves is drawn where it now is.
        w.world.pebblesForTest()[3].position += QPointF(5, 0);
        const QImage moved = frame();
        QCOMPARE(sprites.lastCopied(), 11);
        QVERIFY(largestDifference(moved, direct()) <= stampedLevels);
        QVERIFY(largestDifference(frame(), direct()) <= paintedLevels);
        QCOMPARE(sprites.lastCopied(), 12);
    }

    // A moving pebble is stamped from pictures of its turns and places: each
    // looks as drawPebble draws it, and a turn and place it had lately is not
    // drawn again.
    void movingPebblesAreStampedAsTheyWouldBeDrawn_data()
    {
        QTest::addColumn<double>("radius");
        QTest::addColumn<double>("scale");
        QTest::newRow("large, 2x") << 7.2 << 2.0;
        QTest::newRow("medium, 2x") << 4.1 << 2.0;
        QTest::newRow("small, 1x") << 2.2 << 1.0;
        QTest::newRow("large, 3x") << 6.0 << 3.0;
    }
    void movingPebblesAreStampedAsTheyWouldBeDrawn()
    {
        QFETCH(double, radius);
        QFETCH(double, scale);
        const auto tint = RocksTheme::palettes().front().pebble;
        Rocks::PebbleSprites sprites;
        PhysicsWorld::Pebble pebble;
        pebble.radius = radius;
        pebble.shade = 0.637;
        const auto draw = [&](bool stamped) {
            QImage img = transparentCanvas(QSize(60, 30), scale);
            QPainter p(&img);
            p.setRenderHint(QPainter::Antialiasing);
            if (stamped)
                sprites.draw(p, { pebble }, tint);
            else
                Rocks::drawPebble(p, pebble, tint);
            return img;
        };
        // Rolling to the right, a new place and turn every frame.
        for (int k = 0; k < 8; ++k) {
            pebble.position = QPointF(12 + 3.37 * k, 14.2 + 0.13 * k);
            pebble.angle = -1.3 + 0.71 * k;
            const QImage stamped = draw(true);
            QCOMPARE(sprites.lastDrawnAnew(), 1);
            const int most = largestDifference(stamped, draw(false));
            QVERIFY2(most <= stampedLevels, qPrintable(QStringLiteral("frame %1: %2").arg(k).arg(most)));
        }
        // Quivering between two of its last places: stamped, nothing drawn anew.
        for (int k = 0; k < 4; ++k) {
            pebble.position = QPointF(12 + 3.37 * (6 + k % 2), 14.2 + 0.13 * (6 + k % 2));
            pebble.angle = -1.3 + 0.71 * (6 + k % 2) + 0.0001;
            draw(true);
            QCOMPARE(sprites.lastDrawnAnew(), 0);
            QCOMPARE(sprites.lastCopied(), 0);
        }
    }

    // A frame painted in parts draws every pebble in each: a moving pebble is
    // stamped in all of them, not taken for a still one in the second part
    // and drawn again into a picture of its own.
    // A pebble that stops is painted once more, from its kept picture (which
    // may differ from its last stamp by a few levels), then left alone; one
    // that moves repaints where it was and is; one that goes leaves no trail.
    void pebblesSayWhereTheirDrawingChanged()
    {
        const auto tint = RocksTheme::palettes().front().pebble;
        Rocks::PebbleSprites sprites;
        PhysicsWorld::Pebble a, b;
        a.radius = b.radius = 5;
        a.position = QPointF(20, 14);
        b.position = QPointF(60, 14);
        int frame = 0;
        const auto draw = [&](const std::vector<PhysicsWorld::Pebble>& pebbles) {
            QImage img = transparentCanvas(QSize(90, 30), 2);
            QPainter p(&img);
            sprites.draw(p, pebbles, tint, ++frame);
        };
        QVERIFY(!sprites.changedArea({ a, b }));
        draw({ a, b });
        draw({ a, b });
        QCOMPARE(sprites.changedArea({ a, b })->size(), size_t(0));
        const QRectF was = Rocks::PebbleSprites::reach(a);
        a.position += QPointF(3, 0);
        const auto moved = *sprites.changedArea({ a, b });
        QCOMPARE(moved.size(), size_t(2));
        QVERIFY(moved[0] == Rocks::PebbleSprites::reach(a) || moved[1] == Rocks::PebbleSprites::reach(a));
        QVERIFY(moved[0] == was || moved[1] == was);
        draw({ a, b });
        QVERIFY(sprites.wasStamped(0));
        // Still now, but last drawn stamped: repainted once from its picture.
        QCOMPARE(*sprites.changedArea({ a, b }), std::vector<QRectF> { Rocks::PebbleSprites::reach(a) });
        draw({ a, b });
        QVERIFY(!sprites.wasStamped(0));
        QCOMPARE(sprites.changedArea({ a, b })->size(), size_t(0));
        // Gone: where it lay.
        QCOMPARE(*sprites.changedArea({ a }), std::vector<QRectF> { Rocks::PebbleSprites::reach(b) });
    }

    void aMovingPebblePaintedInPartsIsStampedInEach()
    {
        const auto tint = RocksTheme::palettes().front().pebble;
        Rocks::PebbleSprites sprites;
        PhysicsWorld::Pebble pebble;
        pebble.radius = 5;
        pebble.shade = 0.41;
        pebble.position = QPointF(20, 14);
        const auto part = [&](double frame, const QRect& clip) {
            QImage img = transparentCanvas(QSize(60, 30), 2);
            QPainter p(&img);
            p.setRenderHint(QPainter::Antialiasing);
            p.setClipRect(clip);
            sprites.draw(p, { pebble }, tint, frame);
            return img;
        };
        part(1, QRect(0, 0, 60, 30));
        // Moved: stamped in the first part, from that stamp in the second.
        pebble.position = QPointF(23.3, 14.1);
        pebble.angle = 0.6;
        const QImage left = part(2, QRect(0, 0, 23, 30));
        QCOMPARE(sprites.lastDrawnAnew(), 1);
        const QImage right = part(2, QRect(23, 0, 37, 30));
        QCOMPARE(sprites.lastDrawnAnew(), 0);
        QCOMPARE(sprites.lastCopied(), 0);
        // Where it lay on the frame before: still, and drawn into its picture.
        part(3, QRect(0, 0, 60, 30));
        QCOMPARE(sprites.lastCopied(), 1);
        // The two parts make the pebble as one draw of that frame does.
        Rocks::PebbleSprites whole;
        pebble.position = QPointF(20, 14);
        pebble.angle = 0;
        {
            QImage img = transparentCanvas(QSize(60, 30), 2);
            QPainter p(&img);
            whole.draw(p, { pebble }, tint, 1);
        }
        pebble.position = QPointF(23.3, 14.1);
        pebble.angle = 0.6;
        QImage all = transparentCanvas(QSize(60, 30), 2);
        {
            QPainter p(&all);
            p.setRenderHint(QPainter::Antialiasing);
            whole.draw(p, { pebble }, tint, 2);
        }
        for (int y = 0; y < all.height(); ++y)
            for (int x = 0; x < all.width(); ++x)
                QCOMPARE(x < 46 ? left.pixel(x, y) : right.pixel(x, y), all.pixel(x, y));
    }

    // --- who is moving ---

    void aBodyTellsItsWatcherWhenItMovesAndRests()
    {
        World w;
        w.ledge();
        w.world.place(QStringLiteral("b"), QPointF(300, 30), 20);
        int a = 0, b = 0;
        w.world.watchMotion(QStringLiteral("a"), [&a] { ++a; });
        w.world.watchMotion(QStringLiteral("b"), [&b] { ++b; });
        w.world.bump(QStringLiteral("a"));
        QCOMPARE(a, 1);
        QVERIFY(w.world.isMoving(QStringLiteral("a")));
        QVERIFY(!w.world.isMoving(QStringLiteral("b")));
        w.run(0.5);
        QCOMPARE(a, 1); // still in flight
        w.run(3);
        QCOMPARE(a, 2);
        QVERIFY(!w.world.isMoving(QStringLiteral("a")));
        QCOMPARE(b, 0);
        // A removed body forgets its watcher.
        w.world.remove(QStringLiteral("a"));
        w.world.place(QStringLiteral("a"), QPointF(100, 30), 20);
        w.world.bump(QStringLiteral("a"));
        QCOMPARE(a, 2);
    }

    void pebblesStillBeforeTheWorldSleeps()
    {
        World w;
        w.ledge(12);
        QSignalSpy spy(&w.world, &PhysicsWorld::arePebblesMovingChanged);
        QVERIFY(w.world.arePebblesMoving()); // just scattered, falling
        w.run(0.5);
        QVERIFY(w.world.isAwake());
        w.run(4);
        QVERIFY(!w.world.arePebblesMoving());
        QVERIFY(!w.world.isAwake());
        const int changes = int(spy.count());
        QVERIFY(changes >= 1);
        // A fast stroke through a pebble sets it going again.
        w.world.sweep(w.world.pebbles()[0].position, QPointF(1500, 0));
        QVERIFY(w.world.arePebblesMoving());
        QCOMPARE(int(spy.count()), changes + 1);
    }

    void aCrowdedShortLedgeFallsAsleep_data()
    {
        QTest::addColumn<bool>("uneven");
        QTest::newRow("even frames") << false;
        QTest::newRow("a late frame in seven") << true;
    }
    // Two tiles and 34 pebbles on a ledge 130 wide, as a fresh dock shows them:
    // the pebbles pile against the ends and lean on the tiles, and a pile may
    // quiver in place or hold a tile's body off home without going anywhere.
    void aCrowdedShortLedgeFallsAsleep()
    {
        QFETCH(bool, uneven);
        QList<int> awake;
        for (int seed = 0; seed < 300; ++seed) {
            ManualClock clock;
            SeededRandom random { quint64(seed) };
            PhysicsWorld world { random };
            world.setClock(clock);
            world.place(QStringLiteral("f"), QPointF(31.2, 29.76), 21.6);
            world.place(QStringLiteral("t"), QPointF(99.4, 29.76), 21.6);
            world.setSize(QSizeF(130.6, 61.6));
            world.scatterPebbles();
            for (int i = 0; i < 60 * 20 && world.isAwake(); ++i) {
                clock.advance(uneven && i % 7 == 3 ? 1.0 / 40 : 1.0 / 60);
                world.step(clock.now());
                clock.drain();
            }
            if (world.isAwake())
                awake.append(seed);
        }
        QCOMPARE(awake, QList<int>());
    }

    // --- in the dock ---

    // A hopping tile moves on every frame without its icon being made again:
    // its tilt and shift are read as it is laid out and painted.
    void aHoppingTileIsNotMadeAgain()
    {
        DockViewFixture f;
        showRocksDock(f);
        const QRectF tile = f.frameOf(f.model->apps()[1].id).value();
        f.h.move(tile.center());
        f.h.step(0.02);
        const int indexed = f.h.host.counters().indexed;
        QImage last = f.h.grab(1);
        int moved = 0;
        for (int k = 0; k < 10; ++k) {
            f.h.step(1.0 / 60);
            const QImage now = f.h.grab(1);
            moved += now != last;
            last = now;
        }
        QVERIFY(moved >= 9);
        // The timelines' contents come anew (a dozen nodes a frame); an icon
        // made again each frame would add as many again.
        QVERIFY2(f.h.host.counters().indexed - indexed <= 150,
            qPrintable(QString::number(f.h.host.counters().indexed - indexed)));
    }

    // Launches in two places set pebbles moving: each frame repaints only part
    // of the window, and the window painted from those parts is what a whole
    // repaint draws, with no trail of a pebble that moved.
    void framesPaintedFromTheirDamageAreWholeRepaints()
    {
        DockViewFixture f;
        showRocksDock(f);
        QList<DockItem> a = f.model->apps();
        a[0].isRunning = !a[0].isRunning;
        a[2].isRunning = !a[2].isRunning;
        f.model->setApps(a);
        const auto [kept, partial] = f.paintedFromDamage(90);
        QVERIFY2(partial >= 20, qPrintable(QString::number(partial)));
        // A pebble in motion is stamped, as the whole repaint stamps it too,
        // though from a stamp of its own: edge pixels may differ by that much.
        const int off = largestDifference(kept, f.h.grab(1));
        QVERIFY2(off <= stampedLevels, qPrintable(QString::number(off)));
    }

    void hoverHopsAndPressJumps()
    {
        DockViewFixture f;
        showRocksDock(f);
        const QString id = f.model->apps()[1].id;
        const QRectF tile = f.frameOf(id).value();
        f.h.move(tile.center());
        f.h.step(0.05);
        const QImage hopping = f.h.grab(1);
        f.settle(6);
        const QImage resting = f.h.grab(1);
        QVERIFY(hopping != resting);
        // Asleep again: nothing is scheduled but what the dock itself keeps.
        const int timers = f.h.clock.pendingTimers();
        f.h.step(2);
        QCOMPARE(f.h.clock.pendingTimers(), timers);
    }
};

VARNET_TEST_MAIN(TestRocks)
#include "test_rocks.moc"
