// What a frame costs: which bodies run again, what is laid out and what is
// repainted, under stepped time.

#include "ui/TestKit.h"
#include "ui/detail/Damage.h"

#include "TestMain.h"
#include <QPainter>
#include <QScreen>

#include <map>

using namespace ui;

namespace {

class Source : public QObject {
    Q_OBJECT
public:
    int a = 0, b = 0;
    void setA(int v)
    {
        a = v;
        Q_EMIT aChanged();
    }
    void setB(int v)
    {
        b = v;
        Q_EMIT bChanged();
    }

Q_SIGNALS:
    void aChanged();
    void bChanged();
};

struct HoverState {
    bool hovered = false;
};

// Five 40 x 40 tiles from x = 0, each counting its body runs; a hovered tile
// turns red. Tile `grown` takes the width `grow` reads at each layout.
struct Row {
    std::map<int, int> bodies;
    double grow = 40;
    int grown = 2;
    std::function<void(int, bool)> hovered; // told of each flip before the tile is made again

    View view()
    {
        Views tiles;
        for (int i = 0; i < 5; ++i) {
            tiles.push_back(Component([this, i](Context& c) {
                ++bodies[i];
                auto& s = c.state<HoverState>();
                const auto invalidate = c.invalidator();
                View tile = Rectangle().fill(s.hovered ? Color::rgb(1, 0, 0) : Color::rgb(0, 0, 1));
                tile = i == grown ? tile.liveFrame([this] { return grow; }, 40) : tile.frame(40, 40);
                return tile.onHover([this, i, &s, invalidate](bool on) {
                    s.hovered = on;
                    if (hovered)
                        hovered(i, on);
                    invalidate();
                });
            }).id(QString::number(i)));
        }
        return HStack(0, VAlign::center, tiles).frame(400, 40, align::leading);
    }
    int total() const
    {
        int n = 0;
        for (const auto& [k, v] : bodies)
            n += v;
        return n;
    }
};

} // namespace

