/*
 * Drives a view host from outside and checks its frames, animations, state, input and timelines. A
 * typical test makes a harness, gives h.show() a body that captures the test's locals by
 * reference, changes those locals and then looks at what was drawn, reported or called. A changed
 * local shows only once the body runs again, through refresh(), withAnimation(), setNeedsUpdate()
 * or a component's invalidator. Time is the harness's own: h.step() moves it on and
 * h.clock.drain() runs what was posted, so the expected values follow from durations and not from
 * the machine's speed.
 */
#include "ui/Random.h"
#include "ui/TestKit.h"

#include "TestMain.h"

#include <cmath>
#include <numeric>
#include <optional>
#include <set>

using namespace ui;

namespace {

// An environment key: the type itself is the name under which a value is set and read, and
// defaultValue() answers where no node above has set one.
struct IsPreview {
    using Value = bool;
    static bool defaultValue() { return false; }
};

// Looked up in the environment by its type and compared by address, so its contents play no part
// in the check.
struct Pointer {
    int moves = 0;
};

// A block whose x comes from the test and whose reported frames are collected.
struct Mover {
    qreal x = 0;
    std::vector<QRectF> reports;
    // The order of the modifiers matters. The report sits inside the offset, so its frame includes
    // x; the padding lies outside the "row" space, so a block drawn at 10, 10 in the window is
    // reported at 0, 0. The handler keeps this object's address, so a Mover must stay where it is
    // while its view is shown.
    View view()
    {
        return Rectangle()
            .fill(Color::red)
            .frame(20, 20)
            .onGeometryChange(CoordinateSpace::named("row"), [this](const QRectF& r) { reports.push_back(r); })
            .offset(x, 0)
            .frame(200, 20, align::topLeading)
            .coordinateSpace("row")
            .padding(Edges { 10, 10, 0, 0 });
    }
};

} // namespace

// Qt Test runs the private slots as tests, and a slot whose name ends in _data supplies the rows
// for its namesake, which then runs once per row. A new test needs its declaration here as well as
// its body.
class TestHost : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void frameClockStopsWhenNothingMoves();
    void geometryReportsTargetsNotMidAnimationFrames();
    void completionsFireWhenLogicallyComplete_data();
    void completionsFireWhenLogicallyComplete();
    void boundAnimationOnlyForItsValue();
    void changesBetweenFramesAnimateFromNow();
    void removalTransitionFadesThenGoes();
    void aWholePaintGoesPastNodesThatOnlyPassItOn();
    void keyframesDriveFramesUntilTheyEnd();
    void keyedStateSurvivesRebuildsAndReorders();
    void everyPlaceIsItsOwnIdentity();
    void tasksDieWithTheirState();
    void environmentReachesEveryNodeBelow();
    void hoverEntersLeavesAndCoalesces();
    void buttonPressAndReleaseInside();
    void cancelledPressUnpressesWithoutAClick();
    void dragNeedsItsMinimumDistanceAndKeepsTheClick_data();
    void dragNeedsItsMinimumDistanceAndKeepsTheClick();
    void secondaryClicksGoToTheMenuHostOnly_data();
    void secondaryClicksGoToTheMenuHostOnly();
    void backgroundTapOnlyWhereNothingAboveIsHit();
    void fileDropsRouteWithFeedback();
    void handlersMayRebuildTheTreeUnderAnimation();
    void hoverFollowsViewsThatMoveUnderAStillPointer();
    void geometryReportsMayAnimateTheNextRound();
    void cursorsAndPinnedRandomness();
    void timelinesRunOnlyWhileUnpaused();
    void aTickingTimelineTakesNoTurnOfItsOwn();
    void aHoverChangeTakesNoTurnOfItsOwn();
    void periodicAndMinuteTimelines();
};

// Follows the frame clock from rest, through one spring, and back to rest. The second rest is
// checked by counters as well as by flags, since a frame that changes nothing would still cost a
// wake.
void TestHost::frameClockStopsWhenNothingMoves()
{
    test::Harness h;
    Mover m;
    h.show([&] { return m.view(); });
    QVERIFY(!h.host.frameClock().isRunning());
    h.host.withAnimation(Animation::spring(0.3, 0.8), [&] { m.x = 100; });
    QVERIFY(h.host.frameClock().isRunning());
    const int before = h.host.frameClock().frameCount();
    h.step(0.5);
    // At most 60 frames a second.
    QVERIFY(h.host.frameClock().frameCount() - before <= 31);
    // Half a second has 30 slots of 1/60 s. The lower bound catches a clock that stalls during the
    // spring, the upper one a clock that runs too fast.
    QVERIFY(h.host.frameClock().frameCount() - before >= 25);
    h.step(3);
    QVERIFY(!h.host.frameClock().isRunning());
    QVERIFY(!h.host.isAnimating());
    // Five idle seconds must leave both counters where they are, and no timer may be left that
    // would wake the loop later.
    const int repaints = h.host.repaintCount(), frames = h.host.frameClock().frameCount();
    h.step(5);
    QCOMPARE(h.host.repaintCount(), repaints);
    QCOMPARE(h.host.frameClock().frameCount(), frames);
    QCOMPARE(h.clock.pendingTimers(), 0);
}

// Layout jumps to its target at once while only the drawing travels. Handlers therefore hear one
// report per change and not one per frame.
void TestHost::geometryReportsTargetsNotMidAnimationFrames()
{
    test::Harness h({ 210, 30 });
    Mover m;
    h.show([&] { return m.view(); });
    QCOMPARE(m.reports.size(), size_t(1));
    QCOMPARE(m.reports.back(), QRectF(0, 0, 20, 20));
    h.host.withAnimation(Animation::easeInOut(1), [&] { m.x = 100; });
    // The report is already there when withAnimation() returns, before any time has passed.
    QCOMPARE(m.reports.size(), size_t(2));
    QCOMPARE(m.reports.back(), QRectF(100, 0, 20, 20));
    h.step(0.5);
    h.host.refresh(); // a rebuild mid-way reports nothing new
    QCOMPARE(m.reports.size(), size_t(2));
    // ...while what is drawn is half way there (block at 10 + 50 in the window).
    const QImage img = h.grab();
    // Ease in and out is symmetric, so half the time gives half the way: the block covers 60...80
    // and 62 is just inside. The next probe, at 120, is the middle of its final place at
    // 110...130, which must still be empty.
    QVERIFY(test::near(test::probe(img, { 10 + 52, 15 }), Color::red.toQColor()));
    QVERIFY(test::probe(img, { 10 + 100 + 10, 15 }).alpha() == 0);
}

