// The real pointer under X11 (on a private Xvfb): moves made by a warp, by an
// absolute device and by a relative one all reach the dock, each with the
// vertical step it really made.

#include "platform/sim/X11PointerMonitor.h"

#include "PrivateXvfb.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

#include <chrono>
#include <functional>
#include <thread>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {

// A display of our own for the whole run; empty when Xvfb is not installed.
QString g_display;

} // namespace

class TestX11PointerMonitor : public QObject {
    Q_OBJECT
    Display* m_other = nullptr; // another client, as xdotool or a remote desktop would be
    std::unique_ptr<X11PointerMonitor> m_pointer;

    // Waits for the move to `to` to be reported; the vertical steps reported on the way.
    QList<double> waitUntilAt(QPointF to, QSignalSpy& moves)
    {
        QElapsedTimer waited;
        waited.start();
        const auto reportedThere = [&] { return !moves.isEmpty() && m_pointer->location() == to; };
        while (!reportedThere() && waited.elapsed() < 3000)
            QTest::qWait(10);
        QTest::qWait(50); // stragglers of the same move
        QList<double> steps;
        for (const QList<QVariant>& args : moves)
            steps.append(args.at(0).toDouble());
        moves.clear();
        return steps;
    }
    void settleAt(int x, int y)
    {
        QSignalSpy moves(m_pointer.get(), &PointerMonitor::moved);
        XWarpPointer(m_other, None, DefaultRootWindow(m_other), 0, 0, 0, 0, x, y);
        XFlush(m_other);
        waitUntilAt(QPointF(x, y), moves);
        QCOMPARE(m_pointer->location(), QPointF(x, y));
    }

    // Shows `ours` where the pointer comes to rest over it, and moves until
    // the monitor goes quiet over it.
    void goQuietOver(QWindow& ours, QPoint& at, const std::function<void(int, int)>& moveBy, QSignalSpy& moves)
    {
        ours.setFlag(Qt::FramelessWindowHint);
        ours.setGeometry(400, 300, 300, 200);
        ours.show();
        QVERIFY(QTest::qWaitForWindowExposed(&ours));
        const WId id = ours.winId();
        m_pointer->setSelfReporting([id](quintptr window) { return WId(window) == id; });
        settleAt(500, 400);
        moves.clear();
        at = QPoint(500, 400);
        // Its motion is asked for at the first move over it and comes with the next.
        for (int i = 0; i < 4 && !m_pointer->isQuiet(); ++i) {
            moveBy(2, 0);
            QTRY_VERIFY_WITH_TIMEOUT(!moves.isEmpty() && m_pointer->movedTo() == QPointF(at), 3000);
        }
        QVERIFY(m_pointer->isQuiet());
        QTest::qWait(30); // the server takes in what that asked for
        moves.clear();
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (g_display.isEmpty())
            QSKIP("Xvfb is not installed");
        m_other = XOpenDisplay(g_display.toLocal8Bit().constData());
        QVERIFY(m_other);
        int event = 0, error = 0, major = 0, minor = 0;
        QVERIFY(XTestQueryExtension(m_other, &event, &error, &major, &minor));
        m_pointer = X11PointerMonitor::open();
        QVERIFY(m_pointer);
    }
    void cleanupTestCase()
    {
        m_pointer.reset();
        if (m_other)
            XCloseDisplay(m_other);
    }

    void aWarpIsSeen()
    {
        settleAt(100, 100);
        QSignalSpy moves(m_pointer.get(), &PointerMonitor::moved);
        XWarpPointer(m_other, None, DefaultRootWindow(m_other), 0, 0, 0, 0, 700, 860);
        XFlush(m_other);
        const QList<double> steps = waitUntilAt(QPointF(700, 860), moves);
        QCOMPARE(m_pointer->location(), QPointF(700, 860));
        QVERIFY(!steps.isEmpty());
        QCOMPARE(steps.last(), 760.0);
    }

    void anAbsoluteDeviceStepsByItsMove()
    {
        settleAt(300, 400);
        QSignalSpy moves(m_pointer.get(), &PointerMonitor::moved);
        // The test device moves the pointer to a place, as a tablet or a remote desktop does.
        XTestFakeMotionEvent(m_other, -1, 300, 450, CurrentTime);
        XFlush(m_other);
        const QList<double> steps = waitUntilAt(QPointF(300, 450), moves);
        QCOMPARE(m_pointer->location(), QPointF(300, 450));
        QVERIFY(!steps.isEmpty());
        // The step is the 50 it moved, not the place it went to.
        double sum = 0;
        for (double s : steps)
            sum += s;
        QCOMPARE(sum, 50.0);
    }

