#include "ui/Animation.h"
#include "ui/TestKit.h"

#include "TestMain.h"

#include <cmath>

using namespace ui;

class TestMotion : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void springSolvesItsEquation_data();
    void springSolvesItsEquation();
    void criticalSpringAtItsResponse();
    void springFromDurationAndBounce_data();
    void springFromDurationAndBounce();
    void easingCurvesFollowTheirBeziers_data();
    void easingCurvesFollowTheirBeziers();
    void retargetKeepsVelocity();
    void blendDurationEasesIntoTheNewResponse();
    void timingAnimationRunsItsCurve();
    void copiesOfAMovingValueMoveOnTheirOwn();
    void keyframeTracks_data();
    void keyframeTracks();
    void cubicKeyframesPassThroughTheirValues();
    void animatorRestartsFromCurrentValue();
    void framesInsideAMovingFrameMoveWithIt_data();
    void framesInsideAMovingFrameMoveWithIt();
    void viewsSizedByAnAnimatedValueFollowIt_data();
    void viewsSizedByAnAnimatedValueFollowIt();
};

void TestMotion::springSolvesItsEquation_data()
{
    QTest::addColumn<double>("response");
    QTest::addColumn<double>("damping");
    QTest::addColumn<double>("v0");
    QTest::newRow("bouncy") << 0.3 << 0.6 << 0.0;
    QTest::newRow("critical with velocity") << 0.25 << 1.0 << 40.0;
    QTest::newRow("overdamped") << 0.5 << 1.6 << -10.0;
}

void TestMotion::springSolvesItsEquation()
{
    QFETCH(double, response);
    QFETCH(double, damping);
    QFETCH(double, v0);
    const Spring s { response, damping, 0 };
    const double x0 = 12, w = 2 * M_PI / response, h = 1e-4;
    QVERIFY(std::abs(s.displacement(x0, v0, 0) - x0) < 1e-9);
    QVERIFY(std::abs(s.velocity(x0, v0, 0) - v0) < 1e-6);
    for (double t : { 0.05, 0.13, 0.4 }) {
        // x'' + 2 zeta w x' + w^2 x = 0
        const double x = s.displacement(x0, v0, t);
        const double xd = (s.displacement(x0, v0, t + h) - s.displacement(x0, v0, t - h)) / (2 * h);
        const double xdd = (s.displacement(x0, v0, t + h) - 2 * x + s.displacement(x0, v0, t - h)) / (h * h);
        QVERIFY2(std::abs(xdd + 2 * damping * w * xd + w * w * x) < 1e-2 * w * w * x0, qPrintable(QString::number(t)));
        QVERIFY(std::abs(xd - s.velocity(x0, v0, t)) < 1e-4 * std::max(1.0, std::abs(xd)));
    }
    // It settles: far enough out the displacement is gone.
    QVERIFY(std::abs(s.displacement(x0, v0, s.settlingTime(x0, v0, 1e-3) + 0.01)) < 1e-3);
}

void TestMotion::criticalSpringAtItsResponse()
{
    const Spring s { 0.28, 1.0, 0 };
    const double k = 2 * M_PI;
    QCOMPARE(s.displacement(1, 0, 0.28), std::exp(-k) * (1 + k));
}

void TestMotion::springFromDurationAndBounce_data()
{
    QTest::addColumn<double>("bounce");
    QTest::addColumn<double>("damping");
    QTest::newRow("no bounce is critical") << 0.0 << 1.0;
    QTest::newRow("bounce lowers damping") << 0.3 << 0.7;
    QTest::newRow("negative bounce overdamps") << -0.5 << 2.0;
}

void TestMotion::springFromDurationAndBounce()
{
    QFETCH(double, bounce);
    QFETCH(double, damping);
    const Spring s = Spring::fromDuration(0.4, bounce);
    QCOMPARE(s.response, 0.4);
    QCOMPARE(s.dampingFraction, damping);
}

void TestMotion::easingCurvesFollowTheirBeziers_data()
{
    QTest::addColumn<double>("x1");
    QTest::addColumn<double>("y1");
    QTest::addColumn<double>("x2");
    QTest::addColumn<double>("y2");
    QTest::newRow("ease in") << 0.42 << 0.0 << 1.0 << 1.0;
    QTest::newRow("ease out") << 0.0 << 0.0 << 0.58 << 1.0;
    QTest::newRow("ease in out") << 0.42 << 0.0 << 0.58 << 1.0;
}

