// The pointer step and the auto-hide machine on stepped time.
#include "app/PointerTracker.h"
#include "model/DockModel.h"
#include "model/DockPointer.h"
#include "platform/sim/SimulatedMac.h"

#include "TestMain.h"
#include <QSignalSpy>
#include <QTemporaryDir>

namespace {

using EdgeRule = FullScreenWatcher::EdgeRule;

// A 1440 x 900 screen; the panel spans its bottom 130 points, the bar
// 400...1040 across and its interactive area the bar plus the room above.
struct Desk {
    QTemporaryDir dir;
    SimulatedMac mac { dir.path() };
    Platform platform = mac.platform();
    DockModel model { platform };
    DockPointer pointer;
    ui::ManualClock clock;
    QRectF panel { 0, 770, 1440, 130 };
    bool hasPanel = true;
    bool ignores = true;
    int ignoreWrites = 0;
    QPointF mouse;
    bool buttons = false;
    bool menuOpen = false;
    EdgeRule rule;
    AutoHide::Timing timing;
    int reserved = 0;
    int steps = 0; // pointer steps taken (each looks for the panel first)
    std::unique_ptr<PointerTracker> tracker;

    Desk(bool autoHides, bool shown)
    {
        model.setAutoHides(autoHides);
        model.setIsShown(shown);
        tracker = std::make_unique<PointerTracker>(model, pointer, clock,
            PointerTracker::Desktop {
                [this] {
                    ++steps;
                    return hasPanel ? std::optional<QRectF>(panel) : std::nullopt;
                },
                [this] { return ignores; },
                [this](bool i) {
                    ignores = i;
                    ++ignoreWrites;
                },
                [this] { return mouse; },
                [this] { return buttons; },
                [this] { return mac.screens().primaryScreen(); },
                [this] { return rule; },
                [this] { return timing; },
                [this] { ++reserved; },
                [this] { return menuOpen; },
            });
        tracker->interactiveRect = QRectF(400, 0, 640, 130);
        tracker->barRect = QRectF(400, 50, 640, 76);
    }

    void move(QPointF at, bool pushing = false)
    {
        mouse = at;
        tracker->trackPointer(pushing);
    }
    void overFullScreen()
    {
        model.setOverFullScreenApp(true);
        model.setIsShown(false);
    }
};

const QPointF overBar(700, 850);
const QPointF edgeUnderBar(700, 899);
const QPointF edgeAside(100, 899);
const QPointF away(700, 400);

} // namespace

