/*
 * Checks how windows are kept clear of the dock, in two layers. The first tests call the rules
 * decide, carriesOut and isOnMainScreen with plain numbers, and run WhenSettled on a clock moved
 * by hand. The later ones run a started WindowFitter on a simulated desktop: windows are opened or
 * changed through f.ws(), the fixture's time is advanced, and the resulting frame is read back.
 * Fitter ties the two together and records the process ids that are reported. Coordinates grow
 * downwards from the main screen's top, so a larger y is lower.
 */
#include "DesktopFixture.h"

#include "app/WindowFitter.h"

#include "TestMain.h"

namespace {

using Action = WindowFitter::Action;
using Decision = WindowFitter::Decision;

// The default screen: 1440 x 900, menu bar 25 points, the bar's top edge
// 80 points above the bottom.
constexpr double dockTop = 80;
// The dock line is measured from the screen's top, dockTop from its bottom: 900 - 80 = 820. With
// the usable top at 25, a window has 820 - 25 = 795 points of room above the dock.
const WindowFitter::Geometry geometry { 820, 25, 900 };

// Declare it after its DesktopFixture, so that it is destroyed first: it keeps a reference to the
// fixture, and the fitter is built on the fixture's parts and clock. The callbacks capture this,
// so a Fitter must stay where it was built.
struct Fitter {
    DesktopFixture& f;
    WindowFitter fitter;
    QList<qint32> changed, resized;

    explicit Fitter(DesktopFixture& fixture)
        : f(fixture)
        , fitter({ fixture.ax(), fixture.ws(), fixture.mac.screens(), fixture.mac.processTable(), fixture.clock })
    {
        fitter.onWindowsChanged = [this](qint32 pid) { changed.append(pid); };
        fitter.onWindowResized = [this](qint32 pid) { resized.append(pid); };
        // The true id is read from the simulated application, so even one that reports no process
        // id can be observed. The cast needs each application passed in to be a
        // SimRunningApplication.
        fitter.resolveProcessID
            = [](const RunningApplication& app) { return static_cast<const SimRunningApplication&>(app).truePid(); };
        fitter.dockTop = dockTop;
        // Started last, so the callbacks, the resolver and the dock's top are in place when the
        // applications already running are taken up.
        fitter.start();
    }
};

} // namespace

