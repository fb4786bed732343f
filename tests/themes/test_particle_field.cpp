// The particle engine on stepped time: stepping, emitters, the cap, landing and going idle.

#include "themes/GlitterTheme.h"
#include "themes/ParticleField.h"
#include "ui/Host.h"
#include "ui/HostCounters.h"
#include "ui/detail/Node.h"

#include "../ImageCompare.h"
#include "TestMain.h"
#include <QPainter>
#include <QSignalSpy>

#include <cmath>

using Particle = ParticleField::Particle;

namespace {

// Used both as the step length and as a divisor. 1/60 has no exact binary value, so tests that
// count whole frames or particles allow for one more or less.
constexpr double frame = 1.0 / 60;

// At the default velocity a particle moves one unit in x per frame, so its x is 60 times its age.
// The default life of 100 outlasts the stepped runs here, so such a particle leaves only through
// the cap.
Particle mover(QPointF velocity = { 60, 0 }, double life = 100)
{
    Particle p;
    p.velocity = velocity;
    p.life = life;
    return p;
}

// A field on a clock of its own, so its settle task waits for `turn()`.
struct Field {
    // Declared ahead of `field`, which is constructed with a reference to it. Members are
    // destroyed in reverse, so the field also goes before the clock its task was queued on.
    ui::SeededRandom random { 7 };
    ui::ManualClock clock;
    ParticleField field { random };
    Field() { field.setTaskClock(clock); }
    void turn() { clock.drain(); }
    // Steps at 60 frames a second from `from` for `seconds`; returns the time reached.
    double run(double from, double seconds)
    {
        // Rounded, not truncated: a quotient a hair under 60 would otherwise lose a whole frame.
        const int frames = int(std::lround(seconds / frame));
        // Starts at 1 because the caller has already stepped at `from`. Each time is worked out
        // from the start instead of being added up, so rounding doesn't build up over a long run.
        for (int i = 1; i <= frames; ++i)
            field.step(from + i * frame);
        // The time of the last step, which may differ from `from + seconds` when the span is not a
        // whole number of frames. Callers pass it on as the next `from`.
        return from + frames * frame;
    }
};

// Stepped time that also creeps on between two readings, as a real clock
// does between a frame's start and the views built in it.
class CreepingClock : public ui::ManualClock {
public:
    // Two readings are never equal, even when no test has advanced the clock, so code that takes a
    // second reading for the time of the same frame gets a different answer. The count is not
    // reset: a thousand readings leave the clock 0.001 ahead.
    double now() const override { return ManualClock::now() + 1e-6 * double(++m_reads); }

private:
    mutable quint64 m_reads = 0;
};

// A layer alone in a host, over a field of its own.
struct Layer {
    // The order of these members matters: the field and the host hold references to those above
    // them. The host goes first on destruction, while the field its environment points to still
    // exists.
    ui::SeededRandom random { 3 };
    CreepingClock clock;
    ParticleField field { random };
    ui::Host host { clock };
    int drawn = 0;
    // With `reach` the canvas covers the particles alone; `paint` draws them for real.
    explicit Layer(ParticleLayer::Reach reach = {}, ParticleLayer::Draw paint = {})
    {
        // Twice the height of the layer's frame, so the layer doesn't fill the window and damage
        // can be told apart from a whole repaint. The content captures `this`, so a Layer must
        // stay where it was constructed.
        host.resize(200, 200);
        host.setEnvironment(host.environment().withObject<ParticleField>(&field));
        host.setContent([this, reach, paint] {
            return ParticleLayer { 40,
                [this, paint](QPainter& p, const Particle& particle) {
                    // Counted for each particle drawn, whether or not `paint` was given, so a test
                    // can tell that the canvas ran without looking at pixels.
                    ++drawn;
                    if (paint)
                        paint(p, particle);
                },
                reach }
                .view()
                .frame(200, 100);
        });
        // Builds the content, and the drain then runs what building it queued, so a test begins
        // with the layer in place and its timeline at rest.
        host.refresh();
        clock.drain();
    }
    // The extra 1e-4 ends the advance just past the nth interval instead of on it, where rounding
    // or the creeping of the clock could decide whether that frame falls inside.
    void frames(int n) { clock.advance(n * ui::FrameClock::interval + 1e-4); }
};

} // namespace

