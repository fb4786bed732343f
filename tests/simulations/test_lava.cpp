// The lava fluid, its ground and vents on stepped time, and how the theme draws it.

#include "../dock/DockViewFixture.h"
#include "catalog/Themes.h"
#include "simulations/LavaTheme.h"

#include "../ImageCompare.h"
#include "TestMain.h"
#include <QPainter>
#include <QSignalSpy>

#include <algorithm>
#include <cmath>

using namespace ui;

namespace {

using Particle = LavaFlow::Particle;

// A bare flow on hand-driven time, with no dock and no painting. Distances are in points and y
// grows downwards, so lava falls towards groundY. The crust is held in columns two points wide:
// the default width of 300 gives 300 / 2 + 1 = 151 of them, and x = 100 falls in column 50.
struct Flow {
    ManualClock clock;
    // Must stay above lava: members are initialised in the order they are declared, and lava's
    // initialiser uses it. The fixed seed makes the draws repeat from run to run.
    SeededRandom random { 5 };
    LavaFlow lava { random };
    explicit Flow(qreal width = 300, qreal groundY = 50)
    {
        lava.setClock(clock);
        lava.resize(width, groundY);
    }
    // Ticks as the layer's timeline would, letting posted flag tasks run between frames.
    void run(double seconds, double interval = 1.0 / 60)
    {
        // Steps whole intervals, so it may run past the asked time: 0.46 s at 60 Hz is 27.6
        // intervals and becomes 28 ticks. The 1e-9 keeps rounding in the summed intervals from
        // adding one tick more when the time divides evenly.
        const double end = clock.now() + seconds;
        while (clock.now() < end - 1e-9) {
            // Timers due in the interval fire first, then the tick sees the new time, then drain
            // runs what the tick posted. Without the drain isFlowing and isSettling would stay as
            // they were before the tick.
            clock.advance(interval);
            lava.tick(clock.now());
            clock.drain();
        }
    }
    // Puts a particle straight into the flow's own list, past the vents, so no random draw and no
    // launch speed is involved. Flags are not touched either; the next ticks have to find the
    // particle.
    void add(QPointF at, QPointF velocity = {}, double heat = 1)
    {
        Particle p;
        p.position = at;
        p.velocity = velocity;
        p.heat = heat;
        lava.particlesForTest().push_back(p);
    }
    // The first particle, for tests that hold one. The list must not be empty, and the reference
    // lasts only until the list grows or loses that particle.
    Particle& only() { return lava.particlesForTest().front(); }
    // As the layer's timeline: 60 Hz while flowing, 3 Hz while settling, paused otherwise.
    void runLikeTheLayer(double seconds)
    {
        const double end = clock.now() + seconds;
        while (clock.now() < end - 1e-9) {
            // While paused the clock still moves, so a wake timer can fire and raise a flag again,
            // but tick is not called. The step is cut to the time left, so an idle stretch ends
            // exactly at the end time.
            if (!lava.isFlowing() && !lava.isSettling()) {
                clock.advance(std::min(1.0 / 60, end - clock.now()));
                continue;
            }
            clock.advance(lava.isFlowing() ? 1.0 / 60 : 1.0 / 3);
            lava.tick(clock.now());
            clock.drain();
        }
    }
};

// The dock in the lava theme, with the flow its views were given.
struct LavaTrap : LavaTheme {
    std::shared_ptr<LavaFlow*> seen;
    LavaTrap(Palette p, std::shared_ptr<LavaFlow*> s)
        : LavaTheme(std::move(p), false)
        , seen(std::move(s))
    {
    }
    View overlay(double s) const override
    {
        // The lambda takes its own share of the holder and not `this`, so the view does not depend
        // on how long the theme lives.
        auto out = seen;
        // The probe returns an empty view, so the stack looks like the plain lava overlay. It
        // writes the address whenever it is built, which keeps the holder up to date if the
        // context hands out another flow.
        return ZStack(align::center,
            { Component([out](Context& ctx) {
                 *out = ctx.object<LavaFlow>();
                 return View();
             }),
                LavaTheme::overlay(s) });
    }
};

// A dock of three tiles with the real simulations but the trapped theme. The theme and environment
// are set before show, so the first build already finds this catalog and this random source.
struct LavaDock : DockViewFixture {
    std::shared_ptr<LavaFlow*> seen = std::make_shared<LavaFlow*>(nullptr);
    ThemeCatalog catalog;
    // Pinned, so the lava's random draws are the same at every run.
    ui::SeededRandom random { 7 };
    LavaDock()
    {
        auto s = seen;
        // Replaces the theme factory alone and still picks the palette through the inputs.
        // makeSimulations comes from the real catalog, so the flow is created the way the program
        // creates it.
        catalog.makeTheme
            = [s](const ThemeInputs& in) { return std::make_shared<LavaTrap>(in.entry(LavaTheme::palettes()), s); };
        catalog.makeSimulations = themeCatalog().makeSimulations;
        tiles(3, 1);
        model->setTheme(DockThemeID::lava);
        h.host.setEnvironment(
            h.host.environment().withObject<const ThemeCatalog>(&catalog).withObject<ui::Random>(&random));
        show();
        settle(2);
    }
    // Valid once the overlay has been built, which the constructor's settle gives time for. Before
    // that the holder contains null and this would dereference it.
    LavaFlow& lava() { return **seen; }
    QString appID(int i) const { return model->apps().at(i).id; }
    // The tile must be in the dock at the moment of the call, since the looked-up frame is
    // dereferenced without a check. It is the frame of now, so with magnification the centre can
    // differ between two calls.
    QPointF centre(int i) const { return frameOf(appID(i))->center(); }
};

} // namespace