void TestMotion::easingCurvesFollowTheirBeziers()
{
    QFETCH(double, x1);
    QFETCH(double, y1);
    QFETCH(double, x2);
    QFETCH(double, y2);
    const UnitCurve c { x1, y1, x2, y2 };
    auto b = [](double a, double bb, double t) {
        return 3 * (1 - t) * (1 - t) * t * a + 3 * (1 - t) * t * t * bb + t * t * t;
    };
    for (double t : { 0.1, 0.35, 0.5, 0.8 }) {
        // The curve's point at parameter t has progress x(t) and value y(t).
        QVERIFY(std::abs(c.value(b(x1, x2, t)) - b(y1, y2, t)) < 1e-6);
    }
    QCOMPARE(c.value(0), 0.0);
    QCOMPARE(c.value(1), 1.0);
    QCOMPARE(UnitCurve::easeInOut().value(0.5), 0.5);
    QCOMPARE(UnitCurve::linear().value(0.3), 0.3);
}

void TestMotion::retargetKeepsVelocity()
{
    AnimatedValue v(0);
    const Animation spring = Animation::spring(0.3, 0.8);
    v.set(100, &spring, 0);
    const double before = v.velocity(0.1);
    const double at = v.value(0.1);
    v.set(50, &spring, 0.1);
    QCOMPARE(v.value(0.1), at);
    QVERIFY(std::abs(v.velocity(0.1) - before) < 1e-6);
    QVERIFY(before > 0);
    QVERIFY(v.isAnimating(0.2));
    QCOMPARE(v.value(10), 50.0);
    QVERIFY(!v.settle(10));
}

void TestMotion::blendDurationEasesIntoTheNewResponse()
{
    // A slow spring running, then a quick one with a blend taking over.
    const Animation slow = Animation::spring(1.0, 1.0);
    const Animation quick = Animation::spring(0.1, 1.0, 0);
    const Animation blended = Animation::spring(0.1, 1.0, 0.25);
    AnimatedValue a(0), b(0);
    a.set(100, &slow, 0);
    b.set(100, &slow, 0);
    a.set(0, &quick, 0.2);
    b.set(0, &blended, 0.2);
    QCOMPARE(b.value(0.2), a.value(0.2));
    QVERIFY(std::abs(b.velocity(0.2) - a.velocity(0.2)) < 1e-9);
    // The blended one starts slower (it still has the slow response), then catches up.
    QVERIFY(std::abs(b.value(0.25)) > std::abs(a.value(0.25)) + 1);
    QVERIFY(std::abs(b.value(2)) < 1e-3);
    // A blend between equal responses changes nothing.
    AnimatedValue c(0), d(0);
    const Animation same = Animation::spring(0.3, 0.7, 0.5);
    const Animation plain = Animation::spring(0.3, 0.7, 0);
    c.set(10, &plain, 0);
    d.set(10, &plain, 0);
    c.set(-5, &plain, 0.1);
    d.set(-5, &same, 0.1);
    for (double t : { 0.15, 0.3, 0.7 })
        QVERIFY(std::abs(c.value(t) - d.value(t)) < 1e-9);
    // The blend's own integration agrees with the closed form when the responses
    // hardly differ.
    AnimatedValue e(0), f(0);
    const Animation nearly = Animation::spring(0.3001, 0.7);
    e.set(10, &nearly, 0);
    f.set(10, &nearly, 0);
    e.set(-5, &plain, 0.1);
    f.set(-5, &same, 0.1);
    for (double t : { 0.2, 0.4, 0.55, 0.9 })
        QVERIFY2(
            std::abs(e.value(t) - f.value(t)) < 0.05, qPrintable(QString("%1 %2").arg(e.value(t)).arg(f.value(t))));
}

void TestMotion::timingAnimationRunsItsCurve()
{
    AnimatedValue v(0);
    const Animation ease = Animation::easeInOut(0.2);
    v.set(10, &ease, 1);
    QCOMPARE(v.value(1.1), 5.0);
    QCOMPARE(v.value(1.2), 10.0);
    QVERIFY(!v.isAnimating(1.2));
    QCOMPARE(ease.logicalDuration(), 0.2);
    QCOMPARE(Animation::spring(0.28, 0.9).logicalDuration(), 0.28);
    // Without an animation a new target is taken at once.
    v.set(3, nullptr, 1.05);
    QCOMPARE(v.value(1.05), 3.0);
}

