// The panel's host on real Qt mouse delivery: each move reaches the pointer
// step with its place, and entering the window repaints nothing by itself.
#include "app/FirstMouseHostingView.h"
#include "ui/Toolkit.h"

#include "TestMain.h"
#include <QTest>

using namespace ui;

namespace {

// Counts the hover events Qt makes for a widget that asks for them.
struct HoverCount : QObject {
    int hovers = 0;
    bool eventFilter(QObject*, QEvent* e) override
    {
        const auto t = e->type();
        if (t == QEvent::HoverEnter || t == QEvent::HoverMove || t == QEvent::HoverLeave)
            ++hovers;
        return false;
    }
};

} // namespace

class TestHostingView : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void movesReachTheTrackerAndEnteringRepaintsNothing()
    {
        ManualClock clock;
        FirstMouseHostingView view(clock);
        QList<std::optional<QPointF>> words;
        view.onMouseMoved = [&](std::optional<QPointF> at) { words << at; };
        view.setContent([] { return View(Rectangle().fill(Color::gray).frame(40, 40)); });
        view.resize(200, 100);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QCoreApplication::processEvents();
        HoverCount hover;
        view.installEventFilter(&hover);
        const int paints = view.counters().paints;
        const int moves = view.counters().pointerMoves;
        for (int i = 0; i < 4; ++i) {
            QTest::mouseMove(&view, QPoint(20 + 10 * i, 50));
            QCoreApplication::processEvents();
        }
        QCOMPARE(view.counters().pointerMoves - moves, 4);
        QCOMPARE(words.size(), 4);
        QCOMPARE(words.back(), std::optional<QPointF>(view.mapToGlobal(QPointF(50, 50))));
        // The pointer's effects come with the host's own frame, none of which ran.
        QCOMPARE(view.counters().paints, paints);
        QCOMPARE(hover.hovers, 0);
    }
};

VARNET_TEST_MAIN(TestHostingView)
#include "test_hosting_view.moc"