    void aRelativeDeviceStepsByItsRawMove()
    {
        settleAt(300, 400);
        QSignalSpy moves(m_pointer.get(), &PointerMonitor::moved);
        XTestFakeRelativeMotionEvent(m_other, 0, 20, CurrentTime);
        XFlush(m_other);
        const QList<double> steps = waitUntilAt(QPointF(300, 420), moves);
        QCOMPARE(m_pointer->location(), QPointF(300, 420));
        double sum = 0;
        for (double s : steps)
            sum += s;
        QCOMPARE(sum, 20.0);
    }

    void aWarpOverAWindowThatTakesMotionIsReadWhenAsked()
    {
        settleAt(50, 50);
        // A window of another program that takes pointer motion itself, as the
        // panel does while it takes the mouse: the root hears nothing of moves over it.
        const Window window = XCreateSimpleWindow(m_other, DefaultRootWindow(m_other), 400, 300, 300, 200, 0, 0, 0);
        XSelectInput(m_other, window, PointerMotionMask);
        XMapWindow(m_other, window);
        XSync(m_other, False);
        XWarpPointer(m_other, None, DefaultRootWindow(m_other), 0, 0, 0, 0, 500, 400);
        XSync(m_other, False);
        QCOMPARE(m_pointer->location(), QPointF(500, 400));
        XWarpPointer(m_other, None, DefaultRootWindow(m_other), 0, 0, 0, 0, 520, 410);
        XSync(m_other, False);
        QCOMPARE(m_pointer->location(), QPointF(520, 410));
        XDestroyWindow(m_other, window);
        XSync(m_other, False);
    }

    // The dock asks where the pointer is as soon as a move comes: the events
    // that answer already took in are read without asking again.
    void eventsReadWithAnAnswerAskNothingMore()
    {
        settleAt(300, 400);
        QSignalSpy moves(m_pointer.get(), &PointerMonitor::moved);
        XTestFakeRelativeMotionEvent(m_other, 0, 20, CurrentTime);
        XSync(m_other, False);
        const int before = m_pointer->queryCount();
        QCOMPARE(m_pointer->location(), QPointF(300, 420));
        QTRY_VERIFY_WITH_TIMEOUT(!moves.isEmpty(), 3000);
        QTest::qWait(50); // stragglers of the same move
        double sum = 0;
        for (const QList<QVariant>& args : moves)
            sum += args.at(0).toDouble();
        QCOMPARE(sum, 20.0);
        // The ask above; reading the move it took in asked nothing more.
        QCOMPARE(m_pointer->queryCount() - before, 1);
    }

    // The dock tracks a notice at the place it carries: reading it asks nothing.
    void aNoticeCarriesItsPlace()
    {
        settleAt(300, 400);
        QSignalSpy moves(m_pointer.get(), &PointerMonitor::moved);
        XTestFakeRelativeMotionEvent(m_other, 0, 20, CurrentTime);
        XSync(m_other, False);
        QTRY_VERIFY_WITH_TIMEOUT(!moves.isEmpty(), 3000);
        const int before = m_pointer->queryCount();
        QCOMPARE(m_pointer->movedTo(), QPointF(300, 420));
        QCOMPARE(m_pointer->queryCount() - before, 0);
    }

