// The system clock on real (short) time: tasks run in the order they fall
// due, never early, a cancelled one never, and all of it through one timer.
#include "ui/Clock.h"

#include "TestMain.h"

#include <QEventLoop>
#include <QTimer>

using namespace ui;

class TestClock : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void tasksRunWhenDueThroughOneTimer();
    void aMovedTaskRunsOnceAtItsNewTime();
    void framesReuseTheTimer();
    void inputTakesAFrameDueSoonWithIt();
    void aNestedLoopInATaskStillRunsTheOthers();
    void aPollWithATaskFarOffStartsOneTimerAWake();
};

void TestClock::tasksRunWhenDueThroughOneTimer()
{
    SystemClock clock;
    const double start = clock.now();
    QList<int> ran;
    QList<double> late; // how long after its time each ran
    const auto at = [&](int n, double offset) {
        return clock.schedule(start + offset, [&, n, offset] {
            ran.append(n);
            late.append(clock.now() - (start + offset));
        });
    };
    at(3, 0.030);
    const Clock::TimerId first = at(0, 0.005);
    at(1, 0.010);
    const Clock::TimerId dropped = at(9, 0.020);
    at(2, 0.015);
    // One scheduled from inside a task, earlier than those still waiting.
    clock.schedule(start + 0.012, [&] {
        at(4, 0.013);
        ran.append(-1);
        late.append(0);
    });
    clock.cancel(dropped);
    clock.cancel(first);
    clock.cancel(first); // twice is harmless
    QTRY_COMPARE_WITH_TIMEOUT(ran.size(), 5, 3000);
    QTest::qWait(40);
    QCOMPARE(ran, (QList<int> { 1, -1, 4, 2, 3 }));
    for (double l : late)
        QVERIFY2(l >= 0, "a task ran before its time");
    QVERIFY(clock.mostTimersAtOnce() <= 2);
}

void TestClock::aMovedTaskRunsOnceAtItsNewTime()
{
    SystemClock clock;
    const double start = clock.now();
    QList<int> ran;
    QList<double> late;
    const auto at = [&](int n, double offset) {
        return clock.schedule(start + offset, [&, n] {
            ran.append(n);
            late.append(clock.now() - start);
        });
    };
    const Clock::TimerId early = at(0, 0.040);
    const Clock::TimerId later = at(1, 0.020);
    at(2, 0.030);
    const int starts = clock.timerStarts();
    // Brought forward, it is the first: the timer is started again once.
    QVERIFY(clock.reschedule(early, start + 0.005));
    QCOMPARE(clock.timerStarts(), starts + 1);
    QVERIFY(clock.reschedule(later, start + 0.050));
    const Clock::TimerId gone = at(9, 0.010);
    clock.cancel(gone);
    QVERIFY(!clock.reschedule(gone, start + 0.001));
    QTRY_COMPARE_WITH_TIMEOUT(ran.size(), 3, 3000);
    QTest::qWait(30);
    QCOMPARE(ran, (QList<int> { 0, 2, 1 }));
    QVERIFY2(late[0] >= 0.005 && late[2] >= 0.050, "a moved task ran before its new time");
    QVERIFY(clock.mostTimersAtOnce() <= 2);
}

void TestClock::framesReuseTheTimer()
{
    SystemClock clock;
    FrameClock frames(clock);
    QList<double> at;
    Task idle;
    frames.setCallback([&](double now) {
        at.append(now);
        if (at.size() < 8)
            frames.requestFrame();
        // A task made and cancelled every frame, as the views' own are.
        idle = Task::sleep(clock, 1.0, [] {});
    });
    frames.requestFrame();
    QTRY_COMPARE_WITH_TIMEOUT(at.size(), 8, 3000);
    for (int i = 1; i < at.size(); ++i)
        QVERIFY2(at[i] - at[i - 1] >= FrameClock::interval - 1e-9, "frames came faster than 60 a second");
    idle.cancel();
    QVERIFY(clock.mostTimersAtOnce() <= 2);
}

