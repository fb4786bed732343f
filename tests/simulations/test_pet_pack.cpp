// The pack of the dogs and cats themes on stepped time.

#include "simulations/PetsTheme.h"
#include "ui/Clock.h"

#include "TestMain.h"
#include <QSignalSpy>

#include <algorithm>

using Activity = PetPack::Activity;
using Species = PetPack::Species;

namespace {

// A pack 600 points wide on a clock of its own.
struct Pack {
    // Members are built in this order and destroyed in reverse. The random source must exist
    // before the pack that takes it, and the clock outlives the pack.
    ui::ManualClock clock;
    // A fixed seed makes each run draw the same values, so range checks either hold or fail
    // repeatably.
    ui::SeededRandom random { 7 };
    PetPack pack { random };

    // The order matters: populate() makes nothing while the width is zero, and it reads the
    // species, the count and the clock, since the first timers are clock times.
    explicit Pack(int count = 4, Species species = Species::dog, qreal width = 600)
    {
        pack.setClock(clock);
        pack.species = species;
        pack.dogCount = count;
        pack.width = width;
        pack.populate();
    }
    double now() const { return clock.now(); }
    // Frames every `interval` for `seconds`, with the posted flag changes run between them.
    void run(double seconds, double interval = 0.05)
    {
        const double end = clock.now() + seconds;
        // The small tolerance absorbs rounding in the summed intervals. Without it, twenty steps
        // of 0.05 could end just under 1.0 and run a 21st frame.
        while (clock.now() < end - 1e-9) {
            clock.advance(interval);
            pack.step(clock.now());
            // step() only posts changes of the busy and awake flags. Draining here applies them
            // before the next frame, as an event loop would.
            clock.drain();
        }
    }
    // Every animal resting where it stands, its timer far off.
    void still(double until = 1e9)
    {
        // Position, facing, the gathering flag and the pack's gatherPoint are left as they were,
        // so a test that depends on them sets them itself. `until` is a time on the clock, not a
        // duration.
        for (PetPack::Dog& d : pack.dogs) {
            d.target.reset();
            d.velocity = 0;
            d.activity = Activity::standing;
            d.activityUntil = until;
            d.hop = d.hopVelocity = 0;
            d.excited = false;
        }
    }
};

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data fills the rows for the slot
// it is named after. Two rules shape most tests here: the first step of a pack only records the
// time, so tests make one step before measuring, and flag changes wait for a drain of the clock.
class TestPetPack : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void startsAwakeAndEmpty()
    {
        ui::SeededRandom random;
        // A bare pack instead of the fixture, because the fixture's constructor already populates.
        PetPack pack(random);
        QVERIFY(pack.isAwake());
        QVERIFY(pack.isBusy());
        QVERIFY(pack.dogs.empty());
        QCOMPARE(pack.dogCount, 4);
        QVERIFY(pack.naps);
        QCOMPARE(pack.species, Species::dog);
    }