void TestHost::completionsFireWhenLogicallyComplete_data()
{
    QTest::addColumn<Animation>("animation");
    QTest::addColumn<double>("due");
    QTest::newRow("ease in 0.2 s") << Animation::easeIn(0.2) << 0.2;
    // A spring nears its end ever more slowly, so its completion is tied to the response, 0.28 s,
    // and not to the moment it comes to rest.
    QTest::newRow("spring of response 0.28 s") << Animation::spring(0.28, 0.9) << 0.28;
}

void TestHost::completionsFireWhenLogicallyComplete()
{
    QFETCH(Animation, animation);
    QFETCH(double, due);
    test::Harness h;
    Mover m;
    h.show([&] { return m.view(); });
    int done = 0;
    h.host.withAnimation(
        animation, [&] { m.x = 50; }, [&] { ++done; });
    // Brackets the due time by 0.01 s on each side: for the 0.2 s row, nothing at 0.19 and one
    // call at 0.21.
    h.step(due - 0.01);
    QCOMPARE(done, 0);
    h.step(0.02);
    QCOMPARE(done, 1);
    // A transaction that changes nothing completes on the next turn.
    h.host.withAnimation(
        animation, [] {}, [&] { ++done; });
    // An empty transaction must not call back from inside withAnimation(); the caller would
    // otherwise meet its completion before the call returned. Draining the clock delivers it
    // without an animation to wait for.
    QCOMPARE(done, 1);
    h.clock.drain();
    QCOMPARE(done, 2);
}

// The binding covers the opacity and the offset below it, but a change animates only if the bound
// flag differs from the last build. The test changes first the flag, then only the offset.
void TestHost::boundAnimationOnlyForItsValue()
{
    test::Harness h;
    bool flag = false;
    qreal other = 0;
    double frameOpacity = 1;
    h.show([&] {
        return Rectangle()
            .fill(Color::black)
            .frame(10, 10)
            .opacity(flag ? 0 : 1)
            .offset(other, 0)
            .animation(Animation::linear(1), flag)
            .onGeometryChange(CoordinateSpace::global(), [](const QRectF&) {});
    });
    auto opacityNow = [&] {
        // The opacity node sits right under the offset under the binding.
        Node* n = h.host.rootNode();
        // Goes down the first children until a node carries an opacity value, so the test does not
        // depend on how many nodes the modifiers make. It ends at a leaf or on a null node at the
        // latest.
        while (n && !n->children.empty() && n->record->values.find(int(Slot::opacity)) == n->record->values.end())
            n = n->children.front().get();
        // No real opacity is -1, so a missing tree fails the check below instead of passing for a
        // faded view.
        return n ? n->current(Slot::opacity, -1) : -1;
    };
    flag = true;
    // Setting the flag alone does nothing; the rebuild compares it with the value seen before and
    // starts the fade. After 0.5 s of a linear second from 1 to 0 the opacity is 0.5.
    h.host.refresh();
    h.step(0.5);
    frameOpacity = opacityNow();
    QVERIFY(std::abs(frameOpacity - 0.5) < 0.02);
    // Lets the fade end, 1.5 s after it began, so that isAnimating() below can speak only for the
    // offset.
    h.step(1);
    other = 30; // not the bound value: no animation
    h.host.refresh();
    QVERIFY(!h.host.isAnimating());
}

void TestHost::changesBetweenFramesAnimateFromNow()
{
    // After a long idle spell a task changes a bound value: its animation starts then.
    test::Harness h({ 200, 20 });
    qreal x = 0;
    QRectF drawn;
    h.show([&] {
        return Rectangle()
            .fill(Color::blue)
            .frame(20, 20)
            .offset(x, 0)
            .animation(Animation::linear(1), x)
            .frame(200, 20, align::leading);
    });
    // Kept in a local because a Task cancels its work when it is destroyed; an unnamed one would
    // never change x.
    Task later = Task::sleep(h.clock, 5, [&] {
        x = 100;
        h.host.setNeedsUpdate();
    });
    // The change comes at 5 s, so 0.5 s of the linear second has passed and x is 50. An animation
    // timed from the last frame drawn before the idle spell would already stand at 100.
    h.step(5.5);
    const Node* n = h.host.rootNode();
    // The leaf is the rectangle itself, and its shown frame holds the offset as drawn now, not the
    // target.
    while (n && !n->children.empty())
        n = n->children.front().get();
    QVERIFY2(std::abs(n->shown().x() - 50) < 2, qPrintable(QString::number(n->shown().x())));
}

namespace {
struct Bounce {
    double scale = 1;
};
// Up to 1.5 in a straight line over 0.2 s, then back to 1 on a spring given 0.4 s: a run of 0.6 s.
// It lives in component state so that the run outlasts the rebuilds it causes.
struct BounceState {
    KeyframeAnimator<Bounce> anim { {},
        { { &Bounce::scale,
            KeyframeTrack({ Keyframe::linear(1.5, 0.2), Keyframe::springTo(1, 0.4, Spring { 0.2, 0.5, 0 }) }) } } };
};
} // namespace

// A component can drive its own frames: it asks for them up to the end of the track, and each one
// builds it again with a new time. Once the end has passed it stops asking and the frame clock
// must stop.
void TestHost::keyframesDriveFramesUntilTheyEnd()
{
    test::Harness h;
    int presses = 0;
    QList<double> scales;
    h.show([&] {
        return Component([&](Context& c) {
            auto& s = c.state<BounceState>();
            // Called on every build with the same count. Only a changed count may start a run; if
            // each call did, the end would keep moving away and the frames would never stop.
            s.anim.trigger(presses, c.now());
            if (s.anim.isRunning(c.now()))
                c.needsFramesUntil(s.anim.endTime());
            scales << s.anim.value(c.now()).scale;
            return Rectangle().fill(Color::blue).frame(20, 20).scaleEffect(scales.back());
        });
    });
    h.step(1);
    QVERIFY(!h.host.frameClock().isRunning());
    presses = 1;
    h.host.refresh();
    // Cleared after the rebuild that starts the run, so the list holds only the builds made by
    // frames.
    scales.clear();
    h.step(0.1);
    // Half of the first 0.2 s: 1 + 0.5 * 0.5 = 1.25.
    QVERIFY(std::abs(scales.back() - 1.25) < 0.05);
    h.step(1);
    QCOMPARE(scales.back(), 1.0);
    // The 0.6 s run at 60 frames a second is about 36 builds. Many more would mean that frames go
    // on after the last keyframe.
    QVERIFY(scales.size() >= 30 && scales.size() <= 40);
    QVERIFY(!h.host.frameClock().isRunning());
}

