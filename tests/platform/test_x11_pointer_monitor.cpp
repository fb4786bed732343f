// The real pointer under X11 (on a private Xvfb): moves made by a warp, by an
// absolute device and by a relative one all reach the dock, each with the
// vertical step it really made.

#include "platform/sim/X11PointerMonitor.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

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
    QProcess xvfb;
    const QString binary = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (!binary.isEmpty()) {
        // Xvfb picks a free display itself and writes its number: choosing one here races with other
        // servers starting at the same time and can end up talking to someone else's. Without
        // -noreset the server resets when the probe below disconnects and refuses the next client.
        xvfb.start(binary,
            { QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-noreset"), QStringLiteral("-screen"),
                QStringLiteral("0"), QStringLiteral("1440x900x24"), QStringLiteral("-nolisten"),
                QStringLiteral("tcp") });
        if (xvfb.waitForStarted(3000)) {
            QByteArray number;
            while (!number.contains('\n') && xvfb.waitForReadyRead(10000))
                number += xvfb.readAllStandardOutput();
            bool ok = false;
            const int n = number.trimmed().toInt(&ok);
            const QString name = QStringLiteral(":%1").arg(n);
            if (ok) {
                if (Display* d = XOpenDisplay(name.toLocal8Bit().constData())) {
                    XCloseDisplay(d);
                    g_display = name;
                }
            }
            if (g_display.isEmpty())
                xvfb.kill();
        }
    }
    int result = 0;
    {
        if (!g_display.isEmpty()) {
            qputenv("DISPLAY", g_display.toLocal8Bit());
            qputenv("QT_QPA_PLATFORM", "xcb");
        }
        QGuiApplication app(argc, argv);
        TestX11PointerMonitor test;
        result = QTest::qExec(&test, argc, argv);
    }
    if (xvfb.state() != QProcess::NotRunning) {
        xvfb.terminate();
        xvfb.waitForFinished(3000);
    }
    return result;
}

#include "test_x11_pointer_monitor.moc"