// A frame due soon comes with the input that asks for it, rather than on a
// wake of its own; the slots stay where they were, so frames keep 60 a second.
void TestClock::inputTakesAFrameDueSoonWithIt()
{
    ManualClock clock;
    FrameClock frames(clock);
    QList<double> at;
    frames.setCallback([&](double now) {
        at.append(now);
        frames.requestFrame(); // a timeline that runs on
    });
    frames.requestFrame();
    clock.advance(0);
    QCOMPARE(at.size(), 1);
    const double slot = FrameClock::interval;
    // Long before the slot: the input waits for it.
    clock.advance(slot - 0.006);
    frames.requestFrame(FrameClock::inputLead);
    clock.advance(0);
    QCOMPARE(at.size(), 1);
    // Just before it: now.
    clock.advance(0.005);
    frames.requestFrame(FrameClock::inputLead);
    clock.advance(0);
    QCOMPARE(at.size(), 2);
    QVERIFY(qAbs(at.last() - (slot - 0.001)) < 1e-9);
    // The next slot is where it was.
    clock.advance(2 * slot - clock.now() - 1e-6);
    QCOMPARE(at.size(), 2);
    clock.advance(2e-6);
    QCOMPARE(at.size(), 3);
    // Input just before every slot for a second: no more than 60 frames.
    at.clear();
    for (double t = clock.now(); clock.now() < t + 1;) {
        clock.advance(0.0165);
        frames.requestFrame(FrameClock::inputLead);
        clock.advance(0);
    }
    QVERIFY2(at.size() <= 61, qPrintable(QString::number(at.size())));
    QVERIFY2(at.size() >= 58, qPrintable(QString::number(at.size())));
}

// A task that runs a nested loop (a menu does) does not hold back the tasks due meanwhile.
void TestClock::aNestedLoopInATaskStillRunsTheOthers()
{
    SystemClock clock;
    QEventLoop loop;
    bool inner = false, outer = false;
    clock.schedule(clock.now(), [&] {
        clock.schedule(clock.now() + 0.005, [&] {
            inner = true;
            loop.quit();
        });
        QTimer::singleShot(2000, &loop, &QEventLoop::quit); // a failure, not a hang
        loop.exec();
        outer = true;
    });
    QTRY_VERIFY_WITH_TIMEOUT(outer, 3000);
    QVERIFY(inner);
}

// The idle dock: a poll that comes back every wake while a task far off
// waits (the next minute's tick). The stand-in stays armed for that one, so
// each wake starts only the poll's timer; the far task still runs on time,
// and with nothing left no timer stays armed.
void TestClock::aPollWithATaskFarOffStartsOneTimerAWake()
{
    SystemClock clock;
    const double start = clock.now();
    constexpr double period = 0.02;
    constexpr int polls = 6;
    bool farRan = false;
    double farLate = -1;
    clock.schedule(start + 0.075, [&] {
        farRan = true;
        farLate = clock.now() - (start + 0.075);
    });
    QList<double> late;
    std::function<void(int)> poll = [&](int n) {
        clock.schedule(start + n * period, [&, n] {
            late.append(clock.now() - (start + n * period));
            if (n < polls)
                poll(n + 1);
        });
    };
    poll(1);
    const int starts = clock.timerStarts();
    QTRY_COMPARE_WITH_TIMEOUT(late.size(), polls, 3000);
    QTRY_VERIFY_WITH_TIMEOUT(farRan, 3000);
    for (double l : late)
        QVERIFY2(l >= 0, "a poll ran before its time");
    QVERIFY2(farLate >= 0, "the far task ran before its time");
    // One start a wake, and a few where the far task comes first or falls due.
    QVERIFY2(clock.timerStarts() - starts <= polls + 3, qPrintable(QString::number(clock.timerStarts() - starts)));
    QTRY_COMPARE_WITH_TIMEOUT(clock.armedTimers(), 0, 1000);

    // A far task cancelled while the stand-in waits for it takes the stand-in along.
    const Clock::TimerId later = clock.schedule(clock.now() + 5, [] {});
    clock.schedule(clock.now() + 0.005, [&] { late.append(0); });
    QTRY_COMPARE_WITH_TIMEOUT(late.size(), polls + 1, 3000);
    QCOMPARE(clock.armedTimers(), 1);
    clock.cancel(later);
    QCOMPARE(clock.armedTimers(), 0);
}

VARNET_TEST_MAIN(TestClock)
#include "test_clock.moc"