// A removed view has to stay drawn until its fade ends although the body no longer returns it. The
// test reads the alpha at the centre before, during and after, for a child of a stack and for an
// overlay.
void TestHost::removalTransitionFadesThenGoes()
{
    test::Harness h({ 40, 40 });
    bool shown = true;
    h.show([&] {
        // The clear rectangle keeps the stack at 40 x 40, so the blue one stays centred on the
        // probe whatever happens to it.
        return ZStack(align::center,
            { Rectangle().fill(Color::clear).frame(40, 40),
                shown ? Rectangle().fill(Color::blue).frame(20, 20).transition(Transition::fade()) : View() });
    });
    QCOMPARE(test::probe(h.grab(), { 20, 20 }).alpha(), 255);
    h.host.withAnimation(Animation::linear(0.4), [&] { shown = false; });
    h.step(0.2);
    const int mid = test::probe(h.grab(), { 20, 20 }).alpha();
    // Half of the 0.4 s fade leaves an alpha of about 128; the margin allows for the last frame
    // having come a little earlier.
    QVERIFY2(mid > 100 && mid < 155, qPrintable(QString::number(mid)));
    h.step(0.3);
    QCOMPARE(test::probe(h.grab(), { 20, 20 }).alpha(), 0);
    QVERIFY(!h.host.frameClock().isRunning());
    // The same for a label shown in an overlay, where nothing takes its place.
    shown = true;
    h.show([&] {
        return Rectangle()
            .fill(Color::clear)
            .frame(40, 40)
            .overlay(shown ? Rectangle().fill(Color::blue).frame(20, 20).transition(Transition::fade()) : View());
    });
    QCOMPARE(test::probe(h.grab(), { 20, 20 }).alpha(), 255);
    h.host.withAnimation(Animation::linear(0.4), [&] { shown = false; });
    h.step(0.2);
    const int overlayMid = test::probe(h.grab(), { 20, 20 }).alpha();
    QVERIFY2(overlayMid > 100 && overlayMid < 155, qPrintable(QString::number(overlayMid)));
    h.step(0.3);
    QCOMPARE(test::probe(h.grab(), { 20, 20 }).alpha(), 0);
    QVERIFY(!h.host.frameClock().isRunning());
    // Insertion fades in the same way.
    h.host.withAnimation(Animation::linear(0.4), [&] { shown = true; });
    h.step(0.1);
    const int in = test::probe(h.grab(), { 20, 20 }).alpha();
    // A quarter of the fade in: 0.25 * 255 is about 64.
    QVERIFY2(in > 40 && in < 90, qPrintable(QString::number(in)));
}

// A whole paint goes past the nodes that only pass it on (stacks, frames,
// padding, components): the same pixels as a walk of every node, for far
// fewer nodes painted, after a view made again below swaps what it draws,
// with children in z order, and while a view leaves.
void TestHost::aWholePaintGoesPastNodesThatOnlyPassItOn()
{
    // Holds five 40-wide tiles with gaps of 4, which is 216 across, so none is cut off at the
    // edge.
    test::Harness h({ 240, 60 });
    int look = 0;
    bool last = true;
    std::function<void()> again;
    auto tile = [](int i, int look) -> View {
        View face = RoundedRectangle(6).fill(Color::rgb(0.2 * i, 0.4, 0.8)).frame(30, 30);
        // An odd look puts a circle above the face and a bar below it, both against their order in
        // the list, so a shortcut that forgot z order would change the pixels. Look 2 is the plain
        // face at half opacity.
        if (look % 2)
            face = ZStack(align::center,
                { face, Circle().fill(Color::white(1, 0.6)).frame(12, 12).zIndex(1),
                    Capsule().fill(Color::rgb(1, 0, 0)).frame(20, 6).zIndex(-1) });
        return face.opacity(look == 2 ? 0.5 : 1).padding(4).offset(0, i % 2 ? -3 : 0).frame(40, 50);
    };
    h.show([&] {
        Views tiles;
        for (int i = 0; i < 4; ++i)
            tiles.push_back(Component([&, i](Context& c) {
                // Only the second tile hands out its invalidator and follows look. Calling it
                // remakes that component below nodes which are not rebuilt, so what they remember
                // of the paint path has to be brought up to date.
                if (i == 1)
                    again = c.invalidator();
                return tile(i, i == 1 ? look : 0);
            }));
        // This tile has no component around it and carries a transition, so that it can leave with
        // a fade.
        if (last)
            tiles.push_back(tile(4, 1).transition(Transition::fade()));
        return HStack(4, VAlign::center, tiles).frame(240, 60);
    });
    int flatPaints = 0, fullPaints = 0;
    auto same = [&] {
        // The node counter only grows, so each grab's share is a difference. If it goes from 100
        // to 130 and then to 210, the flat paint took 30 nodes and the full one 80.
        const int before = h.host.counters().nodePaints;
        const QImage flat = h.grab();
        flatPaints = h.host.counters().nodePaints - before;
        flattensPaint = false;
        const QImage full = h.grab();
        // The switch is shared by all hosts, so it has to be on again before anything else paints.
        flattensPaint = true;
        fullPaints = h.host.counters().nodePaints - before - flatPaints;
        return flat == full;
    };
    // The first paint learns which nodes only pass it on.
    h.grab();
    QVERIFY(same());
    QVERIFY2(2 * flatPaints < fullPaints, qPrintable(QStringLiteral("%1 of %2").arg(flatPaints).arg(fullPaints)));
    // Goes through the layered, translucent and plain looks and back to the layered one, so nodes
    // are added, taken away and added again under the same parents.
    for (int l : { 1, 2, 0, 1 }) {
        look = l;
        again();
        h.step(0.1);
        QVERIFY(same());
    }
    h.host.withAnimation(Animation::linear(0.4), [&] { last = false; });
    // Half way through the fade the leaving tile is still painted, though the tree built from the
    // body no longer has it. The second comparison, at 0.6 s, comes after it has gone.
    h.step(0.2);
    QVERIFY(same());
    h.step(0.4);
    QVERIFY(same());
    QVERIFY(2 * flatPaints < fullPaints);
}