class TestPointerTracker : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The moves of one turn are tracked once, at the latest place, a push among them kept.
    void movesOfOneTurnAreTrackedOnce()
    {
        Desk d(false, true);
        int asked = 0;
        d.tracker = std::make_unique<PointerTracker>(d.model, d.pointer, d.clock,
            PointerTracker::Desktop {
                [&d] { return std::optional<QRectF>(d.panel); },
                [&d] { return d.ignores; },
                [&d](bool i) { d.ignores = i; },
                [&d, &asked] {
                    ++asked;
                    return d.mouse;
                },
                [&d] { return d.buttons; },
                [&d] { return d.mac.screens().primaryScreen(); },
                [&d] { return d.rule; },
                [&d] { return d.timing; },
                [] {},
                [] { return false; },
            });
        d.tracker->interactiveRect = QRectF(400, 0, 640, 130);
        d.mouse = away;
        d.tracker->trackPointerSoon(false);
        d.mouse = overBar;
        d.tracker->trackPointerSoon(false);
        QCOMPARE(asked, 0);
        d.clock.drain();
        QCOMPARE(asked, 1);
        QCOMPARE(d.pointer.location(), std::optional<QPointF>(QPointF(700, 80)));
        d.clock.drain();
        QCOMPARE(asked, 1);
    }

    // A word that carries the pointer's place (the window's own move, the
    // monitor's notice) is taken as it stands; only the latest word counts,
    // and one without a place (a leave) asks the window server.
    void movesCarryingTheirPlaceAskNothing_data()
    {
        QTest::addColumn<QList<std::optional<QPointF>>>("words");
        QTest::addColumn<int>("asks");
        QTest::addColumn<std::optional<QPointF>>("location");
        const std::optional<QPointF> none;
        const std::optional<QPointF> local(QPointF(700, 80));
        QTest::newRow("a move") << QList { std::optional(overBar) } << 0 << local;
        QTest::newRow("moves, the latest over the bar")
            << QList { std::optional(away), std::optional(overBar) } << 0 << local;
        QTest::newRow("moves, the latest away") << QList { std::optional(overBar), std::optional(away) } << 0 << none;
        QTest::newRow("a move, then a leave") << QList { std::optional(overBar), none } << 1 << none;
        QTest::newRow("a leave, then a move") << QList { none, std::optional(overBar) } << 0 << local;
    }
    void movesCarryingTheirPlaceAskNothing()
    {
        QFETCH(QList<std::optional<QPointF>>, words);
        QFETCH(int, asks);
        QFETCH(std::optional<QPointF>, location);
        Desk d(false, true);
        int asked = 0;
        d.tracker = std::make_unique<PointerTracker>(d.model, d.pointer, d.clock,
            PointerTracker::Desktop {
                [&d] { return std::optional<QRectF>(d.panel); },
                [&d] { return d.ignores; },
                [&d](bool i) { d.ignores = i; },
                [&d, &asked] {
                    ++asked;
                    return d.mouse;
                },
                [&d] { return d.buttons; },
                [&d] { return d.mac.screens().primaryScreen(); },
                [&d] { return d.rule; },
                [&d] { return d.timing; },
                [] {},
                [] { return false; },
            });
        d.tracker->interactiveRect = QRectF(400, 0, 640, 130);
        d.mouse = away; // where the server has it when asked
        for (const std::optional<QPointF>& at : words)
            d.tracker->trackPointerSoon(false, at);
        d.clock.drain();
        QCOMPARE(asked, asks);
        QCOMPARE(d.pointer.location(), location);
        QCOMPARE(d.ignores, !location.has_value());
    }

    // A move that carries its place is tracked as it comes, taking no turn
    // of the event loop; a leave waits for the next turn and asks the server.
    void aMoveWithItsPlaceIsTrackedAtOnce()
    {
        Desk d(false, true);
        d.mouse = away;
        d.tracker->trackPointerSoon(false, overBar);
        QCOMPARE(d.pointer.location(), std::optional<QPointF>(QPointF(700, 80)));
        QVERIFY(!d.ignores);
        d.tracker->trackPointerSoon(true, QPointF(700, 899));
        QCOMPARE(d.pointer.location(), std::optional<QPointF>(QPointF(700, 129)));
        QCOMPARE(d.clock.postCount(), 0);
        d.tracker->trackPointerSoon(false);
        QCOMPARE(d.pointer.location(), std::optional<QPointF>(QPointF(700, 129)));
        d.clock.drain();
        QCOMPARE(d.pointer.location(), std::nullopt);
        QVERIFY(d.ignores);
        QCOMPARE(d.steps, 3);
    }

    // The window's own move and the monitor's notice of the same move come
    // on turns of their own: the second is not tracked again. Anything that
    // could tell something new still is.
    void aSecondWordOfTheSameMoveIsNotTrackedAgain_data()
    {
        QTest::addColumn<std::optional<QPointF>>("second");
        QTest::addColumn<bool>("pushing");
        QTest::addColumn<int>("steps");
        QTest::newRow("the same place") << std::optional(overBar) << false << 1;
        QTest::newRow("another place") << std::optional(QPointF(701, 850)) << false << 2;
        QTest::newRow("a push at the same place") << std::optional(overBar) << true << 2;
        QTest::newRow("a leave") << std::optional<QPointF>() << false << 2;
    }
    void aSecondWordOfTheSameMoveIsNotTrackedAgain()
    {
        QFETCH(std::optional<QPointF>, second);
        QFETCH(bool, pushing);
        QFETCH(int, steps);
        Desk d(false, true);
        d.mouse = overBar;
        d.tracker->trackPointerSoon(false, overBar);
        d.clock.drain();
        d.tracker->trackPointerSoon(pushing, second);
        d.clock.drain();
        QCOMPARE(d.steps, steps);
        QCOMPARE(d.pointer.location(), std::optional<QPointF>(second.value_or(d.mouse) - d.panel.topLeft()));
    }

    void stayingUpTakesTheMouseOnlyOverTheDock()
    {
        Desk d(false, false);
        d.move(away);
        QVERIFY(d.model.isShown()); // any move shows a dock that stays up
        QVERIFY(d.ignores);
        QCOMPARE(d.pointer.location(), std::nullopt);

        d.move(overBar);
        QVERIFY(!d.ignores);
        QCOMPARE(d.pointer.location(), std::optional<QPointF>(QPointF(700, 80)));

        d.move(QPointF(1100, 850)); // in the panel, beside the interactive area
        QVERIFY(d.ignores);
        QCOMPARE(d.pointer.location(), std::nullopt);
        QCOMPARE(d.ignoreWrites, 2);
        // The far edge of the interactive area is outside it.
        d.move(QPointF(1040, 850));
        QVERIFY(d.ignores);
    }

    void noPanelNoStep()
    {
        Desk d(false, false);
        d.hasPanel = false;
        d.move(overBar);
        QVERIFY(!d.model.isShown());
        QCOMPARE(d.pointer.location(), std::nullopt);
    }

    void restingAtTheEdgeRevealsAfterTheDelay_data()
    {
        QTest::addColumn<double>("delay");
        QTest::addColumn<double>("slide");
        QTest::newRow("the macOS Dock's default") << 0.24 << 0.5;
        QTest::newRow("a user's long delay and slow slide") << 2.0 << 1.0;
    }
    void restingAtTheEdgeRevealsAfterTheDelay()
    {
        QFETCH(double, delay);
        QFETCH(double, slide);
        Desk d(true, false);
        d.timing = { delay, slide };
        d.move(edgeUnderBar);
        QVERIFY(d.tracker->isRevealPending());
        QCOMPARE(d.model.slideDuration(), slide);
        d.clock.advance(delay - 0.01);
        QVERIFY(!d.model.isShown());
        d.move(edgeUnderBar); // a pending reveal is never restarted
        d.clock.advance(0.02);
        QVERIFY(d.model.isShown());
        QCOMPARE(d.reserved, 1);
        QVERIFY(!d.tracker->isRevealPending());
    }

    void leavingTheEdgeEarlyCancelsTheReveal()
    {
        Desk d(true, false);
        d.move(edgeUnderBar);
        d.clock.advance(0.1);
        d.move(QPointF(700, 890)); // 10 points up: out of the band
        d.clock.advance(1);
        QVERIFY(!d.model.isShown());
    }

    void theEdgeBesideTheBarDoesNotReveal()
    {
        Desk d(true, false);
        d.move(edgeAside);
        d.clock.advance(1);
        QVERIFY(!d.model.isShown());
        QVERIFY(d.ignores);
    }

    void leavingTheShownDockHidesItHalfASecondLater()
    {
        Desk d(true, true);
        d.move(overBar);
        QVERIFY(!d.ignores);
        d.move(away);
        QVERIFY(d.ignores);
        d.clock.advance(0.4);
        QVERIFY(d.model.isShown());
        d.move(overBar); // back in time: the hide is off
        d.clock.advance(1);
        QVERIFY(d.model.isShown());

        d.move(away);
        d.clock.advance(0.49);
        d.move(QPointF(650, 420)); // moving on away lets the same hide run
        d.clock.advance(0.02);
        QVERIFY(!d.model.isShown());
        QCOMPARE(d.reserved, 1);
    }

    void anOpenMenuKeepsTheDockUp()
    {
        Desk d(true, true);
        d.move(overBar);
        d.menuOpen = true;
        d.move(away); // the pointer goes over the menu, above the dock
        d.clock.advance(2);
        QVERIFY(d.model.isShown());

        // A hide already on its way when the menu opens waits for it too.
        d.menuOpen = false;
        d.move(away);
        d.clock.advance(0.3);
        d.menuOpen = true;
        d.clock.advance(0.5);
        QVERIFY(d.model.isShown());

        d.menuOpen = false;
        d.move(away);
        d.clock.advance(0.6);
        QVERIFY(!d.model.isShown());
    }

    void aHeldPressFromTheDockKeepsItUpAndTakingTheMouse()
    {
        Desk d(true, true);
        d.move(overBar);
        d.tracker->mousePressed(true);
        d.buttons = true;
        d.move(away);
        QVERIFY(!d.ignores); // the drag stays with the dock
        d.clock.advance(2);
        QVERIFY(d.model.isShown());
        QCOMPARE(d.pointer.location(), std::nullopt);

        d.buttons = false;
        d.tracker->mousePressed(false);
        d.move(away);
        QVERIFY(d.ignores);
        d.clock.advance(0.6);
        QVERIFY(!d.model.isShown());
    }

    void aPressThatBeganElsewhereDoesNotHoldTheDock()
    {
        Desk d(true, true);
        d.buttons = true;
        d.move(away);
        d.clock.advance(0.6);
        QVERIFY(!d.model.isShown());
    }

    void noRevealWhileHiddenUnderAPressBeganElsewhere()
    {
        // A hidden dock is not over anything: the pointer passing the bar's
        // place takes no mouse and publishes nothing.
        Desk d(true, false);
        d.move(overBar);
        QVERIFY(d.ignores);
        QCOMPARE(d.pointer.location(), std::nullopt);
        d.clock.advance(1);
        QVERIFY(!d.model.isShown());
    }

    void fullScreenRule_data()
    {
        QTest::addColumn<EdgeRule>("rule");
        QTest::addColumn<double>("restReveal"); // < 0: never
        QTest::newRow("full-screen Space") << EdgeRule { 3.0, false, 1.0 } << 3.0;
        QTest::newRow("normal edge") << EdgeRule { std::nullopt, true, std::nullopt } << 0.24;
        QTest::newRow("front app hides the macOS Dock") << EdgeRule { std::nullopt, false, 1.0 } << -1.0;
    }
    void fullScreenRule()
    {
        QFETCH(EdgeRule, rule);
        QFETCH(double, restReveal);
        Desk d(false, false);
        d.overFullScreen();
        d.rule = rule;
        d.move(edgeUnderBar);
        if (restReveal < 0) {
            d.clock.advance(10);
            QVERIFY(!d.model.isShown());
            return;
        }
        d.clock.advance(restReveal - 0.01);
        QVERIFY(!d.model.isShown());
        d.clock.advance(0.02);
        QVERIFY(d.model.isShown());
    }

    void pushingRevealsAtOnce()
    {
        Desk d(false, false);
        d.overFullScreen();
        d.rule = { 3.0, false, 1.0 };
        d.timing = { 0.24, 0.75 };
        for (int i = 0; i < 5; ++i) {
            d.move(edgeUnderBar, true);
            QVERIFY(!d.model.isShown());
            d.clock.advance(0.2);
        }
        d.clock.advance(0.05);
        // 1.05 s after the first push move, within the gap of the last one.
        d.model.setSlideDuration(0);
        d.move(edgeUnderBar, true);
        QVERIFY(d.model.isShown());
        QCOMPARE(d.model.slideDuration(), 0.75);
        QVERIFY(!d.tracker->isRevealPending());
        QCOMPARE(d.reserved, 1);
    }

    void aPauseRestartsThePushCount()
    {
        Desk d(false, false);
        d.overFullScreen();
        d.rule = { 3.0, false, 1.0 };
        d.move(edgeUnderBar, true);
        d.clock.advance(0.2);
        d.move(edgeUnderBar, true);
        const double first = *d.tracker->edgePush().start;
        d.clock.advance(0.3); // longer than the gap
        d.move(edgeUnderBar, true);
        QVERIFY(*d.tracker->edgePush().start > first);
        d.clock.advance(0.8);
        d.move(edgeUnderBar, true);
        QVERIFY(!d.model.isShown()); // 0.8 s of the new push
    }

    void noRevealRuleResetsThePush()
    {
        Desk d(false, false);
        d.overFullScreen();
        d.rule = { std::nullopt, false, 1.0 };
        for (int i = 0; i < 12; ++i) {
            d.move(edgeUnderBar, true);
            d.clock.advance(0.1);
        }
        QVERIFY(!d.model.isShown());
        QCOMPARE(d.tracker->edgePush().start.has_value(), true); // counted only this move
        QVERIFY(d.clock.now() - *d.tracker->edgePush().start < 0.25);
        d.move(away);
        QCOMPARE(d.tracker->edgePush(), AutoHide::EdgePush {});
    }
};

VARNET_TEST_MAIN(TestPointerTracker)
#include "test_pointer_tracker.moc"
