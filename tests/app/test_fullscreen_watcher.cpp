/*
 * Drives FullScreenWatcher over a simulated desktop with a hand-moved clock, and checks when it
 * decides that the screen belongs to a full-screen Space or a covering window. FakeSpaces and
 * FakePanel feed it the active Space and the panel's window, and Watching wires both to one
 * watcher and records each change of verdict. Watching leaves that watcher unstarted: a test
 * either calls start() and lets events and time run the checks, or calls update() or a single
 * query itself. Table-driven tests cover the rules, timed ones the delays. The last test swaps
 * FakeSpaces for the simulated Mac's own Spaces.
 */
#include "DesktopFixture.h"

#include "app/FullScreenWatcher.h"

#include "TestMain.h"
#include <QSignalSpy>

namespace {

// Spaces the test sets by hand, counting how often the active Space is asked
// for (once per verdict).
class FakeSpaces : public Spaces {
public:
    // When false, the lookup returns nothing at all, so the watcher has to decide without a Space
    // id or type.
    bool functionsAvailable = true;
    quint64 active = 1;
    int activeType = 0;
    // The options the watcher reads through this fake. They are separate from those of
    // f.mac.spaces(), so hiding the simulated menu bar does not change this value.
    quint32 options = 0;
    bool panelVisible = true;
    // Clock times at which the active Space was asked for, in order. Timing tests compare this
    // list with the expected schedule of checks.
    QList<double> asked;
    const ui::Clock* clock = nullptr;

    std::optional<Functions> lookUpFunctions() const override
    {
        if (!functionsAvailable)
            return std::nullopt;
        Functions f;
        f.defaultConnection = [] { return 7; };
        // The lookup is const, so recording the time needs the cast. The lambdas capture this and
        // read the fields at call time: a test can change the active Space after the functions
        // were handed out. Without a clock the time is noted as 0.
        f.activeSpace = [this](qint32) {
            const_cast<FakeSpaces*>(this)->asked.append(clock ? clock->now() : 0);
            return active;
        };
        // An id other than the active one gets -1, so a stale Space id cannot pass for a desktop
        // (0) or a full-screen Space.
        f.spaceType = [this](qint32, quint64 id) { return id == active ? activeType : -1; };
        return f;
    }
    quint32 currentSystemPresentationOptions() const override { return options; }
    bool isWindowVisible(quint32) const override { return panelVisible; }
    void setOcclusion(bool visible, quint32 number)
    {
        // The state changes before the signal goes out, since a slot that calls isWindowVisible()
        // must see the new value.
        panelVisible = visible;
        Q_EMIT occlusionStateDidChange(number);
    }
    void goFullScreen(quint64 id)
    {
        // Emits no signal. The watcher learns of the new Space from a check that is already
        // pending or from a direct update().
        active = id;
        activeType = fullScreenSpaceType;
    }
};

// frame() is where the panel belongs, while number names its window in the simulated window
// server. The two can be moved apart, which is how the landing tests place the window away from
// its target.
struct FakePanel : FullScreenWatcher::Panel {
    quint32 number = 0;
    QRectF panelFrame;
    // Every alpha set, in order, so { 0, 1 } means hidden once and shown once, with no repeated
    // calls between.
    QList<double> alphas;
    quint32 windowNumber() const override { return number; }
    QRectF frame() const override { return panelFrame; }
    void setAlphaValue(double alpha) override { alphas.append(alpha); }
};

struct Watching {
    DesktopFixture f;
    FakeSpaces spaces;
    std::shared_ptr<FakePanel> panel = std::make_shared<FakePanel>();
    // Built from f and spaces, so it must be declared after them: members are constructed in
    // declaration order and destroyed in reverse.
    FullScreenWatcher watcher { { f.ws(), spaces, f.mac.windowServer(), f.ax(), f.mac.screens(), f.clock,
        f.ownPID() } };
    // One entry per onChange call. An empty list means that the verdict has not moved from its
    // initial state.
    QList<bool> changes;