namespace {
struct Counter {
    int taps = 0;
};
struct Note {
    QString text;
};
} // namespace

// State belongs to the pair of key and type. It must follow its key through a reorder, keep two
// types apart in one component, and end when its key is missing from a build.
void TestHost::keyedStateSurvivesRebuildsAndReorders()
{
    test::Harness h;
    QStringList ids { "a", "b", "c" };
    QHash<QString, Counter*> seen;
    QHash<QString, Note*> notes;
    h.show([&] {
        return HStack(0, VAlign::center,
            ForEach(
                ids, [](const QString& s) { return s; },
                [&](const QString& s) {
                    // The key is captured by value because the component runs later than the
                    // ForEach call that passed it by reference.
                    return Component([&seen, &notes, s](Context& c) {
                        Counter& state = c.state<Counter>();
                        seen[s] = &state;
                        // A second kind of state, made after the first.
                        notes[s] = &c.state<Note>();
                        return Rectangle().fill(Color::green).frame(10, 10);
                    });
                }));
    });
    // Written straight through the remembered address, with no rebuild, so the later checks show
    // that the same object is found again and not a copy made during a build.
    seen["b"]->taps = 7;
    notes["b"]->text = QStringLiteral("kept");
    Counter* before = seen["b"];
    ids = { "c", "b", "a" };
    h.host.refresh();
    QCOMPARE(seen["b"], before);
    QCOMPARE(seen["b"]->taps, 7);
    QCOMPARE(notes["b"]->text, QStringLiteral("kept"));
    // This key went from last to first or back without picking up another's text: "a" now stands
    // where "c" did and its note is still empty.
    QVERIFY(notes["a"]->text.isEmpty());
    // One build without "b" is enough to end its state. The remembered pointer must not be read
    // until the next refresh, whose build sets it again.
    ids = { "a", "c" };
    h.host.refresh();
    ids = { "a", "b", "c" };
    h.host.refresh();
    QCOMPARE(seen["b"]->taps, 0); // a new identity starts afresh
    QVERIFY(notes["b"]->text.isEmpty());
}

void TestHost::everyPlaceIsItsOwnIdentity()
{
    // Places whose paths share digits ("/1" then "/2" against "/12", "/21") or
    // look alike (a key "3" against the third place) must never share state.
    test::Harness h(QSize(600, 40));
    // Keys chosen to resemble positions: bare numbers, one with the slash that paths use, and one
    // with a mark before its number.
    const QStringList keys { "3", "12", "1/2", "#3" };
    // Sized before the first build, since the components write to their own index: 0 to 24 for
    // cells without a key, 25 to 28 for the keyed ones.
    std::vector<Counter*> seen(25 + keys.size(), nullptr);
    std::vector<int> taps(seen.size(), 0);
    h.show([&] {
        Views row;
        auto cell = [&](size_t i) {
            return Component([&seen, &taps, i](Context& c) {
                seen[i] = &c.state<Counter>();
                return Button([&taps, i] { ++taps[i]; }, Rectangle().fill(Color::green).frame(10, 10));
            });
        };
        for (size_t i = 0; i < 25; ++i)
            row.push_back(cell(i));
        for (qsizetype k = 0; k < keys.size(); ++k)
            row.push_back(cell(25 + size_t(k)).id(keys[k]));
        return HStack(2, VAlign::top, row).frame(600, 40, align::topLeading);
    });
    const std::vector<Counter*> first = seen;
    // A set drops equal addresses, so two cells with one state between them would make it smaller
    // than the list.
    const std::set<Counter*> distinct(first.begin(), first.end());
    QCOMPARE(distinct.size(), first.size());
    h.host.refresh();
    QVERIFY(seen == first);
    // A press and its release find the same button among its look-alikes.
    for (size_t i : { size_t(1), size_t(12), size_t(21), size_t(27) }) {
        // Cells are 10 wide with gaps of 2, so cell i starts at 12 * i, and 5 more is its middle:
        // cell 21 is clicked at 257. Index 27 is the one with the key "1/2".
        h.click(QPointF(12 * double(i) + 5, 5));
        h.step(0.1);
        QCOMPARE(taps[i], 1);
    }
    // The total shows that no other cell counted a tap meant for one of the four.
    QCOMPARE(std::accumulate(taps.begin(), taps.end(), 0), 4);
}

namespace {
// Owning the task in the state ties the two lifetimes: when the component's state goes, so does
// the pending work.
struct Holder {
    Task task;
};
} // namespace

void TestHost::tasksDieWithTheirState()
{
    test::Harness h;
    bool present = true;
    int fired = 0;
    h.show([&] {
        if (!present)
            return View();
        return Component([&](Context& c) {
            Holder& s = c.state<Holder>();
            // The body may run many times, so it starts a sleep only if none is pending and none
            // has fired; without this check each rebuild would put the deadline off again.
            if (!s.task.isPending() && fired == 0)
                s.task = Task::sleep(c.host().clock(), 1.0, [&] { ++fired; });
            return Rectangle().fill(Color::black).frame(5, 5);
        });
    });
    present = false;
    h.host.refresh();
    // Twice the sleep's second, so a task that had outlived its component would have fired by now.
    h.step(2);
    QCOMPARE(fired, 0);
    // A live task runs once, on time.
    Task t = Task::sleep(h.clock, 0.5, [&] { ++fired; });
    h.step(0.49);
    QCOMPARE(fired, 0);
    h.step(0.02);
    QCOMPARE(fired, 1);
    QVERIFY(!t.isPending());
    // A task handed on to a new owner keeps running; only the owner's end cancels it.
    std::optional<Task> first(Task::sleep(h.clock, 0.5, [&] { ++fired; }));
    Task moved(std::move(*first));
    // Ends the Task that was moved from. It no longer owns the sleep, so this must not cancel what
    // moved now holds.
    first.reset();
    QVERIFY(moved.isPending());
    h.step(0.6);
    QCOMPARE(fired, 2);
}