    // A move over the root, or over a window of ours, carries its place in
    // its motion event: the dock asks the server nothing. Over another
    // program's window that takes motion itself, only asking tells the place.
    void aMoveCarriesItsPlaceWhereItsMotionReachesUs_data()
    {
        QTest::addColumn<QString>("under");
        QTest::addColumn<bool>("asks");
        QTest::newRow("the root") << QStringLiteral("root") << false;
        QTest::newRow("a window of ours") << QStringLiteral("ours") << false;
        QTest::newRow("another program's window") << QStringLiteral("theirs") << true;
    }
    void aMoveCarriesItsPlaceWhereItsMotionReachesUs()
    {
        QFETCH(QString, under);
        QFETCH(bool, asks);
        const QRect area(400, 300, 300, 200);
        std::unique_ptr<QWindow> ours;
        Window theirs = 0;
        if (under == QLatin1String("ours")) {
            ours = std::make_unique<QWindow>();
            ours->setFlag(Qt::FramelessWindowHint);
            ours->setGeometry(area);
            ours->show();
            QVERIFY(QTest::qWaitForWindowExposed(ours.get()));
        } else if (under == QLatin1String("theirs")) {
            theirs = XCreateSimpleWindow(
                m_other, DefaultRootWindow(m_other), area.x(), area.y(), area.width(), area.height(), 0, 0, 0);
            XSelectInput(m_other, theirs, PointerMotionMask);
            XMapWindow(m_other, theirs);
            XSync(m_other, False);
        }
        settleAt(500, 400);
        const int followed = m_pointer->followedCount();
        QSignalSpy moves(m_pointer.get(), &PointerMonitor::moved);
        // The first move over a window of ours may ask once, and then follows the window.
        const auto moveBy = [&](int dx, int dy, QPointF to) {
            XTestFakeRelativeMotionEvent(m_other, dx, dy, CurrentTime);
            XFlush(m_other);
            QTRY_VERIFY_WITH_TIMEOUT(!moves.isEmpty() && m_pointer->movedTo() == to, 3000);
        };
        moveBy(6, 0, QPointF(506, 400));
        QTest::qWait(50); // the server takes in what that asked for
        const int before = m_pointer->queryCount();
        double down = 0;
        moves.clear();
        for (int i = 1; i <= 5; ++i)
            moveBy(4, 2, QPointF(506 + 4 * i, 400 + 2 * i));
        QTest::qWait(50); // stragglers of the same moves
        for (const QList<QVariant>& args : moves)
            down += args.at(0).toDouble();
        QCOMPARE(m_pointer->movedTo(), QPointF(526, 410));
        QCOMPARE(down, 10.0);
        if (asks)
            QVERIFY(m_pointer->queryCount() > before);
        else
            QCOMPARE(m_pointer->queryCount() - before, 0);
        // Another program's windows are never asked for their motion.
        if (under == QLatin1String("theirs"))
            QCOMPARE(m_pointer->followedCount(), followed);
        if (theirs) {
            XDestroyWindow(m_other, theirs);
            XSync(m_other, False);
        }
    }

    // Over a window of ours each raw move is followed by its motion event;
    // off it, onto another program's window, none follows, and the move
    // still arrives at its place.
    void aMoveOffOurWindowOntoAnotherProgramsArrives()
    {
        QWindow ours;
        ours.setFlag(Qt::FramelessWindowHint);
        ours.setGeometry(100, 600, 200, 100);
        ours.show();
        QVERIFY(QTest::qWaitForWindowExposed(&ours));
        const Window theirs = XCreateSimpleWindow(m_other, DefaultRootWindow(m_other), 300, 600, 200, 100, 0, 0, 0);
        XSelectInput(m_other, theirs, PointerMotionMask);
        XMapWindow(m_other, theirs);
        XSync(m_other, False);
        settleAt(280, 560);
        QSignalSpy moves(m_pointer.get(), &PointerMonitor::moved);
        QPoint from(280, 560);
        for (const QPoint to : { QPoint(290, 650), QPoint(295, 655), QPoint(320, 660), QPoint(330, 670) }) {
            XTestFakeRelativeMotionEvent(m_other, to.x() - from.x(), to.y() - from.y(), CurrentTime);
            XFlush(m_other);
            QTRY_VERIFY_WITH_TIMEOUT(!moves.isEmpty() && m_pointer->movedTo() == QPointF(to), 3000);
            moves.clear();
            from = to;
        }
        XDestroyWindow(m_other, theirs);
        XSync(m_other, False);
    }