// A value keeps its motion apart from its target: a copy, a shifted copy and
// an assignment each take the whole motion and leave the original's alone.
void TestMotion::copiesOfAMovingValueMoveOnTheirOwn()
{
    const Animation spring = Animation::spring(0.4, 0.7);
    AnimatedValue v(0);
    v.set(100, &spring, 0);
    AnimatedValue reference(0);
    reference.set(100, &spring, 0);

    AnimatedValue copy = v;
    copy.set(-50, &spring, 0.1);
    const AnimatedValue shifted = v.shifted(10);
    AnimatedValue assigned(7);
    assigned = v;
    for (double t : { 0.05, 0.1, 0.2, 0.35 }) {
        QCOMPARE(v.value(t), reference.value(t));
        QCOMPARE(assigned.value(t), reference.value(t));
        QCOMPARE(shifted.value(t), reference.value(t) + 10);
    }
    QVERIFY(shifted.movesAs(v, 10, 1e-9));
    QVERIFY(!copy.movesAs(v, 0, 1e-9));
    QVERIFY(copy.value(0.3) < reference.value(0.3));
    QVERIFY(copy.velocity(0.1) > 0); // it kept the velocity it had

    // A resting value assigned over a moving one stops it there.
    assigned = AnimatedValue(5);
    QVERIFY(!assigned.isAnimating(0.1));
    QCOMPARE(assigned.value(0.1), 5.0);
    QVERIFY(v.isAnimating(0.1));

    // Once settled, what a blend left behind plays no part in the next motion:
    // it moves as a value that never blended.
    const Animation slow = Animation::spring(1.0, 1.0);
    const Animation blended = Animation::spring(0.1, 1.0, 0.25);
    AnimatedValue a(0);
    a.set(100, &slow, 0);
    a.set(0, &blended, 0.2);
    QVERIFY(!a.settle(30));
    a.set(40, &spring, 30);
    AnimatedValue fresh(0);
    fresh.set(40, &spring, 30);
    QVERIFY(a.movesAs(fresh, 0, 1e-9));
}

void TestMotion::keyframeTracks_data()
{
    QTest::addColumn<double>("t");
    QTest::addColumn<double>("value");
    // From 1: linear to 3 over 0.2 s, jump to 0 held for 0.1 s, linear back to 1 over 0.2 s.
    QTest::newRow("start") << 0.0 << 1.0;
    QTest::newRow("half way along the line") << 0.1 << 2.0;
    QTest::newRow("jumped") << 0.25 << 0.0;
    QTest::newRow("second line") << 0.4 << 0.5;
    QTest::newRow("held after the end") << 2.0 << 1.0;
}

void TestMotion::keyframeTracks()
{
    QFETCH(double, t);
    QFETCH(double, value);
    const KeyframeTrack track({ Keyframe::linear(3, 0.2), Keyframe::moveHold(0, 0.1), Keyframe::linear(1, 0.2) });
    QCOMPARE(track.duration(), 0.5);
    QVERIFY2(std::abs(track.value(1, t) - value) < 1e-9, qPrintable(QString::number(track.value(1, t))));
}

void TestMotion::cubicKeyframesPassThroughTheirValues()
{
    const KeyframeTrack track({ Keyframe::cubic(10, 0.3), Keyframe::cubic(-4, 0.3), Keyframe::cubic(0, 0.4) });
    QVERIFY(std::abs(track.value(0, 0.3) - 10) < 1e-9);
    QVERIFY(std::abs(track.value(0, 0.6) + 4) < 1e-9);
    QVERIFY(std::abs(track.value(0, 1.0)) < 1e-9);
    // Smooth: no jump in slope at an inner keyframe.
    const double h = 1e-5;
    const double left = (track.value(0, 0.3) - track.value(0, 0.3 - h)) / h;
    const double right = (track.value(0, 0.3 + h) - track.value(0, 0.3)) / h;
    QVERIFY(std::abs(left - right) < 1e-2 * std::max(1.0, std::abs(left)));
    // A spring keyframe heads for its value.
    const KeyframeTrack spring({ Keyframe::springTo(5, 1.0, Spring { 0.2, 1, 0 }) });
    QVERIFY(std::abs(spring.value(0, 0.99) - 5) < 0.01);
    QVERIFY(spring.value(0, 0.05) > 0 && spring.value(0, 0.05) < 5);
}

namespace {
struct Sway {
    double angle = 0;
    double bob = 0;
};
} // namespace