void TestHost::environmentReachesEveryNodeBelow()
{
    test::Harness h;
    Pointer pointer;
    bool previewSeen = false;
    Pointer* pointerSeen = nullptr;
    // Starts as the opposite of the default, so the final check proves that the component outside
    // really read the key.
    bool outsideSeen = true;
    h.show([&] {
        auto reader = Component([&](Context& c) {
            previewSeen = c.value<IsPreview>();
            pointerSeen = c.object<Pointer>();
            return View(Rectangle().fill(Color::black).frame(4, 4));
        });
        auto outside = Component([&](Context& c) {
            outsideSeen = c.value<IsPreview>();
            return View(Rectangle().fill(Color::black).frame(4, 4));
        });
        // The values are set on the stack and read two levels further down, through the padding.
        // The second component is a sibling of that stack and must not see them.
        return HStack(0, VAlign::center,
            { VStack(0, HAlign::center, { reader.padding(2) }).environment<IsPreview>(true).environmentObject(&pointer),
                outside });
    });
    QVERIFY(previewSeen);
    QCOMPARE(pointerSeen, &pointer);
    QVERIFY(!outsideSeen);
}

// Crossing the edge is reported once each way, while positions inside are gathered and delivered
// once a frame in the tile's own coordinates.
void TestHost::hoverEntersLeavesAndCoalesces()
{
    test::Harness h({ 100, 100 });
    QList<bool> changes;
    QList<QPointF> positions;
    h.show([&] {
        return Rectangle()
            .fill(Color::gray)
            .frame(40, 40)
            .onHover([&](bool on) { changes << on; })
            .onContinuousHover([&](const HoverPhase& p) {
                if (p.active)
                    positions << p.location;
            });
    });
    // The tile sits centred: 30...70.
    h.move({ 35, 35 });
    QCOMPARE(changes, QList<bool> { true });
    QCOMPARE(positions.back(), QPointF(5, 5));
    // Three moves within one frame are delivered once, at the last position.
    positions.clear();
    // Sent straight to the host, so no frame runs between these moves and the third. The harness's
    // move then delivers only its own position: 50 - 30 and 42 - 30.
    QMouseEvent a(QEvent::MouseMove, QPointF(40, 40), QPointF(40, 40), Qt::NoButton, Qt::NoButton, {});
    QMouseEvent b(QEvent::MouseMove, QPointF(45, 41), QPointF(45, 41), Qt::NoButton, Qt::NoButton, {});
    QCoreApplication::sendEvent(&h.host, &a);
    QCoreApplication::sendEvent(&h.host, &b);
    h.move({ 50, 42 });
    QCOMPARE(positions, QList<QPointF> { QPointF(20, 12) });
    h.move({ 90, 90 });
    QCOMPARE(changes, (QList<bool> { true, false }));
    h.move({ 50, 50 });
    // Leaving the window counts as leaving the tile, though no move outside it was ever seen.
    h.leave();
    QCOMPARE(changes, (QList<bool> { true, false, true, false }));
}

// The style has two outlets: the label is built again with the pressed flag, and the callback
// hears each change. Both must agree, and the click comes only from a release over the button.
void TestHost::buttonPressAndReleaseInside()
{
    test::Harness h({ 100, 100 });
    int clicks = 0;
    QList<bool> presses;
    QList<bool> drawnPressed;
    ButtonStyle style { [&](View label, bool pressed) {
                           drawnPressed << pressed;
                           return label.scaleEffect(pressed ? 0.88 : 1);
                       },
        [&](bool p) { presses << p; } };
    h.show([&] { return Button([&] { ++clicks; }, Rectangle().fill(Color::blue).frame(40, 40), style); });
    // Drops what the first build recorded, so the list holds only builds caused by the press.
    drawnPressed.clear();
    h.press({ 50, 50 });
    QCOMPARE(presses, QList<bool> { true });
    QCOMPARE(drawnPressed.last(), true);
    h.release({ 52, 50 });
    QCOMPARE(presses, (QList<bool> { true, false }));
    QCOMPARE(drawnPressed.last(), false);
    QCOMPARE(clicks, 1);
    // Released outside: pressed and unpressed, but no click.
    h.press({ 50, 50 });
    h.release({ 95, 95 });
    QCOMPARE(clicks, 1);
    // Two full presses give four changes: the release outside still has to undo the pressed look.
    QCOMPARE(presses.size(), 4);
}

// Cancelling ends both the press and the drag that grew out of it. The button is told that it is
// up again, but neither the click nor the drag's end is called.
void TestHost::cancelledPressUnpressesWithoutAClick()
{
    test::Harness h({ 100, 100 });
    int clicks = 0;
    int dragEnds = 0;
    QList<bool> presses;
    QList<bool> drawnPressed;
    ButtonStyle style { [&](View label, bool pressed) {
                           drawnPressed << pressed;
                           return label;
                       },
        [&](bool p) { presses << p; } };
    DragGesture drag { 5, {}, [](const DragValue&) {}, [&](const DragValue&) { ++dragEnds; } };
    h.show([&] { return Button([&] { ++clicks; }, Rectangle().fill(Color::blue).frame(40, 40), style).gesture(drag); });
    h.press({ 50, 50 });
    // Eight points, beyond the gesture's minimum of 5, so a drag is under way when the press is
    // cancelled.
    h.move({ 58, 50 });
    h.host.cancelPress();
    QCOMPARE(presses, (QList<bool> { true, false }));
    h.host.refresh();
    QCOMPARE(drawnPressed.last(), false);
    // The release that follows belongs to no press.
    h.release({ 50, 50 });
    QCOMPARE(clicks, 0);
    QCOMPARE(dragEnds, 0);
    QCOMPARE(presses.size(), 2);
    // Nothing under way: nothing to cancel.
    h.host.cancelPress();
    QCOMPARE(presses.size(), 2);
}

// The two rows lie on either side of the minimum of 5, which itself counts as a drag.
void TestHost::dragNeedsItsMinimumDistanceAndKeepsTheClick_data()
{
    QTest::addColumn<qreal>("distance");
    QTest::addColumn<bool>("dragged");
    QTest::newRow("4 points: a click") << 4.0 << false;
    QTest::newRow("5 points: a drag") << 5.0 << true;
}

