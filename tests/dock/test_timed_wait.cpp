// The themes' timed wait fires once, at its moment, however early the clock wakes it.

#include "dock/ThemeCatalog.h"

#include "TestMain.h"

#include <map>

namespace {

// A clock whose timers the test fires by hand, early or late.
class LooseClock : public ui::Clock {
public:
    double time = 0;
    std::map<TimerId, std::function<void()>> timers;
    TimerId next = 1;

    double now() const override { return time; }
    QDateTime date() const override { return QDateTime::fromSecsSinceEpoch(1000000000).addMSecs(qint64(time * 1000)); }
    TimerId schedule(double, std::function<void()> fn) override
    {
        timers.emplace(next, std::move(fn));
        return next++;
    }
    void cancel(TimerId id) override { timers.erase(id); }
    void post(std::function<void()> fn) override { fn(); }

    // Wakes every armed timer at time t.
    void wake(double t)
    {
        time = t;
        auto due = std::move(timers);
        timers.clear();
        for (auto& [id, fn] : due)
            fn();
    }
};

} // namespace

class TestTimedWait : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void anEarlyWakeSleepsAgain_data()
    {
        QTest::addColumn<double>("early");
        QTest::newRow("a millisecond early") << 9.999;
        QTest::newRow("half way") << 5.0;
        QTest::newRow("at once") << 0.0;
    }
    void anEarlyWakeSleepsAgain()
    {
        QFETCH(double, early);
        LooseClock clock;
        TimedWait wait;
        int fired = 0;
        wait.start(clock, 10, [&] { ++fired; });
        clock.wake(early);
        QCOMPARE(fired, 0);
        QVERIFY(wait.isPending());
        QCOMPARE(int(clock.timers.size()), 1);
        clock.wake(10);
        QCOMPARE(fired, 1);
        QVERIFY(!wait.isPending());
        clock.wake(20);
        QCOMPARE(fired, 1);
    }

    // A loop that waits for each next moment from the last one fires once per
    // period, however its wakes fall.
    void aLoopFiresOncePerPeriod()
    {
        LooseClock clock;
        TimedWait wait;
        std::vector<double> fires;
        double next = 30;
        std::function<void()> tick = [&] {
            fires.push_back(clock.now());
            next += 30;
            wait.start(clock, next, tick);
        };
        wait.start(clock, next, tick);
        for (double t : { 29.99, 30.0, 30.0, 59.9, 60.2, 89.0, 89.999, 90.0 })
            clock.wake(t);
        QCOMPARE(fires, (std::vector<double> { 30.0, 60.2, 90.0 }));
    }

    void cancelledWithItsHandle()
    {
        LooseClock clock;
        int fired = 0;
        {
            TimedWait wait;
            wait.start(clock, 1, [&] { ++fired; });
            wait.start(clock, 2, [&] { fired += 10; }); // replaces the first
            QCOMPARE(int(clock.timers.size()), 1);
            clock.wake(2);
            QCOMPARE(fired, 10);
            wait.start(clock, 3, [&] { ++fired; });
        }
        QVERIFY(clock.timers.empty());
        clock.wake(5);
        QCOMPARE(fired, 10);
    }
};

VARNET_TEST_GUILESS_MAIN(TestTimedWait)
#include "test_timed_wait.moc"