void TestMotion::animatorRestartsFromCurrentValue()
{
    KeyframeAnimator<Sway> a({},
        { { &Sway::angle, KeyframeTrack({ Keyframe::linear(10, 1), Keyframe::linear(0, 1) }) },
            { &Sway::bob, KeyframeTrack({ Keyframe::linear(-4, 0.5) }) } });
    QCOMPARE(a.duration(), 2.0);
    QVERIFY(!a.trigger(0, 0)); // the first value only arms it
    QCOMPARE(a.value(0.5).angle, 0.0);
    QVERIFY(a.trigger(1, 1));
    QCOMPARE(a.value(1.5).angle, 5.0);
    QCOMPARE(a.value(1.25).bob, -2.0);
    QVERIFY(!a.trigger(1, 1.6)); // same trigger value: keeps playing
    QVERIFY(a.trigger(2, 1.5)); // new trigger mid-way: starts over from 5
    QCOMPARE(a.value(1.5).angle, 5.0);
    QCOMPARE(a.value(2.0).angle, 7.5);
    QVERIFY(a.isRunning(3.4));
    QVERIFY(!a.isRunning(3.6));
}

void TestMotion::framesInsideAMovingFrameMoveWithIt_data()
{
    QTest::addColumn<Animation>("animation");
    QTest::addColumn<bool>("retarget");
    QTest::newRow("spring") << Animation::spring(0.4, 0.7) << false;
    QTest::newRow("spring, turned midway") << Animation::spring(0.4, 0.7) << true;
    QTest::newRow("blended spring, turned midway") << Animation::interactiveSpring(0.2, 0.86, 0.25) << true;
    QTest::newRow("curve, turned midway") << Animation::easeOut(0.3) << true;
}

// A frame that changes size animates; the modifiers inside it, at a fixed
// difference from it, move with it without a motion of their own, and a child
// whose place in it changes (centred under it) has its own.
void TestMotion::framesInsideAMovingFrameMoveWithIt()
{
    QFETCH(Animation, animation);
    QFETCH(bool, retarget);
    test::Harness h({ 300, 100 });
    double width = 40;
    h.show([&] {
        const View chain = Rectangle().fill(Color::rgb(0, 0, 1)).padding(4).offset(3, 2).opacity(0.5);
        return VStack(0, HAlign::center,
            { chain.liveFrame([&] { return width; }, 40), Rectangle().fill(Color::rgb(1, 0, 0)).frame(10, 4) })
            .liveAnimation(animation, [&] { return width; })
            .id(QStringLiteral("stack"))
            .frame(300, 100, align::topLeading);
    });
    h.step(0.1);
    // The stack, the node above it that binds the animation, the chain in the
    // stack and the marker; found again at each look, a layout may make new nodes.
    Node* top = nullptr;
    Node* marker = nullptr;
    std::vector<Node*> chain;
    auto find = [&] {
        Node* stack = h.host.findKey(QStringLiteral("stack"));
        QVERIFY(stack);
        while (stack->children.size() == 1)
            stack = stack->children.front().get();
        QCOMPARE(stack->children.size(), size_t(2));
        top = stack->parent;
        chain = { stack };
        for (Node* n = stack->children[0].get(); n; n = n->children.empty() ? nullptr : n->children.front().get())
            chain.push_back(n);
        QVERIFY(chain.size() >= 5);
        marker = stack->children[1].get();
    };
    find();

    auto change = [&](double w) {
        width = w;
        h.host.setNeedsLayout();
        const int before = ownMotions;
        const QRectF was = top->target;
        for (int i = 0; i < 3 && top->target == was; ++i) {
            h.step(FrameClock::interval);
            find();
        }
        // The binding's node and the marker, nothing inside the chain.
        QCOMPARE(ownMotions - before, 2);
    };
    auto check = [&] {
        find();
        // Springs and curves are linear: the marker, centred under the stack on
        // a motion of its own, stays centred under it all the way (but for the
        // snap of a settling spring, under its 5e-4).
        const QRectF m = marker->shown(), s = top->shown();
        QVERIFY2(std::abs(m.x() - (s.x() + (s.width() - 10) / 2)) < 1e-3,
            qPrintable(QStringLiteral("%1 under %2 %3").arg(m.x()).arg(s.x()).arg(s.width())));
        // Each of the chain where it would be on a motion of its own: its frame
        // keeps its difference from the top's.
        const QRectF shown = top->shown();
        for (Node* n : chain) {
            const QRectF s = n->shown();
            const QRectF d = n->target.translated(-top->target.topLeft());
            QVERIFY(std::abs(s.x() - shown.x() - d.x()) < 1e-6 && std::abs(s.y() - shown.y() - d.y()) < 1e-6);
            QVERIFY(std::abs(s.width() - shown.width() - (n->target.width() - top->target.width())) < 1e-6);
        }
    };
    change(90);
    for (int i = 0; i < 6; ++i) {
        h.step(FrameClock::interval * 2);
        check();
    }
    QVERIFY(h.host.isAnimating());
    if (retarget)
        change(60);
    for (int i = 0; i < 60; ++i) {
        h.step(FrameClock::interval * 2);
        check();
    }
    QVERIFY(!h.host.isAnimating());
    // At rest each shows its own target exactly.
    find();
    for (Node* n : chain)
        QCOMPARE(n->shown(), n->target);
}