void TestHost::dragNeedsItsMinimumDistanceAndKeepsTheClick()
{
    QFETCH(qreal, distance);
    QFETCH(bool, dragged);
    test::Harness h({ 200, 100 });
    int clicks = 0, ends = 0;
    std::vector<DragValue> changes;
    h.show([&] {
        // The button and the gesture share one press. Each is counted on its own, so the test can
        // see that the drag does not take the click away.
        auto tile = Button([&] { ++clicks; }, Rectangle().fill(Color::blue).frame(40, 40))
                        .gesture(DragGesture { 5, CoordinateSpace::named("dockDrag"),
                            [&](const DragValue& v) { changes.push_back(v); }, [&](const DragValue&) { ++ends; } });
        return HStack(0, VAlign::center, { Rectangle().fill(Color::clear).frame(30, 40), tile })
            .coordinateSpace("dockDrag");
    });
    // The row is centred: 65...135 wide, 30...70 high; the tile starts at x 95.
    h.press({ 100, 50 });
    h.move({ 100 + distance, 50 });
    h.release({ 100 + distance, 50 });
    QCOMPARE(!changes.empty(), dragged);
    QCOMPARE(ends, dragged ? 1 : 0);
    QCOMPARE(clicks, 1); // the drag never blocks the button's own click
    if (dragged) {
        // The start is where the press was made, not where the minimum was reached: 100 - 65 and
        // 50 - 30 in the row's space. With a distance of 5 the last location is 40, 20.
        QCOMPARE(changes.front().startLocation, QPointF(35, 20));
        QCOMPARE(changes.back().location, QPointF(35 + distance, 20));
    }
}

void TestHost::secondaryClicksGoToTheMenuHostOnly_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("menu");
    QTest::newRow("right press") << int(Qt::RightButton) << int(Qt::NoModifier) << true;
    QTest::newRow("control-click") << int(Qt::LeftButton) << int(Qt::MetaModifier) << true;
    // Qt on macOS reports the Command key as ControlModifier and the Control key as MetaModifier,
    // so this row is no menu click and the one before it is.
    QTest::newRow("command-click") << int(Qt::LeftButton) << int(Qt::ControlModifier) << false;
    QTest::newRow("plain click") << int(Qt::LeftButton) << int(Qt::NoModifier) << false;
}