    Watching()
    {
        spaces.clock = &f.clock;
        watcher.onChange = [this](bool v) { changes.append(v); };
        // Uses the same pid under which the tests open Safari's windows, so that the frontmost
        // application can be matched with its windows.
        watcher.resolveProcessID
            = [](const RunningApplication& app) { return static_cast<const SimRunningApplication&>(app).truePid(); };
        // The panel: our own window along the bottom.
        panel->panelFrame = QRectF(300, 820, 840, 80);
        // Opened at level 20 under our own pid, with the same frame as panelFrame, so the panel
        // starts out already landed.
        panel->number = f.ws().openWindow(f.ownPID(), QStringLiteral("Dock"), panel->panelFrame, 20);
        // Safari has to be frontmost, as it is the frontmost application's windows that can take
        // the screen over.
        f.ws().activate(f.safari->truePid());
        f.settle();
    }
    // Safari's window over the whole main screen, with the menu bar hidden.
    quint32 coverTheScreen()
    {
        // Set on the simulated Mac, not on FakeSpaces: a takeover seen after this comes from the
        // window list, not from the options the watcher reads.
        f.mac.spaces().setPresentationOptions(PresentationOption::hideMenuBar);
        return f.ws().openWindow(f.safari->truePid(), QStringLiteral("Game"), QRectF(0, 0, 1440, 900));
    }
};

// Builds one window-list entry. The variant's type matters as well as its value: 0 is an integer
// layer, 0.0 is not.
QVariantMap entry(qint64 pid, const QRectF& bounds, QVariant layer = 0, QVariant alpha = 1.0,
    const QString& owner = QStringLiteral("App"))
{
    QVariantMap m { { WindowInfo::ownerPID, pid }, { WindowInfo::bounds, WindowInfo::dictionaryFromRect(bounds) },
        { WindowInfo::ownerName, owner } };
    // An invalid variant leaves the key out altogether, which is a different case from a key with
    // a value of the wrong type.
    if (layer.isValid())
        m.insert(WindowInfo::layer, layer);
    if (alpha.isValid())
        m.insert(WindowInfo::alpha, alpha);
    return m;
}

} // namespace

// Lets these optionals serve as test data columns. The macro specializes a Qt template and so has
// to stand outside any namespace.
Q_DECLARE_METATYPE(std::optional<bool>)
Q_DECLARE_METATYPE(std::optional<quint64>)