void TestMotion::viewsSizedByAnAnimatedValueFollowIt_data()
{
    QTest::addColumn<Animation>("animation");
    QTest::addColumn<bool>("retarget");
    QTest::newRow("spring") << Animation::spring(0.4, 0.7) << false;
    QTest::newRow("blended spring, turned midway") << Animation::interactiveSpring(0.2, 0.86, 0.25) << true;
    QTest::newRow("curve, turned midway") << Animation::easeOut(0.3) << true;
}

// A row of three views, the middle one sized by an animated value of its own:
// that value is the one thing in flight. Everything it sizes is laid out from
// where it is at each frame and shows its layout, the view after it glides
// along, and once it settles nothing is laid out any more.
void TestMotion::viewsSizedByAnAnimatedValueFollowIt()
{
    QFETCH(Animation, animation);
    QFETCH(bool, retarget);
    test::Harness h({ 300, 100 });
    double width = 40;
    h.show([&] {
        Views row;
        for (int i = 0; i < 3; ++i) {
            View v = Component([&, i, animation](Context& ctx) {
                const LiveValue w = i == 1 ? ctx.animatedValue(animation, [&] { return width; }) : LiveValue(40);
                // A square that grows upwards out of its place, a centred marker over it.
                return Rectangle()
                    .fill(Color::rgb(0, 0, 1))
                    .padding(4)
                    .liveFrame(w, w)
                    .overlay(Rectangle().fill(Color::rgb(1, 0, 0)).frame(10, 4).id(QStringLiteral("marker")))
                    .liveFrame(w, 40, align::bottom);
            });
            row.push_back(v.id(QString::number(i)));
        }
        return HStack(0, VAlign::bottom, row).frame(300, 100, align::bottomLeading);
    });
    h.step(0.1);
    AnimatedValue expected(40);
    auto node = [&h](const QString& key) {
        Node* n = h.host.findKey(key);
        return n;
    };
    // Every node of the row shows its layout: no frame animates.
    auto check = [&] {
        const double now = h.host.now();
        const QRectF grown = *h.host.frameOf(QStringLiteral("1"));
        QVERIFY2(std::abs(grown.width() - expected.value(now)) < 1e-9,
            qPrintable(QStringLiteral("%1, not %2").arg(grown.width()).arg(expected.value(now))));
        QCOMPARE(h.host.frameOf(QStringLiteral("2"))->left(), grown.right());
        std::vector<Node*> all { node(QStringLiteral("0"))->parent };
        for (size_t i = 0; i < all.size(); ++i) {
            QCOMPARE(all[i]->shown(), all[i]->target);
            for (const auto& c : all[i]->children)
                all.push_back(c.get());
        }
        QVERIFY(all.size() > 20);
    };
    int motions = ownMotions;
    int frames = h.host.counters().frames, animating = h.host.counters().animating;
    auto change = [&](double w) {
        width = w;
        h.host.setNeedsLayout();
        // Read at the next frame's layout.
        h.step(FrameClock::interval / 2);
        expected.set(w, &animation, h.host.now());
        check();
    };
    auto stepAndCheck = [&](int n) {
        for (int i = 0; i < n; ++i) {
            h.step(FrameClock::interval);
            check();
        }
    };
    change(90);
    stepAndCheck(6);
    QVERIFY(h.host.isAnimating());
    if (retarget)
        change(60);
    stepAndCheck(60);
    QVERIFY(!h.host.isAnimating());
    QCOMPARE(h.host.frameOf(QStringLiteral("1"))->width(), retarget ? 60.0 : 90.0);
    // One value in flight at each frame, and no frame moved on its own.
    const HostCounters& c = h.host.counters();
    QCOMPARE(c.animating - animating, c.frames - frames - 1);
    QCOMPARE(ownMotions - motions, 0);
    // At rest: no more frames, no more layouts.
    const int layouts = h.host.layoutCount();
    h.step(1);
    QCOMPARE(h.host.layoutCount(), layouts);
    QVERIFY(!h.host.frameClock().isRunning());
}

VARNET_TEST_MAIN(TestMotion)
#include "test_motion.moc"