void TestHost::secondaryClicksGoToTheMenuHostOnly()
{
    QFETCH(int, button);
    QFETCH(int, modifiers);
    QFETCH(bool, menu);
    // Both ways a menu host can sit: around the button, or laid over it.
    for (bool laidOver : { false, true }) {
        // A new harness for each layout, so the counts and any press left over cannot carry
        // across.
        test::Harness h({ 100, 100 });
        int clicks = 0, presses = 0, hovers = 0;
        std::optional<QPointF> menuAt;
        // Adds 1 for a press and 0 for its end, so it counts how often the button went down.
        ButtonStyle style { {}, [&](bool p) { presses += p; } };
        auto onMenu = [&](const SecondaryClick& c) { menuAt = c.location; };
        h.show([&] {
            View b
                = Button([&] { ++clicks; }, Rectangle().fill(Color::blue).frame(40, 40), style).onHover([&](bool on) {
                      hovers += on;
                  });
            // Around the button, the host is its parent; laid over it, the host is in front and
            // would get every event first. It has to take secondary clicks and let the rest
            // through in both cases.
            return laidOver ? b.overlay(SecondaryClickArea(onMenu)) : b.onSecondaryClick(onMenu);
        });
        h.move({ 40, 45 });
        QCOMPARE(hovers, 1); // hover passes through a laid-over host
        h.press({ 40, 45 }, Qt::MouseButton(button), Qt::KeyboardModifiers(modifiers));
        h.release({ 40, 45 }, Qt::MouseButton(button), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(menuAt.has_value(), menu);
        QCOMPARE(clicks, menu ? 0 : 1);
        QCOMPARE(presses, menu ? 0 : 1);
        // The location is in the host's own space: 40 - 30 and 45 - 30.
        if (menu)
            QCOMPARE(*menuAt, QPointF(10, 15));
    }
}

// A tap goes to the topmost view that takes hits, not to the nearest one with a handler. The red
// square has no handler and still keeps the tap from the background.
void TestHost::backgroundTapOnlyWhereNothingAboveIsHit()
{
    test::Harness h({ 100, 100 });
    std::vector<QPointF> taps;
    bool passThrough = false;
    h.show([&] {
        return ZStack(align::center,
            { Rectangle().fill(Color::white_).frame(100, 100).onTapGesture([&](QPointF p) { taps.push_back(p); }),
                Rectangle().fill(Color::red).frame(20, 20).allowsHitTesting(!passThrough),
                Rectangle().fill(Color::clear).frame(60, 60) });
    });
    h.click({ 50, 50 }); // on the red square
    QVERIFY(taps.empty());
    h.click({ 10, 10 }); // the clear square above takes no hit
    QCOMPARE(taps.size(), size_t(1));
    QCOMPARE(taps.back(), QPointF(10, 10));
    passThrough = true;
    h.host.refresh();
    // The red square and the clear one, which covers 20...80, both lie over this point. The first
    // is switched off for hits and the second has nothing to hit, so the tap reaches the
    // background.
    h.click({ 50, 50 });
    QCOMPARE(taps.size(), size_t(2));
}

// One target with three answers, chosen by place and modifier. The host turns each answer into the
// accepted or refused drag that the sender sees, and remembers the last operation.
void TestHost::fileDropsRouteWithFeedback()
{
    test::Harness h({ 200, 100 });
    QList<QPointF> updates;
    int exits = 0;
    QList<QUrl> dropped;
    Qt::KeyboardModifiers seenMods;
    h.show([&] {
        DropDelegate d;
        d.dropUpdated = [&](const DropInfo& i) -> std::optional<DropOperation> {
            updates << i.location;
            seenMods = i.modifiers;
            // Measured in the target's own space: the drag to 115 arrives as 115 - 25 = 90 and is
            // refused, though it is still over the target.
            if (i.location.x() > 80)
                return DropOperation::forbidden;
            return (i.modifiers & Qt::AltModifier) ? DropOperation::copy : DropOperation::move;
        };
        d.dropExited = [&](const DropInfo&) { ++exits; };
        d.performDrop = [&](const DropInfo& i) {
            dropped = i.urls;
            return true;
        };
        return HStack(0, VAlign::center,
            { Rectangle().fill(Color::blue).frame(100, 50).onDrop({ fileURLType }, d),
                Rectangle().fill(Color::gray).frame(50, 50) });
    });
    const QList<QUrl> files { QUrl::fromLocalFile("/tmp/a.txt") };
    // The row spans x 25...175, y 25...75; the target is its first 100 points.
    QVERIFY(h.dragFilesTo({ 35, 35 }, files));
    QCOMPARE(h.host.lastDropOperation(), DropOperation::move);
    QCOMPARE(updates.back(), QPointF(10, 10));
    QVERIFY(h.dragFilesTo({ 35, 35 }, files, Qt::AltModifier));
    QCOMPARE(h.host.lastDropOperation(), DropOperation::copy);
    QCOMPARE(seenMods, Qt::KeyboardModifiers(Qt::AltModifier));
    QVERIFY(!h.dragFilesTo({ 115, 35 }, files));
    QCOMPARE(h.host.lastDropOperation(), DropOperation::forbidden);
    // Off the target: it hears that the drag left, once.
    QVERIFY(!h.dragFilesTo({ 150, 35 }, files));
    // The refused place before this was still on the target, so only the step to the grey
    // neighbour counts as leaving.
    QCOMPARE(exits, 1);
    // Web links are not file URLs.
    QVERIFY(!h.dragFilesTo({ 35, 35 }, { QUrl("https://example.org/") }));
    // The refused link must not stop the next drag. Files are brought over the target again before
    // they are dropped, as a real drag would do.
    QVERIFY(h.dragFilesTo({ 35, 35 }, files));
    QVERIFY(h.dropFilesAt({ 35, 35 }, files));
    QCOMPARE(dropped, files);
}

// Handlers here rebuild the tree while the event that called them is still being delivered. The
// press has to keep its gesture across those rebuilds, or x would stop following the pointer.
void TestHost::handlersMayRebuildTheTreeUnderAnimation()
{
    // A drag that moves its own tile inside a spring, as the dock's row does.
    test::Harness h({ 300, 100 });
    qreal x = 0;
    int hovers = 0;
    h.show([&] {
        return Rectangle()
            .fill(Color::blue)
            .frame(40, 40)
            .onHover([&](bool) {
                ++hovers;
                // Changes nothing, but still runs a transaction from inside the hover delivery.
                h.host.withAnimation(Animation::spring(0.3, 0.8), [] {});
            })
            .gesture(DragGesture { 5, CoordinateSpace::global(),
                [&](const DragValue& v) {
                    // The drag is measured in window space. In the tile's own space the moving
                    // tile would shift the very point it is measured from.
                    h.host.withAnimation(Animation::spring(0.25, 0.85), [&] { x = v.translation().x(); });
                },
                [&](const DragValue&) { h.host.withAnimation(Animation::spring(0.28, 0.9), [&] { x = 0; }); } })
            .offset(x, 0);
    });
    h.move({ 150, 50 });
    h.press({ 150, 50 });
    for (int i = 1; i <= 10; ++i)
        h.move({ 150.0 + 6 * i, 50 });
    // Ten moves of 6 points. The value is the target and is set at once; only the drawing lags
    // behind on the spring.
    QCOMPARE(x, 60.0);
    h.release({ 210, 50 });
    QCOMPARE(x, 0.0);
    QVERIFY(hovers >= 1);
    h.step(2);
    QVERIFY(!h.host.frameClock().isRunning());
}

void TestHost::hoverFollowsViewsThatMoveUnderAStillPointer()
{
    test::Harness h({ 200, 40 });
    qreal x = 0;
    QList<bool> changes;
    h.show([&] {
        return Rectangle().fill(Color::blue).frame(40, 40).onHover([&](bool on) { changes << on; }).offset(x, 0);
    });
    h.move({ 100, 20 });
    QCOMPARE(changes, QList<bool> { true });
    // The tile moves from 80...120 to 140...180, away from the pointer at 100, and no mouse event
    // comes to say so. The look that follows the new layout has to find it once the clock is
    // drained.
    x = 60;
    h.host.refresh();
    h.clock.drain();
    QCOMPARE(changes, (QList<bool> { true, false }));
    h.step(1);
    QVERIFY(!h.host.frameClock().isRunning());
}

void TestHost::geometryReportsMayAnimateTheNextRound()
{
    // A report that answers with an animated change, as a width measurement does.
    test::Harness h({ 300, 60 });
    qreal width = 100;
    int done = 0;
    QRectF shown;
    h.show([&] {
        return Rectangle()
            .fill(Color::blue)
            .frame(width, 20)
            .onGeometryChange(CoordinateSpace::global(), [&](const QRectF& r) {
                // Answers only the first width. The report of 200 that this change brings must not
                // start another round.
                if (r.width() == 100)
                    h.host.withAnimation(
                        Animation::easeInOut(0.25), [&] { width = 200; }, [&] { ++done; });
            });
    });
    // The whole exchange of report, change and rebuild is over by the time show() returns, yet the
    // width drawn still starts from 100.
    QCOMPARE(width, 200.0);
    QVERIFY(h.host.isAnimating());
    h.step(0.125);
    const Node* n = h.host.rootNode();
    while (n && !n->children.empty())
        n = n->children.front().get();
    // Drawn at the last frame's time, on the curve.
    const double expected = 100 + 100 * UnitCurve::easeInOut().value(h.host.now() / 0.25);
    // Makes sure that frames really came before 0.125 s; at time 0 the expected width would be the
    // starting 100 and prove nothing.
    QVERIFY(h.host.now() > 0.1);
    QVERIFY2(n && std::abs(n->shown().width() - expected) < 0.01, qPrintable(QString::number(n->shown().width())));
    // Brings the time to 0.325 s, past the 0.25 s of the animation, so the completion is due.
    h.step(0.2);
    QCOMPARE(done, 1);
}

// The host's cursor ends up as the matching Qt cursor, and the random sources repeat exactly,
// which lets other tests rely on their values.
void TestHost::cursorsAndPinnedRandomness()
{
    test::Harness h;
    h.host.setCurrentCursor(Cursor::system(Cursor::Shape::frameResizeTop));
    QCOMPARE(h.host.cursor().shape(), Qt::SizeVerCursor);
    QImage img(8, 8, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::black);
    h.host.setCurrentCursor(Cursor::fromImage(img, { 2, 3 }));
    QCOMPARE(h.host.cursor().hotSpot(), QPoint(2, 3));
    QCOMPARE(h.host.currentCursor().shape, Cursor::Shape::image);

    // Two sources with one seed must agree at every step. The third, with another seed, only has
    // to differ somewhere.
    SeededRandom a(42), b(42), c(43);
    std::vector<double> xs, ys;
    bool differs = false;
    for (int i = 0; i < 50; ++i) {
        const double x = a.next();
        QVERIFY(x >= 0 && x < 1);
        QCOMPARE(x, b.next());
        differs = differs || x != c.next();
    }
    QVERIFY(differs);
    ScriptedRandom s { 0.25, 0.75 };
    // The script is used in order: 0.25 of 0...4 is 1, then 0.75 over the four whole numbers 0 to
    // 3 gives 3, so the upper end is included. The third call starts again at the first entry.
    QCOMPARE(s.uniform(0, 4), 1.0);
    QCOMPARE(s.integer(0, 3), 3);
    QCOMPARE(s.next(), 0.25);
}

void TestHost::timelinesRunOnlyWhileUnpaused()
{
    test::Harness h;
    bool paused = true;
    double interval = 1.0 / 60;
    QList<double> dates;
    h.show([&] {
        return TimelineView(TimelineSchedule::animation(interval, paused), [&](const TimelineContext& t) {
            dates << t.time;
            return View(Rectangle().fill(Color::black).frame(4, 4));
        });
    });
    h.step(1);
    QVERIFY(!h.host.frameClock().isRunning());
    // A paused timeline is still built once, so that there is something to show.
    QCOMPARE(dates.size(), 1);
    paused = false;
    dates.clear();
    h.host.refresh();
    h.step(0);
    // Going on, it starts from now, not from where it stood still.
    QVERIFY(!dates.isEmpty());
    QCOMPARE(dates.first(), h.host.now());
    // Cleared again so that the second that follows is counted from a running timeline, without
    // the builds that restarted it.
    dates.clear();
    h.step(1);
    QVERIFY2(dates.size() >= 58 && dates.size() <= 61, qPrintable(QString::number(dates.size())));
    interval = 1.0 / 12;
    h.host.refresh();
    // Cleared after the refresh, since that build adds a date that no tick made.
    dates.clear();
    h.step(1);
    QVERIFY2(dates.size() >= 11 && dates.size() <= 14, qPrintable(QString::number(dates.size())));
    paused = true;
    h.host.refresh();
    h.step(0.1);
    QVERIFY(!h.host.frameClock().isRunning());
}

// A tick's content is made again inside its frame; a post per tick would wake
// the event loop once more every frame.
void TestHost::aTickingTimelineTakesNoTurnOfItsOwn()
{
    test::Harness h;
    int ticks = 0;
    h.show([&] {
        return TimelineView(TimelineSchedule::animation(1.0 / 60, false), [&](const TimelineContext& t) {
            ++ticks;
            // The width depends on the time, so each tick needs a new layout and paint and not
            // just another call of the body.
            return View(Rectangle().fill(Color::black).frame(4 + std::fmod(t.time, 1.0), 4));
        });
    });
    // Lets the work of starting up, which may post, pass before the count is taken.
    h.step(0.1);
    const int posts = h.clock.postCount();
    const int before = ticks;
    const int repaints = h.host.repaintCount();
    h.step(0.5);
    // Half a second has 30 ticks. This shows that the timeline did run, since a stopped one would
    // post nothing either.
    QVERIFY2(ticks - before >= 28, qPrintable(QString::number(ticks - before)));
    QVERIFY(h.host.repaintCount() > repaints);
    QCOMPARE(h.clock.postCount() - posts, 0);
}

// A view whose hover changes runs again in the frame that found it, with no
// posted flush or hover look after it.
void TestHost::aHoverChangeTakesNoTurnOfItsOwn()
{
    test::Harness h({ 100, 100 });
    QList<bool> drawn;
    h.show([&] {
        return Component([&](Context& c) {
            // The handler keeps a reference to this state. It stays good across rebuilds because
            // the state belongs to the component's place and not to one build.
            bool& hovered = c.state<bool>();
            drawn << hovered;
            return Rectangle()
                .fill(hovered ? Color::blue : Color::gray)
                .frame(40, 40)
                .onHover([&hovered, again = c.invalidator()](bool on) {
                    hovered = on;
                    again();
                });
        });
    });
    drawn.clear();
    const int posts = h.clock.postCount();
    h.move({ 50, 50 });
    // One build, already with the new value: the handler's invalidation is served within the same
    // frame.
    QCOMPARE(drawn, QList<bool> { true });
    QVERIFY(test::near(test::probe(h.grab(), { 50, 50 }), Color::blue.toQColor()));
    h.move({ 95, 95 });
    QCOMPARE(drawn, (QList<bool> { true, false }));
    // The look for views that its new layout moved under the pointer is
    // taken once the frame is done, within its turn: nothing is posted.
    QCOMPARE(h.clock.postCount() - posts, 0);
}

// Both schedules wait on timers of the clock and not on frames, so between ticks the host is at
// rest.
void TestHost::periodicAndMinuteTimelines()
{
    test::Harness h;
    QList<double> periodic;
    QList<QDateTime> minutes;
    h.show([&] {
        return HStack(0, VAlign::center,
            { TimelineView(TimelineSchedule::periodic(h.clock.now(), 0.5),
                  [&](const TimelineContext& t) {
                      periodic << t.time;
                      return View(Rectangle().fill(Color::black).frame(4, 4));
                  }),
                TimelineView(TimelineSchedule::everyMinute(), [&](const TimelineContext& t) {
                    minutes << t.date;
                    return View(Rectangle().fill(Color::black).frame(4, 4));
                }) });
    });
    h.step(1.6);
    // These halves are exact in binary, so the plain equality that contains() uses is enough.
    QVERIFY(periodic.contains(0.5) && periodic.contains(1.0) && periodic.contains(1.5));
    QVERIFY(!h.host.frameClock().isRunning()); // neither needs the frame clock
    // A full minute crosses a minute boundary wherever the wall clock stood at the start, so the
    // last date must show second 0.
    h.step(60);
    QVERIFY(!minutes.isEmpty());
    QCOMPARE(minutes.back().time().second(), 0);
}

VARNET_TEST_MAIN(TestHost)
#include "test_host.moc"
