/*
 * Checks, row by row, that PollBeat::msecsToNext turns the current time and a period into a wait
 * that ends on a multiple of the period.
 */
#include "platform/PollBeat.h"

#include "TestMain.h"

class TestPollBeat : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void waitsForTheNextBeat_data()
    {
        QTest::addColumn<qint64>("now");
        QTest::addColumn<int>("period");
        QTest::addColumn<int>("wait");
        QTest::newRow("on a beat: the next one") << qint64(9000) << 3000 << 3000;
        QTest::newRow("just after a beat (fired late)") << qint64(9004) << 3000 << 2996;
        QTest::newRow("just before a beat (fired early): the one after") << qint64(8999) << 3000 << 3001;
        QTest::newRow("half way") << qint64(7500) << 3000 << 1500;
        QTest::newRow("every second") << qint64(1'766'180'000'250) << 1000 << 750;
        // The beat at 0 is 250 ms away, under half a period, so it is passed over: 250 + 1000 =
        // 1250. Half way still waits for the nearest beat.
        QTest::newRow("before the epoch") << qint64(-250) << 1000 << 1250;
    }
    void waitsForTheNextBeat()
    {
        QFETCH(qint64, now);
        QFETCH(int, period);
        QFETCH(int, wait);
        QCOMPARE(PollBeat::msecsToNext(now, period), wait);
        // Polls of periods that divide one another meet on the same beats.
        QCOMPARE((now + wait) % period, 0);
    }
};

VARNET_TEST_GUILESS_MAIN(TestPollBeat)
#include "test_poll_beat.moc"