    void populateMakesTheAnimals_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<qreal>("width");
        QTest::newRow("two") << 2 << qreal(600);
        QTest::newRow("six, coats repeat") << 6 << qreal(600);
        // With a width of 30 the right-hand limit, 30 - 20 = 10, falls below the left-hand one.
        // The check then allows only 20 to 21.
        QTest::newRow("narrow park") << 4 << qreal(30);
    }
    void populateMakesTheAnimals()
    {
        QFETCH(int, count);
        QFETCH(qreal, width);
        Pack f(count, Species::dog, width);
        QCOMPARE(int(f.pack.dogs.size()), count);
        for (int i = 0; i < count; ++i) {
            const PetPack::Dog& d = f.pack.dogs[size_t(i)];
            // Coats go round in fives, so the sixth animal has coat 0 again.
            QCOMPARE(d.coat, i % 5);
            QVERIFY(d.x >= 20 && d.x <= std::max<qreal>(21, width - 20));
            QVERIFY(d.scale >= 0.85 && d.scale <= 1.1);
            QCOMPARE(d.activity, Activity::standing);
            // Each animal starts with its own short timer, so they don't all make their first
            // choice in the same frame.
            QVERIFY(d.activityUntil >= f.now() + 0.2 && d.activityUntil <= f.now() + 3.0);
            QVERIFY(!d.target);
        }
    }

    void populateWithoutWidthDoesNothing()
    {
        Pack f(4, Species::dog, 0);
        QVERIFY(f.pack.dogs.empty());
        // An empty pack with naps on sleeps at its first real step.
        f.pack.step(f.now());
        // The first step has no earlier time to measure from. Time must move on before a step can
        // find that no animal is awake and post the sleep.
        f.clock.advance(0.05);
        f.pack.step(f.now());
        QVERIFY(f.pack.isAwake());
        f.clock.drain();
        QVERIFY(!f.pack.isAwake());
        f.pack.populate();
        QVERIFY2(!f.pack.isAwake(), "no width: nothing made, nothing woken");
        f.pack.width = 300;
        f.pack.populate();
        QCOMPARE(int(f.pack.dogs.size()), 4);
        QVERIFY(f.pack.isAwake());
        // populate() clears the last step time, so the time spent asleep isn't counted as motion
        // at the next step.
        QVERIFY(!f.pack.lastStep);
    }

    void firstStepMovesNothingAndLaterOnesAreCapped()
    {
        Pack f(1);
        PetPack::Dog& d = f.pack.dogs[0];
        // The fields are set by hand to a dog already at full speed, so that any motion in the
        // first step would show at once.
        d.x = 100;
        d.target = 500;
        d.topSpeed = 110;
        d.velocity = 110;
        d.activity = Activity::walking;
        f.pack.step(f.now());
        QCOMPARE(d.x, qreal(100));
        QCOMPARE(*f.pack.lastStep, f.now());
        // Uncapped, 5 s at 110 points a second would carry the dog past its target at 500. Capped
        // at 0.1 s it moves at most 11 points, to 111.
        f.clock.advance(5); // a long pause
        f.pack.step(f.now());
        // At most 0.1 s of motion at top speed.
        QVERIFY2(d.x > 100 && d.x <= 100 + 110 * 0.1 + 1e-6, qPrintable(QString::number(d.x)));
        // A second call with the same time does nothing.
        const qreal x = d.x;
        // No time has passed since the last step, so there is nothing to move.
        f.pack.step(f.now());
        QCOMPARE(d.x, x);
    }

    void walkArrivesAndRests()
    {
        Pack f(1);
        f.still();
        PetPack::Dog& d = f.pack.dogs[0];
        d.x = 100;
        // A walk of 60 points at 30 a second takes a little over 2 s with speeding up and braking.
        // The loop below allows 10 s, so a walk that never arrives fails the target check instead
        // of hanging.
        d.target = 160;
        d.topSpeed = 30;
        d.activity = Activity::walking;
        f.pack.step(f.now());
        qreal maxSpeed = 0;
        qreal lastVelocity = 0;
        for (int i = 0; i < 200 && d.target; ++i) {
            f.clock.advance(0.05);
            f.pack.step(f.now());
            maxSpeed = std::max(maxSpeed, std::abs(d.velocity));
            // Acceleration limit 160 pt/s² per step of 0.05 s.
            QVERIFY(std::abs(d.velocity - lastVelocity) <= 160 * 0.05 + 1e-9);
            // The limit also covers the arriving step, where the velocity drops to zero. The dog
            // must therefore have braked to 8 points a second or less by the step before.
            lastVelocity = d.velocity;
        }
        QVERIFY(!d.target);
        // Arrival counts within 1.5 points of the target, plus one step at the braked speed: 8 *
        // 0.05 = 0.4. The dog isn't moved onto the exact target.
        QVERIFY(std::abs(d.x - 160) < 1.5 + 8 * 0.05);
        QCOMPARE(d.velocity, qreal(0));
        QVERIFY(maxSpeed <= 30 + 1e-9);
        QVERIFY(d.activity == Activity::sitting || d.activity == Activity::standing);
        // The loop ends on the arriving step, so now() is still the moment the rest began.
        QVERIFY(d.activityUntil >= f.now() + 1.0 && d.activityUntil <= f.now() + 4.5);
        QCOMPARE(d.facing, qreal(1));
        // The stride grows by one for each 9 points walked, so 60 points give about 6.67. The
        // margin of 0.5 stands for 4.5 points of walking.
        QVERIFY(std::abs(d.stride - 60.0 / 9) < 0.5);
    }

    void gatherSendsEachToItsSlot()
    {
        Pack f(6);
        f.still();
        // The distances from 300 are 200, 250, 20, 280, 5 and 100, all different, so the order of
        // the slots has no ties.
        const qreal xs[6] = { 100, 550, 320, 20, 295, 400 };
        for (int i = 0; i < 6; ++i)
            f.pack.dogs[size_t(i)].x = xs[i];
        f.pack.gather(300);
        QCOMPARE(*f.pack.gatherPoint, qreal(300));
        // Nearest first: 295, 320, 400, 100, 550, 20.
        const int order[6] = { 4, 2, 5, 0, 1, 3 };
        // Slots alternate left and right of the call, starting 10 points away and moving out by 14
        // for each pair: 10, 24, 38. Each target may be up to 3 points off its slot.
        const qreal slots[6] = { 290, 310, 276, 324, 262, 338 };
        for (int k = 0; k < 6; ++k) {
            const PetPack::Dog& d = f.pack.dogs[size_t(order[k])];
            QVERIFY(d.target);
            QVERIFY2(
                std::abs(*d.target - slots[k]) <= 3, qPrintable(QStringLiteral("k %1 at %2").arg(k).arg(*d.target)));
            QCOMPARE(d.activity, Activity::walking);
            QVERIFY(d.excited && d.gathering);
            // A called animal runs at 0.8 to 1.1 of the base speed of 110, drawn for each one.
            QVERIFY(d.topSpeed >= 0.8 * 110 && d.topSpeed <= 1.1 * 110);
        }
    }

    void gatherNearTheEdgeClampsIntoThePark()
    {
        Pack f(6);
        f.still();
        // The left-hand slots lie at -5, -19 and -33, so all three end at the margin of 12. The
        // nearest right-hand slot is 15, which stays at or above 12 even when it is 3 points off.
        f.pack.gather(5);
        int clamped = 0;
        for (const PetPack::Dog& d : f.pack.dogs) {
            QVERIFY(*d.target >= 12);
            clamped += *d.target == 12;
        }
        QCOMPARE(clamped, 3); // every left-hand slot
        // A park narrower than 24 points has one place.
        f.pack.width = 20;
        // The right-hand limit is now 20 - 12 = 8, below the left-hand limit of 12, and the left
        // one wins. This second call also replaces the targets of the one still going on.
        f.pack.gather(10);
        for (const PetPack::Dog& d : f.pack.dogs)
            QCOMPARE(*d.target, qreal(12));
    }

    void gatheredAnimalsSettleFacingTheCallAndMill()
    {
        Pack f(2);
        f.still();
        f.pack.dogs[0].x = 100;
        f.pack.dogs[1].x = 500;
        f.pack.gather(300);
        f.pack.step(f.now());
        // The dogs have 200 points to run at 88 a second or more, so 8 s leaves ample time to
        // arrive before the checks start.
        f.run(8);
        bool milled = false;
        for (int i = 0; i < 200; ++i) {
            f.run(0.05);
            for (const PetPack::Dog& d : f.pack.dogs) {
                QVERIFY(d.gathering);
                if (!d.target)
                    QCOMPARE(d.facing, *f.pack.gatherPoint > d.x ? qreal(1) : qreal(-1));
                // Milling means short walks to new places up to 54 points from the call. It needs
                // to be seen only once in the 10 s watched, by either dog.
                milled |= d.target && std::abs(*d.target - 300) <= 54;
                QVERIFY(std::abs(d.x - 300) < 60);
            }
        }
        QVERIFY(milled);
    }

    void catsSometimesIgnoreACall()
    {
        Pack f(6, Species::cat);
        int ignored = 0, calls = 0, turned = 0, resting = 0;
        for (int round = 0; round < 200; ++round) {
            f.still();
            for (size_t i = 0; i < f.pack.dogs.size(); ++i) {
                f.pack.dogs[i].x = 50 + 80 * qreal(i);
                // All the cats stand between 50 and 450 and face left, while the call comes from
                // 590 on the right. A cat that turns its head is thus easy to tell from one that
                // did nothing.
                f.pack.dogs[i].facing = -1;
            }
            f.pack.gather(590);
            for (const PetPack::Dog& d : f.pack.dogs) {
                ++calls;
                if (!d.gathering) {
                    ++ignored;
                    QVERIFY(!d.target);
                    QCOMPARE(d.activity, Activity::standing);
                    turned += d.facing == 1;
                    ++resting;
                }
            }
            // Ending the call clears the gathering flags. Otherwise a cat that came in one round
            // could still count as gathering in the next.
            f.pack.endGathering();
        }
        const double share = double(ignored) / calls;
        // The band is centred on 0.4. With 1200 calls it allows between 408 and 552 ignored ones,
        // wide enough for chance but too narrow for a clearly different share.
        QVERIFY2(share > 0.34 && share < 0.46, qPrintable(QString::number(share)));
        QCOMPARE(turned, resting);
        // Dogs always come.
        Pack dogs(6);
        dogs.pack.gather(300);
        for (const PetPack::Dog& d : dogs.pack.dogs)
            QVERIFY(d.gathering);
    }

    void anIgnoringCatOnAWalkIsLeftAlone()
    {
        // Only the clock of this fixture is used. The pack under test is built by hand because it
        // needs its own random source.
        Pack f(1, Species::cat);
        // A draw of 0.1 makes the cat ignore the call, which the seeded source would do only some
        // of the time.
        ui::ScriptedRandom ignore { 0.1 };
        PetPack pack(ignore);
        pack.setClock(f.clock);
        pack.species = Species::cat;
        pack.width = 600;
        pack.populate();
        PetPack::Dog& d = pack.dogs[0];
        d.x = 100;
        // The cat walks left, away from the call at 400, so a new target or a turn of the head
        // would change a value checked below.
        d.target = 50;
        d.facing = -1;
        d.activity = Activity::walking;
        pack.gather(400);
        QCOMPARE(*d.target, qreal(50));
        QCOMPARE(d.facing, qreal(-1));
        QVERIFY(!d.gathering);
    }

    void animalsOutsideTheCallWaitItOut()
    {
        Pack f(2, Species::cat);
        // The run of 20 s is longer than the idle time after which cats nap, so with naps on they
        // could lie down and no longer be standing.
        f.pack.naps = false;
        // The timers run out half a second into the run. The test thus shows that a call holds
        // back new choices even when a timer is over.
        f.still(f.now() + 0.5);
        f.pack.dogs[0].gathering = false;
        f.pack.dogs[1].gathering = false;
        f.pack.gatherPoint = 300; // a call that neither answered
        f.pack.step(f.now());
        f.run(20);
        for (const PetPack::Dog& d : f.pack.dogs) {
            QCOMPARE(d.activity, Activity::standing);
            QVERIFY(!d.target);
        }
        f.pack.endGathering();
        QVERIFY(!f.pack.gatherPoint);
        // Ending the call gives the animals that stayed out of it fresh short timers, in place of
        // those that ran out long ago.
        for (const PetPack::Dog& d : f.pack.dogs)
            QVERIFY(d.activityUntil >= f.now() + 0.8 && d.activityUntil <= f.now() + 2.5);
        std::vector<double> timers;
        for (const PetPack::Dog& d : f.pack.dogs)
            timers.push_back(d.activityUntil);
        // Just over the longest new timer of 2.5 s, so both have run out by the end.
        f.run(2.6);
        // Their lives go on: each has made a new choice since.
        for (size_t i = 0; i < timers.size(); ++i)
            QVERIFY(f.pack.dogs[i].target || f.pack.dogs[i].activityUntil != timers[i]);
    }

    void endGatheringLetsWalkersFinish()
    {
        Pack f(2);
        f.still();
        f.pack.gather(300);
        const qreal target = *f.pack.dogs[0].target;
        f.pack.endGathering();
        // Only the gathering flag is cleared. The dog keeps its target and its excitement and
        // finishes the run it began.
        QCOMPARE(*f.pack.dogs[0].target, target);
        QVERIFY(f.pack.dogs[0].excited);
        QVERIFY(!f.pack.dogs[0].gathering);
    }

    void startleSendsEveryoneAway_data()
    {
        QTest::addColumn<qreal>("at");
        QTest::addColumn<qreal>("animal");
        QTest::addColumn<int>("direction");
        QTest::newRow("left of the tile") << qreal(300) << qreal(250) << -1;
        QTest::newRow("right of the tile") << qreal(300) << qreal(350) << 1;
        // An animal at the very point of the startle has no side to flee to, and goes right.
        QTest::newRow("exactly under it") << qreal(300) << qreal(300) << 1;
    }
    void startleSendsEveryoneAway()
    {
        QFETCH(qreal, at);
        QFETCH(qreal, animal);
        QFETCH(int, direction);
        Pack f(1);
        f.still();
        PetPack::Dog& d = f.pack.dogs[0];
        d.x = animal;
        // Both flags are set beforehand to show that a startle cancels them along with the call.
        d.gathering = d.excited = true;
        f.pack.gatherPoint = at;
        f.pack.startle(at);
        QVERIFY(!f.pack.gatherPoint);
        const qreal moved = *d.target - animal;
        // Multiplying by the direction makes a flight the right way positive on either side. The
        // furthest targets, 30 and 570, stay inside the park's margins, so clamping can't shorten
        // the flight here.
        QVERIFY(moved * direction >= 90 && moved * direction <= 220);
        QCOMPARE(d.activity, Activity::walking);
        QVERIFY(!d.excited && !d.gathering);
        QVERIFY(d.topSpeed >= 1.1 * 110 && d.topSpeed <= 1.4 * 110);
        QCOMPARE(d.hopVelocity, qreal(0)); // dogs do not jump
    }

    void aStartledCatJumpsOnce()
    {
        Pack f(1, Species::cat);
        f.still();
        PetPack::Dog& d = f.pack.dogs[0];
        d.x = 300;
        f.pack.startle(200);
        const qreal v = d.hopVelocity;
        QVERIFY(v >= 170 && v <= 230);
        f.pack.step(f.now());
        double landed = -1;
        // Taken after the first step, which only records the time, so the flight is timed from the
        // first frame that moves the cat.
        const double start = f.now();
        for (int i = 0; i < 200; ++i) {
            f.clock.advance(0.01);
            f.pack.step(f.now());
            QVERIFY(d.hop >= 0);
            // This is 0.06 s into the jump. Even the weakest one, at 170, lasts 2 * 170 / 900 =
            // 0.38 s, so the cat is surely still in the air.
            if (i == 5) {
                // In the air: a second startle does not jump again.
                const qreal now = d.hopVelocity;
                f.pack.startle(200);
                QCOMPARE(d.hopVelocity, now);
            }
            // Both must be zero: at take-off the height is zero too, but the velocity isn't.
            if (d.hop == 0 && d.hopVelocity == 0) {
                landed = f.now() - start;
                break;
            }
        }
        // Under a pull of 900 a jump lasts 2v / 900, for example 0.44 s at 200. The margin covers
        // a few frames of 0.01 s. A cat that never lands leaves -1 here and fails.
        QVERIFY2(std::abs(landed - 2 * v / 900) < 0.03, qPrintable(QString::number(landed)));
    }

    void anExcitedDogHops()
    {
        Pack f(1);
        f.still();
        PetPack::Dog& d = f.pack.dogs[0];
        d.excited = true;
        f.pack.gatherPoint = 300; // keeps it excited and in place
        f.pack.step(f.now());
        int hops = 0;
        qreal highest = 0;
        bool inAir = false;
        for (int i = 0; i < 400; ++i) {
            f.run(0.05);
            QVERIFY(d.hop >= 0);
            highest = std::max(highest, d.hop);
            // Only the change from ground to air counts, so a hop seen in several frames is one
            // hop.
            if (d.hop > 0 && !inAir)
                ++hops;
            inAir = d.hop > 0;
        }
        // About 0.9 a second, each at most 140²/1800 high.
        QVERIFY2(hops >= 5 && hops <= 25, qPrintable(QString::number(hops)));
        QVERIFY(highest <= 140.0 * 140 / 1800 + 1);
        // A calm dog stays on the ground.
        d.excited = false;
        // Lets a hop already begun come down first. The highest lasts 2 * 140 / 900 = 0.31 s.
        f.run(1);
        for (int i = 0; i < 100; ++i) {
            f.run(0.05);
            QCOMPARE(d.hop, qreal(0));
        }
    }

    void tailWagsBySpeciesAndMood_data()
    {
        QTest::addColumn<int>("species");
        QTest::addColumn<bool>("excited");
        QTest::addColumn<double>("rate");
        QTest::newRow("calm dog") << int(Species::dog) << false << 9.0;
        QTest::newRow("excited dog") << int(Species::dog) << true << 22.0;
        QTest::newRow("calm cat") << int(Species::cat) << false << 3.0;
        QTest::newRow("excited cat") << int(Species::cat) << true << 7.0;
    }
    void tailWagsBySpeciesAndMood()
    {
        QFETCH(int, species);
        QFETCH(bool, excited);
        QFETCH(double, rate);
        Pack f(1, Species(species));
        f.still();
        PetPack::Dog& d = f.pack.dogs[0];
        d.excited = excited;
        f.pack.gatherPoint = 300; // nothing else changes
        const double wag = d.wag;
        f.pack.step(f.now());
        f.clock.advance(0.05);
        f.pack.step(f.now());
        // Exactly one step of 0.05 s is measured, which turns the tail by 1.1 for an excited dog
        // and 0.15 for a calm cat.
        QVERIFY(std::abs(d.wag - wag - rate * 0.05) < 1e-9);
    }

    void busyFollowsOneTurnLate()
    {
        Pack f(2);
        // A new pack is busy, so with everyone at rest the next measured step has a change to
        // post.
        f.still();
        f.pack.step(f.now());
        QSignalSpy busy(&f.pack, &PetPack::isBusyChanged);
        f.clock.advance(0.05);
        f.pack.step(f.now());
        QVERIFY2(f.pack.isBusy(), "not before the next turn");
        f.clock.drain();
        QVERIFY(!f.pack.isBusy());
        QCOMPARE(busy.count(), 1);
        f.pack.startle(100);
        f.clock.advance(0.05);
        f.pack.step(f.now());
        // Neither the startle nor the step sets the flag itself, although the dogs are already
        // running.
        QVERIFY(!f.pack.isBusy());
        f.clock.drain();
        QVERIFY(f.pack.isBusy());
        QCOMPARE(busy.count(), 2);
    }

    void napsComeAfterIdlenessAndThePackSleeps_data()
    {
        QTest::addColumn<int>("species");
        QTest::addColumn<double>("idle");
        QTest::newRow("dog") << int(Species::dog) << 11.0;
        QTest::newRow("cat") << int(Species::cat) << 9.0;
    }
    void napsComeAfterIdlenessAndThePackSleeps()
    {
        QFETCH(int, species);
        QFETCH(double, idle);
        Pack f(2, Species(species));
        const double since = f.pack.lastInteraction;
        // These timers run out half a second before the animals may nap, so the choice made then
        // must be something other than sleep.
        f.still(since + idle - 0.5);
        f.pack.step(f.now());
        f.run(idle - 0.2);
        QVERIFY2(std::none_of(f.pack.dogs.begin(), f.pack.dogs.end(),
                     [](const PetPack::Dog& d) { return d.activity == Activity::sleeping; }),
            "not before the idle time");
        // Timers run out again after the nap time: every animal lies down.
        f.still(since + idle + 0.1);
        for (PetPack::Dog& d : f.pack.dogs)
            d.excited = true;
        f.clock.advance(0.5);
        f.pack.step(f.now());
        for (const PetPack::Dog& d : f.pack.dogs) {
            QCOMPARE(d.activity, Activity::sleeping);
            QVERIFY(!d.excited);
        }
        // The step that puts the last animal to sleep marks the pack as settling, but the pack
        // stays awake until the posted task runs.
        QVERIFY(f.pack.settling);
        QVERIFY(f.pack.isAwake());
        QSignalSpy awake(&f.pack, &PetPack::isAwakeChanged);
        f.clock.drain();
        QVERIFY(!f.pack.isAwake());
        QVERIFY(!f.pack.lastStep);
        QCOMPARE(awake.count(), 1);
        // Asleep, steps return at once.
        f.clock.advance(1);
        f.pack.step(f.now());
        // The last step time stays empty, which shows that a sleeping pack returns before
        // recording anything.
        QVERIFY(!f.pack.lastStep);
        // The pointer over the park wakes the sleepers.
        f.pack.poke();
        QVERIFY(f.pack.isAwake());
        for (const PetPack::Dog& d : f.pack.dogs) {
            QCOMPARE(d.activity, Activity::standing);
            // Woken animals get short timers of their own, so they stand for a moment and don't
            // all move off together.
            QVERIFY(d.activityUntil >= f.now() + 0.3 && d.activityUntil <= f.now() + 1.5);
        }
    }

    void aPokeBeforeTheSleepTaskKeepsThePackAwake()
    {
        Pack f(2);
        for (PetPack::Dog& d : f.pack.dogs)
            d.activity = Activity::sleeping;
        f.pack.step(f.now());
        f.clock.advance(0.05);
        f.pack.step(f.now());
        QVERIFY(f.pack.settling);
        // The sleep task is already posted at this point. The poke clears the settling mark, and
        // the task must then leave the pack awake when it runs.
        f.pack.poke();
        f.clock.drain();
        QVERIFY(f.pack.isAwake());
        QVERIFY(!f.pack.settling);
    }

    void aCallKeepsSleepersFromSettlingThePack()
    {
        Pack f(2);
        for (PetPack::Dog& d : f.pack.dogs)
            d.activity = Activity::sleeping;
        // An open call counts as a reason to stay awake, even with every animal asleep and nobody
        // answering.
        f.pack.gatherPoint = 300;
        f.pack.step(f.now());
        f.run(1);
        QVERIFY(!f.pack.settling);
        QVERIFY(f.pack.isAwake());
    }

    void pokeWithoutSleepersOnlyPutsOffTheNaps()
    {
        Pack f(2);
        f.still(f.now() + 1);
        // The clock passes the timers without a step, so no choice has been made yet. The poke
        // itself must not make one.
        f.clock.advance(5);
        f.pack.poke();
        QCOMPARE(f.pack.lastInteraction, f.now());
        for (const PetPack::Dog& d : f.pack.dogs)
            QCOMPARE(d.activity, Activity::standing);
        QVERIFY(f.pack.isAwake());
    }

    void withoutNapsThePackNeverSleeps()
    {
        Pack f(4);
        f.pack.naps = false;
        f.pack.step(f.now());
        QSignalSpy awake(&f.pack, &PetPack::isAwakeChanged);
        bool calm = false;
        for (int i = 0; i < 120; ++i) {
            // Two minutes in all, far beyond the idle time of either species. Frames of 1/6 s are
            // longer than the 0.1 s cap, so the animals move more slowly than the clock suggests.
            f.run(1, 1.0 / 6);
            for (const PetPack::Dog& d : f.pack.dogs)
                QVERIFY(d.activity != Activity::sleeping);
            calm |= !f.pack.isBusy();
        }
        QCOMPARE(awake.count(), 0);
        QVERIFY2(calm, "it drops to the calm rate while nothing walks");
    }

    void idleLifeStaysInThePark_data()
    {
        QTest::addColumn<int>("species");
        QTest::newRow("dogs") << int(Species::dog);
        QTest::newRow("cats") << int(Species::cat);
    }
    void idleLifeStaysInThePark()
    {
        QFETCH(int, species);
        Pack f(6, Species(species), 400);
        f.pack.naps = false;
        f.pack.step(f.now());
        QSet<int> seen;
        for (int i = 0; i < 3000; ++i) {
            f.run(0.05);
            for (const PetPack::Dog& d : f.pack.dogs) {
                seen.insert(int(d.activity));
                // Having a target and walking must go together in every frame. Neither may outlast
                // the other.
                QCOMPARE(bool(d.target), d.activity == Activity::walking);
                if (d.target)
                    QVERIFY(*d.target >= 12 && *d.target <= 388);
                QVERIFY(d.x > 0 && d.x < 400);
                // Strolling speeds are much lower than the 110 used for calls and startles: at
                // most 26 for cats and 38 for dogs.
                QVERIFY(std::abs(d.velocity) <= (species == int(Species::cat) ? 26 : 38) + 1e-9);
            }
        }
        QVERIFY(seen.contains(int(Activity::walking)));
        QVERIFY(seen.contains(int(Activity::sitting)));
        QVERIFY(seen.contains(int(Activity::standing)));
        // Cats must show both poses within the 150 s.
        const bool catPoses = seen.contains(int(Activity::loafing)) && seen.contains(int(Activity::grooming));
        QCOMPARE(catPoses, species == int(Species::cat));
    }

    void populateReplacesEveryAnimal()
    {
        Pack f(4);
        // A copy, because populate() replaces the animals in the vector.
        const std::vector<PetPack::Dog> before = f.pack.dogs;
        f.pack.dogCount = 6;
        f.pack.populate();
        QCOMPARE(int(f.pack.dogs.size()), 6);
        // Coats depend only on the index and would match, so the drawn position and scale are
        // compared to show that the first four are new animals too.
        for (size_t i = 0; i < before.size(); ++i)
            QVERIFY(f.pack.dogs[i].x != before[i].x && f.pack.dogs[i].scale != before[i].scale);
    }
};

// The .moc include after this is needed because the Q_OBJECT class is defined in a .cpp file.
// Without it the class's meta-object code would be missing at link time.
VARNET_TEST_GUILESS_MAIN(TestPetPack)
#include "test_pet_pack.moc"