class TestFullScreenWatcher : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each row gives the state before, one update for Space 5, and the state and result after. The
    // result is true just when Space 5 itself is the one marked as left.
    void spaceBookkeeping_data()
    {
        QTest::addColumn<std::optional<quint64>>("confirmed");
        QTest::addColumn<std::optional<quint64>>("left");
        QTest::addColumn<std::optional<bool>>("focused");
        QTest::addColumn<bool>("transitioning");
        QTest::addColumn<std::optional<quint64>>("confirmedAfter");
        QTest::addColumn<std::optional<quint64>>("leftAfter");
        QTest::addColumn<bool>("result");

        using S = std::optional<quint64>;
        using B = std::optional<bool>;
        // Full screen on Space 5 confirms it, even though nothing was confirmed before.
        QTest::newRow("seen in full screen: confirmed") << S() << S() << B(true) << false << S(5) << S() << false;
        QTest::newRow("back in full screen: no longer left") << S(5) << S(5) << B(true) << true << S(5) << S() << false;
        // Leaving needs three things at once: the Space is confirmed, the window is out of full
        // screen, and a transition runs. The next two rows each drop one of them and nothing is
        // marked.
        QTest::newRow("out of full screen during a transition: left")
            << S(5) << S() << B(false) << true << S(5) << S(5) << true;
        QTest::newRow("out of full screen, no transition") << S(5) << S() << B(false) << false << S(5) << S() << false;
        QTest::newRow("out of full screen on an unconfirmed Space")
            << S(4) << S() << B(false) << true << S(4) << S() << false;
        // No answer is not the same as a no: the mark stays, and the result still follows it.
        QTest::newRow("unknown: unchanged, still left") << S(5) << S(5) << B() << true << S(5) << S(5) << true;
        // Space 4 stays marked, but the question is about Space 5, so the result is false.
        QTest::newRow("another Space was left") << S(5) << S(4) << B() << false << S(5) << S(4) << false;
    }

    void spaceBookkeeping()
    {
        QFETCH(std::optional<quint64>, confirmed);
        QFETCH(std::optional<quint64>, left);
        QFETCH(std::optional<bool>, focused);
        QFETCH(bool, transitioning);
        QFETCH(std::optional<quint64>, confirmedAfter);
        QFETCH(std::optional<quint64>, leftAfter);
        QFETCH(bool, result);
        FullScreenSpaces s { confirmed, left };
        // The three values are checked separately because a right result could hide a wrong stored
        // state, which would only show at the next update.
        QCOMPARE(s.update(5, focused, transitioning), result);
        QCOMPARE(s.confirmed, confirmedAfter);
        QCOMPARE(s.left, leftAfter);
    }

    void takeoverSnapshot_data()
    {
        QTest::addColumn<QVariantList>("windows");
        QTest::addColumn<bool>("takenOver");

        const QRectF screen(0, 0, 1440, 900);
        const QVariantMap menuBar = entry(0, QRectF(0, 0, 1440, 25), 24, 1.0, QStringLiteral("Window Server"));
        QTest::newRow("covering window") << QVariantList { entry(50, screen) } << true;
        // Each of the four numbers may differ by less than one point: here by 0.5, 0.5, 0.9 and
        // 0.9.
        QTest::newRow("within a point") << QVariantList { entry(50, QRectF(0.5, -0.5, 1440.9, 899.1)) } << true;
        // A width of 1439 is off by exactly 1, which is already too much.
        QTest::newRow("a point off") << QVariantList { entry(50, QRectF(0, 0, 1439, 900)) } << false;
        QTest::newRow("transparent") << QVariantList { entry(50, screen, 0, 0.0) } << false;
        // A missing alpha counts as opaque, whereas an alpha of the wrong type rejects the window.
        // A missing layer, two rows down, rejects it too.
        QTest::newRow("no alpha key") << QVariantList { entry(50, screen, 0, QVariant()) } << true;
        QTest::newRow("alpha not a number") << QVariantList { entry(50, screen, 0, QStringLiteral("1")) } << false;
        QTest::newRow("no layer") << QVariantList { entry(50, screen, QVariant()) } << false;
        QTest::newRow("layer not an integer") << QVariantList { entry(50, screen, 0.0) } << false;
        // Layers from 0 up to just below the Dock's 20 count: 3 passes, while 20 and -1 do not.
        QTest::newRow("floating layer") << QVariantList { entry(50, screen, 3) } << true;
        QTest::newRow("at the Dock's level") << QVariantList { entry(50, screen, 20) } << false;
        QTest::newRow("below layer 0") << QVariantList { entry(50, screen, -1) } << false;
        QTest::newRow("another application's") << QVariantList { entry(51, screen) } << false;
        QTest::newRow("menu bar up") << QVariantList { menuBar, entry(50, screen) } << false;
        // The menu bar vetoes a takeover wherever it stands in the list, so the scan cannot stop
        // at the first covering window.
        QTest::newRow("menu bar after the window") << QVariantList { entry(50, screen), menuBar } << false;
        QTest::newRow("menu bar of another owner")
            << QVariantList { entry(0, QRectF(0, 0, 1440, 25), 24, 1.0, QStringLiteral("Other")), entry(50, screen) }
            << true;
        // This bar starts at x 1440, just right of the 1440-point main screen, so it says nothing
        // about that screen.
        QTest::newRow("menu bar elsewhere") << QVariantList {
            entry(0, QRectF(1440, 0, 1440, 25), 24, 1.0, QStringLiteral("Window Server")), entry(50, screen)
        } << true;
        QTest::newRow("empty") << QVariantList {} << false;
    }

    void takeoverSnapshot()
    {
        QFETCH(QVariantList, windows);
        QFETCH(bool, takenOver);
        // The arguments after the list are the frontmost pid, here 50, our own pid, here 9, and
        // the screen's size.
        QCOMPARE(FullScreenWatcher::coversScreen(windows, 50, 9, QSizeF(1440, 900)), takenOver);
        // Our own windows never take the screen over.
        QCOMPARE(FullScreenWatcher::coversScreen(windows, 50, 50, QSizeF(1440, 900)), false);
    }

    void edgeRule_data()
    {
        QTest::addColumn<bool>("functions");
        QTest::addColumn<int>("spaceType");
        QTest::addColumn<quint32>("options");
        QTest::addColumn<std::optional<double>>("revealDelay");
        QTest::addColumn<bool>("normalEdge");
        QTest::addColumn<std::optional<double>>("pushToReveal");
        using D = std::optional<double>;
        const quint32 hide = PresentationOption::hideDock, autoHide = PresentationOption::autoHideDock;
        // A full-screen Space sets the rule by itself: the edge is not a normal one, and the
        // reveal takes 3.0 by delay or 1.0 by push. Hiding the Dock, in the next row, makes no
        // difference there.
        QTest::newRow("full-screen Space") << true << 4 << 0u << D(3.0) << false << D(1.0);
        QTest::newRow("full-screen Space, Dock hidden") << true << 4 << hide << D(3.0) << false << D(1.0);
        QTest::newRow("desktop") << true << 0 << 0u << D(0.0) << true << D();
        // On a desktop a hidden Dock has no reveal delay at all, which differs from a delay of 0,
        // the immediate reveal of a normal edge.
        QTest::newRow("desktop, Dock hidden") << true << 0 << hide << D() << false << D();
        QTest::newRow("desktop, Dock auto-hidden") << true << 0 << autoHide << D(0.0) << true << D();
        // The type is still 4 here, but without the functions it cannot be read, so the desktop's
        // rules apply.
        QTest::newRow("no Space functions") << false << 4 << 0u << D(0.0) << true << D();
        QTest::newRow("no Space functions, Dock hidden") << false << 4 << hide << D() << false << D();
    }

    void edgeRule()
    {
        QFETCH(bool, functions);
        QFETCH(int, spaceType);
        QFETCH(quint32, options);
        QFETCH(std::optional<double>, revealDelay);
        QFETCH(bool, normalEdge);
        QFETCH(std::optional<double>, pushToReveal);
        Watching w;
        w.spaces.functionsAvailable = functions;
        w.spaces.activeType = spaceType;
        w.spaces.options = options;
        const FullScreenWatcher::EdgeRule rule = w.watcher.edgeRule();
        QCOMPARE(rule.revealDelay, revealDelay);
        QCOMPARE(rule.normalEdge, normalEdge);
        QCOMPARE(rule.pushToReveal, pushToReveal);
    }

    void aBurstOfEventsLeavesOneSequenceOfChecks()
    {
        Watching w;
        w.watcher.start(w.panel);
        w.f.clock.advance(0.05);
        w.f.ws().activate(w.f.notes->truePid());
        w.f.advance(0.03);
        w.spaces.options = PresentationOption::autoHideMenuBar;
        Q_EMIT w.spaces.presentationOptionsDidChange();
        w.f.advance(1);
        // Checks run at once for each event, at 0, 0.05 and 0.08, and again 0.1 and 0.4 after the
        // last one: 0.08 + 0.1 = 0.18 and 0.08 + 0.4 = 0.48. The follow-ups of the earlier events,
        // such as 0.1 and 0.4 from the start, must be gone.
        const QList<double> expected { 0, 0.05, 0.08, 0.18, 0.48 };
        QCOMPARE(w.spaces.asked.size(), expected.size());
        for (qsizetype i = 0; i < expected.size(); ++i)
            QVERIFY2(qAbs(w.spaces.asked[i] - expected[i]) < 1e-6, qPrintable(QString::number(w.spaces.asked[i])));
        QVERIFY(!w.watcher.hasPendingChecks());
    }

    void startingTwiceObservesOnce()
    {
        Watching w;
        w.watcher.start(w.panel);
        w.watcher.start(w.panel);
        w.f.advance(1);
        // Drops the checks that the two starts caused, so that only those of the next event are
        // counted.
        w.spaces.asked.clear();
        Q_EMIT w.spaces.activeSpaceDidChange();
        w.f.advance(1);
        // One check at once and two follow-ups. A second subscription would run the immediate
        // check twice.
        QCOMPARE(w.spaces.asked.size(), 3);
    }

    void aTakeoverMustHoldForATenthOfASecond()
    {
        Watching w;
        w.coverTheScreen();
        w.f.settle();
        // update() returns whether the verdict changed, not the verdict itself. The takeover has
        // been seen but has not yet held long enough.
        QCOMPARE(w.watcher.update(), false);
        QCOMPARE(w.watcher.takenOverSince(), std::optional<double>(0.0));
        w.f.clock.advance(0.09);
        QVERIFY(w.changes.isEmpty());
        // The time is now 0.11, past the tenth of a second. The watcher was not started, so this
        // check was scheduled by update() itself.
        w.f.clock.advance(0.02); // the settle check
        QCOMPARE(w.changes, QList<bool> { true });
        QVERIFY(w.watcher.isFullScreen());

        // The menu bar comes back: no takeover, and the verdict turns back.
        w.f.mac.spaces().setPresentationOptions(0);
        // True again although the verdict is now false, because it changed. Turning back needs no
        // waiting time.
        QCOMPARE(w.watcher.update(), true);
        QCOMPARE(w.changes, (QList<bool> { true, false }));
        QCOMPARE(w.watcher.takenOverSince(), std::nullopt);
    }

    void aBriefTakeoverDoesNotCount()
    {
        Watching w;
        const quint32 game = w.coverTheScreen();
        w.f.settle();
        w.watcher.update();
        // The window goes before the check falls due. That check has to look again instead of
        // trusting the first sighting, and it also clears the time the takeover began.
        w.f.ws().closeWindow(game);
        w.f.clock.advance(0.2);
        QVERIFY(w.changes.isEmpty());
        QCOMPARE(w.watcher.takenOverSince(), std::nullopt);
    }

    void presentationOptionsThatHideTheDockTakeOver_data()
    {
        QTest::addColumn<quint32>("options");
        QTest::addColumn<bool>("takenOver");
        QTest::newRow("none") << 0u << false;
        QTest::newRow("auto-hide Dock") << PresentationOption::autoHideDock << true;
        QTest::newRow("hide Dock") << PresentationOption::hideDock << true;
        // A hidden menu bar alone does not take the screen over. It takes a hidden or auto-hidden
        // Dock, or a covering window.
        QTest::newRow("hide menu bar only") << PresentationOption::hideMenuBar << false;
    }

    void presentationOptionsThatHideTheDockTakeOver()
    {
        QFETCH(quint32, options);
        QFETCH(bool, takenOver);
        Watching w;
        w.spaces.options = options;
        QCOMPARE(w.watcher.screenTakenOver(), takenOver);
    }

    void whileTransitioningTheTakeoverIsNotConsulted()
    {
        Watching w;
        w.watcher.start(w.panel);
        w.coverTheScreen();
        w.f.advance(0.05);
        QVERIFY(w.watcher.takenOverSince());
        // Comes at 0.05, before the takeover has held for a tenth of a second, so no verdict has
        // been given yet.
        w.spaces.setOcclusion(false, w.panel->number);
        w.f.advance(0.05);
        QVERIFY(w.watcher.isTransitioning());
        QCOMPARE(w.panel->alphas, QList<double> { 0 });
        // The start time is dropped, not just paused: a takeover seen before the transition cannot
        // count towards one after it.
        QCOMPARE(w.watcher.takenOverSince(), std::nullopt);
        w.f.advance(3);
        QVERIFY(w.changes.isEmpty());
        // Occluded, it stays transparent and the transition stays open.
        QVERIFY(w.watcher.isTransitioning());
        QCOMPARE(w.panel->alphas, QList<double> { 0 });

        w.spaces.setOcclusion(true, w.panel->number);
        // The transition outlasts the panel's return for a while: it is still open after 0.05 and
        // closed by 0.15.
        w.f.advance(0.05);
        QVERIFY(w.watcher.isTransitioning());
        w.f.advance(0.1);
        QVERIFY(!w.watcher.isTransitioning());
        QCOMPARE(w.panel->alphas, (QList<double> { 0, 1 }));
    }

    void aFullScreenSpaceCountsAtOnce()
    {
        Watching w;
        const quint32 movie = w.f.ws().openWindow(w.f.safari->truePid(), QStringLiteral("Movie"));
        w.f.ws().setWindowFullScreen(movie, true, QRectF(0, 0, 1440, 900));
        w.spaces.goFullScreen(9);
        // No clock advance is needed: unlike a covering window, a full-screen window on a
        // full-screen Space changes the verdict on the first check.
        QCOMPARE(w.watcher.update(), true);
        QCOMPARE(w.watcher.spaces().confirmed, std::optional<quint64>(9));
        QCOMPARE(w.changes, QList<bool> { true });
        // Within the 0.05 s the full-screen test may wait.
        QCOMPARE(w.f.ax().messagingTimeout(w.f.ax().applicationElement(w.f.safari->truePid())), 0.05);
    }

    void aLeftFullScreenSpaceWaitsForThePanelToLand()
    {
        Watching w;
        w.watcher.start(w.panel);
        const quint32 movie = w.f.ws().openWindow(w.f.safari->truePid(), QStringLiteral("Movie"));
        w.f.ws().setWindowFullScreen(movie, true, QRectF(0, 0, 1440, 900));
        w.spaces.goFullScreen(9);
        // The switch of Space was silent, so the verdict comes from checks already due within this
        // half second.
        w.f.advance(0.5);
        QCOMPARE(w.changes, QList<bool> { true });

        // Leaving: the window is out of full screen while the Space still
        // shows, and the panel's window is 200 points from where it belongs.
        w.f.ws().setWindowFullScreen(movie, false, QRectF(100, 100, 800, 600));
        w.f.ws().setWindowFrame(w.panel->number, QRectF(500, 820, 840, 80));
        w.spaces.setOcclusion(true, w.panel->number);
        w.f.advance(0.5);
        QVERIFY(w.watcher.awaitsLanding());
        QCOMPARE(w.changes, QList<bool> { true });
        QVERIFY(w.watcher.hasPendingTransition());

        // 29 points from the target of x 300 counts as landed, while 200 points did not. An exact
        // match is not required.
        w.f.ws().setWindowFrame(w.panel->number, QRectF(329, 820, 840, 80));
        w.f.advance(0.02);
        QCOMPARE(w.changes, (QList<bool> { true, false }));
        w.f.advance(0.05);
        QVERIFY(!w.watcher.hasPendingTransition());
        QVERIFY(!w.watcher.isTransitioning());
        // The panel must end up opaque, whatever alphas were set on the way.
        QCOMPARE(w.panel->alphas.last(), 1.0);
    }

    void landingIsAwaitedForTwoSecondsAtMost()
    {
        Watching w;
        w.watcher.start(w.panel);
        const quint32 movie = w.f.ws().openWindow(w.f.safari->truePid(), QStringLiteral("Movie"));
        w.f.ws().setWindowFullScreen(movie, true, QRectF(0, 0, 1440, 900));
        w.spaces.goFullScreen(9);
        w.f.advance(0.5);
        w.f.ws().setWindowFullScreen(movie, false, QRectF(100, 100, 800, 600));
        // 500 points from where the panel belongs, and never moved back, so that only the time
        // limit can end the wait.
        w.f.ws().setWindowFrame(w.panel->number, QRectF(800, 820, 840, 80));
        // A full hide and show, reported by direct calls instead of the signal. It opens the
        // transition whose end is being timed.
        w.spaces.panelVisible = false;
        w.watcher.occlusionChanged();
        w.spaces.panelVisible = true;
        w.watcher.occlusionChanged();
        w.f.advance(1.9);
        QVERIFY(w.watcher.awaitsLanding());
        QVERIFY(w.watcher.hasPendingTransition());
        // 2.1 s after the panel came back the wait is over without a landing, and the panel is
        // shown again.
        w.f.advance(0.2);
        QVERIFY(!w.watcher.hasPendingTransition());
        QVERIFY(!w.watcher.isTransitioning());
        QCOMPARE(w.panel->alphas, (QList<double> { 0, 1 }));
    }

    void ourOwnFrontmostProcessIsNeverAsked()
    {
        Watching w;
        w.coverTheScreen();
        w.f.settle();
        // Safari's window still covers the screen, but we are frontmost now, so it no longer
        // counts.
        w.f.ws().activate(w.f.ownPID());
        w.f.settle();
        QCOMPARE(w.f.ws().frontmostApplication()->processIdentifier(), w.f.ownPID());
        QCOMPARE(w.watcher.screenTakenOver(), false);
        QCOMPARE(w.watcher.focusedWindowIsFullScreen(), std::nullopt);
        // The element still has the 6.0 s timeout. Had the watcher questioned our own process, it
        // would have set 0.05 as it does for Safari.
        QCOMPARE(w.f.ax().messagingTimeout(w.f.ax().applicationElement(w.f.ownPID())), 6.0);
    }

    void unanswerableAccessibilityLeavesTheBookkeepingAlone()
    {
        Watching w;
        // An application that does not answer gives no value, which the bookkeeping takes as
        // unknown. False here could mark a Space as left by mistake.
        w.f.ax().setResponding(w.f.safari->truePid(), false);
        QCOMPARE(w.watcher.focusedWindowIsFullScreen(), std::nullopt);
        w.f.ax().setResponding(w.f.safari->truePid(), true);
        QCOMPARE(w.watcher.focusedWindowIsFullScreen(), std::nullopt); // no window at all
        w.f.ws().openWindow(w.f.safari->truePid(), QStringLiteral("Page"));
        // A definite no requires both an answer and a window to answer about.
        QCOMPARE(w.watcher.focusedWindowIsFullScreen(), std::optional<bool>(false));
    }

    void enteringAndLeavingFullScreenOnTheSimulatedMac()
    {
        DesktopFixture f;
        auto panel = std::make_shared<FakePanel>();
        panel->panelFrame = QRectF(300, 820, 840, 80);
        panel->number = f.ws().openWindow(f.ownPID(), QStringLiteral("Dock"), panel->panelFrame, 20);
        // Here the Spaces come from the same simulated Mac as the windows, so both change together
        // and the signals arrive in its own order.
        FullScreenWatcher watcher { { f.ws(), f.mac.spaces(), f.mac.windowServer(), f.ax(), f.mac.screens(), f.clock,
            f.ownPID() } };
        QList<bool> changes;
        watcher.onChange = [&](bool v) { changes.append(v); };
        watcher.start(panel);
        const quint32 movie
            = f.ws().openWindow(f.safari->truePid(), QStringLiteral("Movie"), QRectF(100, 100, 800, 600));
        f.advance(1);
        QVERIFY(changes.isEmpty());

        QVERIFY(f.mac.spaces().enterFullScreen(movie));
        f.advance(0.05);
        // The panel is hidden as soon as the transition begins, before the verdict changes.
        QCOMPARE(panel->alphas, QList<double> { 0 });
        f.mac.spaces().finishTransition();
        f.advance(0.5);
        QCOMPARE(changes, QList<bool> { true });
        QCOMPARE(panel->alphas, (QList<double> { 0, 1 }));
        QCOMPARE(watcher.edgeRule().pushToReveal, std::optional<double>(1.0));

        QVERIFY(f.mac.spaces().leaveFullScreen(movie));
        f.advance(0.05);
        // Ends the simulated animation by hand. The panel can then be found in its place and the
        // verdict can turn back.
        f.mac.spaces().finishTransition();
        f.advance(0.5);
        QCOMPARE(changes, (QList<bool> { true, false }));
        QCOMPARE(f.frame(movie), QRectF(100, 100, 800, 600));
        QCOMPARE(watcher.edgeRule().normalEdge, true);
    }
};

VARNET_TEST_GUILESS_MAIN(TestFullScreenWatcher)
#include "test_fullscreen_watcher.moc"
