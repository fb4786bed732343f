// The panel's host on real Qt mouse delivery: each move reaches the pointer
// step with its place, and entering the window repaints nothing by itself.
#include "app/FirstMouseHostingView.h"
#include "ui/Toolkit.h"

#include "TestMain.h"
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>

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

// Counts the moves that reach a widget the way Qt hands them down.
struct MoveCount : QObject {
    int moves = 0;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::MouseMove)
            ++moves;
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

    void movesTakenFromTheWindowKeepHoverAndLeave_data()
    {
        QTest::addColumn<Qt::MouseButton>("held");
        QTest::addColumn<int>("qtMoves"); // of the three moves after entering
        QTest::newRow("no button") << Qt::NoButton << 0;
        QTest::newRow("left held") << Qt::LeftButton << 3;
    }
    void movesTakenFromTheWindowKeepHoverAndLeave()
    {
        QFETCH(Qt::MouseButton, held);
        QFETCH(int, qtMoves);
        ManualClock clock;
        // In a window of its own, as the panel holds it.
        QWidget window;
        auto* view = new FirstMouseHostingView(clock, &window);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(view);
        QList<std::optional<QPointF>> words;
        QList<bool> hovers;
        view->onMouseMoved = [&](std::optional<QPointF> at) { words << at; };
        view->setContent([&] {
            return View(Rectangle().fill(Color::gray).frame(200, 100).onHover([&](bool on) { hovers << on; }));
        });
        window.resize(200, 100);
        QVERIFY(!view->takeMovesFromWindow()); // no native window yet
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(view->takeMovesFromWindow());
        // Qt tells the view of the pointer's entry, on a first move at the latest.
        QTest::mouseMove(window.windowHandle(), QPoint(20, 50));
        QCoreApplication::processEvents();
        QVERIFY(view->underMouse());
        MoveCount route;
        view->installEventFilter(&route);
        if (held != Qt::NoButton)
            QTest::mousePress(window.windowHandle(), held, {}, QPoint(20, 50));
        for (int i = 1; i <= 3; ++i) {
            QTest::mouseMove(window.windowHandle(), QPoint(20 + 10 * i, 50));
            QCoreApplication::processEvents();
        }
        QCOMPARE(route.moves, qtMoves);
        QCOMPARE(words.size(), 4);
        QCOMPARE(words.back(), std::optional<QPointF>(view->mapToGlobal(QPointF(50, 50))));
        if (held != Qt::NoButton)
            QTest::mouseRelease(window.windowHandle(), held, {}, QPoint(50, 50));
        clock.advance(0.1);
        QCOMPARE(hovers, QList<bool> { true });
        // Qt still knows the view as the one under the pointer: it is told of the exit.
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(window.windowHandle(), &leave);
        clock.advance(0.1);
        QCOMPARE(words.back(), std::optional<QPointF>());
        QCOMPARE(hovers, (QList<bool> { true, false }));
    }
};

VARNET_TEST_MAIN(TestHostingView)
#include "test_hosting_view.moc"