class TestPipeline : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void hoverRunsOnlyTheTileWhoseHoverChanged()
    {
        test::Harness h({ 400, 40 });
        Row row;
        h.show([&] { return row.view(); });
        h.move({ 50, 20 }); // into tile 1
        h.step(0.1);
        row.bodies.clear();
        const int refreshes = h.host.refreshCount();

        // Within tile 1: no hover changes, nothing runs and nothing repaints.
        const int repaints = h.host.repaintCount();
        h.move({ 60, 20 });
        h.move({ 70, 25 });
        h.step(0.1);
        QCOMPARE(row.total(), 0);
        QCOMPARE(h.host.repaintCount(), repaints);

        // Into tile 3: tiles 1 and 3 run again, no other, and the repaint
        // covers just them.
        h.move({ 130, 20 });
        h.step(0.1);
        QCOMPARE(row.bodies[1], 1);
        QCOMPARE(row.bodies[3], 1);
        QCOMPARE(row.total(), 2);
        QCOMPARE(h.host.refreshCount(), refreshes);
        const QRectF damage = h.host.lastDamage();
        QVERIFY2(damage.intersects(QRectF(120, 0, 40, 40)) && !damage.intersects(QRectF(0, 0, 38, 40))
                && !damage.intersects(QRectF(162, 0, 200, 40)),
            qPrintable(QStringLiteral("%1 %2 %3 %4")
                           .arg(damage.x())
                           .arg(damage.y())
                           .arg(damage.width())
                           .arg(damage.height())));
        QVERIFY(test::near(test::probe(h.grab(), { 140, 20 }), QColor(255, 0, 0)));
        QVERIFY(test::near(test::probe(h.grab(), { 60, 20 }), QColor(0, 0, 255)));
    }

    // A frame in which a hover flips lays out the tile made again, not the
    // rest of the row: a live value changed after the frame's own layout is
    // laid out by the next frame, as it is when no hover flips.
    void aHoverFlipLaysOutOnlyTheTileMadeAgain()
    {
        test::Harness h({ 400, 40 });
        Row row;
        row.hovered = [&row](int i, bool on) {
            if (i == 1 && on)
                row.grow = 60;
        };
        h.show([&] { return row.view(); });
        h.step(0.1);
        // Into tile 1, and only the frame that takes the move.
        const int frames = h.host.counters().frames;
        QMouseEvent e(QEvent::MouseMove, QPointF(50, 20), h.host.mapToGlobal(QPointF(50, 20)), Qt::NoButton,
            Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&h.host, &e);
        h.step(FrameClock::interval / 2);
        QCOMPARE(h.host.counters().frames, frames + 1);
        QCOMPARE(h.host.frameOf(QStringLiteral("2"))->width(), 40.0);
        QVERIFY(test::near(test::probe(h.grab(), { 60, 20 }), QColor(255, 0, 0)));
        h.step(FrameClock::interval);
        QCOMPARE(h.host.frameOf(QStringLiteral("2"))->width(), 60.0);
        QCOMPARE(h.host.frameOf(QStringLiteral("3"))->x(), 140.0);
        QVERIFY(test::near(test::probe(h.grab(), { 150, 20 }), QColor(0, 0, 255)));
    }

    void liveValuesLayOutAgainWithoutBodies()
    {
        test::Harness h({ 400, 40 });
        Row row;
        h.show([&] { return row.view(); });
        h.step(0.1);
        row.bodies.clear();
        const int layouts = h.host.layoutCount();
        row.grow = 70;
        h.host.setNeedsLayout();
        h.host.setNeedsLayout(); // one layout for both
        QCOMPARE(h.host.layoutCount(), layouts);
        h.step(FrameClock::interval);
        QCOMPARE(h.host.layoutCount(), layouts + 1);
        QCOMPARE(row.total(), 0);
        QCOMPARE(*h.host.frameOf(QStringLiteral("2")), QRectF(80, 0, 70, 40));
        QCOMPARE(*h.host.frameOf(QStringLiteral("3")), QRectF(150, 0, 40, 40));
        // The tiles before the grown one neither moved nor repaint.
        QVERIFY(!h.host.lastDamage().intersects(QRectF(0, 0, 78, 40)));
        QVERIFY(h.host.lastDamage().contains(QRectF(80, 0, 150, 40)));
        const QImage img = h.grab();
        QVERIFY(test::near(test::probe(img, { 145, 20 }), QColor(0, 0, 255)));
        QVERIFY(test::near(test::probe(img, { 225, 20 }), QColor(0, 0, 255)));
        QCOMPARE(test::probe(img, { 235, 20 }).alpha(), 0);
        // Idle again: no frame runs.
        h.step(0.2);
        QVERIFY(!h.host.frameClock().isRunning());
    }

    // A flush still posted from earlier (a timeline's content made in the
    // last frame) leaves a layout of live values to the frame: taken between
    // frames, every pointer move was laid out twice.
    void aLayoutAskedForBetweenFramesIsTakenOnceByTheFrame()
    {
        test::Harness h({ 400, 40 });
        Row row;
        h.show([&] { return row.view(); });
        h.step(0.1);
        h.host.invalidate(QStringLiteral("r"));
        h.host.refresh(); // takes the view asked for; its flush stays posted
        const int layouts = h.host.layoutCount();
        row.bodies.clear();
        row.grow = 70;
        h.host.setNeedsLayout();
        h.clock.drain();
        QCOMPARE(h.host.layoutCount(), layouts);
        h.step(FrameClock::interval);
        QCOMPARE(h.host.layoutCount(), layouts + 1);
        QCOMPARE(row.total(), 0);
        QCOMPARE(*h.host.frameOf(QStringLiteral("3")), QRectF(150, 0, 40, 40));
    }

    void anObservedChangeRunsOnlyTheViewsThatReadIt()
    {
        test::Harness h({ 200, 40 });
        Source source;
        int aRuns = 0, bRuns = 0, rootRuns = 0;
        int shownA = -1;
        h.show([&] {
            ++rootRuns;
            return HStack(0, VAlign::center,
                { Component([&](Context& c) {
                     ++aRuns;
                     c.observe(&source, &Source::aChanged);
                     shownA = source.a;
                     return Rectangle().fill(Color::rgb(0, 0, 1)).frame(40, 40);
                 }),
                    Component([&](Context& c) {
                        ++bRuns;
                        c.observe(&source, &Source::bChanged);
                        return Rectangle().fill(Color::rgb(0, 0, 1)).frame(40, 40);
                    }) });
        });
        aRuns = bRuns = rootRuns = 0;
        source.setA(1);
        source.setA(2); // both before the next turn: one run
        h.step(0);
        QCOMPARE(aRuns, 1);
        QCOMPARE(bRuns, 0);
        QCOMPARE(rootRuns, 0);
        QCOMPARE(shownA, 2);
        source.setB(1);
        h.step(0);
        QCOMPARE(aRuns, 1);
        QCOMPARE(bRuns, 1);
        // A whole rebuild observes again, once.
        h.host.refresh();
        aRuns = 0;
        source.setA(3);
        h.step(0);
        QCOMPARE(aRuns, 1);
    }

    void aViewGoneStopsObserving()
    {
        test::Harness h({ 200, 40 });
        Source source;
        bool shown = true;
        int runs = 0;
        h.show([&] {
            return shown ? Component([&](Context& c) {
                ++runs;
                c.observe(&source, &Source::aChanged);
                return Rectangle().fill(Color::rgb(0, 0, 1)).frame(40, 40);
            })
                         : Rectangle().fill(Color::rgb(0, 0, 1)).frame(40, 40);
        });
        shown = false;
        h.host.refresh();
        runs = 0;
        source.setA(1);
        h.step(0.1);
        QCOMPARE(runs, 0);
        QCOMPARE(h.clock.pendingTimers(), 0);
    }

    void anInnerViewMadeAgainWithItsOuterOneRunsOnce()
    {
        test::Harness h({ 200, 40 });
        int outer = 0, inner = 0;
        std::function<void()> invalidateOuter, invalidateInner;
        h.show([&] {
            return Component([&](Context& c) {
                ++outer;
                invalidateOuter = c.invalidator();
                return Component([&](Context& d) {
                    ++inner;
                    invalidateInner = d.invalidator();
                    return Rectangle().fill(Color::rgb(0, 0, 1)).frame(40, 40);
                });
            });
        });
        outer = inner = 0;
        invalidateInner();
        invalidateOuter();
        h.step(0);
        QCOMPARE(outer, 1);
        QCOMPARE(inner, 1);
        invalidateInner();
        h.step(0);
        QCOMPARE(outer, 1);
        QCOMPARE(inner, 2);
    }

    void timelinesTickOnlyTheirOwnContent_data()
    {
        QTest::addColumn<bool>("paused");
        QTest::newRow("running") << false;
        QTest::newRow("paused") << true;
    }
    void timelinesTickOnlyTheirOwnContent()
    {
        QFETCH(bool, paused);
        test::Harness h({ 300, 60 });
        int updates = 0, bodies = 0;
        h.show([&] {
            return HStack(0, VAlign::center,
                { Component([&](Context&) {
                     ++bodies;
                     return Rectangle().fill(Color::rgb(0, 0, 1)).frame(100, 52);
                 }),
                    TimelineView(TimelineSchedule::animation(1.0 / 60, paused),
                        [&](const TimelineContext& t) {
                            ++updates;
                            return Canvas([time = t.time](QPainter& p, QSizeF s) {
                                p.fillRect(QRectF(QPointF(0, 0), s), QColor(0, 255 * (std::fmod(time, 1.0) > 0.5), 0));
                            });
                        })
                        .frame(52, 52) })
                .frame(300, 60, align::leading);
        });
        updates = bodies = 0;
        const int refreshes = h.host.refreshCount();
        const int frames = h.host.frameClock().frameCount();
        h.step(1);
        QCOMPARE(bodies, 0);
        QCOMPARE(h.host.refreshCount(), refreshes);
        if (paused) {
            QCOMPARE(updates, 0);
            QCOMPARE(h.host.frameClock().frameCount(), frames);
            QVERIFY(!h.host.frameClock().isRunning());
            QCOMPARE(h.clock.pendingTimers(), 0);
            return;
        }
        QVERIFY2(updates >= 55 && updates <= 61, qPrintable(QString::number(updates)));
        // A tick repaints the canvas, nothing beside it.
        const QRectF damage = h.host.lastDamage();
        QVERIFY(damage.contains(QRectF(100, 4, 52, 52)));
        QVERIFY2(!damage.intersects(QRectF(0, 0, 97, 60)) && damage.width() < 60,
            qPrintable(QStringLiteral("%1 %2").arg(damage.x()).arg(damage.width())));
    }

    void aTimelineTickRepaintsOnlyWhatItsContentSaysChanged_data()
    {
        QTest::addColumn<std::vector<QRectF>>("after");
        QTest::addColumn<std::vector<QRectF>>("changed"); // must be repainted
        QTest::addColumn<bool>("says");
        const QRectF a(20, 10, 20, 20), b(200, 10, 20, 20), c(400, 10, 20, 20);
        QTest::newRow("two move apart") << std::vector<QRectF> { a.translated(6, 4), b, c.translated(-5, 0) }
                                        << std::vector<QRectF> { a, c } << true;
        QTest::newRow("one vanishes") << std::vector<QRectF> { a, c } << std::vector<QRectF> { b } << true;
        QTest::newRow("one leaves the window")
            << std::vector<QRectF> { a, b, c.translated(190, 0) } << std::vector<QRectF> { c } << true;
        QTest::newRow("one appears") << std::vector<QRectF> { a, b, c, QRectF(300, 30, 10, 10) }
                                     << std::vector<QRectF> { QRectF(300, 30, 10, 10) } << true;
        QTest::newRow("content that does not say")
            << std::vector<QRectF> { a.translated(6, 0), b, c } << std::vector<QRectF> { a, b, c } << false;
    }

    void aTimelineTickRepaintsOnlyWhatItsContentSaysChanged()
    {
        QFETCH(std::vector<QRectF>, after);
        QFETCH(std::vector<QRectF>, changed);
        QFETCH(bool, says);
        test::Harness h({ 600, 60 });
        std::vector<QRectF> pieces { QRectF(20, 10, 20, 20), QRectF(200, 10, 20, 20), QRectF(400, 10, 20, 20) };
        PieceChanges changes;
        h.show([&] {
            return ZStack(align::center,
                { Rectangle().fill(Color::rgb(0, 0, 1)),
                    TimelineView(TimelineSchedule::animation(),
                        [&](const TimelineContext& t) {
                            std::vector<PieceChanges::Piece> drawn;
                            for (const QRectF& r : pieces)
                                drawn.push_back({ r.adjusted(-1, -1, 1, 1), 0 });
                            if (auto area = changes.next(drawn); area && says)
                                t.changedOnly(*area);
                            return Canvas([pieces](QPainter& p, QSizeF) {
                                p.setRenderHint(QPainter::Antialiasing);
                                for (const QRectF& r : pieces) {
                                    p.setBrush(QColor(255, 200, 0));
                                    p.setPen(Qt::NoPen);
                                    p.drawEllipse(r);
                                }
                            });
                        })
                        .padding(Edges { 0, 10, 0, 0 }) })
                .frame(600, 60);
        });
        h.step(0.1);
        QImage kept(600, 60, QImage::Format_ARGB32_Premultiplied);
        kept.fill(Qt::transparent);
        {
            QPainter p(&kept);
            h.host.paintDamage(p);
        }
        QCOMPARE(kept, h.grab());
        pieces = after;
        const int repaints = h.host.repaintCount();
        h.step(FrameClock::interval);
        QCOMPARE(h.host.repaintCount(), repaints + 1);
        const auto rects = h.host.lastDamageRects();
        // Every place that changed is repainted (moved 10 right by the padding)...
        for (const QRectF& r : changed) {
            const QRectF place = r.translated(10, 0);
            bool covered = false;
            for (const QRectF& d : rects)
                covered = covered || d.contains(place.intersected(QRectF(0, 0, 600, 60)));
            QVERIFY2(covered, qPrintable(QStringLiteral("%1,%2").arg(place.x()).arg(place.y())));
        }
        // ...and, when the content says what changed, nothing else.
        double area = 0;
        for (const QRectF& d : rects)
            area += d.width() * d.height();
        if (says)
            QVERIFY2(area < 0.3 * 600 * 60, qPrintable(QString::number(area)));
        else
            QVERIFY(area >= 0.9 * 590 * 60);
        {
            QPainter p(&kept);
            h.host.paintDamage(p);
        }
        // Painted from that damage, the window is what a whole repaint draws: no trail.
        QCOMPARE(kept, h.grab());
    }

    void anImageChangingSizeEveryFrameRescalesOnlyOnceItHolds()
    {
        test::Harness h({ 200, 100 });
        QImage icon(256, 256, QImage::Format_ARGB32_Premultiplied);
        icon.fill(QColor(0, 0, 255));
        double side = 60;
        h.show([&] { return Image(icon).liveFrame([&] { return side; }, [&] { return side; }); });
        QImage target(200, 100, QImage::Format_ARGB32_Premultiplied);
        target.fill(Qt::transparent);
        auto frame = [&] {
            h.step(FrameClock::interval);
            QPainter p(&target);
            h.host.paintDamage(p);
        };
        frame();
        // Growing a little each frame: drawn from a reduction, none made anew.
        for (int i = 0; i < 3; ++i) {
            side += 1.5;
            h.host.setNeedsLayout();
            frame();
        }
        const int before = rescaleCount();
        for (int i = 0; i < 10; ++i) {
            side += 1.5;
            h.host.setNeedsLayout();
            const int cheap = cheapScaleCount();
            frame();
            // One plain scaled draw a frame, no more.
            QCOMPARE(cheapScaleCount(), cheap + 1);
        }
        QCOMPARE(rescaleCount(), before);
        QVERIFY(test::near(test::probe(target, { 100, 50 }), QColor(0, 0, 255)));
        // Held for one frame (a sweep holds a size now and then): still drawn
        // from the reduction, and the next frame is asked for; held for two: one
        // smooth reduction, then none.
        frame();
        QCOMPARE(rescaleCount(), before);
        frame();
        QCOMPARE(rescaleCount(), before + 1);
        const int cheap = cheapScaleCount();
        h.step(0.5);
        frame();
        QCOMPARE(rescaleCount(), before + 1);
        QCOMPARE(cheapScaleCount(), cheap);
        QVERIFY(!h.host.frameClock().isRunning());
    }

    // A group with a shadow over a canvas, moved by a live offset: layers are
    // drawn again only when what they hold is made again or changes size.
    void aKeptLayerIsDrawnAgainOnlyWhenItsContentChanges_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("live");
        QTest::addColumn<bool>("drawnAgain");
        QTest::newRow("nothing") << QStringLiteral("none") << false << false;
        QTest::newRow("moved") << QStringLiteral("move") << false << false;
        QTest::newRow("made again") << QStringLiteral("body") << false << true;
        QTest::newRow("resized") << QStringLiteral("size") << false << true;
        QTest::newRow("live canvas") << QStringLiteral("none") << true << true;
    }
    void aKeptLayerIsDrawnAgainOnlyWhenItsContentChanges()
    {
        QFETCH(QString, change);
        QFETCH(bool, live);
        QFETCH(bool, drawnAgain);
        test::Harness h({ 200, 100 });
        double dx = 0, side = 40;
        int shade = 0;
        std::function<void()> invalidate;
        h.show([&] {
            return Component([&](Context& c) {
                invalidate = c.invalidator();
                auto draw
                    = [shade](QPainter& p, QSizeF s) { p.fillRect(QRectF(QPointF(0, 0), s), QColor(shade, 0, 255)); };
                View canvas = live ? LiveCanvas(draw) : Canvas(draw);
                return canvas.liveFrame([&] { return side; }, [&] { return side; })
                    .shadow(Color::black.opacity(0.5), 4, 0, 2)
                    .drawingGroup()
                    .liveOffset([&] { return dx; }, [] { return 0.0; })
                    .frame(200, 100);
            });
        });
        QImage target;
        auto paint = [&] { target = h.grab(); };
        paint();
        h.step(1);
        paint();
        const int before = layerRenderCount();
        if (change == QStringLiteral("move")) {
            dx = 30;
            h.host.setNeedsLayout();
        } else if (change == QStringLiteral("body")) {
            shade = 255;
            invalidate();
        } else if (change == QStringLiteral("size")) {
            side = 50;
            h.host.setNeedsLayout();
        }
        h.step(1);
        paint();
        QCOMPARE(layerRenderCount() > before, drawnAgain);
        // What shows is the content as it is now, wherever it now stands.
        const QColor expected(change == QStringLiteral("body") ? 255 : 0, 0, 255);
        QVERIFY(test::near(test::probe(target, { 100 + dx, 50 }), expected, 4));
        if (!live) {
            const int held = layerRenderCount();
            paint();
            QCOMPARE(layerRenderCount(), held);
        }
    }

    // A group around what cannot be kept (a canvas drawing live state) draws it
    // straight: a layer would be made anew on every paint only to be copied.
    // Faded as a whole, it still goes through one.
    void aGroupOfWhatCannotBeKeptDrawsStraight_data()
    {
        QTest::addColumn<double>("opacity");
        QTest::addColumn<bool>("layered");
        QTest::newRow("opaque") << 1.0 << false;
        QTest::newRow("faded") << 0.5 << true;
    }
    void aGroupOfWhatCannotBeKeptDrawsStraight()
    {
        QFETCH(double, opacity);
        QFETCH(bool, layered);
        test::Harness h({ 200, 100 });
        int shade = 0;
        h.show([&] {
            return LiveCanvas(
                [&shade](QPainter& p, QSizeF s) { p.fillRect(QRectF(QPointF(0, 0), s), QColor(shade, 0, 255)); })
                .frame(60, 40)
                .drawingGroup()
                .opacity(opacity)
                .frame(200, 100);
        });
        QImage target;
        auto paint = [&] { target = h.grab(); };
        paint();
        h.step(1);
        const int before = layerRenderCount();
        for (int i = 0; i < 3; ++i)
            paint();
        QCOMPARE(layerRenderCount() > before, layered);
        shade = 255;
        paint();
        QVERIFY(test::near(test::probe(target, { 100, 50 }), QColor(255, 0, 255, int(255 * opacity)), 4));
    }

    // A tick makes the timeline's content again: only that stretch of the
    // host's index is made again, and the views beside it stay found.
    void aTimelineTickIndexesOnlyItsOwnContent()
    {
        test::Harness h({ 400, 60 });
        int taps = 0;
        h.show([&] {
            Views tiles;
            for (int i = 0; i < 12; ++i)
                tiles.push_back(Rectangle().fill(Color::rgb(0, 0, 1)).frame(20, 20).padding(2).id(QString::number(i)));
            tiles.push_back(Button([&] { ++taps; }, Rectangle().fill(Color::rgb(1, 0, 0)).frame(40, 40)));
            tiles.push_back(TimelineView(TimelineSchedule::animation(), [](const TimelineContext& t) {
                return Canvas([time = t.time](QPainter& p, QSizeF s) {
                    p.fillRect(QRectF(QPointF(0, 0), s), QColor(0, 255 * (std::fmod(time, 1.0) > 0.5), 0));
                });
            }).frame(52, 52));
            return HStack(0, VAlign::center, tiles).frame(400, 60, align::leading);
        });
        h.step(0.1);
        const int updates = h.host.timelineUpdateCount();
        const int indexed = h.host.counters().indexed;
        h.step(0.5);
        const int ticks = h.host.timelineUpdateCount() - updates;
        QVERIFY(ticks >= 25);
        // The timeline node and what its content makes (a frame round a canvas).
        const int perTick = (h.host.counters().indexed - indexed) / ticks;
        QVERIFY2(perTick <= 4, qPrintable(QString::number(perTick)));
        // The button beside it is still pressed and released as before.
        h.click(QPointF(12 * 24 + 20, 30));
        QCOMPARE(taps, 1);
        QVERIFY(h.host.frameOf(QStringLiteral("11")));
    }

    // What animates repaints where it is, however many views animate at once.
    // A centred bar whose middle tile grows: every other tile only moves, and
    // is shifted whole (not laid out again), still drawn, hit and reported where
    // it now is, and animated there when the change animates.
    void aBarThatShiftsLaysOutOnlyTheTileThatChanged_data()
    {
        QTest::addColumn<bool>("animated");
        QTest::newRow("at once") << false;
        QTest::newRow("animated") << true;
    }
    void aBarThatShiftsLaysOutOnlyTheTileThatChanged()
    {
        QFETCH(bool, animated);
        test::Harness h({ 400, 40 });
        double grow = 40;
        int hovered = -1;
        QRectF reported;
        h.show([&] {
            Views tiles;
            for (int i = 0; i < 5; ++i) {
                // A 30-point square in 5 points of padding, a 10-point marker at its top left.
                View tile = Rectangle()
                                .fill(Color::rgb(0, 0, 1))
                                .frame(30, 30)
                                .overlay(Rectangle().fill(Color::rgb(1, 0, 0)).frame(10, 10), align::topLeading)
                                .padding(5);
                tile = i == 2 ? tile.liveFrame([&grow] { return grow; }, 40) : tile.frame(40, 40);
                tiles.push_back(tile.onHover([&hovered, i](bool on) {
                                        if (on)
                                            hovered = i;
                                    })
                                    .onGeometryChange(CoordinateSpace::global(),
                                        [&reported, i](const QRectF& r) {
                                            if (i == 4)
                                                reported = r;
                                        })
                                    .id(QString::number(i)));
            }
            View bar = HStack(0, VAlign::center, tiles);
            if (animated)
                bar = bar.liveAnimation(Animation::linear(0.5), [&grow] { return grow; });
            return bar.frame(400, 40);
        });
        h.step(0.1);
        const int placedAtFirst = h.host.counters().placed;
        QCOMPARE(reported, QRectF(260, 0, 40, 40));
        QVERIFY(test::near(test::probe(h.grab(), { 268, 10 }), QColor(255, 0, 0)));

        const int placed = h.host.counters().placed;
        grow = 70;
        h.host.setNeedsLayout();
        h.step(FrameClock::interval);
        // The bar, its frame and the grown tile's subtree: no other tile.
        const int laidOut = h.host.counters().placed - placed;
        QVERIFY2(laidOut > 0 && laidOut * 3 < placedAtFirst,
            qPrintable(QStringLiteral("%1 of %2").arg(laidOut).arg(placedAtFirst)));
        QCOMPARE(*h.host.frameOf(QStringLiteral("4")), QRectF(275, 0, 40, 40));
        QCOMPARE(*h.host.frameOf(QStringLiteral("0")), QRectF(85, 0, 40, 40));
        QCOMPARE(reported, QRectF(275, 0, 40, 40));
        if (animated) {
            h.step(0.25 - FrameClock::interval);
            // Halfway: the marker is at 272.5, between its old place and its new.
            QVERIFY(h.host.isAnimating());
            QVERIFY(test::near(test::probe(h.grab(), { 277, 10 }), QColor(255, 0, 0)));
        }
        h.step(1);
        const QImage img = h.grab();
        QVERIFY(test::near(test::probe(img, { 285, 10 }), QColor(255, 0, 0)));
        QVERIFY(test::near(test::probe(img, { 268, 10 }), QColor(0, 0, 255)));
        QVERIFY(test::near(test::probe(img, { 93, 10 }), QColor(255, 0, 0))); // tile 0 moved left
        QCOMPARE(test::probe(img, { 277, 10 }).alpha(), 0);
        h.move({ 305, 20 }); // only in tile 4's new place
        h.step(0.1);
        QCOMPARE(hovered, 4);
    }

    // Each modifier around a growing tile is measured once a frame, whatever
    // its parents propose; those around the resting tiles are not measured.
    void aGrowingTileIsMeasuredOncePerFrame_data()
    {
        QTest::addColumn<bool>("ideal"); // the host takes the bar's own size
        QTest::addColumn<bool>("spacer"); // a spacer after the tiles takes the rest of the row
        QTest::addColumn<QRectF>("last"); // where the last tile goes
        QTest::newRow("in a frame") << false << false << QRectF(280, 10, 40, 40);
        QTest::newRow("at its own size") << true << false << QRectF(200, 0, 40, 40);
        QTest::newRow("beside a spacer") << false << true << QRectF(200, 10, 40, 40);
    }
    void aGrowingTileIsMeasuredOncePerFrame()
    {
        QFETCH(bool, ideal);
        QFETCH(bool, spacer);
        QFETCH(QRectF, last);
        int measured[2] = {};
        for (int pass = 0; pass < 2; ++pass) {
            const int wrappers = pass ? 8 : 0;
            test::Harness h({ 400, 60 });
            if (ideal)
                h.host.setSizing(Host::Sizing::ideal);
            double grow = 40;
            h.show([&] {
                Views tiles;
                for (int i = 0; i < 5; ++i) {
                    View tile = Rectangle().fill(Color::rgb(0, 0, 1)).frame(30, 30).padding(5);
                    tile = i == 2 ? tile.liveFrame([&grow] { return grow; }, 40) : tile.frame(40, 40);
                    for (int k = 0; k < wrappers; ++k) {
                        switch (k % 4) {
                        case 0:
                            tile = tile.padding(0);
                            break;
                        case 1:
                            tile = tile.allowsHitTesting(true);
                            break;
                        case 2:
                            tile = tile.fixedSize();
                            break;
                        default:
                            tile = tile.frame(std::nullopt, std::nullopt);
                        }
                    }
                    tiles.push_back(tile.id(QString::number(i)));
                }
                if (spacer)
                    tiles.push_back(Spacer());
                const View bar = HStack(4, VAlign::bottom, tiles);
                return ideal ? bar : bar.frame(400, 60);
            });
            h.step(0.1);
            const int before = h.host.counters().measured;
            grow = 64;
            h.host.setNeedsLayout();
            h.step(FrameClock::interval);
            measured[pass] = h.host.counters().measured - before;
            QCOMPARE(*h.host.frameOf(QStringLiteral("4")), last);
            QCOMPARE(h.host.frameOf(QStringLiteral("2"))->width(), 64.0);
        }
        QCOMPARE(measured[1] - measured[0], 8);
    }

    void manyViewsAnimatingRepaintOnlyTheirPlaces()
    {
        test::Harness h({ 800, 100 });
        double dy = 0;
        h.show([&] {
            Views tiles;
            for (int i = 0; i < 40; ++i)
                tiles.push_back(Rectangle()
                                    .fill(Color::rgb(0, 0, 1))
                                    .frame(8, 8)
                                    .padding(1)
                                    .offset(0, i < 20 ? dy : 0)
                                    .id(QString::number(i)));
            return HStack(0, VAlign::center, tiles).frame(800, 100, align::leading);
        });
        h.step(0.5);
        h.host.withAnimation(Animation::linear(0.5), [&] { dy = 30; });
        h.step(0.1);
        QVERIFY(h.host.isAnimating());
        const QRectF damage = h.host.lastDamage();
        QVERIFY2(damage.right() < 220 && damage.width() < 220,
            qPrintable(QStringLiteral("%1 %2 %3").arg(damage.x()).arg(damage.width()).arg(damage.height())));
        h.step(1);
        QVERIFY(!h.host.isAnimating());
        QVERIFY(test::near(test::probe(h.grab(), { 5, 80 }), QColor(0, 0, 255)));
    }

    // A timeline overlaying much of the window still repaints only itself.
    void aLargeOverlayRepaintsOnlyItsOwnArea()
    {
        test::Harness h({ 600, 100 });
        h.show([&] {
            return Rectangle()
                .fill(Color::rgb(0, 0, 1))
                .frame(280, 80)
                .overlay(TimelineView(TimelineSchedule::animation(),
                    [](const TimelineContext& t) {
                        return Canvas([time = t.time](QPainter& p, QSizeF s) {
                            p.fillRect(QRectF(QPointF(0, 0), s), QColor(0, 255 * (std::fmod(time, 1.0) > 0.5), 0));
                        });
                    }))
                .frame(600, 100, align::leading);
        });
        h.step(0.5);
        const QRectF damage = h.host.lastDamage();
        QVERIFY2(damage.width() < 290 && damage.right() < 290,
            qPrintable(QStringLiteral("%1 %2").arg(damage.x()).arg(damage.width())));
    }

    // A view that draws plain state is painted again on the next frame when
    // asked, running no body and laying out nothing.
    void aRepaintAskedForRunsNoBody()
    {
        test::Harness h({ 300, 60 });
        int bodies = 0;
        int shade = 0;
        std::function<void()> display;
        h.show([&] {
            return HStack(
                0, VAlign::center, { Rectangle().fill(Color::rgb(0, 0, 1)).frame(100, 52), Component([&](Context& c) {
                                        ++bodies;
                                        display = c.displayer();
                                        return Canvas([&shade](QPainter& p, QSizeF s) {
                                            p.fillRect(QRectF(QPointF(0, 0), s), QColor(shade, 0, 0));
                                        }).frame(52, 52);
                                    }) })
                .frame(300, 60, align::leading);
        });
        h.step(0.5);
        QImage before = h.grab();
        bodies = 0;
        const int layouts = h.host.layoutCount();
        const int repaints = h.host.repaintCount();
        shade = 255;
        display();
        display();
        h.step(0.1);
        QCOMPARE(bodies, 0);
        QCOMPARE(h.host.layoutCount(), layouts);
        QCOMPARE(h.host.repaintCount(), repaints + 1);
        const QRectF damage = h.host.lastDamage();
        QVERIFY(damage.contains(QRectF(100, 4, 52, 52)));
        QVERIFY(!damage.intersects(QRectF(0, 0, 97, 60)));
        QVERIFY(test::near(test::probe(h.grab(), { 126, 30 }), QColor(255, 0, 0)));
        QVERIFY(test::near(test::probe(before, { 126, 30 }), QColor(0, 0, 0)));
        // Nothing more is asked: the frames stop.
        h.step(0.5);
        QVERIFY(!h.host.frameClock().isRunning());
    }

    // A live offset, turn or scale changes only how a laid-out view is drawn:
    // a frame that finds it changed runs no body, lays out nothing and repaints
    // only where the square was drawn and where it is drawn now.
    void aPaintTimeLiveTransformRepaintsOnlyItsOldAndNewPlace_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<double>("to");
        QTest::addColumn<QRectF>("drawn"); // the square's painted bounds at `to`
        QTest::addColumn<QPointF>("inside"); // red at `to`, and not red before
        QTest::newRow("offset") << "offset" << 40.0 << QRectF(190, 10, 40, 40) << QPointF(225, 30);
        QTest::newRow("rotation") << "rotation" << 45.0 << QRectF(141.7, 1.7, 56.6, 56.6) << QPointF(170, 3);
        QTest::newRow("scale") << "scale" << 1.4 << QRectF(142, 2, 56, 56) << QPointF(144, 30);
    }
    void aPaintTimeLiveTransformRepaintsOnlyItsOldAndNewPlace()
    {
        QFETCH(QString, kind);
        QFETCH(double, to);
        QFETCH(QRectF, drawn);
        QFETCH(QPointF, inside);
        test::Harness h({ 400, 60 });
        double value = kind == QStringLiteral("scale") ? 1 : 0;
        int bodies = 0;
        h.show([&] {
            return HStack(0, VAlign::center,
                { Rectangle().fill(Color::rgb(0, 0, 1)).frame(100, 60), Spacer().frame(50, 10),
                    Component([&](Context&) {
                        ++bodies;
                        const View square = Rectangle().fill(Color::rgb(1, 0, 0)).frame(40, 40);
                        const LiveValue read = [&] { return value; };
                        if (kind == QStringLiteral("offset"))
                            return square.liveOffset(read, [] { return 0.0; });
                        if (kind == QStringLiteral("rotation"))
                            return square.liveRotationEffect(read);
                        return square.liveScaleEffect(read);
                    }) })
                .frame(400, 60, align::leading);
        });
        h.step(0.5);
        const QImage before = h.grab();
        bodies = 0;
        const HostCounters was = h.host.counters();
        value = to;
        h.host.needsFramesUntil(h.host.now() + FrameClock::interval); // as a timed driver would
        h.step(FrameClock::interval);
        QCOMPARE(bodies, 0);
        QCOMPARE(h.host.counters().layouts, was.layouts);
        QCOMPARE(h.host.counters().placed, was.placed);
        QCOMPARE(h.host.counters().timelineUpdates, was.timelineUpdates);
        QVERIFY(h.host.counters().repaints > was.repaints);
        const QRectF damage = h.host.lastDamage();
        const QRectF expected = drawn.united(QRectF(150, 10, 40, 40));
        const QString seen
            = QStringLiteral("%1 %2 %3x%4").arg(damage.x()).arg(damage.y()).arg(damage.width()).arg(damage.height());
        QVERIFY2(damage.contains(expected.adjusted(0.5, 0.5, -0.5, -0.5)), qPrintable(seen));
        QVERIFY2(expected.adjusted(-2, -2, 2, 2).contains(damage), qPrintable(seen));
        const QImage after = h.grab();
        QVERIFY(test::near(test::probe(after, inside), QColor(255, 0, 0), 40));
        QVERIFY(!test::near(test::probe(before, inside), QColor(255, 0, 0), 40));
        QVERIFY(test::near(test::probe(after, { 50, 30 }), QColor(0, 0, 255)));
        // Nothing more changes: the frames stop and nothing repaints.
        h.step(0.2);
        QVERIFY(!h.host.frameClock().isRunning());
    }

    // A live transform with a least step leaves a move that takes no corner of
    // its frame that many device pixels away undrawn until the moves add up,
    // and draws a return to rest at once. The step is in device pixels: a 2x
    // paint shows half the move.
    void aLeastStepHoldsALiveTransformUntilItsMoveShows_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<double>("small"); // moves the farthest corner 0.1 pt
        QTest::addColumn<qreal>("scale");
        QTest::addColumn<int>("held"); // small moves left undrawn
        // A 40-pt square's corner lies 28.3 pt from its centre.
        const double turn = 0.1 / 28.284 * 180 / M_PI;
        QTest::newRow("offset") << "offset" << 0.1 << qreal(1) << 2;
        QTest::newRow("rotation") << "rotation" << turn << qreal(1) << 2;
        QTest::newRow("offset, 2x") << "offset" << 0.1 << qreal(2) << 1;
        QTest::newRow("rotation, 2x") << "rotation" << turn << qreal(2) << 1;
    }
    void aLeastStepHoldsALiveTransformUntilItsMoveShows()
    {
        QFETCH(QString, kind);
        QFETCH(double, small);
        QFETCH(qreal, scale);
        QFETCH(int, held);
        double value = 0;
        auto square = [&](bool stepped) {
            const View v = Rectangle().fill(Color::rgb(1, 0, 0)).frame(40, 40);
            const LiveValue read = [&] { return value; };
            const qreal step = stepped ? 0.25 : 0;
            const View moved = kind == QStringLiteral("offset") ? v.liveOffset(
                                   read, [] { return 0.0; }, step)
                                                                : v.liveRotationEffect(read, unit::center, step);
            return moved.frame(100, 60);
        };
        test::Harness h({ 100, 60 }), exact({ 100, 60 });
        h.show([&] { return square(true); });
        exact.show([&] { return square(false); });
        h.step(0.5);
        exact.step(0.5);
        const QImage rest = h.grab(scale);
        // Two frames: a move that shows may wait for an even one.
        auto frames = [&](double to) {
            value = to;
            for (test::Harness* each : { &h, &exact })
                for (int i = 0; i < 2; ++i) {
                    each->host.needsFramesUntil(each->host.now() + FrameClock::interval);
                    each->step(FrameClock::interval);
                }
        };
        const int was = h.host.counters().repaints;
        for (int i = 1; i <= held; ++i)
            frames(i * small);
        QCOMPARE(h.host.counters().repaints, was);
        QCOMPARE(h.grab(scale), rest);
        frames((held + 1) * small * 1.05);
        QCOMPARE(h.host.counters().repaints, was + 1);
        QCOMPARE(h.grab(scale), exact.grab(scale));
        frames((held + 1.5) * small);
        QCOMPARE(h.host.counters().repaints, was + 1);
        frames(0);
        QCOMPARE(h.host.counters().repaints, was + 2);
        QCOMPARE(h.grab(scale), rest);
    }

    // Damage gathered as a few rects for the paint's parts: they cover all that
    // was added and never overlap, not even once grown to whole pixels (a
    // pixel painted by two parts would be blended twice).
    void damageRectsCoverAllAndNeverOverlap_data()
    {
        QTest::addColumn<QList<QRectF>>("added");
        QTest::addColumn<int>("parts");
        QTest::newRow("overlapping") << QList<QRectF> { { 0, 0, 50, 50 }, { 40, 40, 50, 50 } } << 1;
        // Apart by under a pixel, at heights that make one costly.
        QTest::newRow("a pixel apart") << QList<QRectF> { { 0, 0, 10.4, 50 }, { 11.2, 40, 100, 10 } } << 1;
        QTest::newRow("far apart") << QList<QRectF> { { 0, 0, 40, 40 }, { 300, 100, 40, 40 } } << 2;
        QList<QRectF> scattered;
        for (int i = 0; i < 12; ++i)
            scattered << QRectF(97.0 * i, 61.0 * (i % 3), 30, 30);
        QTest::newRow("many scattered") << scattered << Damage::maxRects;
    }
    void damageRectsCoverAllAndNeverOverlap()
    {
        QFETCH(QList<QRectF>, added);
        QFETCH(int, parts);
        std::vector<QRectF> rects;
        for (const QRectF& r : added)
            Damage::merge(rects, r);
        QCOMPARE(int(rects.size()), parts);
        for (const QRectF& r : added)
            QVERIFY(std::any_of(rects.begin(), rects.end(), [&](const QRectF& m) { return m.contains(r); }));
        for (size_t i = 0; i < rects.size(); ++i)
            for (size_t j = i + 1; j < rects.size(); ++j)
                QVERIFY(!rects[i]
                             .adjusted(-1, -1, 1, 1)
                             .toAlignedRect()
                             .intersects(rects[j].adjusted(-1, -1, 1, 1).toAlignedRect()));
    }

    // Views with a least step whose moves come to show on two frames in a row
    // repaint together in one, where each would have its own.
    void viewsSwayingAtOnceRepaintTogether()
    {
        test::Harness h({ 400, 60 });
        double a = 0, b = 0;
        h.show([&] {
            // Far enough apart to be painted as two parts.
            auto square = [](double& value) {
                return Rectangle()
                    .fill(Color::rgb(1, 0, 0))
                    .frame(40, 40)
                    .liveOffset([&value] { return value; }, [] { return 0.0; }, 0.25)
                    .frame(200, 60);
            };
            return HStack(0, VAlign::center, { square(a), square(b) });
        });
        h.step(0.5);
        h.grab();
        auto frame = [&] {
            h.host.needsFramesUntil(h.host.now() + FrameClock::interval);
            h.step(FrameClock::interval);
        };
        // The first move comes on an odd frame (frames are counted on the clock).
        frame();
        if (std::llround(h.host.now() / FrameClock::interval) % 2)
            frame();
        const int was = h.host.counters().repaints;
        a = 0.3;
        frame();
        b = 0.3;
        frame();
        frame();
        QCOMPARE(h.host.counters().repaints, was + 1);
        QCOMPARE(h.host.lastDamageRects().size(), size_t(2));
        // A move of twice the step shows on the next frame, even or odd.
        a = 0.9;
        frame();
        b = 0.9;
        frame();
        QCOMPARE(h.host.counters().repaints, was + 3);
    }

    // Two tiles far apart that sway at once repaint two small rects, not the
    // span between them; the kept picture matches a whole paint.
    void twoTilesSwayingApartRepaintOnlyThemselves()
    {
        test::Harness h({ 600, 60 });
        double degrees = 0;
        h.show([&] {
            Views tiles;
            for (int i = 0; i < 10; ++i) {
                View tile = Rectangle().fill(Color::rgb(i % 2 ? 1 : 0, 0, i % 2 ? 0 : 1)).frame(40, 40).frame(60, 60);
                if (i == 1 || i == 8)
                    tile = tile.liveRotationEffect([&] { return degrees; }, unit::top);
                tiles.push_back(tile);
            }
            return HStack(0, VAlign::center, tiles).frame(600, 60, align::leading);
        });
        h.step(0.5);
        QImage kept(600, 60, QImage::Format_ARGB32_Premultiplied);
        kept.fill(Qt::transparent);
        {
            QPainter p(&kept);
            h.host.paintDamage(p);
        }
        // Marks what a repaint would clear between the two tiles.
        kept.setPixelColor(300, 5, QColor(0, 255, 0));
        degrees = 10;
        h.host.needsFramesUntil(h.host.now() + FrameClock::interval);
        h.step(FrameClock::interval);
        const auto rects = h.host.lastDamageRects();
        QCOMPARE(rects.size(), size_t(2));
        double area = 0;
        for (const QRectF& r : rects) {
            QVERIFY(r.width() < 80);
            area += r.width() * r.height();
        }
        QVERIFY(area < 2 * 80 * 62);
        const bool first = rects[0].contains(QPointF(90, 30));
        QVERIFY(rects[first ? 0 : 1].contains(QPointF(90, 30)));
        QVERIFY(rects[first ? 1 : 0].contains(QPointF(510, 30)));
        {
            QPainter p(&kept);
            h.host.paintDamage(p);
        }
        QCOMPARE(kept.pixelColor(300, 5), QColor(0, 255, 0));
        kept.setPixelColor(300, 5, Qt::transparent);
        QCOMPARE(kept, h.grab());
    }

    // Three tiles apart that sway at once are three parts of one paint, walked
    // once: a view is visited once, a drawing that spans parts (the backdrop)
    // is drawn once per part under that part's clip, a swaying tile once and
    // a tile in no part not at all; the kept picture matches a whole paint.
    void aPaintOfSeveralPartsVisitsEachViewOnce()
    {
        test::Harness h({ 720, 60 });
        double degrees = 0;
        std::map<int, int> draws; // by tile, -1 the backdrop
        auto counted = [&](int i, QColor c) {
            return LiveCanvas([&draws, i, c](QPainter& p, QSizeF s) {
                ++draws[i];
                p.fillRect(QRectF(QPointF(0, 0), s), c);
            });
        };
        h.show([&] {
            Views tiles;
            for (int i = 0; i < 12; ++i) {
                View tile = counted(i, QColor(i % 2 ? 255 : 0, 0, i % 2 ? 0 : 255)).frame(40, 40).frame(60, 60);
                if (i == 1 || i == 5 || i == 10)
                    tile = tile.liveRotationEffect([&] { return degrees; }, unit::top);
                tiles.push_back(tile);
            }
            return HStack(0, VAlign::center, tiles)
                .background(counted(-1, QColor(0, 128, 0, 128)))
                .frame(720, 60, align::leading);
        });
        h.step(0.5);
        QImage kept(720, 60, QImage::Format_ARGB32_Premultiplied);
        kept.fill(Qt::transparent);
        {
            QPainter p(&kept);
            h.host.paintDamage(p);
        }
        degrees = 10;
        h.host.needsFramesUntil(h.host.now() + FrameClock::interval);
        h.step(FrameClock::interval);
        const std::vector<QRectF> parts = h.host.lastDamageRects();
        QCOMPARE(parts.size(), size_t(3));
        draws.clear();
        const int nodePaints = h.host.counters().nodePaints;
        {
            QPainter p(&kept);
            h.host.paintDamage(p);
        }
        QCOMPARE(draws[-1], 3);
        for (int i : { 1, 5, 10 })
            QCOMPARE(draws[i], 1);
        for (int i : { 3, 7 })
            QCOMPARE(draws[i], 0);
        // What one walk may paint: each view meeting a part once, a leaf once
        // per part it meets. A walk per part would paint each view once per
        // part it meets.
        int once = 0, perPart = 0;
        std::function<void(const Node*)> count = [&](const Node* n) {
            QRectF b = n->paintBounds();
            for (const Node* a = n->parent; a; a = a->parent)
                b = a->paintedInParent(b);
            const auto met
                = std::count_if(parts.begin(), parts.end(), [&](const QRectF& r) { return b.intersects(r); });
            perPart += int(met);
            once += n->isLeaf() ? int(met) : met > 0;
            for (const auto& c : n->children)
                count(c.get());
        };
        count(h.host.rootNode());
        const int painted = h.host.counters().nodePaints - nodePaints;
        QVERIFY2(painted <= once && once < perPart,
            qPrintable(QStringLiteral("%1 painted, %2 once, %3 per part").arg(painted).arg(once).arg(perPart)));
        QCOMPARE(kept, h.grab());
    }

    // The shown window paints two swaying tiles of unlike heights as the two
    // parts asked for; a region of them comes in bands, the taller tile cut in
    // three.
    void swayingTilesOfUnlikeHeightsArePaintedOnceEach()
    {
        test::Harness h({ 600, 80 });
        double degrees = 0;
        h.show([&] {
            Views tiles;
            for (int i = 0; i < 10; ++i) {
                const double side = i == 8 ? 30 : 40;
                View tile = Rectangle().fill(Color::rgb(1, 0, 0)).frame(side, side).frame(60, i == 8 ? 40 : 80);
                if (i == 1 || i == 8)
                    tile = tile.liveRotationEffect([&] { return degrees; }, unit::top);
                tiles.push_back(tile);
            }
            return HStack(0, VAlign::center, tiles).frame(600, 80, align::leading);
        });
        h.host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&h.host));
        h.host.repaint();
        const HostCounters was = h.host.counters();
        degrees = 10;
        h.host.needsFramesUntil(h.host.now() + FrameClock::interval);
        h.step(FrameClock::interval);
        QCOMPARE(h.host.lastDamageRects().size(), size_t(2));
        QTRY_VERIFY(h.host.counters().paints > was.paints);
        QCOMPARE(h.host.counters().paints, was.paints + 1);
        QCOMPARE(h.host.counters().paintedParts, was.paintedParts + 2);
        const QImage shown = h.host.screen()->grabWindow(h.host.winId()).toImage();
        QVERIFY(test::near(test::probe(shown, { 510, 40 }), QColor(255, 0, 0), 40));
    }

    // An offset read between layouts moves only the drawing, and hits follow
    // it; a later layout that reads it moves the frame there instead, and the
    // drawing stays where it was.
    void aLiveOffsetReadBetweenLayoutsIsTakenByTheNextLayout()
    {
        test::Harness h({ 400, 60 });
        double dx = 0, side = 40;
        int taps = 0;
        QRectF reported;
        h.show([&] {
            return Rectangle()
                .fill(Color::rgb(1, 0, 0))
                .liveFrame([&] { return side; }, [&] { return side; })
                .onTapGesture([&](QPointF) { ++taps; })
                .onGeometryChange(CoordinateSpace::global(), [&](const QRectF& r) { reported = r; })
                .liveOffset([&] { return dx; }, [] { return 0.0; })
                .frame(400, 60, align::leading);
        });
        h.step(0.5);
        QCOMPARE(reported, QRectF(0, 10, 40, 40));
        dx = 100;
        h.host.needsFramesUntil(h.host.now() + FrameClock::interval);
        h.step(FrameClock::interval);
        // Reports come from layouts: the frame is where it was laid out.
        QCOMPARE(reported, QRectF(0, 10, 40, 40));
        QVERIFY(test::near(test::probe(h.grab(), { 120, 30 }), QColor(255, 0, 0)));
        QCOMPARE(test::probe(h.grab(), { 20, 30 }).alpha(), 0);
        h.click({ 120, 30 });
        h.click({ 20, 30 });
        h.step(0.1);
        QCOMPARE(taps, 1);

        side = 44;
        h.host.setNeedsLayout();
        h.step(FrameClock::interval);
        QCOMPARE(reported, QRectF(100, 8, 44, 44));
        const QImage img = h.grab();
        QVERIFY(test::near(test::probe(img, { 142, 30 }), QColor(255, 0, 0)));
        QCOMPARE(test::probe(img, { 146, 30 }).alpha(), 0);
        QCOMPARE(test::probe(img, { 98, 30 }).alpha(), 0);
    }

    // A live animation above that changes in the same layout carries the
    // change; without one the new value is drawn at once.
    void aLiveOffsetMovesWithALiveAnimationAbove_data()
    {
        QTest::addColumn<bool>("animated");
        QTest::newRow("under a live animation") << true;
        QTest::newRow("on its own") << false;
    }
    void aLiveOffsetMovesWithALiveAnimationAbove()
    {
        QFETCH(bool, animated);
        test::Harness h({ 400, 60 });
        double dx = 0;
        h.show([&] {
            View square = Rectangle()
                              .fill(Color::rgb(1, 0, 0))
                              .frame(40, 40)
                              .liveOffset([&] { return dx; }, [] { return 0.0; });
            if (animated)
                square = square.liveAnimation(Animation::linear(0.5), [&] { return dx; });
            return square.frame(400, 60, align::leading);
        });
        h.step(0.5);
        dx = 100;
        h.host.setNeedsLayout();
        h.step(0.25);
        const QImage img = h.grab();
        const bool halfway = test::near(test::probe(img, { 75, 30 }), QColor(255, 0, 0), 40)
            && test::probe(img, { 95, 30 }).alpha() == 0;
        const bool there = test::near(test::probe(img, { 120, 30 }), QColor(255, 0, 0), 40)
            && test::probe(img, { 95, 30 }).alpha() == 0;
        QVERIFY(animated ? halfway : there);
        h.step(0.5);
        QVERIFY(test::near(test::probe(h.grab(), { 135, 30 }), QColor(255, 0, 0), 40));
        QVERIFY(!h.host.frameClock().isRunning());
    }

    // Asked for while a frame runs (by a hover handler here), the repaint is
    // painted in that frame, not one frame later.
    void aRepaintAskedForDuringAFrameIsTakenInIt()
    {
        test::Harness h({ 300, 60 });
        int shade = 0;
        std::function<void()> display;
        h.show([&] {
            return HStack(0, VAlign::center,
                { Rectangle().fill(Color::rgb(0, 0, 1)).frame(100, 52).onHover([&](bool on) {
                     shade = on ? 255 : 0;
                     if (display)
                         display();
                 }),
                    Component([&](Context& c) {
                        display = c.displayer();
                        return Canvas([&shade](QPainter& p, QSizeF s) {
                            p.fillRect(QRectF(QPointF(0, 0), s), QColor(shade, 0, 0));
                        }).frame(52, 52);
                    }) })
                .frame(300, 60, align::leading);
        });
        h.step(0.5);
        const int frames = h.host.frameClock().frameCount();
        h.move({ 50, 30 });
        h.step(FrameClock::interval);
        QCOMPARE(h.host.frameClock().frameCount(), frames + 1);
        QVERIFY(h.host.lastDamage().contains(QRectF(100, 4, 52, 52)));
        QVERIFY(test::near(test::probe(h.grab(), { 126, 30 }), QColor(255, 0, 0)));
        // Nothing was left for another frame.
        QVERIFY(!h.host.frameClock().isRunning());
    }

    // A paint of part of the window finds what to draw by what each view drew
    // at the latest frame: views gliding under an animation, one or two apart,
    // are painted where they now are, frame after frame, as a whole paint.
    void aPartPaintFindsWhatGlidesIntoIt_data()
    {
        QTest::addColumn<bool>("twoParts");
        QTest::newRow("one part") << false;
        QTest::newRow("two parts apart") << true;
    }
    void aPartPaintFindsWhatGlidesIntoIt()
    {
        QFETCH(bool, twoParts);
        test::Harness h({ 720, 60 });
        double x = 0;
        h.show([&] {
            return HStack(0, VAlign::center,
                { Rectangle().fill(Color::rgb(0, 0, 1, 1)).frame(30, 30).offset(x, 0).padding(5), Spacer(),
                    Rectangle().fill(Color::rgb(1, 0, 0, 0.8)).frame(30, 30).offset(twoParts ? -x : 0, 0).padding(5) })
                .background(Rectangle().fill(Color::rgb(0, 0.5, 0, 0.5)))
                .frame(720, 60);
        });
        h.step(0.5);
        QImage kept = h.grab();
        {
            QPainter p(&kept);
            h.host.paintDamage(p);
        }
        h.host.withAnimation(Animation::spring(0.3, 0.8), [&] {
            x = 150;
            h.host.setNeedsUpdate();
        });
        int partial = 0;
        for (int frame = 0; frame < 20; ++frame) {
            h.step(FrameClock::interval);
            const auto& rects = h.host.lastDamageRects();
            double area = 0;
            for (const QRectF& r : rects)
                area += r.width() * r.height();
            partial += rects.size() == (twoParts ? 2u : 1u) && area * 3 < 720 * 60;
            {
                QPainter p(&kept);
                h.host.paintDamage(p);
            }
            QVERIFY2(kept == h.grab(), qPrintable(QStringLiteral("frame %1").arg(frame)));
        }
        QVERIFY2(partial >= 10, qPrintable(QString::number(partial)));
    }

    // A whole repaint of a wide window covers what is drawn, now and before,
    // not the empty sides; painted into a kept picture, nothing stays behind.
    void aWholeRepaintCoversOnlyWhatIsDrawn()
    {
        test::Harness h({ 1000, 100 });
        double x = 100;
        h.show([&] {
            return Rectangle().fill(Color::rgb(0, 0, 1)).frame(200, 50).offset(x, 0).frame(1000, 100, align::leading);
        });
        QImage kept(1000, 100, QImage::Format_ARGB32_Premultiplied);
        kept.fill(Qt::transparent);
        auto paint = [&] {
            QPainter p(&kept);
            h.host.paintDamage(p);
        };
        h.step(0.1);
        paint();
        x = 500;
        h.host.setNeedsUpdate();
        h.step(0.1);
        const QRectF damage = h.host.lastDamage();
        QVERIFY2(damage.contains(QRectF(100, 25, 600, 50)) && damage.width() < 620,
            qPrintable(QStringLiteral("%1 %2").arg(damage.x()).arg(damage.width())));
        paint();
        QCOMPARE(test::probe(kept, { 200, 50 }).alpha(), 0);
        QVERIFY(test::near(test::probe(kept, { 600, 50 }), QColor(0, 0, 255)));
        x = 700;
        h.host.setNeedsUpdate();
        h.step(0.1);
        QVERIFY(h.host.lastDamage().left() > 450);
        paint();
        QCOMPARE(test::probe(kept, { 600, 50 }).alpha(), 0);
        QVERIFY(test::near(test::probe(kept, { 800, 50 }), QColor(0, 0, 255)));
    }

    // Frames whose damage keeps growing past the whole are taken whole without
    // working it out; once only a little moves, the damage is worked out again
    // within eight frames, and what was kept shows the same as a fresh picture.
    void aRunOfWholeFramesIsTakenWholeUntilLittleMoves()
    {
        test::Harness h({ 800, 100 });
        std::vector<double> dy(40, 0);
        h.show([&] {
            Views tiles;
            for (int i = 0; i < 40; ++i)
                tiles.push_back(Rectangle()
                                    .fill(Color::rgb(0, 0, 1))
                                    .frame(16, 16)
                                    .padding(2)
                                    .offset(0, dy[size_t(i)])
                                    .id(QString::number(i)));
            return HStack(0, VAlign::center, tiles).frame(800, 100, align::leading);
        });
        QImage kept(800, 100, QImage::Format_ARGB32_Premultiplied);
        kept.fill(Qt::transparent);
        auto paint = [&] {
            QPainter p(&kept);
            h.host.paintDamage(p);
        };
        h.step(0.1);
        paint();
        h.host.withAnimation(Animation::linear(0.5), [&] { std::fill(dy.begin(), dy.end(), 30.0); });
        for (int i = 0; i < 20; ++i) {
            h.step(FrameClock::interval);
            paint();
        }
        QVERIFY(h.host.counters().framesTakenWhole > 5);
        h.step(1);
        paint();
        h.host.withAnimation(Animation::linear(1), [&] { dy[3] = 0; });
        int partial = 0;
        for (int i = 0; i < 10; ++i) {
            h.step(FrameClock::interval);
            paint();
            const QRectF d = h.host.lastDamage();
            partial = d.width() < 100 ? partial + 1 : 0;
            QVERIFY2(i < 8 || partial > 0, qPrintable(QString::number(i)));
        }
        h.step(2);
        paint();
        const QImage fresh = h.grab();
        for (const QPointF& at :
            { QPointF(12, 80), QPointF(12, 50), QPointF(68, 50), QPointF(68, 80), QPointF(700, 20) })
            QCOMPARE(test::probe(kept, at), test::probe(fresh, at));
    }

    // The window itself, through its backing store (which clears what is
    // repainted): a square that jumps leaves nothing where it was.
    void aShownWindowKeepsNoTrail()
    {
        test::Harness h({ 300, 100 });
        double x = 20;
        h.show([&] {
            return Rectangle().fill(Color::rgb(0, 0, 1)).frame(40, 40).offset(x, 0).frame(300, 100, align::leading);
        });
        h.host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&h.host));
        h.host.repaint();
        auto shown = [&] { return h.host.screen()->grabWindow(h.host.winId()).toImage(); };
        QVERIFY(test::near(test::probe(shown(), { 40, 50 }), QColor(0, 0, 255)));
        x = 200;
        h.host.setNeedsUpdate();
        h.step(0.1);
        QVERIFY(!h.host.lastDamage().contains(QPointF(10, 50)));
        h.host.repaint(h.host.lastDamage().toAlignedRect());
        const QImage after = shown();
        // The screen shows a cleared window pixel as black.
        QVERIFY(test::near(test::probe(after, { 40, 50 }), QColor(0, 0, 0)));
        QVERIFY(test::near(test::probe(after, { 220, 50 }), QColor(0, 0, 255)));
    }

    // The bounds of what draws and takes hits are kept per node: a frame
    // works them out again only below what moved.
    void aFrameWorksOutTheBoundsOnlyOfWhatMoved()
    {
        test::Harness h({ 400, 40 });
        Row row;
        h.show([&] { return row.view(); });
        h.move({ 20, 20 });
        h.step(0.1);
        const auto worked = [&] { return h.host.counters().boundsWorkedOut; };
        const auto nodes = [](const Node* n) {
            auto count = [](auto& self, const Node* x) -> int {
                int k = 1;
                for (const auto& c : x->children)
                    k += self(self, c.get());
                return k;
            };
            return count(count, n);
        };
        // Moves within a tile of a settled tree: every hit test is answered from kept bounds.
        int before = worked();
        for (int i = 1; i <= 4; ++i) {
            h.move({ 20.0 + i, 20 });
            h.step(FrameClock::interval);
        }
        QCOMPARE(worked(), before);
        // Tile 2 grows and pushes 3 and 4: only it and what holds it are worked out again.
        before = worked();
        row.grow = 70;
        h.host.setNeedsLayout();
        h.move({ 30, 20 });
        h.step(FrameClock::interval);
        QCOMPARE(*h.host.frameOf(QStringLiteral("3")), QRectF(150, 0, 40, 40));
        const int moved = nodes(h.host.findKey(QStringLiteral("2")));
        // Tiles 3 and 4 only moved: their kept bounds move with them.
        int still = 0;
        for (const char* k : { "0", "1", "3", "4" })
            still += nodes(h.host.findKey(QString::fromLatin1(k)));
        QVERIFY2(worked() - before >= moved, qPrintable(QString::number(worked() - before)));
        QVERIFY2(worked() - before <= 2 * (nodes(h.host.rootNode()) - still),
            qPrintable(QString::number(worked() - before)));
        // The answers are those of a full walk.
        QVERIFY(h.host.rootNode()->keptHitBounds().contains(QRectF(0, 0, 230, 40)));
        QCOMPARE(h.host.rootNode()->keptDrawnBounds(), QRectF(0, 0, 230, 40));
    }

    // A hit is found where what animates is shown now, not where its bounds
    // were kept at an earlier hit (a press between frames) or where it heads.
    void aHitFindsWhatAnimatesWhereItIsShown_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("moving") << 0;
        QTest::newRow("inside a moving stack") << 1;
        QTest::newRow("scaled about its leading edge") << 2;
    }
    void aHitFindsWhatAnimatesWhereItIsShown()
    {
        QFETCH(int, kind);
        test::Harness h({ 400, 40 });
        double at = 0;
        bool hovered = false;
        h.show([&] {
            const View tile
                = Rectangle().fill(Color::rgb(0, 0, 1)).frame(40, 40).onHover([&](bool on) { hovered = on; });
            // Its right edge heads from 40 to 240 (80 to 280 in the stack).
            View v = kind == 0 ? tile.offset(at, 0)
                : kind == 1
                ? HStack(0, VAlign::center, { Rectangle().fill(Color::clear).frame(40, 40), tile }).offset(at, 0)
                : tile.scaleEffect(1 + at / 40, unit::leading);
            return v.frame(400, 40, align::leading);
        });
        h.step(0.1);
        h.move(kind == 1 ? QPointF(60, 20) : QPointF(20, 20));
        h.step(FrameClock::interval);
        QVERIFY(hovered);
        h.host.withAnimation(Animation::linear(0.25), [&] { at = 200; });
        h.step(0.1);
        // Just past its right edge now: a press there finds nothing, and a
        // frame later the edge has passed it.
        const QImage img = h.grab();
        int edge = 0;
        for (int x = 0; x < img.width(); ++x)
            if (test::near(test::probe(img, { x + 0.5, 20 }), QColor(0, 0, 255)))
                edge = x + 1;
        QVERIFY(edge > 60 && edge < 200);
        const QPointF past(edge + 6, 20);
        h.leave();
        h.press(past);
        h.release(past);
        QVERIFY(!hovered);
        h.move(past);
        h.step(FrameClock::interval);
        QVERIFY2(hovered, qPrintable(QString::number(edge)));
        // Where it heads, and only once it is there.
        const QPointF end(kind == 1 ? 270 : 230, 20);
        h.move(end);
        h.step(FrameClock::interval);
        QVERIFY(!hovered);
        h.step(0.3);
        h.move(end);
        h.step(FrameClock::interval);
        QVERIFY(hovered);
    }
};

VARNET_TEST_MAIN(TestPipeline)
#include "test_pipeline.moc"