// Qt Test runs each private slot as a test and feeds it the rows of the slot with the same name
// plus _data. A QFETCH name must match an addColumn name and type. As the class is declared in a
// .cpp file, its moc output is included at the end.
class TestLava : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // --- the clock ---

    void ticksSubStepTheCappedInterval_data()
    {
        // One tick covers two spans of time. The fluid gets at most 0.05 s, cut into steps of no
        // more than 1/120 s, hence at most 6; the ground gets up to 1 s. So 0.021 s is 2.52 steps
        // and becomes 3 equal ones of 0.007 s, while a 5 s pause moves the fluid 0.05 s and the
        // ground 1 s.
        QTest::addColumn<double>("elapsed");
        QTest::addColumn<int>("substeps");
        QTest::addColumn<double>("fluid");
        QTest::addColumn<double>("ground");
        QTest::newRow("a 60-Hz frame") << 1.0 / 60 << 2 << 1.0 / 60 << 1.0 / 60;
        QTest::newRow("a 3-Hz frame") << 1.0 / 3 << 6 << 0.05 << 1.0 / 3;
        QTest::newRow("0.2 s") << 0.2 << 6 << 0.05 << 0.2;
        QTest::newRow("a long pause") << 5.0 << 6 << 0.05 << 1.0;
        QTest::newRow("an odd frame") << 0.021 << 3 << 0.021 << 0.021;
    }
    void ticksSubStepTheCappedInterval()
    {
        QFETCH(double, elapsed);
        QFETCH(int, substeps);
        QFETCH(double, fluid);
        QFETCH(double, ground);
        Flow f;
        f.add({ 150, 10 });
        f.lava.heightsForTest()[10] = 5;
        f.lava.heatForTest()[10] = 1;
        // There is no earlier time to measure from, so neither the particle nor the crust may
        // change, as the next two checks confirm.
        f.lava.tick(0); // only starts the clock
        QCOMPARE(f.only().position, QPointF(150, 10));
        QCOMPARE(f.lava.heat()[10], 1.0);
        f.lava.tick(elapsed);
        // Free fall in n equal sub-steps: y = g dt^2 (n + 1) / (2n).
        const double expected = 10 + LavaFlow::gravity * fluid * fluid * (substeps + 1) / (2.0 * substeps);
        QVERIFY2(std::abs(f.only().position.y() - expected) < 1e-9, qPrintable(QString::number(f.only().position.y())));
        QVERIFY(std::abs(f.only().velocity.y() - LavaFlow::gravity * fluid) < 1e-9);
        // Crust loses a sixth of full heat per second, whatever the frame rate. After the 5 s
        // pause it has lost 1/6, for the capped second, and not 5/6.
        QVERIFY(std::abs(f.lava.heat()[10] - (1 - ground / 6)) < 1e-9);
    }

    // A negative interval must not run the fluid backwards. The earlier time is kept as the new
    // start, so the next tick spans 1/60 s from 0.5; had 1 been kept, the lava would stand still
    // until the clock passed it again.
    void aTickBackInTimeOnlyStoresIt()
    {
        Flow f;
        f.add({ 150, 10 });
        f.lava.tick(1);
        f.lava.tick(0.5);
        QCOMPARE(f.only().position, QPointF(150, 10));
        QCOMPARE(*f.lava.lastStep(), 0.5);
        f.lava.tick(0.5 + 1.0 / 60);
        QVERIFY(f.only().position.y() > 10);
    }

    // A flow with no particle must not return early from its tick: the crust still has to cool,
    // here by 0.1 / 6.
    void theGroundSettlesWithoutParticles()
    {
        Flow f;
        f.lava.heightsForTest()[3] = 4;
        f.lava.heatForTest()[3] = 0.5;
        f.lava.tick(0);
        f.lava.tick(0.1);
        QVERIFY(std::abs(f.lava.heat()[3] - (0.5 - 0.1 / 6)) < 1e-9);
    }

    // --- the fluid ---

    void freeFallStopsAtTheSpeedLimits_data()
    {
        // Two limits act after gravity: 70 on the speed as a whole and 30 on its upward part.
        // Falling at 69, one step of gravity would pass 70; thrown up at 60, the lava keeps 30.
        QTest::addColumn<QPointF>("velocity");
        QTest::addColumn<QPointF>("after");
        QTest::newRow("falling fast") << QPointF(0, 69) << QPointF(0, 70);
        QTest::newRow("thrown up") << QPointF(0, -60) << QPointF(0, -30);
        QTest::newRow("thrown up and sideways") << QPointF(80, -80) << QPointF(70 * M_SQRT1_2, -30);
    }
    void freeFallStopsAtTheSpeedLimits()
    {
        QFETCH(QPointF, velocity);
        QFETCH(QPointF, after);
        Flow f;
        f.add({ 150, 10 }, velocity);
        f.lava.step(0, 1.0 / 120);
        // Gravity turns the direction a little before the cap, so x is not exactly 70 / sqrt 2.
        // The expected value is worked out from the turned velocity, and the order matters:
        // cutting the upward part first would leave more speed sideways.
        if (velocity.x() == 80) {
            // Capped to 70 along its direction, then the upward part to 30.
            const QPointF v = velocity + QPointF(0, LavaFlow::gravity / 120);
            QVERIFY(std::abs(f.only().velocity.x() - v.x() * 70 / std::hypot(v.x(), v.y())) < 1e-6);
            QCOMPARE(f.only().velocity.y(), -30.0);
        } else {
            QVERIFY(std::abs(f.only().velocity.x() - after.x()) < 1e-6);
            QVERIFY(std::abs(f.only().velocity.y() - after.y()) < 1e-6);
        }
    }

    void particlesRestOnTheCrustOfTheirColumn_data()
    {
        // A particle rests with its centre 1.8 above the crust of the column under it, column k
        // being x / 2 rounded down. At x = 20 that is column 10 with crust 3, so y = 50 - 3 - 1.8
        // = 45.2; at 19.99 it is column 9 with crust 1, so y = 47.2. A negative x uses column 0
        // and must not index before the array.
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("floor");
        QTest::newRow("bare ground") << 31.0 << 50 - 1.8;
        QTest::newRow("on the boundary x = 2k uses k") << 20.0 << 50 - 3 - 1.8;
        QTest::newRow("just left of it") << 19.99 << 50 - 1 - 1.8;
        QTest::newRow("left of the layer: column 0") << -5.0 << 50 - 2 - 1.8;
    }
    void particlesRestOnTheCrustOfTheirColumn()
    {
        QFETCH(double, x);
        QFETCH(double, floor);
        Flow f(40, 50);
        auto& heights = f.lava.heightsForTest();
        heights[0] = 2;
        heights[9] = 1;
        heights[10] = 3;
        // Starts almost at the ground line, below each row's resting height, so a single step has
        // to lift it.
        f.add({ x, 49.9 });
        // Sides clamp after the ground, so probe the column before the clamp moves x.
        f.lava.step(0, 1.0 / 120);
        QVERIFY2(std::abs(f.only().position.y() - floor) < 1e-9, qPrintable(QString::number(f.only().position.y())));
    }

    void anIconPushesLavaOutOfItsTop()
    {
        Flow f;
        // A tenth of 50 is 5, so the obstacle runs from 105 to 145 across and from 5 to 45 down.
        // The particle is half a point inside on the centre line, where the nearest way out is
        // straight up; that is why x must stay at 125.
        f.lava.setIcon(QStringLiteral("a"), QRectF(100, 0, 50, 50), false);
        // Inset by a tenth: the obstacle's top edge is at y = 5.
        f.add({ 125, 5.5 });
        f.lava.step(0, 1.0 / 120);
        QVERIFY(std::abs(f.only().position.x() - 125) < 1e-9);
        QVERIFY2(
            std::abs(f.only().position.y() - (5 - 1.8)) < 1e-9, qPrintable(QString::number(f.only().position.y())));
        const auto obstacles = f.lava.obstacles();
        QCOMPARE(int(obstacles.size()), 1);
        QCOMPARE(obstacles[0].rect, QRectF(105, 5, 40, 40));
        // The corners are rounded by 0.22 of the inset side, 8.8 here, not of the icon's own 50.
        QCOMPARE(obstacles[0].radius, 0.22 * 40);
    }

    // Icons are looked up by where they lie along the layer: one past either end of it still holds lava off.
    void iconsHoldLavaOffWhereverTheyLie_data()
    {
        // In each row the particle sits at the icon's middle, half a point below the obstacle's
        // top edge. The last two rows put it outside the 300-point layer, where a lookup by
        // position must still find the icon.
        QTest::addColumn<QRectF>("icon");
        QTest::addColumn<QPointF>("at");
        QTest::addRow("inside") << QRectF(100, 0, 50, 50) << QPointF(125, 5.5);
        QTest::addRow("on a slice's edge") << QRectF(94, 0, 50, 50) << QPointF(119, 5.5);
        QTest::addRow("past the right end") << QRectF(280, 0, 50, 50) << QPointF(305, 5.5);
        QTest::addRow("left of the start") << QRectF(-40, 0, 50, 50) << QPointF(-15, 5.5);
    }
    void iconsHoldLavaOffWhereverTheyLie()
    {
        QFETCH(QRectF, icon);
        QFETCH(QPointF, at);
        Flow f(300, 80);
        // A second icon, away from the particle, so that the lookup has to find the right one of
        // two.
        f.lava.setIcon(QStringLiteral("elsewhere"), QRectF(200, 0, 50, 50), false);
        f.lava.setIcon(QStringLiteral("a"), icon, false);
        f.add(at);
        f.lava.step(0, 1.0 / 120);
        // Out through the obstacle's top edge (the icon inset by a tenth).
        const qreal top = icon.top() + 0.1 * icon.height();
        // Only y is checked. Particles are clamped to the layer's sides after the obstacles have
        // pushed them, so in the last two rows x no longer tells where the push happened.
        QVERIFY2(
            std::abs(f.only().position.y() - (top - 1.8)) < 1e-9, qPrintable(QString::number(f.only().position.y())));
    }

    void landedLavaBecomesCrust()
    {
        Flow f;
        // 48.2 is 50 - 1.8, the resting height on bare ground, so the particle is down from the
        // start and no time goes on falling.
        f.add({ 100, 48.2 });
        f.lava.tick(0);
        f.run(0.3);
        QVERIFY(f.lava.particles().empty());
        // Its bell of crust, spread out some while it is hot.
        double total = 0;
        for (qreal height : f.lava.heights())
            total += height;
        // One splat adds about 2.06 over nine columns: 0.488 in the middle and 0.410, 0.244, 0.102
        // and 0.030 on either side. Spreading moves crust without adding any, so the upper limit
        // holds; the lower one leaves room for a little sinking.
        QVERIFY2(total > 1.8 && total < 2.1, qPrintable(QString::number(total)));
        QVERIFY(f.lava.heights()[50] > 0.3);
        // 0.3 s of cooling at a sixth per second costs no more than 0.05 of the heat.
        QVERIFY(f.lava.heat()[50] > 0.9);
    }

    void aFastSliderLandsAfterSixTenthsOfASecond()
    {
        Flow f(2000, 50);
        // Down from the start and fast. The layer is wide so that the slide, at most 70 points a
        // second for under a second, ends far from the right side.
        f.add({ 20, 48.2 }, { 70, 0 });
        f.lava.tick(0);
        bool sliding = false;
        // At most 100 ticks, or 0.83 s, so lava that never lands ends the loop and fails the last
        // check instead of hanging the test. Ticks 1/120 s apart are one sub-step each, which
        // makes the grounded time fine enough to catch it just before 0.6 s.
        for (int i = 0; i < 100 && !f.lava.particles().empty(); ++i) {
            // Keep it sliding fast along the ground.
            f.only().velocity.setX(70);
            f.lava.tick((i + 1) / 120.0);
            // The tick may have removed the particle, so the list is tested before only() is used.
            // Finding it still fast after 0.59 s on the ground shows that the time spent there
            // lands it, not a loss of speed.
            if (!f.lava.particles().empty() && f.only().grounded > 0.59)
                sliding = f.only().velocity.x() > 12;
        }
        QVERIFY(sliding);
        QVERIFY(f.lava.particles().empty());
    }

    void coldLavaCaughtOnAnIconShrinksAwayWithoutCrust()
    {
        Flow f;
        f.lava.setIcon(QStringLiteral("a"), QRectF(100, 0, 50, 50), false);
        // Placed at the resting height on the icon's top edge, at y = 3.2, and already less than
        // half hot. There is no ground column for it to join up there, so it has to go some other
        // way.
        f.add({ 125, 5 - 1.8 }, {}, 0.44);
        f.lava.tick(0);
        f.run(2.4);
        // Two moments pin the end down: after 2.4 s the particle still exists but has almost no
        // size, and 0.2 s later it is removed. It therefore fades out and does not vanish while it
        // can still be seen.
        QCOMPARE(int(f.lava.particles().size()), 1);
        QVERIFY(f.only().size < 0.1);
        f.run(0.2);
        QVERIFY(f.lava.particles().empty());
        for (qreal height : f.lava.heights())
            QCOMPARE(height, 0.0);
    }

    void sparseLavaHoldsTogetherAndCoincidentParticlesDoNotPush()
    {
        // Below rest density the relaxation pulls neighbours together.
        Flow f;
        // One point apart and nothing else near, so the density is low and one step must bring
        // them closer than they began.
        f.add({ 100, 20 });
        f.add({ 101, 20 });
        f.lava.step(0, 1.0 / 120);
        const auto& ps = f.lava.particles();
        QVERIFY(ps[1].position.x() - ps[0].position.x() < 1);
        // A crowd pushes itself apart.
        Flow c;
        // Nine particles in a 3 by 3 grid of 0.2-point steps around x = 100.2. The outermost begin
        // 0.2 from the middle, so a spread above 0.5 can come only from the push.
        for (int i = 0; i < 9; ++i)
            c.add({ 100 + 0.2 * (i % 3), 20 + 0.2 * (i / 3) });
        c.lava.step(0, 1.0 / 120);
        double spread = 0;
        for (const auto& p : c.lava.particles())
            spread = std::max(spread, std::abs(p.position.x() - 100.2));
        QVERIFY(spread > 0.5);
        Flow g;
        g.add({ 100, 20 });
        // At 0.0005 apart the direction between the two is close to a division by zero. The pair
        // must stay finite and as close as it was, not be thrown apart.
        g.add({ 100.0005, 20 });
        g.lava.step(0, 1.0 / 120);
        QVERIFY(std::isfinite(g.lava.particles()[0].position.x()));
        QVERIFY(std::abs(g.lava.particles()[1].position.x() - g.lava.particles()[0].position.x()) < 0.001);
    }

    void neighboursMeetHoweverFarApartTheFlowLies_data()
    {
        // The distances reach far past any real layout, so a neighbour search whose cost or index
        // grows with the height of the flow would break on the last two rows.
        QTest::addColumn<double>("apart");
        QTest::newRow("side by side") << 30.0;
        QTest::newRow("far above") << 5e4;
        QTest::newRow("absurdly far above") << 1e15;
    }
    void neighboursMeetHoweverFarApartTheFlowLies()
    {
        // Two clusters, one high above the other: each moves as it would alone.
        QFETCH(double, apart);
        // Five particles 0.7 apart in x, in two rows 0.3 apart, close enough to act on one
        // another. The clusters stand 50 points apart in x, so they never act on each other,
        // whatever their distance in height.
        auto cluster = [](Flow& f, QPointF at) {
            for (int i = 0; i < 5; ++i)
                f.add(at + QPointF(0.7 * i, 0.3 * (i % 2)));
        };
        Flow both, low, high;
        cluster(both, { 100, 40 });
        cluster(both, { 150, 40 - apart });
        cluster(low, { 100, 40 });
        cluster(high, { 150, 40 - apart });
        both.lava.step(0, 1.0 / 120);
        low.lava.step(0, 1.0 / 120);
        high.lava.step(0, 1.0 / 120);
        const auto& ps = both.lava.particles();
        QCOMPARE(int(ps.size()), 10);
        // Comparing by index needs step to leave the particles in the order they were added: the
        // low cluster first, then the high one. At 1e15 doubles are 0.125 apart and the 0.3 offset
        // is rounded, but alike in both flows, so the comparison still holds.
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(ps[size_t(i)].position, low.lava.particles()[size_t(i)].position);
            QCOMPARE(ps[size_t(i + 5)].position, high.lava.particles()[size_t(i)].position);
        }
        // And they did meet: the crowd spread.
        QVERIFY(low.lava.particles()[4].position.x() - low.lava.particles()[0].position.x() > 2.8 + 0.1);
    }

    void aZeroWidthLayerKeepsLavaAtTheMargin()
    {
        Flow f(0, 50);
        // Even with no width there is one column, so looking up the column of a particle always
        // has an entry to land on.
        QCOMPARE(int(f.lava.heights().size()), 1);
        f.add({ 30, 10 }, { 40, 0 });
        f.lava.step(0, 1.0 / 120);
        // The left margin of 2 wins although the layer ends at 0. The particle comes from x = 30
        // moving right, so it was the clamp that put it there.
        QCOMPARE(f.only().position.x(), 2.0);
    }

    // --- ground and vents ---

    void resizeKeepsTheColumnsOnTheLeft()
    {
        Flow f(300, 50);
        QCOMPARE(int(f.lava.heights().size()), 151);
        // Column 50 will be the last one left after shrinking to 100 points, which has 51 columns,
        // so this catches a count that is one short.
        f.lava.heightsForTest()[50] = 3;
        f.lava.resize(100, 40);
        QCOMPARE(int(f.lava.heights().size()), 51);
        QCOMPARE(int(f.lava.heat().size()), 51);
        QCOMPARE(int(f.lava.landedAt().size()), 51);
        QCOMPARE(f.lava.heights()[50], 3.0);
        QCOMPARE(f.lava.groundY(), 40.0);
        // Shrinking to one column first drops the rest, so the two columns that come back at width
        // 5 are new. They must read as never landed on and not bring back an old time.
        f.lava.resize(0, 40);
        QCOMPARE(int(f.lava.heights().size()), 1);
        f.lava.resize(5, 40);
        QCOMPARE(f.lava.landedAt()[2], LavaFlow::distantPast);
    }

    void aLandingSplatsABell()
    {
        Flow f;
        Particle p;
        p.position = { 100, 48 };
        p.heat = 0.8;
        // Calls the landing directly, at time 7, with none of the spreading or cooling that a tick
        // would add.
        f.lava.deposit(p, 7);
        const auto& hs = f.lava.heights();
        // The bell falls to half at two columns from the middle and to a sixteenth at four: 0.488,
        // 0.244, 0.030. From five columns on nothing is added, not even a trace, so those columns
        // stay untouched and keep their old landing time.
        QVERIFY(std::abs(hs[50] - 0.4881355932203391) < 1e-12);
        QVERIFY(std::abs(hs[49] - 0.410) < 0.001);
        QVERIFY(std::abs(hs[51] - 0.410) < 0.001);
        QVERIFY(std::abs(hs[48] - 0.244) < 0.001);
        QVERIFY(std::abs(hs[47] - 0.102) < 0.001);
        QVERIFY(std::abs(hs[46] - 0.030) < 0.001);
        QCOMPARE(hs[45], 0.0);
        QCOMPARE(hs[55], 0.0);
        // An empty column takes the particle's heat as it is, since there is no older crust to
        // average it with.
        QCOMPARE(f.lava.heat()[50], 0.8);
        QCOMPARE(f.lava.landedAt()[50], 7.0);
        QCOMPARE(f.lava.landedAt()[45], LavaFlow::distantPast);
    }

    // Heat is averaged by thickness: w = 0.488 of lava at heat 1 meets 12 of cold crust, giving
    // 0.488 / 12.488, or about 0.039. The height is already at its cap and stays there, but the
    // new lava still warms the column.
    void aFullColumnStillTakesHeat()
    {
        Flow f;
        f.lava.heightsForTest()[50] = 12;
        Particle p;
        p.position = { 100, 48 };
        f.lava.deposit(p, 1);
        const double w = 0.4881355932203391;
        QCOMPARE(f.lava.heights()[50], 12.0);
        QVERIFY(std::abs(f.lava.heat()[50] - w / (w + 12)) < 1e-12);
    }

    void hotCrustSpreadsColdCrustSinks()
    {
        Flow f;
        auto& hs = f.lava.heightsForTest();
        auto& heat = f.lava.heatForTest();
        hs[10] = 10;
        heat[10] = 1;
        heat[11] = 1;
        // The step is 1/60 s at time 100, far beyond any landing. To the right both columns are
        // hot and 0.4 * 10 * 10/60 = 0.667 flows over; to the left the mean heat is 0.5 and 0.333
        // flows.
        f.lava.settleGround(100, 1.0 / 60);
        QVERIFY(std::abs(hs[11] - 0.4 * 10 * (10.0 / 60)) < 1e-9);
        // Half the heat on the left: a third of a point goes that way too.
        // Cold and long untouched, column 9 sinks by 6 * dt at once.
        QVERIFY(std::abs(hs[9] - (0.4 * 0.5 * 10 * (10.0 / 60) - 0.1)) < 1e-9);
        QVERIFY(std::abs(hs[10] - (10 - 0.4 * 1.5 * 10 * (10.0 / 60))) < 1e-9);

        Flow g;
        for (size_t k = 0; k < 9; ++k) { // a level block, so nothing spreads
            g.lava.heightsForTest()[k] = 8;
            g.lava.heatForTest()[k] = 1;
            g.lava.landedAtForTest()[k] = 0;
        }
        g.lava.tick(0);
        // 18 ticks of 1/3 s take away all the heat. Column 4 is the middle of the block, farthest
        // from the edge on the right where crust can run off.
        g.run(6, 1.0 / 3);
        QCOMPARE(g.lava.heat()[4], 0.0);
        // Read after the cooling and not taken as 8, so the check covers just one more tick: 6
        // points a second for 1/3 s is 2. The landing at time 0 is by then more than 3 s old,
        // which sinking also needs.
        const qreal before = g.lava.heights()[4];
        g.run(1.0 / 3, 1.0 / 3);
        QVERIFY(std::abs(g.lava.heights()[4] - (before - 2)) < 1e-9);
    }

    void aLayerOfOneColumnNeitherSpreadsNorCools()
    {
        Flow f(1, 50);
        f.lava.heightsForTest()[0] = 3;
        f.lava.heatForTest()[0] = 1;
        // A whole second, long enough to change any ordinary crust visibly. A single column has no
        // neighbour, and the ground is left exactly as it was.
        f.lava.settleGround(100, 1);
        QCOMPARE(f.lava.heights()[0], 3.0);
        QCOMPARE(f.lava.heat()[0], 1.0);
    }

    void ventsEmitAtTheirRateAndClose()
    {
        Flow f;
        // Opens for 0.5 s at 40 particles a second, so 2 are due after 0.05 s and 20 in all. The
        // tick at 0 that follows sets the start; without it the tick at 0.05 would have no
        // interval to fill.
        f.lava.erupt({ 150, 20 }, 0.5, 40, 0);
        f.lava.tick(0);
        f.clock.advance(0.05);
        f.lava.tick(0.05);
        QCOMPARE(int(f.lava.particles().size()), 2);
        for (const auto& p : f.lava.particles()) {
            // A particle either still has its launch speed, 12 upwards, or has been through a
            // sub-step since and has lost some heat.
            QCOMPARE(p.velocity.y() == -12 || p.heat < 1, true);
            QVERIFY(p.crusting >= 0 && p.crusting <= 1);
        }
        // Goes just past 0.5 s. The closing vent must be removed and must not let out a particle
        // for the time after its end, so the count is exactly 20.
        f.run(0.46);
        QVERIFY(f.lava.vents().empty());
        QCOMPARE(int(f.lava.particles().size()), 20);
    }

    void theOldestBeyondTheCapBecomeCrust()
    {
        Flow f;
        // One more than the cap of 320. The first in the list is the oldest and is put apart at x
        // = 100, over column 50, so both its removal and its crust can be recognised.
        for (int i = 0; i < 321; ++i)
            f.add({ i == 0 ? 100.0 : 250.0, 10 });
        // No vent is open, so nothing is emitted; the call still has to bring the list down to the
        // cap.
        f.lava.emitParticles(0, 1.0 / 120);
        QCOMPARE(int(f.lava.particles().size()), 320);
        QVERIFY(f.lava.heights()[50] > 0.48);
        QCOMPARE(f.lava.particles().front().position.x(), 250.0);
    }

    // --- flags and tasks ---

    void anEruptionWakesAtOnceAndRestartsTheClockOnlyWhenIdle()
    {
        Flow f;
        QSignalSpy flowing(&f.lava, &LavaFlow::isFlowingChanged);
        f.lava.tick(3);
        f.lava.erupt({ 150, 20 }, 0.2, 40, 3);
        QVERIFY(f.lava.isFlowing());
        // Waking from idle clears the last time, so the next tick starts afresh and does not try
        // to make up for the time spent asleep. The flag rises inside the call, without waiting
        // for a drain.
        QVERIFY(!f.lava.lastStep());
        QCOMPARE(flowing.count(), 1);
        f.lava.tick(3);
        f.lava.erupt({ 150, 20 }, 0.2, 40, 3);
        // The second eruption finds the flow awake and leaves the stored time alone. Clearing it
        // here would lose the interval since the last tick, and the signal must not come a second
        // time either.
        QCOMPARE(*f.lava.lastStep(), 3.0);
        QCOMPARE(flowing.count(), 1);
    }

    void flagsFallATurnAfterTheTickThatFoundNothing()
    {
        Flow f;
        // Open for 0.05 s at 40 a second, so about two particles, let out 10 points above the
        // ground; 3 s are plenty for them to land.
        f.lava.erupt({ 150, 40 }, 0.05, 40, f.clock.now());
        f.runLikeTheLayer(3);
        QVERIFY(f.lava.particles().empty());
        QVERIFY(!f.lava.isFlowing());
        QVERIFY(f.lava.isSettling()); // the crust is hot
        // All crust cold after 6 s, the last deposit over 3 s ago: it sinks, then it is gone.
        f.runLikeTheLayer(10);
        QVERIFY(!f.lava.isSettling());
        // Falling asleep also clears the stored time, so whatever wakes the flow later does not
        // see one huge interval.
        QVERIFY(!f.lava.lastStep());
        for (qreal height : f.lava.heights())
            QCOMPARE(height, 0.0);
        // Asleep: nothing scheduled.
        QCOMPARE(f.clock.pendingTimers(), 0);
    }

    // A tick does not change the flags itself but posts a task for it, and that task looks at the
    // flow again when it runs. Publishing what the tick had seen would switch off a flow that was
    // given a vent in between, and the layer would stop ticking it.
    void theFlagTaskPublishesFlagsOfItsOwnTurn()
    {
        Flow f;
        f.add({ 150, 10 });
        f.lava.tick(0);
        f.lava.tick(1.0 / 60);
        QVERIFY(!f.lava.isFlowing()); // one turn late
        f.clock.drain();
        QVERIFY(f.lava.isFlowing());
        // The last particle goes; before the flag task runs a vent opens.
        f.lava.particlesForTest().clear();
        // This tick finds no particle and no vent and posts the task that would lower the flag.
        // The eruption then comes between the tick and the drain.
        f.lava.tick(2.0 / 60);
        f.lava.erupt({ 150, 20 }, 1, 40, 2.0 / 60);
        f.clock.drain();
        QVERIFY(f.lava.isFlowing());
        QVERIFY(!f.lava.vents().empty());
    }

    // Cold crust waits out 3 s after its last landing before it sinks. Nothing changes in that
    // time, so both flags are down and a timer, not ticking, brings the layer back.
    void coldCrustWakesTheLayerToSink()
    {
        Flow f;
        f.clock.advance(10);
        f.lava.heightsForTest()[20] = 2;
        f.lava.landedAtForTest()[20] = 9; // heat 0, deposited 1 s before the tick
        f.lava.tick(10);
        f.lava.tick(10 + 1.0 / 60);
        f.clock.drain();
        QVERIFY(!f.lava.isFlowing());
        QVERIFY(!f.lava.isSettling());
        QVERIFY(f.lava.hasWakeTask());
        QSignalSpy settling(&f.lava, &LavaFlow::isSettlingChanged);
        // The wait runs from the tick's time: 9 + 3 + 0.1 - (10 + 1/60) = 2.083 s. The clock
        // itself still stands at 10, so the timer is due at 12.083. This advance ends at 12.073,
        // just short of it, and the next at 12.093, just past it.
        f.clock.advance(2.1 - 1.0 / 60 - 0.01);
        QCOMPARE(settling.count(), 0);
        f.clock.advance(0.02);
        QCOMPARE(settling.count(), 1);
        QVERIFY(f.lava.isSettling());
        QVERIFY(!f.lava.lastStep());
        // The first tick after the wake only records the time; later ones sink.
        f.lava.tick(f.clock.now());
        QCOMPARE(f.lava.heights()[20], 2.0);
        f.run(1.0 / 3, 1.0 / 3);
        QVERIFY(f.lava.heights()[20] < 2);
    }

    void randomFlowsPickRunningIcons()
    {
        Flow f;
        f.lava.setRandomFlows(true);
        // Asking again for what is already on must not start a second timer, or flows would come
        // twice as often.
        f.lava.setRandomFlows(true);
        QCOMPARE(f.clock.pendingTimers(), 1);
        // A wait lasts no longer than about a minute, so 61 s let at least one end. With no icon
        // running that turn is skipped, but the next wait has to follow, or the second half of the
        // test would find no vent.
        f.clock.advance(61);
        QVERIFY(f.lava.vents().empty()); // nothing runs
        f.lava.setIcon(QStringLiteral("idle"), QRectF(0, 0, 50, 50), false);
        f.lava.setIcon(QStringLiteral("busy"), QRectF(100, 0, 50, 50), true);
        f.clock.advance(61);
        QVERIFY(!f.lava.vents().empty());
        const auto& vent = f.lava.vents().front();
        // The middle of the icon, a tenth of its height below its top: 100 + 25 and 0.1 * 50. The
        // idle icon's vent would be at x = 25. The rate of 25 is lower than the 40 of a press.
        QCOMPARE(vent.origin, QPointF(125, 5));
        QCOMPARE(vent.rate, 25.0);
        // The closing time counted from the start of the second 61 s. This test never ticks, so
        // the vent is still listed even if its time is already over.
        const double open = vent.until - (f.clock.now() - 61);
        QVERIFY(open > 30 && open < 62);
    }

    void turningRandomFlowsOffStopsThemAndOnRestartsTheWait()
    {
        Flow f;
        f.lava.setIcon(QStringLiteral("busy"), QRectF(100, 0, 50, 50), true);
        f.lava.setRandomFlows(true);
        // One second short of the shortest wait, so switching off must cancel a timer that is
        // still pending.
        f.clock.advance(29);
        f.lava.setRandomFlows(false);
        QVERIFY(!f.lava.hasRandomTask());
        f.clock.advance(100);
        QVERIFY(f.lava.vents().empty());
        f.lava.setRandomFlows(true);
        // The 29 s waited before do not count: a new wait begins at the switch. After 29.9 s there
        // is still nothing, and by 60.1 s exactly one vent has opened, which puts the wait between
        // about 30 and 60 s.
        f.clock.advance(29.9);
        QVERIFY(f.lava.vents().empty());
        f.clock.advance(30.2);
        QCOMPARE(int(f.lava.vents().size()), 1);
    }

    void anIconEntryIsRemovedOnlyByItsWriter()
    {
        Flow f;
        // Their addresses serve as the writers' identities; the values are never read.
        int a = 0, b = 0;
        f.lava.setIcon(QStringLiteral("x"), QRectF(0, 0, 10, 10), true, &a);
        f.lava.setIcon(QStringLiteral("x"), QRectF(0, 0, 20, 20), true, &b);
        // The entry belongs to whoever wrote it last, now b, so a's removal is ignored. A view
        // that goes away after its successor has written the same key thus cannot take the new
        // entry with it.
        f.lava.removeIcon(QStringLiteral("x"), &a);
        QCOMPARE(f.lava.icons().size(), 1);
        f.lava.removeIcon(QStringLiteral("x"), &b);
        QVERIFY(f.lava.icons().isEmpty());
    }

    // --- drawing ---

    // The bar is one picture widened along its middle: at any width its middle holds
    // the bar's gradient, the ground band along the bottom and the rim, and its ends
    // stay rounded.
    void theBarKeepsItsLookAtEveryWidth_data()
    {
        QTest::addColumn<int>("width");
        QTest::addRow("narrow") << 160;
        QTest::addRow("wide") << 700;
    }
    void theBarKeepsItsLookAtEveryWidth()
    {
        QFETCH(int, width);
        const auto& palette = LavaTheme::palettes()[0];
        const LavaTheme theme(palette, false);
        const QSize size(width, 66);
        // Drawn for 48-point icons at two pixels to the point, so positions at half points can be
        // probed.
        const QImage img = test::render([&] { return theme.background(48); }, size, 2);
        const qreal mid = width / 2.0;
        // The gradient runs over the full 66 points from bar[0] to bar[1]; at y = 3 it has gone
        // 3/66 of the way, still close to bar[0].
        QVERIFY(test::near(test::probe(img, { mid, 3 }), palette.bar[0].mix(palette.bar[1], 3.0 / 66).toQColor(), 6));
        // The ground band is 4.8 points high: its lowest line, above the rim, where its glow has faded.
        QVERIFY(test::near(test::probe(img, { mid, 64.7 }), palette.ground.toQColor(), 10));
        // Its glow: the molten colour over the band's top.
        const QColor glow = test::probe(img, { mid, 61.5 });
        QVERIFY2(glow.red() > palette.ground.toQColor().red() + 10, qPrintable(glow.name()));
        // The rim, a point wide just inside the edge.
        QVERIFY(test::probe(img, { mid, 0.5 }).red() > test::probe(img, { mid, 3 }).red());
        // Rounded ends: the very corner holds only the faint shadow, the left edge's middle is the bar.
        QVERIFY(test::probe(img, { 0.5, 0.5 }).alpha() < 40);
        QVERIFY(test::probe(img, { 1.5, 33 }).alpha() > 200);
    }

    void crustColoursFollowItsHeat_data()
    {
        QTest::addColumn<double>("heat");
        QTest::addColumn<int>("expected"); // 0 rock, 1 cooling, 2 molten, 3 hot
        // These heats are the stops of the colour scale, where no blending takes place, so the
        // palette's own colours must come back unchanged.
        QTest::newRow("0") << 0.0 << 0;
        QTest::newRow("0.3") << 0.3 << 1;
        QTest::newRow("0.66") << 0.66 << 2;
        QTest::newRow("1") << 1.0 << 3;
    }
    void crustColoursFollowItsHeat()
    {
        QFETCH(double, heat);
        QFETCH(int, expected);
        const auto& p = LavaTheme::palettes()[0];
        const Color want[4] = { p.rock, p.cooling, p.molten, p.hot };
        const Color got = Lava::heatColor(p, heat);
        const Color& w = want[expected];
        QVERIFY(std::abs(got.r - w.r) < 1e-6 && std::abs(got.g - w.g) < 1e-6 && std::abs(got.b - w.b) < 1e-6);
    }

    void blobDiscsGrowAndShrinkWithHeat_data()
    {
        QTest::addColumn<double>("heat");
        QTest::addColumn<double>("crusting");
        QTest::addColumn<double>("body");
        QTest::addColumn<double>("core");
        QTest::addColumn<double>("crust");
        // Body is 2.3 * min(1, 1.4 h), core 1.9 * (h - 0.35) / 0.65 and never below 0. Crust grows
        // to its full 2.1 while heat falls by 0.2 from its start at 0.6 + 0.3c. In the last row
        // the start is 0.75 and the heat 0.65, half of that fall, so the crust is 1.05.
        QTest::newRow("hot") << 1.0 << 0.5 << 2.3 << 1.9 << 0.0;
        QTest::newRow("body full from 1/1.4") << 1 / 1.4 << 0.0 << 2.3 << 1.9 * (1 / 1.4 - 0.35) / 0.65 << 0.0;
        QTest::newRow("no core at 0.35") << 0.35 << 0.0 << 2.3 * 0.49 << 0.0 << 2.1;
        QTest::newRow("crust starts at 0.6 + 0.3c") << 0.75 << 0.5 << 2.3 << 1.9 * 0.4 / 0.65 << 0.0;
        QTest::newRow("crust half grown") << 0.65 << 0.5 << 2.3 * 0.91 << 1.9 * 0.3 / 0.65 << 2.1 * 0.5;
    }
    void blobDiscsGrowAndShrinkWithHeat()
    {
        QFETCH(double, heat);
        QFETCH(double, crusting);
        QFETCH(double, body);
        QFETCH(double, core);
        QFETCH(double, crust);
        Particle p;
        p.heat = heat;
        p.crusting = crusting;
        const auto r = Lava::passRadii(p);
        // The glow is the one disc that does not depend on heat.
        QCOMPARE(r[0], 2.6);
        QVERIFY(std::abs(r[1] - body) < 1e-9);
        QVERIFY(std::abs(r[2] - core) < 1e-9);
        QVERIFY(std::abs(r[3] - crust) < 1e-9);
    }

    void theGroundDrawsOnlyCrustedColumnsAndTheirLeftNeighbours()
    {
        const auto& pal = LavaTheme::palettes()[0];
        QImage img(60, 40, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        std::vector<qreal> heights(20, 0);
        std::vector<double> heat(20, 0);
        // A single crusted column in twenty. Height is joined from column to column, so column 9
        // slopes up to it and column 10 slopes back down, and nothing else may leave a mark.
        heights[10] = 8;
        {
            QPainter p(&img);
            Lava::drawGround(p, pal, heights, heat, 30);
            // Empty ground is valid input and must draw nothing. The braces around the painter end
            // it before the pixels are read.
            Lava::drawGround(p, pal, {}, {}, 30);
        }
        // Column 10 runs from x = 21 (height 8) to 23.5 (the ground); column 9 rises to it.
        // (The top edge clips a sliver off the corner of pixel (21, 25).)
        QVERIFY(qAlpha(img.pixel(21, 25)) >= 253);
        QCOMPARE(qAlpha(img.pixel(20, 29)), 255);
        // x = 17 is where column 8 begins. Both it and its right neighbour have no crust, so it is
        // skipped. The pixel at (21, 20) is above the crust's highest point, 30 - 8 = 22.
        QCOMPARE(qAlpha(img.pixel(17, 29)), 0);
        QCOMPARE(qAlpha(img.pixel(25, 29)), 0);
        QCOMPARE(qAlpha(img.pixel(21, 20)), 0);
        QVERIFY(test::near(img.pixelColor(21, 29), pal.rock.toQColor(), 2));
    }

    void theCrustIsDrawnAsFilledColumns_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addColumn<double>("shift");
        QTest::newRow("1x") << 1.0 << 0.0;
        QTest::newRow("2x") << 2.0 << 0.0;
        QTest::newRow("2x, off the pixel grid") << 2.0 << 0.3;
        QTest::newRow("1.5x") << 1.5 << 0.25;
    }
    void theCrustIsDrawnAsFilledColumns()
    {
        QFETCH(double, scale);
        QFETCH(double, shift);
        const auto& pal = LavaTheme::palettes()[0];
        // A bumpy crust with a gap, hot on the left and cold on the right.
        std::vector<qreal> heights(45, 0);
        std::vector<double> heat(45, 0);
        for (int i = 2; i < 42; ++i) {
            // Columns 20 to 23 are the gap, and each fifth column gets 4 extra points, which gives
            // steep steps. Heat runs down to 0 at column 30, so the colour changes along the way
            // and then stays rock.
            heights[size_t(i)] = i >= 20 && i < 24 ? 0 : 1 + 5 * std::abs(std::sin(i * 0.7)) + (i % 5 == 0 ? 4 : 0);
            heat[size_t(i)] = std::max(0.0, 1 - i / 30.0);
        }
        const qreal ground = 20;
        const QSize size(100, 30);
        QImage drawn = transparentCanvas(size, scale), filled = drawn;
        {
            QPainter p(&drawn);
            p.translate(shift, shift);
            Lava::drawGround(p, pal, heights, heat, ground);
        }
        {
            // Each column a quad filled by the painter, in order.
            QPainter p(&filled);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.translate(shift, shift);
            for (size_t i = 0; i < heights.size(); ++i) {
                // The last column has no right neighbour, so it slopes down to the ground and uses
                // its own heat.
                const qreal a = heights[i], b = i + 1 < heights.size() ? heights[i + 1] : 0;
                if (a <= 0 && b <= 0)
                    continue;
                // A quad spans two columns and takes the hotter one's colour, so the cold side of
                // an edge does not dull it.
                const double f = i + 1 < heights.size() ? std::max(heat[i], heat[i + 1]) : heat[i];
                p.setBrush(Lava::heatColor(pal, f).toQColor());
                const qreal x = 2 * qreal(i);
                // Columns are 2 points apart but the quads 2.5 wide, so each covers the first half
                // point of the next, and they reach 2 points below the ground line. Drawing from
                // left to right decides which colour wins in the overlap.
                const QPointF quad[4] { { x + 1, ground + 2 }, { x + 1, ground - a }, { x + 3.5, ground - b },
                    { x + 3.5, ground + 2 } };
                p.drawConvexPolygon(quad, 4);
            }
        }
        // Edges antialias a shade differently; a column misplaced or miscoloured is far off.
        QVERIFY2(largestDifference(drawn, filled) <= 8, qPrintable(QString::number(largestDifference(drawn, filled))));
    }

    // A kept crust picture is taken again only while what it shows holds: after any
    // change it matches a crust drawn afresh.
    void aKeptCrustPictureFollowsEveryChange_data()
    {
        QTest::addColumn<int>("change");
        QTest::newRow("nothing") << 0;
        QTest::newRow("a column's height") << 1;
        QTest::newRow("a column's heat") << 2;
        QTest::newRow("the painter's offset") << 3;
        QTest::newRow("the ground line") << 4;
    }
    void aKeptCrustPictureFollowsEveryChange()
    {
        QFETCH(int, change);
        const auto& pal = LavaTheme::palettes()[0];
        std::vector<qreal> heights(30, 0);
        std::vector<double> heat(30, 0);
        for (int i = 3; i < 25; ++i) {
            heights[size_t(i)] = 2 + (i % 4);
            heat[size_t(i)] = i / 30.0;
        }
        qreal ground = 20, shift = 0;
        Lava::GroundPicture kept;
        // Captures by reference, so the changes made below reach the second drawing. Passing null
        // draws with no kept picture, which is the reference.
        const auto draw = [&](Lava::GroundPicture* picture) {
            QImage img = transparentCanvas(QSize(70, 30), 2);
            QPainter p(&img);
            p.translate(shift, 0);
            Lava::drawGround(p, pal, heights, heat, ground, picture);
            return img;
        };
        // The result is dropped; this call is there to fill `kept` with the state before the
        // change.
        draw(&kept);
        if (change == 1)
            heights[10] += 1.5;
        else if (change == 2)
            heat[12] = 0.9;
        else if (change == 3)
            shift = 3;
        else if (change == 4)
            ground = 22;
        // Both drawings show the changed state. If one of the inputs were left out of the test for
        // reuse, the kept side would still show the old crust. The "nothing" row checks the reuse
        // itself.
        QCOMPARE(draw(&kept), draw(nullptr));
    }

    void particlesDrawAsMergedBlobs()
    {
        const auto& pal = LavaTheme::palettes()[0];
        QImage img(80, 40, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        Lava::BlobScratch scratch;
        // A 4 by 3 grid one point apart. The discs are wider than 2 points, so they overlap and
        // must come out as one blob.
        std::vector<Particle> ps(12);
        for (int i = 0; i < 12; ++i)
            ps[size_t(i)].position = { 30 + 1.0 * (i % 4), 19 + 1.0 * (i / 4) };
        {
            QPainter p(&img);
            Lava::drawParticles(p, pal, {}, scratch);
            // With no particles not one blur may be spent, as the counter shows before the real
            // drawing.
            QCOMPARE(scratch.blurs, 0);
            Lava::drawParticles(p, pal, ps, scratch);
        }
        // Hot: a core of `hot` in the middle of the cluster, glow only around it.
        const QColor core = img.pixelColor(31, 20);
        // Green tells `hot` from `molten`; more than halfway between the two means that the core
        // pass is on top here.
        QVERIFY2(core.green() > (pal.hot.toQColor().green() + pal.molten.toQColor().green()) / 2,
            qPrintable(core.name(QColor::HexArgb)));
        QCOMPARE(qAlpha(img.pixel(70, 20)), 0);
        QVERIFY(qAlpha(img.pixel(31, 24)) > 0);
        QCOMPARE(scratch.blurs, 4); // three passes and the glow's shadow; no crust while hot
    }

    // Each pass is cut at its threshold: a cluster's body ends about where its discs
    // do, and only the glow's soft shadow reaches further out.
    void blobsEndAtTheirThreshold_data()
    {
        QTest::addColumn<double>("scale");
        QTest::newRow("1x") << 1.0;
        QTest::newRow("2x") << 2.0;
    }
    void blobsEndAtTheirThreshold()
    {
        QFETCH(double, scale);
        const auto& pal = LavaTheme::palettes()[0];
        QImage img = transparentCanvas(QSize(80, 50), scale);
        Lava::BlobScratch scratch;
        std::vector<Particle> ps(12);
        for (int i = 0; i < 12; ++i)
            ps[size_t(i)].position = { 30 + 1.0 * (i % 4), 19 + 1.0 * (i / 4) };
        {
            QPainter p(&img);
            Lava::drawParticles(p, pal, ps, scratch);
        }
        // Takes a position in points and reads the pixel there, so the same checks serve both
        // scales.
        const auto alphaAt = [&](int x, int y) { return qAlpha(img.pixel(QPoint(x, y) * scale)); };
        // Inside the cluster, where the discs overlap, the body is fully opaque; a blur without a
        // cut would leave it soft.
        QCOMPARE(alphaAt(31, 20), 255);
        // Four points below the lowest row, past the widest (2.6-point) disc: shadow only.
        QVERIFY2(alphaAt(31, 25) < 64, qPrintable(QString::number(alphaAt(31, 25))));
        QVERIFY(alphaAt(31, 25) > 0);
    }

    void blobsScaleUpAsASmoothScaledDraw_data()
    {
        QTest::addColumn<double>("scale");
        QTest::newRow("1x") << 1.0;
        QTest::newRow("2x") << 2.0;
    }
    void blobsScaleUpAsASmoothScaledDraw()
    {
        // Under a plain scale the blobs are scaled up by hand; under any other
        // transform (here a turn too small to move a pixel) by the painter.
        QFETCH(double, scale);
        const auto& pal = LavaTheme::palettes()[0];
        std::vector<Particle> ps(30);
        for (int i = 0; i < 30; ++i) {
            // The box's corner (21.2 points out from the leftmost and topmost) lies on a pixel.
            ps[size_t(i)].position = { 30.2 + 3.1 * (i % 10), 30.2 + 2.3 * (i / 10) };
            // Heats from 0.3 to 0.93 bring in crusted blobs without a core as well as hot ones
            // with a large core, so the comparison covers the crust and core passes too.
            ps[size_t(i)].heat = 0.3 + 0.07 * (i % 10);
        }
        auto draw = [&](bool turned) {
            QImage img = transparentCanvas(QSize(100, 80), scale);
            Lava::BlobScratch scratch;
            QPainter p(&img);
            if (turned)
                p.rotate(1e-7);
            Lava::drawParticles(p, pal, ps, scratch);
            return img;
        };
        const QImage byHand = draw(false), painted = draw(true);
        // Makes sure there is lava in the picture, since two blank images would agree as well.
        QVERIFY(qAlpha(byHand.pixel(QPoint(45, 32) * scale)) > 0);
        QVERIFY2(
            largestDifference(byHand, painted) <= 6, qPrintable(QString::number(largestDifference(byHand, painted))));
    }

    // --- the theme ---

    void colourSetsAndTheRandomFlowOption_data()
    {
        QTest::addColumn<qint64>("index");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("stored"); // -1: none
        QTest::addColumn<bool>("randomFlows");
        // With nothing stored the option is on, a stored 0 turns it off and another number such as
        // 7 counts as on. Set numbers outside the list, 2 and -1, give Magma and must not index
        // past the palettes.
        QTest::newRow("Sulfur") << qint64(1) << "Sulfur" << -1 << true;
        QTest::newRow("2 is Magma") << qint64(2) << "Magma" << 0 << false;
        QTest::newRow("-1 is Magma") << qint64(-1) << "Magma" << 7 << true;
    }
    void colourSetsAndTheRandomFlowOption()
    {
        QFETCH(qint64, index);
        QFETCH(QString, name);
        QFETCH(int, stored);
        QFETCH(bool, randomFlows);
        ThemeInputs in;
        in.id = DockThemeID::lava;
        in.colorSet = index;
        in.options = ThemeOption::offeredBy(DockThemeID::lava);
        if (stored >= 0)
            in.stored.insert(QStringLiteral("randomFlows"), stored);
        // The cast shows that the real catalog answers the lava id with a LavaTheme; the result is
        // tested before its members are read.
        const auto theme = std::dynamic_pointer_cast<const LavaTheme>(themeCatalog().makeTheme(in));
        QVERIFY(theme);
        QCOMPARE(theme->palette.name, name);
        QCOMPARE(theme->randomFlows, randomFlows);
        QCOMPARE(LavaTheme::colorSetNames(), ThemeColorSets::lava);
        QCOMPARE(theme->overlayHeight(48), 80.0);
        QCOMPARE(theme->overlayHeight(96), 96.0);
    }

    // --- in the dock ---

    void aPressErupts()
    {
        LavaDock d;
        QVERIFY(*d.seen);
        LavaFlow& lava = d.lava();
        QCOMPARE(lava.icons().size(), 3 + 1);
        QVERIFY(!lava.isFlowing());
        // Taken before the press, so the vent's place is compared with where the icon stood when
        // it was pressed.
        const QRectF frame = lava.icons().value(d.appID(1)).frame;
        d.h.press(d.centre(1));
        d.h.step(0.02);
        QCOMPARE(int(lava.vents().size()), 1);
        QCOMPARE(lava.vents().front().origin, Lava::ventPoint(frame));
        // 40 marks a press; a resting pointer's vent has 25. The count after the release relies on
        // that difference.
        QCOMPARE(lava.vents().front().rate, 40.0);
        QVERIFY(lava.isFlowing());
        d.h.step(0.5);
        d.h.release(d.centre(1));
        d.h.step(0.3);
        QVERIFY(!lava.particles().empty());
        const QImage flowing = d.h.grab(1);
        // A release adds nothing (the other vent is the resting pointer's).
        QCOMPARE(
            std::count_if(lava.vents().begin(), lava.vents().end(), [](const auto& v) { return v.rate == 40; }), 1);
        // Moves the pointer off the icons so that no further vent opens. 25 s then cover the
        // landing, 6 s of cooling, the wait and the sinking.
        d.h.move(QPointF(2, 2));
        d.settle(25);
        QVERIFY(lava.particles().empty());
        QVERIFY(!lava.isFlowing());
        QVERIFY(!lava.isSettling());
        // Asleep: no frames come.
        const int timers = d.h.clock.pendingTimers();
        d.h.step(2);
        QCOMPARE(d.h.clock.pendingTimers(), timers);
        QVERIFY(flowing != d.h.grab(1));
    }

    void aPressedIconStillHoldsTheLava_data()
    {
        QTest::addColumn<bool>("magnifies");
        QTest::newRow("hover effect") << false;
        QTest::newRow("magnification") << true;
    }
    void aPressedIconStillHoldsTheLava()
    {
        QFETCH(bool, magnifies);
        LavaDock d;
        d.model->setMagnification(magnifies);
        d.settle(1);
        LavaFlow& lava = d.lava();
        const QString id = d.appID(1);
        // The position is given to the fixture's pointer and to the host, so that both agree on
        // where it is. Staying 0.3 s is too short for a resting pointer to erupt, so the lava
        // comes from the press.
        d.pointer.setLocation(d.centre(1));
        d.h.move(d.centre(1));
        d.h.step(0.3);
        const QRectF frame = lava.icons().value(id).frame;
        QVERIFY(!frame.isEmpty());
        d.h.press(d.centre(1));
        d.h.step(0.8);
        // Held down: the icon is still an obstacle where it stands.
        QVERIFY(lava.icons().contains(id));
        QVERIFY(lava.icons().value(id).frame.intersects(frame));
        // A quarter in from the left, right and top but down to the icon's bottom. The obstacle is
        // inset by just a tenth, so this area lies well within it and leaves room for the icon to
        // move or change size a little while pressed.
        const QRectF inside = frame.adjusted(0.25 * frame.width(), 0.25 * frame.height(), -0.25 * frame.width(), 0);
        // Without lava in the air the loop would pass without checking anything.
        QVERIFY(!lava.particles().empty());
        for (const auto& p : lava.particles())
            QVERIFY2(!inside.contains(p.position),
                qPrintable(QStringLiteral("%1,%2").arg(p.position.x()).arg(p.position.y())));
        d.h.release(d.centre(1));
        d.h.step(0.3);
        QVERIFY(lava.icons().contains(id));
        for (const auto& p : lava.particles())
            QVERIFY(!inside.contains(p.position));
    }

    void pressingTilesInTurnKeepsEveryObstacle()
    {
        LavaDock d;
        // Nine tiles with magnification, so the frames of a tile's neighbours move as the pointer
        // jumps between 3, 8 and 5.
        d.tiles(9, 1);
        d.model->setMagnification(true);
        d.settle(2);
        LavaFlow& lava = d.lava();
        for (int i : { 3, 8, 5 }) {
            const QPointF c = d.centre(i);
            d.pointer.setLocation(c);
            d.h.move(c);
            d.h.press(c);
            d.h.step(0.1);
            d.h.release(c);
            d.h.step(0.4);
            // An entry whose frame has become empty is still listed but holds off no lava, so
            // looking for the key alone would not notice the loss.
            for (auto it = lava.icons().begin(); it != lava.icons().end(); ++it)
                QVERIFY2(!it->frame.isEmpty(), qPrintable(QStringLiteral("%1 after pressing %2").arg(it.key()).arg(i)));
        }
    }

    void settlingCrustTicksThreeTimesASecondWithoutFrames()
    {
        LavaDock d;
        LavaFlow& lava = d.lava();
        d.h.press(d.centre(1));
        d.h.step(0.1);
        d.h.release(d.centre(1));
        // Leaves the icon at once; a pointer resting there would open another vent and keep the
        // flow going.
        d.h.move(QPointF(2, 2));
        d.h.step(0.5);
        // The flags change from here on: only the layer runs again, never the whole dock.
        const int rebuilds = d.h.host.refreshCount();
        // Ends when the last lava has landed, or after 1800 frames, 30 s, so that a flow that
        // never stops fails the next check and does not hang the test.
        for (int i = 0; i < 1800 && lava.isFlowing(); ++i)
            d.h.step(1.0 / 60);
        QVERIFY(!lava.isFlowing());
        QVERIFY(lava.isSettling());
        QCOMPARE(d.h.host.refreshCount(), rebuilds);
        const int frames = d.h.host.frameClock().frameCount();
        int ticks = 0, settling = 0;
        std::optional<double> last = lava.lastStep();
        for (int i = 0; i < 8 && lava.isSettling(); ++i, ++settling) {
            d.h.step(1.0 / 3);
            // The stored time changes with a tick, so comparing it with the last one seen counts
            // the ticks from outside. Waiting a third of a second at a time leaves room for one.
            ticks += lava.lastStep() != last;
            last = lava.lastStep();
        }
        // Fewer than two rounds would prove nothing about the pace. Ticks and rounds need not
        // start together, so the counts may differ by one.
        QVERIFY(settling >= 2);
        QVERIFY2(std::abs(ticks - settling) <= 1, qPrintable(QStringLiteral("%1 in %2").arg(ticks).arg(settling)));
        // Eight rounds last up to 2.7 s, which would be about 160 frames at 60 Hz. At most 3 shows
        // that the ticks come from a timer and not from the frame clock.
        QVERIFY2(d.h.host.frameClock().frameCount() - frames <= 3,
            qPrintable(QString::number(d.h.host.frameClock().frameCount() - frames)));
    }

    void aRestingPointerEruptsOnce()
    {
        LavaDock d;
        LavaFlow& lava = d.lava();
        d.h.move(d.centre(0));
        // The pointer has to rest for about half a second: nothing at 0.4 s, a vent by 0.55 s.
        d.h.step(0.4);
        QVERIFY(lava.vents().empty());
        d.h.step(0.15);
        QCOMPARE(int(lava.vents().size()), 1);
        QCOMPARE(lava.vents().front().rate, 25.0);
        // The vent closes within 3 s. The pointer then rests 7 s more without a new one, so it
        // would have to move before it can erupt again.
        d.h.step(3);
        QVERIFY(lava.vents().empty());
        d.h.step(7);
        QVERIFY(lava.vents().empty());
    }

    void aTileThatLeavesNoLongerBlocksTheLava()
    {
        LavaDock d;
        LavaFlow& lava = d.lava();
        // The id is kept before the list changes, because afterwards index 2 no longer leads to
        // this tile.
        const QString gone = d.appID(2);
        QVERIFY(lava.icons().contains(gone));
        QList<DockItem> apps = d.model->apps();
        apps.removeAt(2);
        d.model->setApps(apps);
        d.settle(2);
        QVERIFY(!lava.icons().contains(gone));
        QVERIFY(lava.icons().contains(d.appID(0)));
    }

    void anotherThemeStopsTheRandomFlows()
    {
        LavaDock d;
        LavaFlow& lava = d.lava();
        QVERIFY(!lava.randomFlows()); // the trap theme has them off
        // The old flow may be destroyed along with its theme, and a QPointer then becomes null.
        // The last check accepts either end, a flow that is gone or one that lives on with random
        // flows off, without using a dangling reference.
        QPointer<LavaFlow> w(&lava);
        d.model->setTheme(DockThemeID::glitter);
        d.settle(1);
        QVERIFY(!w || !w->randomFlows());
    }
};

VARNET_TEST_MAIN(TestLava)
#include "test_lava.moc"
