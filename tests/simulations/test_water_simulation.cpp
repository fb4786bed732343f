// The water surface on stepped time: columns, splashes and their particles,
// whole ticks, and settling into calm.

#include "simulations/WaterSimulation.h"

#include "TestMain.h"
#include <QSignalSpy>

#include <cmath>
#include <numeric>

using namespace ui;

namespace {

// A 500 x 60 tank at level 0.3, unless a test sizes it otherwise.
struct Water {
    // Order matters: sim is built from random and then given clock, so both are declared first,
    // which also means sim is destroyed before them.
    ManualClock clock;
    SeededRandom random { 11 };
    WaterSimulation sim { random };
    explicit Water(double width = 500, double height = 60, double level = 0.3)
    {
        sim.setClock(clock);
        sim.setWidth(width);
        sim.setTankHeight(height);
        sim.setLevel(level);
    }
    // Steps frame by frame for `seconds`, letting posted work run between frames.
    void run(double seconds)
    {
        // Rounded to whole frames, so a request can run slightly short: 0.12 s is 7.2 frames and
        // runs 7.
        const int frames = int(std::lround(seconds * 60));
        for (int i = 0; i < frames; ++i) {
            clock.advance(1.0 / 60);
            sim.step(clock.now());
            // The settle task that makes the water calm runs from here. With steps alone the water
            // would stay in its settling state.
            clock.drain();
        }
    }
    // A signed sum, so troughs cancel crests. That is what lets it show whether water was gained
    // or lost.
    double sumOfHeights() const { return std::accumulate(sim.heights().begin(), sim.heights().end(), 0.0); }
    int count(WaterSimulation::Droplet::Kind kind) const
    {
        return int(std::count_if(
            sim.droplets().begin(), sim.droplets().end(), [kind](const auto& d) { return d.kind == kind; }));
    }
};

} // namespace