// Most tests share one pattern: add a particle or an emitter, step once to set the date, then step
// again and measure. The first group drives a ParticleField directly through `Field`. The layer
// tests go through a host's frame clock and look at positions, damage and counters. The last ones
// check clustering and compare pixels. A slot ending in `_data` supplies the rows for the slot it
// is named after, which runs once a row.
class TestParticleField : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void startsAtRest()
    {
        Field f;
        QVERIFY(!f.field.isActive());
        QVERIFY(f.field.particles().empty());
        QCOMPARE(f.field.floorY(), 0.0);
        // The cap tests below write this 450 out, and their `firstSeed` column is worked out from
        // it, so a new default changes them too.
        QCOMPARE(f.field.maxParticles(), 450);
        QCOMPARE(f.field.emitterCount(), 0);
        QVERIFY(!f.field.lastStep());
        QVERIFY(!f.field.isSettling());
    }

    // The spy is attached before the first `add`, the only one of the three calls that finds the
    // field idle. Adding to a field already running must not signal again.
    void wakingNotifiesOnce()
    {
        Field f;
        QSignalSpy spy(&f.field, &ParticleField::isActiveChanged);
        f.field.add({ mover() });
        f.field.emit(QStringLiteral("a"), 10, std::nullopt, [] { return mover(); });
        f.field.add({ mover() });
        QVERIFY(f.field.isActive());
        QCOMPARE(spy.count(), 1);
    }

    // If an idle field noted the date, the first step after a later waking would measure from 10.0
    // and move its particles by the time it had slept.
    void anIdleFieldIgnoresSteps()
    {
        Field f;
        f.field.step(10.0);
        QVERIFY(!f.field.lastStep());
        QVERIFY(!f.field.isSettling());
    }

    void firstStepAfterWakingMovesNothing()
    {
        Field f;
        f.field.add({ mover() });
        f.field.step(5.0);
        QCOMPARE(f.field.lastStep(), std::optional<double>(5.0));
        QCOMPARE(f.field.particles().front().position, QPointF(0, 0));
        QCOMPARE(f.field.particles().front().age, 0.0);
        f.field.step(5.0 + frame);
        QVERIFY(f.field.particles().front().position.x() > 0);
    }

    void stepsAreCapped_data()
    {
        QTest::addColumn<double>("elapsed");
        QTest::addColumn<double>("advanced");
        QTest::newRow("one frame") << frame << frame;
        // A long gap is cut to 0.05, so the particle goes 60 × 0.05 = 3 units and not 60. This
        // keeps a stalled frame from throwing particles across the screen.
        QTest::newRow("a second") << 1.0 << 0.05;
        QTest::newRow("just over the cap") << 0.051 << 0.05;
        QTest::newRow("no time") << 0.0 << 0.0;
        // A negative span counts as none: the particle neither grows younger nor moves back.
        QTest::newRow("clock ran backwards") << -1.0 << 0.0;
    }
    void stepsAreCapped()
    {
        QFETCH(double, elapsed);
        QFETCH(double, advanced);
        Field f;
        f.field.add({ mover({ 60, 0 }) });
        f.field.step(100.0);
        f.field.step(100.0 + elapsed);
        const Particle& p = f.field.particles().front();
        QVERIFY(std::abs(p.age - advanced) < 1e-9);
        QVERIFY(std::abs(p.position.x() - 60 * advanced) < 1e-9);
        // The date kept is the real one, not the capped one, so time beyond the cap is dropped and
        // not made up over the next steps. It follows a clock that ran backwards too, here to 99.
        QCOMPARE(f.field.lastStep(), std::optional<double>(100.0 + elapsed));
    }

    void aFadingEmitterEasesOffAndEnds()
    {
        Field f;
        int made = 0;
        f.field.emit(QStringLiteral("icon"), 28, ParticleField::Fade { 1.0, 2.5 }, [&made] {
            ++made;
            return mover({ 0, 0 });
        });
        f.field.step(0.0);
        double t = f.run(0.0, 1.0);
        // At full strength the first second owes 28. The last may still be a fraction short
        // through rounding, hence 27.
        QVERIFY2(made >= 27 && made <= 28, qPrintable(QString::number(made)));

        // Fewer a frame as the rate eases off, and the emitter is gone the step its age reaches 2.5 s.
        int lastSecond = made;
        t = f.run(t, 0.5);
        // Between 1.0 and 1.5 s the strength falls from 1 to 2/3, so about 28 × 0.5 × 5/6 = 11.7
        // are due. The whole second after it averages 1/3 and owes about 9.3, fewer in twice the
        // time.
        const int firstHalf = made - lastSecond;
        lastSecond = made;
        int steps = 0;
        while (f.field.hasEmitter(QStringLiteral("icon"))) {
            f.field.step(t += frame);
            ++steps;
            // Makes an emitter that never ends fail the test instead of hanging it.
            QVERIFY(steps < 100);
        }
        QVERIFY2(
            steps >= 60 && steps <= 61, qPrintable(QString::number(steps))); // an age of 2.5 s, give or take rounding
        const int secondPart = made - lastSecond;
        QVERIFY2(firstHalf > secondPart, qPrintable(QStringLiteral("%1 then %2").arg(firstHalf).arg(secondPart)));
        // 28 for the full second, plus half of 28 × 1.5 for the straight fall to nothing: 28 + 21
        // = 49, with one either way for rounding.
        QVERIFY2(made >= 48 && made <= 50, qPrintable(QString::number(made)));
        const int total = made;
        f.run(t, 1.0);
        QCOMPARE(made, total);
    }

    void strength_data()
    {
        QTest::addColumn<double>("lower");
        QTest::addColumn<double>("upper");
        QTest::addColumn<double>("age");
        QTest::addColumn<double>("expected");
        QTest::newRow("before the fade") << 1.0 << 2.5 << 0.5 << 1.0;
        QTest::newRow("at its start") << 1.0 << 2.5 << 1.0 << 1.0;
        // (2.5 − 1.75) / (2.5 − 1.0) = 0.5.
        QTest::newRow("half way") << 1.0 << 2.5 << 1.75 << 0.5;
        QTest::newRow("at its end") << 1.0 << 2.5 << 2.5 << 0.0;
        QTest::newRow("after it") << 1.0 << 2.5 << 9.0 << 0.0;
        QTest::newRow("equal bounds, before") << 1.0 << 1.0 << 0.99 << 1.0;
        // With equal bounds the slope would divide by zero, so the fade becomes a step, and the
        // bound itself already counts as over.
        QTest::newRow("equal bounds, at") << 1.0 << 1.0 << 1.0 << 0.0;
        QTest::newRow("equal bounds, after") << 1.0 << 1.0 << 1.5 << 0.0;
    }
    void strength()
    {
        QFETCH(double, lower);
        QFETCH(double, upper);
        QFETCH(double, age);
        QFETCH(double, expected);
        const double k = emitterStrength(ParticleField::Fade { lower, upper }, age);
        QVERIFY2(std::isfinite(k), "no division by zero");
        QVERIFY2(std::abs(k - expected) < 1e-12, qPrintable(QString::number(k)));
    }

    void equalFadeBoundsAreAStep()
    {
        Field f;
        int made = 0;
        f.field.emit(QStringLiteral("k"), 60, ParticleField::Fade { 0.5, 0.5 }, [&made] {
            ++made;
            return mover();
        });
        f.field.step(0.0);
        f.run(0.0, 2.0);
        // 60 a second for half a second is 30, one a frame. The step on which the age reaches 0.5
        // has strength 0, and rounding decides whether the 30th comes before it.
        QVERIFY2(made >= 29 && made <= 30, qPrintable(QString::number(made)));
        QVERIFY(!f.field.hasEmitter(QStringLiteral("k")));
        for (const Particle& p : f.field.particles())
            QVERIFY(std::isfinite(p.position.x()));
    }

    void theFractionCarriesOver()
    {
        Field f;
        int made = 0;
        auto make = [&made] {
            ++made;
            return mover();
        };
        // Sixteen a second over steps of 1/32 s: half a particle a step.
        f.field.emit(QStringLiteral("a"), 16, std::nullopt, make);
        // These times and the rate are exact in binary and 1/32 s is under the step cap, so the
        // counts can be compared without a tolerance.
        f.field.step(0.0);
        f.field.step(0.03125);
        QCOMPARE(made, 0);
        // A restarted source keeps what its predecessor was owed.
        f.field.emit(QStringLiteral("a"), 16, std::nullopt, make);
        // The half owed from the step before and the half from this one make one whole particle.
        // Had the restart cleared the debt, nothing would come until the next step.
        f.field.step(0.0625);
        QCOMPARE(made, 1);
        // A new key starts from nothing.
        f.field.stopEmitting(QStringLiteral("a"));
        f.field.emit(QStringLiteral("b"), 16, std::nullopt, make);
        // The particle already made keeps the field running, so this step has a date to measure
        // from and `b` is owed its first half. The next step completes it.
        f.field.step(0.09375);
        QCOMPARE(made, 1);
        f.field.step(0.125);
        QCOMPARE(made, 2);
    }

    // Stopping a source must not wake a resting field either, or each needless call would start
    // its timeline.
    void stoppingAnUnknownSourceDoesNothing()
    {
        Field f;
        f.field.stopEmitting(QStringLiteral("none"));
        QVERIFY(!f.field.isActive());
        QCOMPARE(f.field.emitterCount(), 0);
    }

    void theCapKeepsTheNewest_data()
    {
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("added");
        QTest::addColumn<int>("firstSeed");
        // The oldest are dropped from the front: 500 − 450 = 50 go, so the first one left is
        // number 50. In the next row 600 − 450 leaves number 150 in front.
        QTest::newRow("500 into an empty field") << 0 << 500 << 50;
        QTest::newRow("300 onto 300") << 300 << 300 << 150;
        QTest::newRow("450 exactly") << 0 << 450 << 0;
    }
    void theCapKeepsTheNewest()
    {
        QFETCH(int, before);
        QFETCH(int, added);
        QFETCH(int, firstSeed);
        Field f;
        auto batch = [](int from, int count) {
            std::vector<Particle> out;
            for (int i = 0; i < count; ++i) {
                Particle p = mover();
                // The seed serves as a serial number here, to show which particles survived and in
                // what order.
                p.seed = from + i;
                out.push_back(p);
            }
            return out;
        };
        if (before)
            f.field.add(batch(0, before));
        f.field.add(batch(before, added));
        QCOMPARE(int(f.field.particles().size()), 450);
        QCOMPARE(f.field.particles().front().seed, double(firstSeed));
        QCOMPARE(f.field.particles().back().seed, double(before + added - 1));
    }

    void aRunawayRateStaysWithinTheCap()
    {
        Field f;
        int made = 0;
        // One frame at this rate owes about 1.7e10 particles, more than a 32-bit int holds, so the
        // amount has to be limited before it is converted or looped over.
        f.field.emit(QStringLiteral("flood"), 1e12, std::nullopt, [&made] {
            ++made;
            return mover();
        });
        f.field.step(0.0);
        f.field.step(frame);
        QCOMPARE(int(f.field.particles().size()), 450);
        // The maker runs just for the particles that fit. Making them all and trimming afterwards
        // would give the same size but never finish in reasonable time.
        QCOMPARE(made, 450);
    }

    void landing_data()
    {
        QTest::addColumn<double>("startY");
        QTest::addColumn<double>("speed");
        QTest::addColumn<bool>("lands");
        QTest::addColumn<bool>("caught");
        // One step of 0.02 s carries it 12 units, from 95 to 107, across the floor at 100. The
        // rising particle crosses the other way, from 105 to 93, and is not caught.
        QTest::newRow("falls onto the floor") << 95.0 << 600.0 << true << true;
        QTest::newRow("rises through it") << 105.0 << -600.0 << true << false;
        QTest::newRow("does not land") << 95.0 << 600.0 << false << false;
    }
    void landing()
    {
        QFETCH(double, startY);
        QFETCH(double, speed);
        QFETCH(bool, lands);
        QFETCH(bool, caught);
        Field f;
        f.field.setFloorY(100);
        Particle p = mover({ 30, speed }, 1.0);
        p.position = QPointF(10, startY);
        p.landsOnFloor = lands;
        p.spin = 3;
        f.field.add({ p });
        f.field.step(0.0);
        f.field.step(0.02);
        const Particle& q = f.field.particles().front();
        QCOMPARE(bool(q.restingSince), caught);
        if (caught) {
            QCOMPARE(q.position.y(), 100.0);
            QCOMPARE(q.velocity, QPointF(0, 0));
            QCOMPARE(q.spin, 0.0);
            // The moment of landing is kept as the particle's own age, not as clock time, so it
            // reads 0.02 after one step and still does after the next.
            QCOMPARE(*q.restingSince, q.age);
            // At rest it only ages, until its life ends.
            const QPointF at = q.position;
            // Copied before the next step, since `q` refers into the field's own storage and would
            // show the new values, or nothing valid, afterwards.
            const double angle = q.angle;
            f.field.step(0.04);
            QCOMPARE(f.field.particles().front().position, at);
            QCOMPARE(f.field.particles().front().angle, angle);
            QCOMPARE(*f.field.particles().front().restingSince, 0.02);
        } else {
            QVERIFY(speed < 0 ? q.position.y() < 105 : q.position.y() > 100);
        }
        // Runs to 1.04 s, past the life of 1.0, so landed and flying particles alike must be gone:
        // resting doesn't prolong a life.
        f.run(0.04, 1.0);
        QVERIFY2(f.field.particles().empty(), "gone when its life ends");
    }

    void integration()
    {
        Field f;
        Particle p = mover({ 10, -20 });
        p.gravity = 100;
        p.drag = 2;
        p.spin = 1;
        f.field.add({ p });
        f.field.step(0.0);
        f.field.step(0.05);
        const Particle& q = f.field.particles().front();
        // damp 0.9; the position moves by the velocity just computed.
        QVERIFY(std::abs(q.velocity.x() - 9) < 1e-9);
        // Gravity goes in before the damping: (−20 + 100 × 0.05) × 0.9 = −13.5. Damping first
        // would give −18 + 5 = −13. The y moved is then −13.5 × 0.05 = −0.675.
        QVERIFY(std::abs(q.velocity.y() - 0.9 * (-20 + 5)) < 1e-9);
        QVERIFY(std::abs(q.position.x() - 9 * 0.05) < 1e-9);
        QVERIFY(std::abs(q.position.y() - 0.9 * -15 * 0.05) < 1e-9);
        // Drag acts on the velocity alone, so the spin of 1 turns the particle by the full 0.05.
        QVERIFY(std::abs(q.angle - 0.05) < 1e-9);
    }

    void heavyDragStopsDead()
    {
        Field f;
        Particle p = mover({ 100, 100 });
        p.gravity = 500;
        p.drag = 20; // × 0.05 ≥ 1
        p.position = QPointF(3, 4);
        f.field.add({ p });
        f.field.step(0.0);
        f.field.step(0.05);
        // Gravity first adds 500 × 0.05 = 25 to the y velocity, and the damping factor of 1 − 20 ×
        // 0.05 = 0 then wipes that out as well, so the particle doesn't creep down.
        QCOMPARE(f.field.particles().front().velocity, QPointF(0, 0));
        QCOMPARE(f.field.particles().front().position, QPointF(3, 4));
    }

    void goesIdleOneTurnAfterTheLastParticle()
    {
        Field f;
        f.field.add({ mover({ 0, 0 }, 0.03) });
        f.field.step(0.0);
        f.field.step(frame);
        QVERIFY(!f.field.isSettling());
        // The age is now about 0.033, past the life of 0.03. After the step before it was about
        // 0.017.
        f.field.step(2 * frame);
        QVERIFY(f.field.particles().empty());
        QVERIFY(f.field.isSettling());
        QVERIFY2(f.field.isActive(), "still running until the task's turn");
        QSignalSpy spy(&f.field, &ParticleField::isActiveChanged);
        f.turn();
        QVERIFY(!f.field.isActive());
        // Going idle forgets the date. Otherwise the step at 50.0 below would count the time
        // asleep and age the new particle by a full capped step.
        QVERIFY(!f.field.lastStep());
        QCOMPARE(spy.count(), 1);
        // Woken again: the first step only notes the date.
        f.field.add({ mover() });
        QVERIFY(!f.field.isSettling());
        f.field.step(50.0);
        QCOMPARE(f.field.particles().front().age, 0.0);
    }

    void wakingBeforeTheTurnKeepsItRunning_data()
    {
        QTest::addColumn<bool>("byEmitter");
        QTest::newRow("add") << false;
        QTest::newRow("emit") << true;
    }
    void wakingBeforeTheTurnKeepsItRunning()
    {
        QFETCH(bool, byEmitter);
        Field f;
        f.field.add({ mover({ 0, 0 }, 0.01) });
        f.field.step(0.0);
        f.field.step(frame);
        QVERIFY(f.field.isSettling());
        if (byEmitter)
            f.field.emit(QStringLiteral("a"), 1, std::nullopt, [] { return mover(); });
        else
            f.field.add({ mover() });
        QVERIFY(!f.field.isSettling());
        f.turn();
        QVERIFY(f.field.isActive());
        // The field never went idle, so it keeps its date, and the next step measures from there
        // instead of losing a frame by starting afresh.
        QCOMPARE(f.field.lastStep(), std::optional<double>(frame));
    }

    void aStoppedSourceLetsTheFieldSettle()
    {
        Field f;
        f.field.emit(QStringLiteral("a"), 1, std::nullopt, [] { return mover(); });
        f.field.step(0.0);
        f.run(0.0, 0.5);
        // One a second for half a second owes only half a particle, so the field is empty while
        // its source still runs.
        QVERIFY(f.field.particles().empty());
        f.turn();
        QVERIFY2(f.field.isActive(), "a source without a fade keeps it running");
        f.field.stopEmitting(QStringLiteral("a"));
        // Stopping the source does not settle the field by itself. A step has to find it without
        // particles or emitters before the turn can put it to rest.
        f.field.step(0.6);
        f.turn();
        QVERIFY(!f.field.isActive());
    }

    // The clock outlives the field with the settle task still queued, so the task must find out
    // that its field is gone before touching it.
    void aFieldGoneBeforeItsTurnIsHarmless()
    {
        ui::SeededRandom random;
        ui::ManualClock clock;
        {
            ParticleField field(random);
            field.setTaskClock(clock);
            field.add({ mover({ 0, 0 }, 0.01) });
            field.step(0.0);
            field.step(frame);
            QVERIFY(field.isSettling());
        }
        clock.drain();
    }

    // --- the layer ---

    void theLayerStepsOncePerFrameAndPauses()
    {
        Layer l;
        QVERIFY(!l.host.frameClock().isRunning());
        l.field.add({ mover({ 60, 0 }, 0.5) });
        // The layer takes up the waking in queued work, so the drain is needed before the timeline
        // can be seen running.
        l.clock.drain();
        QVERIFY2(l.host.frameClock().isRunning(), "a woken field runs its timeline");
        l.frames(1);
        QCOMPARE(l.field.particles().front().position.x(), 0.0); // the first frame notes the date
        l.frames(1);
        const double x = l.field.particles().front().position.x();
        // At 60 units a second one frame is about 1. The range leaves room for the creeping clock
        // yet rules out no step (0) and a double one (2).
        QVERIFY2(x > 0.5 && x < 1.5, qPrintable(QString::number(x))); // one frame's worth, 1/60 s
        // A build between frames moves nothing.
        l.host.refresh();
        // The rebuild reads a slightly later time from the creeping clock, so a layer that stepped
        // the field while being built would move the particle here.
        QCOMPARE(l.field.particles().front().position.x(), x);
        const int before = l.drawn;
        l.host.grab();
        QVERIFY(l.drawn > before);
        // Dead after half a second; the timeline pauses and no frame comes.
        l.frames(40);
        QVERIFY(l.field.particles().empty());
        QVERIFY(!l.field.isActive());
        QVERIFY(!l.host.frameClock().isRunning());
        const int repaints = l.host.repaintCount();
        l.frames(120);
        // Two seconds' worth of time passes without one repaint: an idle field costs nothing.
        QCOMPARE(l.host.repaintCount(), repaints);
        // Woken again: moving from the second frame on, not by the time it slept.
        l.field.add({ mover({ 60, 0 }, 0.5) });
        l.clock.drain();
        l.frames(1);
        QCOMPARE(l.field.particles().front().position.x(), 0.0);
        l.frames(1);
        QVERIFY(l.field.particles().front().position.x() < 1.5);
    }

    void theLayerTakesNoClicks()
    {
        Layer l;
        l.field.add({ mover() });
        l.clock.drain();
        l.frames(2);
        QVERIFY(!l.host.rootNode()->hitTest(QPointF(100, 50)));
    }

    // A tick repaints where the particles were and are, not the whole layer,
    // when the layer knows how far a particle's drawing reaches.
    void aTickRepaintsOnlyTheParticles_data()
    {
        QTest::addColumn<bool>("reaches");
        QTest::newRow("whole layer") << false;
        QTest::newRow("particles' area") << true;
    }
    void aTickRepaintsOnlyTheParticles()
    {
        QFETCH(bool, reaches);
        // An empty Reach leaves the layer not knowing how far a drawing extends, so it has to
        // repaint all of its area.
        Layer l(reaches ? ParticleLayer::Reach([](const Particle&) { return 3.0; }) : ParticleLayer::Reach());
        Particle p = mover({ 60, 0 });
        p.position = QPointF(50, 30);
        l.field.add({ p });
        l.clock.drain();
        l.frames(3);
        const int repaints = l.host.repaintCount();
        l.frames(1);
        QCOMPARE(l.host.repaintCount(), repaints + 1);
        // The layer lies at y 50 of the window, and the particle 30 below its top.
        const QRectF damage = l.host.lastDamage();
        const QPointF at = l.field.particles().front().position + QPointF(0, 50);
        QVERIFY(damage.contains(QRectF(at - QPointF(3, 3), QSizeF(6, 6))));
        // The drawing is 6 across and moves 1 a frame, so old and new places together span 7 by 6.
        // The rest is allowance for margins and rounding to pixels.
        if (reaches)
            QVERIFY2(damage.width() < 16 && damage.height() < 12,
                qPrintable(QString("%1x%2").arg(damage.width()).arg(damage.height())));
        else
            QVERIFY(damage.width() >= 200);
        // A particle thrown far off comes into the area when it is drawn.
        Particle far = mover({ 0, 0 });
        far.position = QPointF(170, -20);
        l.field.add({ far });
        l.clock.drain();
        l.frames(1);
        // At y −20 the particle is above the layer's top edge, at y 30 of the window. Its square
        // of 3 to each side must be repainted although it lies outside the layer's frame.
        QVERIFY(l.host.lastDamage().contains(QRectF(167, 27, 6, 6)));
    }

    // The canvas reads the field as it paints: a tick runs no body, makes no
    // content and indexes no node, and still repaints the particles that move.
    void aTickMakesNoContent()
    {
        Layer l(ParticleLayer::Reach([](const Particle&) { return 3.0; }));
        Particle p = mover({ 60, 0 });
        p.position = QPointF(50, 30);
        l.field.add({ p });
        l.clock.drain();
        l.frames(3);
        // A copy, since the host goes on counting in its own object, which `now` below refers to.
        const ui::HostCounters before = l.host.counters();
        const double x = l.field.particles().front().position.x();
        l.frames(10);
        const ui::HostCounters& now = l.host.counters();
        QVERIFY(now.timelineTicks - before.timelineTicks >= 9);
        QVERIFY(now.repaints - before.repaints >= 9);
        // Ten frames should move it about 10. Without this check, unchanged counters could just
        // mean that nothing ran.
        QVERIFY(l.field.particles().front().position.x() > x + 5);
        QCOMPARE(now.timelineUpdates, before.timelineUpdates);
        QCOMPARE(now.bodies, before.bodies);
        QCOMPARE(now.indexed, before.indexed);
    }

    // Particles far apart repaint apart: not the span between them.
    void aTickRepaintsEachClusterOfParticles()
    {
        Layer l(ParticleLayer::Reach([](const Particle&) { return 3.0; }));
        // They drift towards each other by 0.1 a frame, so after four frames they are still about
        // 160 apart.
        Particle a = mover({ 6, 0 }), b = mover({ -6, 0 });
        a.position = QPointF(20, 0);
        b.position = QPointF(180, 60);
        l.field.add({ a, b });
        l.clock.drain();
        l.frames(3);
        l.frames(1);
        const std::vector<QRectF>& rects = l.host.lastDamageRects();
        QCOMPARE(rects.size(), size_t(2));
        // The layer lies at y 50 of the window.
        for (const Particle& particle : l.field.particles()) {
            const QPointF at = particle.position + QPointF(0, 50);
            QVERIFY(std::any_of(rects.begin(), rects.end(),
                [&](const QRectF& r) { return r.contains(QRectF(at - QPointF(3, 3), QSizeF(6, 6))); }));
        }
        // This point is midway between the two particles, so a rect holding it would be their
        // joint bounding box.
        for (const QRectF& r : rects)
            QVERIFY(!r.contains(QPointF(100, 80)));
    }

    // Rects gathered along x: a few clusters that cover them all.
    void clustersAlongX_data()
    {
        QTest::addColumn<QList<QRectF>>("rects");
        QTest::addColumn<int>("most");
        QTest::addColumn<int>("clusters");
        const QRectF dot(0, 0, 6, 6);
        QTest::newRow("none") << QList<QRectF> {} << 4 << 0;
        QTest::newRow("one bin") << QList<QRectF> { dot, dot.translated(4, 30) } << 4 << 1;
        // Side by side at one height they make one: the seams would add nothing.
        QList<QRectF> row;
        for (int i = 0; i < 20; ++i)
            row << dot.translated(24.0 * i, 0);
        QTest::newRow("a row") << row << 4 << 1;
        // A trail falling from left to right: a few steps, not its bounding box.
        QList<QRectF> trail;
        for (int i = 0; i < 40; ++i)
            trail << dot.translated(12.0 * i, 3.0 * i);
        // The box around the whole trail is 474 by 123. Cut into four even steps of ten dots, 114
        // by 33 each, it covers about a quarter of that.
        QTest::newRow("a falling trail") << trail << 4 << 4;
        QTest::newRow("at most two") << trail << 2 << 2;
        QTest::newRow("two far apart") << QList<QRectF> { dot, dot.translated(400, 100) } << 4 << 2;
        // Flown far off the bar: too many bins between them for a table of them.
        const QList<QRectF> scattered { dot.translated(90000, 0), dot, dot.translated(4, 2),
            dot.translated(-50000, 40) };
        // The rects come unsorted, the rightmost first, so the result must not depend on their
        // order. The two near zero join and each far one stays alone.
        QTest::newRow("far beyond") << scattered << 4 << 3;
    }
    void clustersAlongX()
    {
        QFETCH(QList<QRectF>, rects);
        QFETCH(int, most);
        QFETCH(int, clusters);
        const std::vector<QRectF> in(rects.begin(), rects.end());
        const std::vector<QRectF> out = clusterAlongX(in, particleBin, most, particleSeam);
        QCOMPARE(int(out.size()), clusters);
        // Each rect has to lie whole inside one cluster. Being covered by two neighbours between
        // them doesn't count.
        for (const QRectF& r : in)
            QVERIFY(std::any_of(out.begin(), out.end(), [&](const QRectF& c) { return c.contains(r); }));
        if (clusters > 1) {
            QRectF bounds;
            double area = 0;
            for (const QRectF& c : out) {
                bounds = bounds.united(c);
                area += c.width() * c.height();
            }
            // The split must pay for itself. Even the coarsest row, the trail in two halves of
            // about 234 by 63, covers roughly half of its bounding box.
            QVERIFY(area < 0.7 * bounds.width() * bounds.height());
        }
    }

    // Laid over its particles alone, the canvas puts every glint on the pixels
    // the whole layer's canvas did.
    void theParticlesAreaKeepsThePixels_data()
    {
        QTest::addColumn<double>("scale");
        QTest::newRow("1x") << 1.0;
        QTest::newRow("2x") << 2.0;
        QTest::newRow("1.5x") << 1.5;
    }
    void theParticlesAreaKeepsThePixels()
    {
        QFETCH(double, scale);
        const QList<ui::Color> colors { ui::Color::rgb(1, 0.45, 0.75), ui::Color::rgb(1, 0.84, 0.3),
            ui::Color::rgb(0.5, 0.85, 1) };
        const ParticleLayer::Draw paint
            = [colors](QPainter& p, const Particle& particle) { drawGlitter(p, particle, colors); };
        const ParticleLayer::Reach reach = [](const Particle& particle) { return 1.2 * particle.size + 3; };
        QImage pictures[2];
        for (int i = 0; i < 2; ++i) {
            Layer l(i == 0 ? ParticleLayer::Reach() : reach, paint);
            // Seeded anew on each pass, as is everything in the new Layer, so both pictures show
            // the same glints at the same ages and may be compared exactly.
            ui::SeededRandom random(11);
            std::vector<Particle> glints;
            for (int k = 0; k < 40; ++k)
                glints.push_back(glitterGlint(random, 3, QRectF(20.3 + 4 * k, 10.6, 48, 48)));
            l.field.add(glints);
            l.clock.drain();
            l.frames(5);
            pictures[i] = l.host.renderImage(QSize(200, 200), scale);
        }
        QCOMPARE(largestDifference(pictures[0], pictures[1]), 0);
        // Something was drawn at all.
        QVERIFY(largestDifference(pictures[0], transparentCanvas(QSize(200, 200), scale)) > 0);
    }

    // Drawn a few rows at a time, an outline comes out as drawn at once.
    void bandsKeepThePixels_data()
    {
        QTest::addColumn<int>("shape");
        QTest::addColumn<double>("scale");
        QTest::newRow("ring 1x") << 0 << 1.0;
        QTest::newRow("ring 2x") << 0 << 2.0;
        QTest::newRow("wavy line 2x") << 1 << 2.0;
        QTest::newRow("wavy line 1.5x") << 1 << 1.5;
    }
    void bandsKeepThePixels()
    {
        QFETCH(int, shape);
        QFETCH(double, scale);
        QPainterPath wave(QPointF(40.3, 30.7));
        for (int k = 1; k <= 6; ++k)
            wave.lineTo(40.3 - 2.5 * k, 30.7 + 9 * k + std::sin(k));
        auto draw = [&](QPainter& p) {
            p.setRenderHint(QPainter::Antialiasing);
            if (shape == 0) {
                // Partly transparent, so a row painted by two bands would come out stronger than
                // when drawn once and show up as a difference.
                p.setPen(QPen(QColor(20, 200, 90, 180), 2.2));
                p.drawEllipse(QPointF(50.4, 50.2), 41.3, 41.3);
            } else {
                p.strokePath(wave, QPen(QColor(90, 20, 10, 200), 1, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin));
            }
        };
        QImage once = transparentCanvas(QSize(110, 110), scale), banded = once.copy();
        {
            QPainter p(&once);
            draw(p);
        }
        {
            QPainter p(&banded);
            p.setRenderHint(QPainter::Antialiasing);
            // The bounds have to hold all that `draw` paints. The ring with its pen reaches from
            // about 8 to 93, inside the 5 to 105 given here.
            paintInBands(p, QRectF(5, 5, 100, 100), draw);
        }
        // Two blank pictures would be equal as well, so first make sure the outline was really
        // drawn.
        QVERIFY(largestDifference(once, transparentCanvas(QSize(110, 110), scale)) > 100);
        QCOMPARE(largestDifference(once, banded), 0);
    }
};

VARNET_TEST_MAIN(TestParticleField)
#include "test_particle_field.moc"