    // Over a window of ours that reports the moves over it itself, the
    // monitor hears nothing of them and asks nothing; it listens again, and
    // tells the place, once the pointer leaves the window, a button is
    // pressed (a grab may follow) or the window stops taking the pointer.
    void quietOverAWindowThatReportsItsMoves_data()
    {
        QTest::addColumn<QString>("until");
        QTest::newRow("a move off it") << QStringLiteral("move off");
        QTest::newRow("a warp elsewhere") << QStringLiteral("warp");
        QTest::newRow("a press") << QStringLiteral("press");
        QTest::newRow("it lets the pointer through") << QStringLiteral("transparent");
        QTest::newRow("it is hidden") << QStringLiteral("hidden");
        QTest::newRow("it is closed") << QStringLiteral("closed");
    }
    void quietOverAWindowThatReportsItsMoves()
    {
        QFETCH(QString, until);
        auto ours = std::make_unique<QWindow>();
        QPoint at;
        const auto moveBy = [&](int dx, int dy) {
            at += QPoint(dx, dy);
            XTestFakeRelativeMotionEvent(m_other, dx, dy, CurrentTime);
            XFlush(m_other);
        };
        QSignalSpy moves(m_pointer.get(), &PointerMonitor::moved);
        goQuietOver(*ours, at, moveBy, moves);
        if (QTest::currentTestFailed())
            return;
        const int asked = m_pointer->queryCount();
        for (int i = 0; i < 5; ++i) {
            moveBy(4, 2);
            QTest::qWait(10);
        }
        XSync(m_other, False);
        QTest::qWait(50);
        QVERIFY(moves.isEmpty());
        QCOMPARE(m_pointer->queryCount(), asked);

        if (until == QLatin1String("move off")) {
            moveBy(200, 0);
        } else if (until == QLatin1String("warp")) {
            at = QPoint(100, 100);
            XWarpPointer(m_other, None, DefaultRootWindow(m_other), 0, 0, 0, 0, at.x(), at.y());
            XFlush(m_other);
        } else if (until == QLatin1String("press")) {
            XTestFakeButtonEvent(m_other, 1, True, CurrentTime);
            XTestFakeButtonEvent(m_other, 1, False, CurrentTime);
            XFlush(m_other);
        } else if (until == QLatin1String("transparent")) {
            ours->setFlag(Qt::WindowTransparentForInput, true);
        } else if (until == QLatin1String("hidden")) {
            ours->hide();
        } else {
            ours.reset();
        }
        QTRY_VERIFY_WITH_TIMEOUT(!m_pointer->isQuiet(), 3000);
        QTRY_COMPARE_WITH_TIMEOUT(m_pointer->location(), QPointF(at), 3000);
        // And the next move is told with its place.
        QTest::qWait(30);
        moves.clear();
        moveBy(-3, 1);
        QTRY_VERIFY_WITH_TIMEOUT(!moves.isEmpty() && m_pointer->movedTo() == QPointF(at), 3000);
        m_pointer->setSelfReporting({});
    }

    // The server may make moves before it takes in that the root listens
    // again: they are not lost, the place is asked for after that.
    void movesBeforeItListensAgainAreNotLost()
    {
        QWindow ours;
        QPoint at;
        const auto moveBy = [&](int dx, int dy) {
            at += QPoint(dx, dy);
            XTestFakeRelativeMotionEvent(m_other, dx, dy, CurrentTime);
        };
        QSignalSpy moves(m_pointer.get(), &PointerMonitor::moved);
        goQuietOver(
            ours, at,
            [&](int dx, int dy) {
                moveBy(dx, dy);
                XFlush(m_other);
            },
            moves);
        if (QTest::currentTestFailed())
            return;
        // Another program's window beside it takes the motion over it from the root.
        const Window theirs = XCreateSimpleWindow(m_other, DefaultRootWindow(m_other), 700, 300, 200, 200, 0, 0, 0);
        XSelectInput(m_other, theirs, PointerMotionMask);
        XMapWindow(m_other, theirs);
        XSync(m_other, False);
        // While the other client holds the server, nothing the monitor asks
        // is taken in: the leave reaches it, the move after it comes too soon.
        XGrabServer(m_other);
        moveBy(200, 0);
        moveBy(5, 5);
        XSync(m_other, False);
        std::thread release([this] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            XUngrabServer(m_other);
            XFlush(m_other);
        });
        QTest::qWait(600);
        release.join();
        QTRY_COMPARE_WITH_TIMEOUT(m_pointer->movedTo(), QPointF(at), 3000);
        QVERIFY(!m_pointer->isQuiet());
        m_pointer->setSelfReporting({});
        XDestroyWindow(m_other, theirs);
        XSync(m_other, False);
    }

    void aPushAgainstTheBottomEdgeStillMovesDown()
    {
        settleAt(300, 899);
        QSignalSpy moves(m_pointer.get(), &PointerMonitor::moved);
        XTestFakeRelativeMotionEvent(m_other, 0, 15, CurrentTime);
        XFlush(m_other);
        QTRY_VERIFY_WITH_TIMEOUT(!moves.isEmpty(), 3000);
        QCOMPARE(m_pointer->location(), QPointF(300, 899));
        QVERIFY(moves.last().at(0).toDouble() > 0);
    }
};

int main(int argc, char** argv)
{
    PrivateXvfb xvfb;
    g_display = xvfb.display();
    int result = 0;
    {
        xvfb.use();
        QGuiApplication app(argc, argv);
        TestX11PointerMonitor test;
        result = QTest::qExec(&test, argc, argv);
    }
    return result;
}

#include "test_x11_pointer_monitor.moc"