// Qt Test runs a slot once per row of the table filled by the slot of the same name ending in
// _data. Tests build their own water, so no state passes from one row to the next.
class TestWaterSimulation : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void freshWaterIsCalmAndStepsDoNothing()
    {
        Water w;
        QVERIFY(w.sim.isCalm());
        QCOMPARE(int(w.sim.heights().size()), 96);
        // Calm water ignores the time it is given: lastStep stays empty instead of becoming 5.
        w.sim.step(5);
        QVERIFY(w.sim.isCalm());
        QVERIFY(!w.sim.lastStep());
    }

    void aTankWithoutWidthIsInert()
    {
        Water w(1);
        // Attached after construction, so it counts only what the disturbance does, not the setup
        // calls.
        QSignalSpy calm(&w.sim, &WaterSimulation::isCalmChanged);
        w.sim.disturb(0.5, 3, 12);
        QVERIFY(w.sim.isCalm());
        QCOMPARE(calm.count(), 0);
        QCOMPARE(w.sim.height(0.5), 0.0);
        for (double v : w.sim.velocities())
            QCOMPARE(v, 0.0);
        // A splash still throws its droplets and bubbles, and they wake the water.
        w.sim.splash(0.5, 1);
        QVERIFY(!w.sim.isCalm());
        // The bubble count does not depend on strength or width; the table test below expects the
        // same five for each of its strengths.
        QCOMPARE(int(w.sim.bubbles().size()), 5);
    }

    void splashThrowsTruncatedCounts_data()
    {
        QTest::addColumn<double>("strength");
        QTest::addColumn<int>("drops");
        QTest::addColumn<int>("sprays");
        QTest::addColumn<int>("mist");
        // The other rows are this one times the strength, cut down to whole numbers. At 0.1, 0.5
        // drops become 0, 2.2 sprays become 2 and 1.2 mist becomes 1.
        QTest::newRow("full") << 1.0 << 5 << 22 << 12;
        QTest::newRow("a tenth") << 0.1 << 0 << 2 << 1;
        QTest::newRow("a press") << 1.2 << 6 << 26 << 14;
        // Zero is a valid strength: it throws no droplets, but still counts as a splash and leaves
        // a crown and five bubbles.
        QTest::newRow("none") << 0.0 << 0 << 0 << 0;
    }
    void splashThrowsTruncatedCounts()
    {
        QFETCH(double, strength);
        QFETCH(int, drops);
        QFETCH(int, sprays);
        QFETCH(int, mist);
        Water w;
        QSignalSpy splashes(&w.sim, &WaterSimulation::splashesChanged);
        w.sim.splash(100, strength);
        QCOMPARE(w.sim.splashes(), 1);
        QCOMPARE(splashes.count(), 1);
        QCOMPARE(w.sim.lastSplashX(), 100.0);
        QCOMPARE(int(w.sim.crowns().size()), 1);
        QCOMPARE(w.sim.crowns().front().strength, strength);
        QCOMPARE(w.count(WaterSimulation::Droplet::Kind::drop), drops);
        QCOMPARE(w.count(WaterSimulation::Droplet::Kind::spray), sprays);
        QCOMPARE(w.count(WaterSimulation::Droplet::Kind::mist), mist);
        QCOMPARE(int(w.sim.bubbles().size()), 5);
        // Thrown from just above the surface where it hit, upward.
        const double y0 = 42 - w.sim.height(100);
        // y grows downward from the tank's top, so the rest line is at 60 x (1 - 0.3) = 42, raised
        // water has a smaller y, and an upward velocity is negative.
        for (const auto& d : w.sim.droplets()) {
            QVERIFY(std::abs(d.position.x() - 100) <= 7);
            QVERIFY(d.position.y() <= y0 && d.position.y() >= y0 - 3);
            QVERIFY(d.velocity.y() <= 0);
        }
    }

    void aBadStrengthThrowsNothing()
    {
        Water w;
        // NaN compares false with every number, so a guard that only asks whether the strength is
        // below zero would let it through.
        w.sim.splash(100, std::nan(""));
        w.sim.splash(100, -1);
        QCOMPARE(w.sim.splashes(), 0);
        QVERIFY(w.sim.isCalm());
    }

    void manySplashesKeepTheNewest()
    {
        Water w;
        for (int i = 0; i < 20; ++i)
            w.sim.splash(20 + 20 * i, 1);
        // Nothing steps between the splashes, so no droplet expires: 20 splashes of 39 droplets
        // throw 780, and only the cap can bring that down.
        QCOMPARE(int(w.sim.droplets().size()), WaterSimulation::maxDroplets);
        QCOMPARE(int(w.sim.crowns().size()), WaterSimulation::maxCrowns);
        // Crowns are kept oldest first. Splashes 14 to 19 survive, so the front is at 300 and the
        // back at 400.
        QCOMPARE(w.sim.crowns().front().x, 20.0 + 20 * 14);
        QCOMPARE(w.sim.crowns().back().x, 20.0 + 20 * 19);
        // The newest splash's mist is the last thing thrown.
        QCOMPARE(w.sim.droplets().back().kind, WaterSimulation::Droplet::Kind::mist);
        QVERIFY(std::abs(w.sim.droplets().back().position.x() - 400) <= 7);
    }

    void stepsRunWholeTicksAndDropTheRest_data()
    {
        QTest::addColumn<double>("after");
        QTest::addColumn<int>("ticks");
        QTest::addColumn<double>("advanced");
        QTest::newRow("one frame") << 1.0 / 60 << 1 << 1.0 / 60;
        // The half tick left over is not lost: lastStep moves by one tick only, so the remainder
        // counts towards the next step.
        QTest::newRow("a tick and a half") << 1.5 / 60 << 1 << 1.0 / 60;
        QTest::newRow("less than a tick") << 0.5 / 60 << 0 << 0.0;
        QTest::newRow("four ticks") << 4.0 / 60 << 4 << 4.0 / 60;
        // Half a second is 30 ticks, but a step runs at most 4. lastStep still moves the full half
        // second, so the other 26 are dropped and not caught up later.
        QTest::newRow("half a second, four run") << 0.5 << 4 << 0.5;
        QTest::newRow("backwards") << -1.0 << 0 << 0.0;
    }
    void stepsRunWholeTicksAndDropTheRest()
    {
        QFETCH(double, after);
        QFETCH(int, ticks);
        QFETCH(double, advanced);
        Water w;
        // Moves the clock off zero before anything wakes the water, so the check on start proves
        // that waking takes the clock's time.
        w.clock.advance(10);
        w.sim.addBubbles(1, 250);
        const double start = *w.sim.lastStep();
        QCOMPARE(start, 10.0);
        // A copy, because the step changes the bubble in place and the old rise and speed are
        // needed afterwards.
        const auto before = w.sim.bubbles().front();
        w.sim.step(start + after);
        // A bubble rises by its speed once a tick, so it counts the ticks that ran.
        const auto& b = w.sim.bubbles().front();
        QVERIFY(std::abs(b.rise - (before.rise + ticks * before.speed)) < 1e-12);
        QVERIFY(std::abs(*w.sim.lastStep() - (start + advanced)) < 1e-9);
        // The same time again finds nothing to advance.
        w.sim.step(start + after);
        QVERIFY(std::abs(w.sim.bubbles().front().rise - b.rise) < 1e-15);
    }

    void heightInterpolatesAndReadsTheWallsOutside_data()
    {
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("expected");
        // Columns every 5 points on a 475-point tank; column 10 is 2, column 11 is 4.
        QTest::newRow("on a column") << 50.0 << 2.0;
        // 52.5 / 5 is 10.5, halfway between columns 10 and 11: 2 + 0.5 x (4 - 2) = 3.
        QTest::newRow("between") << 52.5 << 3.0;
        QTest::newRow("right wall") << 475.0 << -1.0;
        QTest::newRow("right of the tank") << 600.0 << -1.0;
        QTest::newRow("left of the tank") << -20.0 << 0.5;
        // NaN has no place in the tank and reads as the left wall, column 0.
        QTest::newRow("not a number") << std::nan("") << 0.5;
    }
    void heightInterpolatesAndReadsTheWallsOutside()
    {
        QFETCH(double, x);
        QFETCH(double, expected);
        // 96 columns have 95 gaps, so 475 points make the spacing exactly 5 and the rows can name
        // a column by its x.
        Water w(475);
        w.sim.setColumn(0, 0.5, 0);
        w.sim.setColumn(10, 2, 0);
        w.sim.setColumn(11, 4, 0);
        w.sim.setColumn(95, -1, 0);
        QCOMPARE(w.sim.height(x), expected);
    }

    // Springs pull by the tension and lose the damping share of velocity; the
    // spreading only moves water between columns and never through the walls.
    void aTickKeepsTheWaterInTheTank_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<double>("height");
        QTest::addColumn<double>("velocity");
        QTest::newRow("raised, middle") << 50 << 1.0 << 0.0;
        QTest::newRow("moving, middle") << 50 << 0.0 << 1.0;
        QTest::newRow("raised, left wall") << 0 << 2.0 << 0.0;
        QTest::newRow("moving, right wall") << 95 << 0.0 << -1.5;
    }
    void aTickKeepsTheWaterInTheTank()
    {
        QFETCH(int, column);
        QFETCH(double, height);
        QFETCH(double, velocity);
        Water w;
        // Asking for no bubbles is enough to wake the water. Without it the step would do nothing
        // and lastStep would be empty when it is dereferenced below.
        w.sim.addBubbles(0, 0); // wakes it
        w.sim.setColumn(column, height, velocity);
        w.sim.step(*w.sim.lastStep() + 1.0 / 60);
        // Only one column is set, so its spring and damping give the whole change. With height 1
        // and velocity 0, v is -0.025 and the heights must sum to 0.975.
        const double v = -0.025 * height - 0.03 * velocity + velocity;
        QVERIFY(std::abs(w.sumOfHeights() - (height + v)) < 1e-12);
    }

    void aSplashSpreadsBothWaysAndDiesDown()
    {
        Water w(950);
        QSignalSpy calm(&w.sim, &WaterSimulation::isCalmChanged);
        w.sim.splash(500, 1); // on column 50
        w.run(0.25);
        const auto& h = w.sim.heights();
        // With 10 points between columns, these two lie 100 points either side of the splash, and
        // the wave has 15 frames to reach them.
        QVERIFY(std::abs(h[40]) > 0.03);
        QVERIFY(std::abs(h[60]) > 0.03);
        for (double x : h)
            QVERIFY(std::abs(x) <= WaterSimulation::maxHeight);
        w.run(20);
        QVERIFY(w.sim.isCalm());
        QVERIFY(!w.sim.lastStep());
        QVERIFY(w.sim.droplets().empty() && w.sim.crowns().empty() && w.sim.bubbles().empty());
        for (int i = 0; i < 96; ++i) {
            // QCOMPARE's tolerance is relative, so against 0.0 only an exact zero passes: settling
            // has to clear the columns, not just let them fade.
            QCOMPARE(w.sim.heights()[size_t(i)], 0.0);
            QCOMPARE(w.sim.velocities()[size_t(i)], 0.0);
        }
        QCOMPARE(calm.count(), 2); // woke, then calmed
    }

    void theSettleTaskWaitsForALaterTurn()
    {
        Water w;
        w.sim.disturb(250, 0.01, 12);
        // Too small to matter after one tick: the calm check schedules the settle task.
        w.clock.advance(1.0 / 60);
        // Stepped by hand because run() drains after each frame, which would hide the state
        // between scheduling and settling.
        w.sim.step(w.clock.now());
        QVERIFY(w.sim.isSettling());
        QVERIFY(!w.sim.isCalm());
        w.clock.drain();
        QVERIFY(w.sim.isCalm());
        QVERIFY(!w.sim.lastStep());
    }

    void inputBeforeTheSettleTaskKeepsTheWaterAwake()
    {
        Water w;
        w.sim.disturb(250, 0.01, 12);
        w.clock.advance(1.0 / 60);
        w.sim.step(w.clock.now());
        QVERIFY(w.sim.isSettling());
        // Arrives while the settle task is already queued. When the task runs it must leave this
        // new motion alone.
        w.sim.disturb(100, 1, 12);
        w.clock.drain();
        QVERIFY(!w.sim.isCalm());
        QVERIFY(!w.sim.isSettling());
        // Columns are 500 / 95 points apart, so x = 100 is column 19. Height and velocity are
        // added because the disturbance may show in either one.
        QVERIFY(std::abs(w.sim.height(100)) + std::abs(w.sim.velocities()[19]) > 0.03);
    }

    void splashesAtTheWallsStayInBounds_data()
    {
        QTest::addColumn<double>("x");
        QTest::newRow("left wall") << 0.0;
        QTest::newRow("right wall") << 500.0;
        QTest::newRow("outside left") << -30.0;
        QTest::newRow("outside right") << 530.0;
    }
    void splashesAtTheWallsStayInBounds()
    {
        QFETCH(double, x);
        Water w;
        // Five strong splashes in one place with no step between them pile up, to push the columns
        // towards maxHeight.
        for (int i = 0; i < 5; ++i)
            w.sim.splash(x, 1.2);
        for (int frame = 0; frame < 120; ++frame) {
            // One frame per call, so the bounds are checked after each tick and a brief overshoot
            // cannot slip by.
            w.run(1.0 / 60);
            for (int i = 0; i < 96; ++i) {
                QVERIFY(std::isfinite(w.sim.heights()[size_t(i)]));
                QVERIFY(std::abs(w.sim.heights()[size_t(i)]) <= WaterSimulation::maxHeight);
            }
            for (const auto& d : w.sim.droplets())
                QVERIFY(d.position.x() >= 0 && d.position.x() <= 500);
        }
        w.run(30);
        QVERIFY(w.sim.isCalm());
    }

    void particlesLiveTheirLifetimes()
    {
        Water w;
        w.sim.splash(250, 0.1); // two sprays and one mist
        QCOMPARE(w.count(WaterSimulation::Droplet::Kind::mist), 1);
        // 24 frames, 0.4 s: just short of the crown's age limit. The next 3 frames take it to 0.45
        // s.
        w.run(0.4);
        QCOMPARE(int(w.sim.crowns().size()), 1);
        w.run(0.05);
        QVERIFY(w.sim.crowns().empty()); // older than 0.42 s
        w.run(0.12);
        QCOMPARE(w.count(WaterSimulation::Droplet::Kind::mist), 1); // 0.57 s: still in the air
        // 37 frames in all, about 0.617 s, so this mist's life must end between this check and the
        // one before.
        w.run(0.05);
        QCOMPARE(w.count(WaterSimulation::Droplet::Kind::mist), 0);
    }

    void aDropFallsBackAndStirsTheSurface()
    {
        // Every draw at the middle of its range: the drop goes straight up at
        // 230 points per second from the splash's x.
        ManualClock clock;
        ScriptedRandom random { 0.5 };
        WaterSimulation sim(random);
        sim.setClock(clock);
        sim.setWidth(950);
        sim.setTankHeight(60);
        sim.setLevel(0.3);
        sim.splash(500, 0.2); // one drop, four sprays, two mist
        const auto drops = [&] {
            return std::count_if(sim.droplets().begin(), sim.droplets().end(),
                [](const auto& d) { return d.kind == WaterSimulation::Droplet::Kind::drop; });
        };
        QCOMPARE(drops(), 1);
        // Negative means not landed yet. If the drop never lands, the value stays here and fails
        // the range check too.
        double landedAt = -1;
        for (int frame = 0; frame < 120 && landedAt < 0; ++frame) {
            clock.advance(1.0 / 60);
            sim.step(clock.now());
            if (drops() == 0)
                landedAt = frame;
        }
        // Up at 46 points per second under 900 points per second squared: back in about 0.1 s.
        QVERIFY2(landedAt >= 4 && landedAt <= 8, qPrintable(QString::number(landedAt)));
        QVERIFY(!sim.isCalm());
    }

    void bubblesRiseAndPop()
    {
        ManualClock clock;
        // Offset 0, rise 0, radius 2, speed 0.01 (the least), phase pi.
        ScriptedRandom random { 0.5, 0, 0.5, 0, 0.5 };
        WaterSimulation sim(random);
        sim.setClock(clock);
        sim.setWidth(500);
        sim.setTankHeight(60);
        // The bubble uses up the five scripted draws in the order listed above. At x = 200 it sits
        // on column 38, since 200 x 95 / 500 = 38.
        sim.addBubbles(1, 200);
        QCOMPARE(sim.bubbles().front().x, 200.0);
        QCOMPARE(sim.bubbles().front().speed, 0.01);
        // 99 ticks at 0.01 bring the rise to 0.99, just short of the top at 1.
        for (int frame = 0; frame < 99; ++frame) {
            clock.advance(1.0 / 60);
            sim.step(clock.now());
        }
        QCOMPARE(int(sim.bubbles().size()), 1);
        // Two ticks take the rise to about 1.01, so the pop does not hang on how a hundred
        // additions of 0.01 round.
        clock.advance(2.0 / 60);
        sim.step(clock.now());
        QVERIFY(sim.bubbles().empty());
        // The pop dips the surface where it reached it.
        QVERIFY(sim.velocities()[38] < 0);
    }
};

// The Q_OBJECT class lives in a .cpp file, so moc's output is included here, after the class it
// describes. Without it the class's meta-object would be undefined at link time.
VARNET_TEST_MAIN(TestWaterSimulation)
#include "test_water_simulation.moc"
