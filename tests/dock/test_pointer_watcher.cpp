// Views that follow the dock pointer hear each change of its location, once,
// from the latest build, and nothing after they are gone.
#include "dock/PointerWatcher.h"
#include "model/DockPointer.h"
#include "ui/TestKit.h"

#include "TestMain.h"

using namespace ui;

// Each test hands a DockPointer to the view tree through its environment and then moves it from
// outside. The pointer is declared before the harness, so it outlives the views that watch it.
class TestPointerWatcher : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void reportsChangesButNotTheFirstValue()
    {
        DockPointer pointer;
        pointer.setLocation(QPointF(5, 5));
        QList<std::optional<QPointF>> heard;
        test::Harness h;
        h.show([&] {
            return onPointerChange(Rectangle().fill(Color::white(1)).frame(100, 40), [&](std::optional<QPointF> p) {
                heard.append(p);
            }).environmentObject(&pointer);
        });
        // The watcher must be in place before the location changes; the (5, 5) it starts with is
        // not to be reported.
        h.step(0.1);
        QVERIFY(heard.isEmpty());
        pointer.setLocation(QPointF(10, 20));
        pointer.setLocation(QPointF(10, 20)); // the same place again is no change
        pointer.setLocation(std::nullopt);
        // Three calls, two reports. No step runs in between, so each report has to arrive within
        // setLocation itself.
        QCOMPARE(heard, (QList<std::optional<QPointF>> { QPointF(10, 20), std::nullopt }));
    }

    void theLatestActionIsCalledAndNoneAfterRemoval()
    {
        DockPointer pointer;
        int generation = 1;
        bool shown = true;
        QStringList heard;
        test::Harness h;
        h.show([&] {
            // Copied for each build, so an action tells which build it came from. Captured by
            // reference, a stale action would also append 2 and go unnoticed.
            const int g = generation;
            View watcher = shown
                ? PointerWatcher([&heard, g](std::optional<QPointF>) { heard.append(QString::number(g)); })
                : View();
            return ZStack(align::center, { Rectangle().fill(Color::white(1)).frame(100, 40), watcher })
                .environmentObject(&pointer);
        });
        h.step(0.1);
        generation = 2;
        // `generation` and `shown` are plain variables, so the rebuild has to be asked for.
        h.host.setNeedsUpdate();
        h.step(0.1);
        pointer.setLocation(QPointF(1, 1));
        QCOMPARE(heard, QStringList { QStringLiteral("2") });
        shown = false;
        h.host.setNeedsUpdate();
        h.step(0.1);
        pointer.setLocation(QPointF(2, 2));
        // Still the one entry from before: the move to (2, 2) reached nobody.
        QCOMPARE(heard, QStringList { QStringLiteral("2") });
    }

    void takesNoHits()
    {
        DockPointer pointer;
        int taps = 0;
        test::Harness h;
        h.show([&] {
            // The watcher has the button's size and is listed after it in the stack. If it took
            // the click, `taps` would stay 0.
            return ZStack(align::center,
                { Button([&] { ++taps; }, Rectangle().fill(Color::white(1)).frame(100, 40)),
                    PointerWatcher([](std::optional<QPointF>) {}).frame(100, 40) })
                .environmentObject(&pointer);
        });
        h.step(0.1);
        h.click(QPointF(200, 100));
        QCOMPARE(taps, 1);
    }
};

VARNET_TEST_MAIN(TestPointerWatcher)
#include "test_pointer_watcher.moc"