class TestWindowFitter : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void fitRule_data()
    {
        // The action travels as an int and is compared as one. newPosition counts only in rows
        // that move and newSize only in rows that shrink; the others leave them default.
        QTest::addColumn<QPointF>("pos");
        QTest::addColumn<QSizeF>("size");
        QTest::addColumn<bool>("fullScreen");
        QTest::addColumn<int>("action");
        QTest::addColumn<QPointF>("newPosition");
        QTest::addColumn<QSizeF>("newSize");
        QTest::addColumn<double>("dockLine");

        const int none = int(Action::none), move = int(Action::move), shrink = int(Action::shrink);
        // A thin bar, 4 points above the usable bottom.
        QTest::newRow("ends 1 point below the dock's top")
            << QPointF(0, 25) << QSizeF(1440, 872) << false << none << QPointF() << QSizeF() << 896.0;
        // The bottom is at 25 + 872.5 = 897.5, past the one point of tolerance below 896. The
        // height becomes 896 - 25 = 871; the top stays.
        QTest::newRow("ends 1.5 points below")
            << QPointF(0, 25) << QSizeF(1440, 872.5) << false << shrink << QPointF() << QSizeF(1440, 871) << 896.0;
        // The bottom at 890 is well below the dock line of 820, yet the window is left alone: only
        // one that reaches close to the usable bottom is fitted. Ten points short is too far, six
        // in the next row is near enough.
        QTest::newRow("stops 10 above the usable bottom")
            << QPointF(100, 300) << QSizeF(800, 590) << false << none << QPointF() << QSizeF() << 820.0;
        // A window that fits the room keeps its size and moves up until its bottom meets the line:
        // 820 - 300 = 520.
        QTest::newRow("stops 6 above the usable bottom")
            << QPointF(100, 594) << QSizeF(800, 300) << false << move << QPointF(100, 520) << QSizeF() << 820.0;
        QTest::newRow("300 tall over the dock")
            << QPointF(100, 600) << QSizeF(800, 300) << false << move << QPointF(100, 520) << QSizeF() << 820.0;
        // The new top is 820 - 796 = 24, one point above the usable top of 25, and the window
        // still moves instead of shrinking.
        QTest::newRow("exactly the room's height")
            << QPointF(0, 105) << QSizeF(600, 796) << false << move << QPointF(0, 24) << QSizeF() << 820.0;
        // At 875 points the window is taller than the room of 795, so moving cannot help. It keeps
        // its top and shrinks to 820 - 25 = 795.
        QTest::newRow("maximised") << QPointF(0, 25) << QSizeF(1440, 875) << false << shrink << QPointF()
                                   << QSizeF(1440, 795) << 820.0;
        QTest::newRow("too tall, 100 above the dock")
            << QPointF(0, 720) << QSizeF(800, 850) << false << none << QPointF() << QSizeF() << 820.0;
        QTest::newRow("too tall, 120 above the dock")
            << QPointF(0, 700) << QSizeF(800, 850) << false << none << QPointF() << QSizeF() << 820.0;
        // A window too tall to move is cut at the dock line only if enough of it remains: 820 -
        // 670 = 150 points do, while the 100 and 120 of the two rows above do not.
        QTest::newRow("too tall, 150 above the dock")
            << QPointF(0, 670) << QSizeF(800, 850) << false << shrink << QPointF() << QSizeF(800, 150) << 820.0;
        QTest::newRow("full screen") << QPointF(0, 0) << QSizeF(1440, 900) << true << none << QPointF() << QSizeF()
                                     << 820.0;
    }

    void fitRule()
    {
        QFETCH(QPointF, pos);
        QFETCH(QSizeF, size);
        QFETCH(bool, fullScreen);
        QFETCH(int, action);
        QFETCH(QPointF, newPosition);
        QFETCH(QSizeF, newSize);
        QFETCH(double, dockLine);
        // A copy, so a row's own dock line does not leak into the next.
        WindowFitter::Geometry g = geometry;
        g.dockLine = dockLine;
        const Decision d = WindowFitter::decide(pos, size, fullScreen, g);
        QCOMPARE(int(d.action), action);
        if (d.action == Action::move)
            QCOMPARE(d.position, newPosition);
        if (d.action == Action::shrink)
            QCOMPARE(d.size, newSize);
    }

    void immediateFitOnlyShrinksMaximisedWindows_data()
    {
        QTest::addColumn<int>("action");
        QTest::addColumn<double>("top");
        QTest::addColumn<bool>("immediately");
        QTest::addColumn<bool>("carried");

        // At once, only a shrink with its top within one point of the usable top of 25 is carried
        // out: 26 passes, 27 waits. Once settled, the top no longer matters and a move is carried
        // out too.
        QTest::newRow("shrink, top at the menu bar, at once") << int(Action::shrink) << 25.0 << true << true;
        QTest::newRow("shrink, top 1 point lower, at once") << int(Action::shrink) << 26.0 << true << true;
        QTest::newRow("shrink, top 2 points lower, at once") << int(Action::shrink) << 27.0 << true << false;
        QTest::newRow("shrink, settled") << int(Action::shrink) << 300.0 << false << true;
        QTest::newRow("move, at once") << int(Action::move) << 25.0 << true << false;
        QTest::newRow("move, settled") << int(Action::move) << 600.0 << false << true;
        QTest::newRow("none, settled") << int(Action::none) << 25.0 << false << false;
    }

    void immediateFitOnlyShrinksMaximisedWindows()
    {
        QFETCH(int, action);
        QFETCH(double, top);
        QFETCH(bool, immediately);
        QFETCH(bool, carried);
        Decision d;
        d.action = Action(action);
        QCOMPARE(WindowFitter::carriesOut(d, immediately, top, geometry.usableTop), carried);
    }

    void mainScreenOnly_data()
    {
        QTest::addColumn<QRectF>("window");
        QTest::addColumn<bool>("onMain");
        QTest::newRow("on the main screen") << QRectF(100, 600, 800, 300) << true;
        // The window's centre decides: 700 + 150 = 850 lies above the main screen's bottom at 900.
        // Two rows down, 850 + 150 = 1000 lies on the screen below.
        QTest::newRow("hanging off the main screen's bottom") << QRectF(100, 700, 800, 300) << true;
        QTest::newRow("on the screen below") << QRectF(100, 1500, 800, 300) << false;
        QTest::newRow("mostly on the screen below") << QRectF(100, 850, 800, 300) << false;
        // The centre is at x = -50, on neither screen, so the overlap decides: the part from x = 0
        // to 400 is on the main screen.
        QTest::newRow("centre off every screen, most on the main") << QRectF(-500, 100, 900, 300) << true;
        QTest::newRow("on no screen at all") << QRectF(5000, 5000, 100, 100) << false;
    }

    void mainScreenOnly()
    {
        QFETCH(QRectF, window);
        QFETCH(bool, onMain);
        // The first screen in the list is the main one.
        const QList<QRectF> screens { QRectF(0, 0, 1440, 900), QRectF(0, 900, 1440, 900) };
        QCOMPARE(WindowFitter::isOnMainScreen(window, screens), onMain);
    }

    void settleRunsOnceAfterTheLastCall()
    {
        ui::ManualClock clock;
        WhenSettled<int> settled(clock, 0.35);
        QList<double> ran;
        // The times are absolute, so each step advances by the difference. Each call for key 1
        // replaces the one before and starts the 0.35 seconds again; the last, at 0.3, is due at
        // 0.65.
        for (double at : { 0.0, 0.2, 0.3 }) {
            clock.advance(at - clock.now());
            settled.schedule(1, [&] { ran.append(clock.now()); });
        }
        // A second key has its own wait. It records the time negated, so the results show which of
        // the two ran.
        settled.schedule(2, [&] { ran.append(-clock.now()); });
        QVERIFY(settled.isPending(1));
        clock.advance(0.34);
        QCOMPARE(ran, QList<double> {});
        // The clock ends at 0.66, but the work sees 0.65, the moment it was due.
        clock.advance(0.02);
        QCOMPARE(ran.size(), 2);
        QVERIFY(qAbs(ran[0] - 0.65) < 1e-9);
        QVERIFY(qAbs(ran[1] + 0.65) < 1e-9);
        QVERIFY(!settled.isPending(1));
        QCOMPARE(settled.pendingCount(), std::size_t(0));
    }

    void aMaximisedWindowIsShrunkAtOnce()
    {
        DesktopFixture f;
        Fitter t(f);
        const quint32 w = f.ws().openWindow(f.safari->truePid(), QStringLiteral("Big"), QRectF(0, 25, 1440, 875));
        f.settle();
        QCOMPARE(f.frame(w), QRectF(0, 25, 1440, 795));
        // Our own resize comes back as a notice; the settled fit finds nothing to do.
        f.advance(0.4);
        QCOMPARE(f.frame(w), QRectF(0, 25, 1440, 795));
        QCOMPARE(t.fitter.pendingFits().pendingCount(), std::size_t(0));
        QVERIFY(t.changed.contains(f.safari->truePid()));
        QVERIFY(t.resized.contains(f.safari->truePid()));
    }

    void aDraggedWindowMovesUpOnceSettled()
    {
        DesktopFixture f;
        Fitter t(f);
        const quint32 w = f.ws().openWindow(f.notes->truePid(), QStringLiteral("Note"), QRectF(100, 100, 800, 300));
        f.advance(1);
        // Steps 0.2 seconds apart are shorter than the wait, so each starts it anew. Without that,
        // the fit asked for at 550 would already have moved the window by the check after the
        // loop.
        for (double y : { 400.0, 550.0, 600.0 }) {
            f.ws().setWindowFrame(w, QRectF(100, y, 800, 300));
            f.advance(0.2);
        }
        QCOMPARE(f.frame(w), QRectF(100, 600, 800, 300));
        // 0.34 seconds after the last step it is still too early; 0.02 more passes the wait, and
        // the window goes to 820 - 300 = 520.
        f.advance(0.14);
        QCOMPARE(f.frame(w), QRectF(100, 600, 800, 300));
        f.advance(0.02);
        QCOMPARE(f.frame(w), QRectF(100, 520, 800, 300));
    }

    void windowsThatResistTheFit_data()
    {
        QTest::addColumn<QSizeF>("minimumSize");
        QTest::addColumn<QPointF>("shift");
        QTest::addColumn<QRectF>("result");
        // This window slides 40 points down when resized, so the fit has to restore its top to 25
        // after shrinking it. The next one stops at its minimum of 850 instead of the 795 asked
        // for, and is left there.
        QTest::newRow("moves while resized: put back") << QSizeF() << QPointF(0, 40) << QRectF(0, 25, 1440, 795);
        QTest::newRow("refuses to be smaller") << QSizeF(600, 850) << QPointF() << QRectF(0, 25, 1440, 850);
    }

    void windowsThatResistTheFit()
    {
        QFETCH(QSizeF, minimumSize);
        QFETCH(QPointF, shift);
        QFETCH(QRectF, result);
        DesktopFixture f;
        const quint32 w = f.ws().openWindow(f.safari->truePid(), QStringLiteral("W"), QRectF(100, 100, 400, 300));
        f.ws().setWindowSizing(w, minimumSize, shift);
        f.settle();
        Fitter t(f);
        // The window was small and clear of the dock when the fitter started; this change is what
        // sets off the fit.
        f.ws().setWindowFrame(w, QRectF(0, 25, 1440, 875));
        f.advance(1);
        QCOMPARE(f.frame(w), result);
    }

    void nothingIsFittedWithoutADockTop()
    {
        DesktopFixture f;
        Fitter t(f);
        // Clearing the dock's top after the start turns off fitting but not observing: the
        // callbacks below still report the window's opening and minimising.
        t.fitter.dockTop.reset();
        const quint32 w = f.ws().openWindow(f.safari->truePid(), QStringLiteral("Big"), QRectF(0, 25, 1440, 875));
        f.advance(0.5);
        f.ws().setWindowMinimized(w, true);
        f.advance(0.5);
        QCOMPARE(f.frame(w), QRectF(0, 25, 1440, 875));
        const qint32 pid = f.safari->truePid();
        QCOMPARE(t.changed, (QList<qint32> { pid, pid }));
        QCOMPARE(t.resized, QList<qint32> { pid });
    }

    void aWindowOnAnotherScreenIsLeftAlone()
    {
        DesktopFixture f;
        f.mac.screens().setScreens(
            { SimScreens::screen(QRectF(0, 0, 1440, 900)), SimScreens::screen(QRectF(0, 900, 1440, 900), 0) });
        Fitter t(f);
        const quint32 w = f.ws().openWindow(f.safari->truePid(), QStringLiteral("Below"), QRectF(100, 1500, 800, 300));
        const quint32 tall = f.ws().openWindow(f.safari->truePid(), QStringLiteral("Tall"), QRectF(0, 900, 1440, 900));
        f.advance(1);
        QCOMPARE(f.frame(w), QRectF(100, 1500, 800, 300));
        QCOMPARE(f.frame(tall), QRectF(0, 900, 1440, 900));
    }

    void aFullScreenWindowIsNeverTouched()
    {
        DesktopFixture f;
        Fitter t(f);
        // It starts well clear of the dock, so the only frame that could call for a fit is the
        // full screen one, which reaches past 820.
        const quint32 w = f.ws().openWindow(f.safari->truePid(), QStringLiteral("Movie"), QRectF(100, 100, 400, 300));
        f.advance(1);
        QVERIFY(f.mac.spaces().enterFullScreen(w));
        f.advance(1);
        QCOMPARE(f.frame(w), QRectF(0, 0, 1440, 900));
    }

    void observersFollowTheApplications()
    {
        DesktopFixture f;
        LaunchOptions agent;
        agent.windows = 0;
        agent.policy = ActivationPolicy::accessory;
        makeBundle(
            f.mac.places().applicationsFolder(), QStringLiteral("Helper.app"), QStringLiteral("com.example.helper"));
        const auto helper = f.ws().launch(QStringLiteral("com.example.helper"), agent);
        f.settle();
        Fitter t(f);
        QVERIFY(t.fitter.isObserving(f.safari->truePid()));
        // Accessory applications are not observed, nor is the fixture's own process.
        QVERIFY(!t.fitter.isObserving(helper->truePid()));
        QVERIFY(!t.fitter.isObserving(f.ownPID()));

        // Launched later, it is observed; ended, it is reported and let go.
        makeBundle(f.mac.places().applicationsFolder(), QStringLiteral("Mail.app"), QStringLiteral("com.apple.mail"));
        LaunchOptions bare;
        bare.windows = 0;
        const auto mail = f.ws().launch(QStringLiteral("com.apple.mail"), bare);
        f.settle();
        QVERIFY(t.fitter.isObserving(mail->truePid()));
        // Counted while Mail is observed, so the drop by one after it quits shows its observer was
        // unscheduled.
        const int scheduled = f.ax().scheduledObserverCount();
        f.ws().quit(mail->truePid());
        f.settle();
        QVERIFY(!t.fitter.isObserving(mail->truePid()));
        QCOMPARE(f.ax().scheduledObserverCount(), scheduled - 1);
        QVERIFY(t.changed.contains(mail->truePid()));
    }

    void anEndedProcessThatTellsNoIdIsFoundByProbing()
    {
        DesktopFixture f;
        makeBundle(f.mac.places().applicationsFolder(), QStringLiteral("Mail.app"), QStringLiteral("com.apple.mail"));
        LaunchOptions silent;
        silent.windows = 0;
        silent.reportsProcessID = false;
        const auto mail = f.ws().launch(QStringLiteral("com.apple.mail"), silent);
        f.settle();
        Fitter t(f);
        const qint32 pid = mail->truePid();
        QVERIFY(t.fitter.isObserving(pid));
        f.ws().quit(pid);
        f.settle();
        QVERIFY(!t.fitter.isObserving(pid));
        // The exact list matters: probing must single out the process that ended and not report
        // Safari, which still runs.
        QCOMPARE(t.changed, QList<qint32> { pid });
        QVERIFY(t.fitter.isObserving(f.safari->truePid()));
    }

    void withoutTrustNothingStarts()
    {
        DesktopFixture f;
        // Trust has to be withdrawn before Fitter is built, as its constructor starts the fitter.
        f.ax().setTrusted(false);
        Fitter t(f);
        QVERIFY(!t.fitter.isStarted());
        QVERIFY(!t.fitter.isObserving(f.safari->truePid()));
        // Trust given later does not start the fitter by itself, so a window that would otherwise
        // shrink to 795 keeps its 875.
        f.ax().setTrusted(true);
        const quint32 w = f.ws().openWindow(f.safari->truePid(), QStringLiteral("Big"), QRectF(0, 25, 1440, 875));
        f.advance(1);
        QCOMPARE(f.frame(w), QRectF(0, 25, 1440, 875));
    }
};

VARNET_TEST_GUILESS_MAIN(TestWindowFitter)
#include "test_window_fitter.moc"
