// The dock view over a simulated Mac: its geometry reports with exact numbers,
// the width measurement, pixels of the drawn bar, idleness and magnification.

#include "DockViewFixture.h"

#include "dock/DockItemView.h"
#include "dock/GlassTheme.h"
#include "dock/Magnifier.h"
#include "ui/Host.h"
#include "ui/detail/Node.h"

#include "../ImageCompare.h"

#include "TestMain.h"
#include <QPainterPath>

using namespace ui;

// Numbers at tile size 48 with the hover effect on, 3 apps, a divider, 2 others:
// grow room 0.15 x 48 = 7.2, label room 0.3 x 48 + 36 = 50.4;
// a tile is 48 wide and 48 + 0.04 x 48 + 4 = 53.92 high; the divider 1 + 0.2 x 48 = 10.6 wide;
// the row 5 x 48 + 10.6 + 5 x 4.8 = 274.6 wide, the bar 274.6 + 2 x 7.2 = 289 wide and
// 53.92 + 0.12 x 48 + 0.04 x 48 = 61.6 high; the view 289 + 0.8 x 48 = 327.4 wide and
// 7.2 + 50.4 + 61.6 + 5 = 124.2 high; the bar sits at (0.4 x 48, 7.2 + 50.4) = (19.2, 57.6).
namespace {
const QRectF restingBar(19.2, 57.6, 289, 61.6);

bool fuzzyRect(const QRectF& a, const QRectF& b)
{
    auto eq = [](qreal x, qreal y) { return std::abs(x - y) < 1e-6; };
    return eq(a.x(), b.x()) && eq(a.y(), b.y()) && eq(a.width(), b.width()) && eq(a.height(), b.height());
}
#define COMPARE_RECT(a, b)                                                                                             \
    QVERIFY2(fuzzyRect(a, b),                                                                                          \
        qPrintable(QStringLiteral("%1,%2 %3x%4").arg((a).x()).arg((a).y()).arg((a).width()).arg((a).height())))

QString appID(int i)
{
    return QStringLiteral("/Applications/App%1.app").arg(i);
}
// A dock held in a window wider than itself, centred as the panel holds
// it, with the pointer resting a little left of the midpoint between the
// centres of tiles 5 and 6 (of 12 apps and 2 others): there the bar's width
// changes by a fraction of a point as the pointer moves.
struct SweptDock {
    DockViewFixture f;
    QRectF rest[14]; // before the pointer came
    QRectF at[14]; // settled under the pointer
    double x = 0;
    // `more` resting tiles after the twelve.
    explicit SweptDock(std::shared_ptr<const DockTheme> theme = nullptr, int more = 0)
    {
        f.tiles(12 + more, 2);
        f.model->setMagnification(true);
        f.model->setMagnificationAmount(2);
        if (theme)
            f.show(theme);
        else
            f.show();
        f.h.host.setSizing(Host::Sizing::fill);
        f.h.host.resize(1100, 300);
        f.settle();
        for (int i = 0; i < 14; ++i)
            rest[i] = *f.frameOf(i < 12 ? appID(i) : f.model->others().at(i - 12).id);
        x = (rest[5].center().x() + rest[6].center().x()) / 2 - 6;
        f.pointer.setLocation(QPointF(x, rest[5].center().y()));
        f.settle();
        for (int i = 0; i < 14; ++i)
            at[i] = *f.frameOf(i < 12 ? appID(i) : f.model->others().at(i - 12).id);
    }
    // One frame with the pointer a point further right.
    void step()
    {
        x += 1;
        f.pointer.setLocation(QPointF(x, rest[5].center().y()));
        f.h.step(FrameClock::interval);
    }
};

} // namespace

class TestDockView : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void geometryReports()
    {
        DockViewFixture f;
        f.tiles(3, 2);
        f.show();
        QCOMPARE(f.size, QSizeF(327.4, 124.2));
        COMPARE_RECT(f.bar, restingBar);
        // Grown by 4 and raised by the grow room of 7.2.
        COMPARE_RECT(f.interactive, QRectF(15.2, 46.4, 297, 76.8));

        // Tiles in "dockDrag" (origin at the bar's top-left): the chrome's leading
        // padding 7.2 and top padding 5.76, then one slot of 52.8 per tile.
        auto inBar = [&](const QString& key) { return f.frameOf(key)->translated(-f.bar.topLeft()); };
        COMPARE_RECT(inBar(appID(0)), QRectF(7.2, 5.76, 48, 53.92));
        COMPARE_RECT(inBar(appID(1)), QRectF(60, 5.76, 48, 53.92));
        COMPARE_RECT(inBar(appID(2)), QRectF(112.8, 5.76, 48, 53.92));
        // The divider: 10.6 wide, 0.8 x 48 + 0.15 x 48 = 45.6 high, on the row's bottom.
        COMPARE_RECT(inBar(QStringLiteral("divider-others")), QRectF(165.6, 14.08, 10.6, 45.6));
        COMPARE_RECT(inBar(QStringLiteral("/Users/me/file0")), QRectF(181, 5.76, 48, 53.92));
        QVERIFY(!f.frameOf(QStringLiteral("divider-recents")));
    }

    void tileFramesAreReportedInTheDragSpace()
    {
        DockViewFixture f;
        QRectF reported;
        f.h.host.setSizing(Host::Sizing::ideal);
        const auto theme = std::make_shared<GlassTheme>();
        auto magnifier = std::make_shared<Magnifier>();
        f.h.show([&] {
            DockItemView tile;
            tile.item = DockViewFixture::app(QStringLiteral("Mail"));
            tile.size = 48;
            tile.model = f.model.get();
            tile.theme = theme;
            tile.magnifier = magnifier;
            tile.onFrame = [&](const QRectF& r) { reported = r; };
            return tile.view().padding(Edges { 5, 30, 0, 0 }).coordinateSpace(QStringLiteral("dockDrag")).padding(20);
        });
        COMPARE_RECT(reported, QRectF(30, 5, 48, 53.92));
        // Its centre, in window coordinates, went to the magnifier.
        QCOMPARE(magnifier->centers.value(DockViewFixture::app(QStringLiteral("Mail")).id), 20 + 30 + 24.0);
    }

    void recentsGetTheirOwnDivider()
    {
        DockViewFixture f;
        f.tiles(2, 1, 2);
        f.show();
        QVERIFY(f.frameOf(QStringLiteral("divider-recents")));
        QVERIFY(f.frameOf(QStringLiteral("divider-others")));
        QVERIFY(f.frameOf(QStringLiteral("divider-recents"))->x()
            < f.frameOf(QStringLiteral("/Applications/Recent0.app"))->x());
    }

    void slideMovesTheReportedBar()
    {
        DockViewFixture f;
        f.tiles(3, 2);
        f.model->setAutoHides(true);
        f.show();
        f.model->setIsShown(false);
        f.settle();
        // 61.6 + 5 + 16 = 82.6 further down; the view's size does not change.
        COMPARE_RECT(f.bar, restingBar.translated(0, 82.6));
        QCOMPARE(f.interactive.top(), 57.6 + 82.6 - 4 - 7.2);
        QCOMPARE(f.size, QSizeF(327.4, 124.2));

        f.model->setSlideDuration(0.5);
        f.model->setIsShown(true);
        f.h.clock.drain();
        COMPARE_RECT(f.bar, restingBar); // the final frame is reported at once
        QVERIFY(f.h.host.isAnimating());
        f.h.step(0.6);
        QVERIFY(!f.h.host.isAnimating());
    }

    void hiddenAtStartSlidesByTheFirstHeight()
    {
        DockViewFixture f;
        f.tiles(1, 1);
        f.model->setAutoHides(true);
        f.model->setIsShown(false);
        f.show();
        // Not 121 (the height before the first report) once the real height is known.
        QCOMPARE(f.bar.top(), 57.6 + 61.6 + 21);
    }

    void previewIsTrimmedAndNeverSlides()
    {
        DockViewFixture f;
        f.tiles(8, 5, 3);
        f.model->setAutoHides(true);
        f.model->setIsShown(false);
        f.show(false);
        for (int i = 0; i < 8; ++i)
            QCOMPARE(bool(f.frameOf(appID(i))), i < 6);
        QVERIFY(!f.frameOf(QStringLiteral("/Applications/Recent0.app")));
        QVERIFY(!f.frameOf(QStringLiteral("divider-recents")));
        QVERIFY(!f.frameOf(QStringLiteral("/Users/me/file2")));
        QVERIFY(f.frameOf(QStringLiteral("/Users/me/file3")));
        QVERIFY(f.frameOf(QStringLiteral("/Users/me/file4")));
        QCOMPARE(f.bar.top(), 57.6);
        QCOMPARE(f.model->widthPerPoint(), 0.0); // the preview never measures
    }

    void widthIsMeasured()
    {
        DockViewFixture f;
        f.tiles(3, 2);
        f.show();
        QCOMPARE(f.model->widthPerPoint(), 327.4 / 48);
        // Fits: floor((1440 - 16) / 6.82) = 208, so the tiles stay at 48.
        QCOMPARE(f.model->maxFittingIconSize(), 208.0);
    }

    void badStoredWidthCountsAsUnmeasured_data()
    {
        QTest::addColumn<double>("stored");
        QTest::newRow("negative") << -5.0;
        QTest::newRow("zero") << 0.0;
    }
    void badStoredWidthCountsAsUnmeasured()
    {
        QFETCH(double, stored);
        DockViewFixture f;
        f.tiles(3, 2);
        f.model->setWidthPerPoint(stored);
        f.show();
        QCOMPARE(f.model->widthPerPoint(), 327.4 / 48);
    }

    void skippedMeasurementIsMadeUpWhenThePointerLeaves()
    {
        DockViewFixture f;
        f.tiles(3, 2);
        f.show();
        const double first = f.model->widthPerPoint();
        f.pointer.setLocation(f.bar.center());
        f.settle();
        f.tiles(4, 2); // one tile more while the pointer is over the dock
        f.settle();
        QCOMPARE(f.size.width(), 327.4 + 52.8);
        QCOMPARE(f.model->widthPerPoint(), first);
        f.pointer.setLocation(std::nullopt);
        f.settle();
        QCOMPARE(f.model->widthPerPoint(), (327.4 + 52.8) / 48);
    }

    void pointerOutsideTheInteractiveRectDoesNotStopMeasuring()
    {
        DockViewFixture f;
        f.tiles(3, 2);
        f.show();
        f.pointer.setLocation(QPointF(5, 5)); // in the panel, above the interactive rectangle
        f.settle();
        f.tiles(4, 2);
        f.settle();
        QCOMPARE(f.model->widthPerPoint(), (327.4 + 52.8) / 48);
    }

    void barIsDrawn()
    {
        DockViewFixture f;
        f.tiles(3, 2);
        f.show();
        const QImage img = f.h.grab();
        // Inside the bar's padding: the translucent material; above the bar: nothing.
        const QColor inside = test::probe(img, QPointF(restingBar.left() + 3, restingBar.center().y()));
        QVERIFY2(inside.alpha() > 40 && inside.alpha() < 140, qPrintable(QString::number(inside.alpha())));
        QVERIFY(inside.red() > 200);
        QCOMPARE(test::probe(img, QPointF(restingBar.center().x(), 20)).alpha(), 0);
        // The bar's corners are rounded: the very corner is empty.
        QCOMPARE(test::probe(img, restingBar.topLeft() + QPointF(0.5, 0.5)).alpha(), 0);
    }

    void badgeIsRedAtTheCorner()
    {
        DockViewFixture f;
        f.tiles(3, 2);
        f.model->setBadges({ { appID(1), QStringLiteral("3") } });
        f.show();
        const QImage img = f.h.grab();
        // d = 0.36 x 48 = 17.28; the badge's top-right sits on the icon's, moved by (0.3 d, -0.15 d).
        const double d = 17.28;
        auto badgeLeftEdge = [&](int i) {
            const QRectF tile = *f.frameOf(appID(i));
            const QPointF centre(tile.right() - 0.2 * d, tile.top() + 0.35 * d);
            return centre - QPointF(0.35 * d, 0);
        };
        const QColor red = test::probe(img, badgeLeftEdge(1));
        QVERIFY2(test::near(red, QColor(255, 59, 48), 6), qPrintable(red.name(QColor::HexArgb)));
        QVERIFY(!test::near(test::probe(img, badgeLeftEdge(0)), QColor(255, 59, 48), 40));
        QVERIFY(!test::near(test::probe(img, badgeLeftEdge(2)), QColor(255, 59, 48), 40));
    }

    void runningMarkers()
    {
        DockViewFixture f;
        QList<DockItem> apps { DockViewFixture::app(QStringLiteral("A"), true),
            DockViewFixture::app(QStringLiteral("B"), false) };
        f.model->setApps(apps);
        f.model->setOthers({ DockViewFixture::file(QStringLiteral("f")) });
        f.show();
        auto markerSpot = [&](const DockItem& item) {
            const QRectF tile = *f.frameOf(item.id);
            return QPointF(tile.center().x(), tile.bottom() - 2);
        };
        const QImage on = f.h.grab();
        const int running = test::probe(on, markerSpot(apps[0])).alpha();
        const int stopped = test::probe(on, markerSpot(apps[1])).alpha();
        QVERIFY2(running > stopped + 80, qPrintable(QStringLiteral("%1 %2").arg(running).arg(stopped)));

        f.model->setShowsIndicators(false);
        f.settle();
        const QImage off = f.h.grab();
        QCOMPARE(test::probe(off, markerSpot(apps[0])).alpha(), stopped);
        // The row keeps its place: the tile's height does not change.
        QCOMPARE(f.frameOf(apps[0].id)->height(), 53.92);
    }

    void patternPrintsInsideTheBarShapeOnly()
    {
        DockViewFixture f;
        f.tiles(3, 2);
        f.show();
        const QImage plain = f.h.grab().convertToFormat(QImage::Format_ARGB32);
        f.model->setBackgroundPattern(BackgroundPattern::stripes);
        f.settle();
        const QImage printed = f.h.grab().convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(printed.size(), plain.size());
        // The bar's shape, a pixel's slack for antialiasing.
        const QPainterPath shape = continuousRoundedRect(restingBar, 0.31 * 48);
        int changed = 0;
        for (int y = 0; y < plain.height(); ++y)
            for (int x = 0; x < plain.width(); ++x)
                if (plain.pixel(x, y) != printed.pixel(x, y)) {
                    ++changed;
                    const QRectF px(x - 1, y - 1, 3, 3);
                    QVERIFY2(shape.intersects(px), qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
                }
        QVERIFY(changed > 500);

        f.model->setBackgroundPattern(BackgroundPattern::none);
        f.settle();
        QCOMPARE(f.h.grab().convertToFormat(QImage::Format_ARGB32), plain);
    }

    void aMagnifyingSweepMakesNoPatternLayerPerFrame_data()
    {
        QTest::addColumn<BackgroundPattern>("pattern");
        for (auto v : { BackgroundPattern::grid, BackgroundPattern::stripes, BackgroundPattern::halftone })
            QTest::newRow(qPrintable(BackgroundPattern(v).rawValue())) << BackgroundPattern(v);
    }
    // The tiles glide on springs, so a sweep changes the bar's width on most
    // frames: a layer of the bar and its pattern would be made again on each.
    void aMagnifyingSweepMakesNoPatternLayerPerFrame()
    {
        QFETCH(BackgroundPattern, pattern);
        DockViewFixture f;
        f.tiles(10, 2);
        f.model->setMagnification(true);
        f.model->setMagnificationAmount(2);
        f.model->setBackgroundPattern(pattern);
        f.show();
        const QRectF bar = f.bar;
        auto sweep = [&] {
            for (int i = 0; i <= 60; ++i) {
                f.pointer.setLocation(QPointF(bar.left() + 30 + i * (bar.width() - 60) / 60, bar.center().y()));
                f.h.step(FrameClock::interval);
                f.h.grab(1);
            }
        };
        sweep();
        const int layers = layerRenderCount();
        sweep();
        QVERIFY2(layerRenderCount() - layers <= 2, qPrintable(QString::number(layerRenderCount() - layers)));
    }

    void idleWhenThePointerIsAway()
    {
        DockViewFixture f;
        f.tiles(3, 2);
        f.model->setMagnification(true);
        f.show();
        const int repaints = f.h.host.repaintCount();
        const int refreshes = f.h.host.refreshCount();
        f.h.step(5);
        QCOMPARE(f.h.host.repaintCount(), repaints);
        QCOMPARE(f.h.host.refreshCount(), refreshes);
        QVERIFY(!f.h.host.frameClock().isRunning());
    }

    void magnificationFollowsThePointer()
    {
        DockViewFixture f;
        f.tiles(5, 2);
        f.model->setMagnification(true);
        f.model->setMagnificationAmount(1.75);
        f.show();
        // Grow room (1.75 - 1) x 48 = 36: the interactive rectangle reaches 40 above the bar.
        QCOMPARE(f.bar.top() - f.interactive.top(), 40.0);
        const QRectF rest = *f.frameOf(appID(2));
        const QRectF neighbourRest = *f.frameOf(appID(3));

        // Moves between two frames make one layout, on the next frame, and
        // run no body; then each frame the scales move lays out once.
        const int refreshes = f.h.host.refreshCount();
        const int layouts = f.h.host.layoutCount();
        const int bodies = f.h.host.bodyEvaluationCount();
        f.pointer.setLocation(QPointF(rest.center().x() - 3, f.bar.center().y()));
        f.pointer.setLocation(QPointF(rest.center().x(), f.bar.center().y()));
        f.h.clock.drain();
        QCOMPARE(f.h.host.layoutCount(), layouts);
        f.h.step(FrameClock::interval / 2);
        QCOMPARE(f.h.host.layoutCount(), layouts + 1);
        f.h.step(FrameClock::interval);
        QCOMPARE(f.h.host.layoutCount(), layouts + 2);
        QCOMPARE(f.h.host.refreshCount(), refreshes);
        QCOMPARE(f.h.host.bodyEvaluationCount(), bodies);
        QVERIFY(f.h.host.isAnimating());
        const int framesBefore = f.h.host.frameClock().frameCount();
        f.h.step(0.05);
        QVERIFY(f.h.host.frameClock().frameCount() > framesBefore);
        f.settle();
        QVERIFY(!f.h.host.isAnimating());
        QCOMPARE(f.frameOf(appID(2))->width(), 1.75 * 48);
        const double neighbour = Magnifier::scaleAt(neighbourRest.center().x() - rest.center().x(), 48, 1.75);
        QCOMPARE(f.frameOf(appID(3))->width(), neighbour * 48);
        // The tile still takes 48 in height; the icon grows upwards.
        QCOMPARE(f.frameOf(appID(2))->height(), 53.92);

        // Centres stay at rest while magnifying: 10 points right of the resting centre.
        f.pointer.setLocation(QPointF(rest.center().x() + 10, f.bar.center().y()));
        f.settle();
        QCOMPARE(f.frameOf(appID(2))->width(), Magnifier::scaleAt(10, 48, 1.75) * 48);

        // A vertical move changes nothing, and rebuilds once at most.
        f.pointer.setLocation(QPointF(rest.center().x() + 10, f.bar.center().y() + 3));
        f.settle();
        QCOMPARE(f.frameOf(appID(2))->width(), Magnifier::scaleAt(10, 48, 1.75) * 48);

        f.pointer.setLocation(std::nullopt);
        f.settle();
        COMPARE_RECT(*f.frameOf(appID(2)), rest);
        COMPARE_RECT(*f.frameOf(appID(3)), neighbourRest);
    }

    // Tiles 3 to 8 magnify; the others rest, and a move of the pointer between
    // centres repaints none of them but those at the bar's very ends.
    void aSweepBetweenCentresRepaintsTheMagnifiedTilesAndTheBarsEnds()
    {
        SweptDock d;
        const double barWidth = d.f.bar.width();
        QRectF damaged;
        for (int frame = 0; frame < 6; ++frame) {
            const int repaints = d.f.h.host.repaintCount();
            d.step();
            QVERIFY(d.f.h.host.repaintCount() > repaints);
            for (const QRectF& r : d.f.h.host.lastDamageRects()) {
                damaged = damaged.united(r);
                for (int i : { 1, 2, 10, 11, 12 })
                    QVERIFY2(!r.intersects(d.at[i]),
                        qPrintable(QStringLiteral("frame %1 repaints tile %2: %3,%4 %5x%6")
                                       .arg(frame)
                                       .arg(i)
                                       .arg(r.x())
                                       .arg(r.y())
                                       .arg(r.width())
                                       .arg(r.height())));
            }
        }
        // The width did change, so the ends were repainted with the magnified tiles.
        QVERIFY(d.f.bar.width() != barWidth);
        QVERIFY(damaged.left() < d.f.bar.left() + 1 && damaged.right() > d.f.bar.right() - 1);
        QVERIFY(damaged.intersects(d.at[5]) && damaged.intersects(d.at[6]));
        // Once the pointer leaves, every tile comes back to its exact place.
        d.f.pointer.setLocation(std::nullopt);
        d.f.settle();
        for (int i = 0; i < 12; ++i)
            COMPARE_RECT(*d.f.frameOf(appID(i)), d.rest[i]);
    }

    // A sweep frame measures the tiles that glide, each node once, and none
    // of the resting ones: a dock with more resting tiles measures no more.
    void aSweepFrameMeasuresOnlyTheGlidingTiles()
    {
        int measured[2] = {}, placed[2] = {};
        // A node measured twice, or measured only to be moved, shows as more
        // measured than laid out.
        for (int more = 0; more < 2; ++more) {
            SweptDock d(nullptr, more ? 4 : 0);
            const HostCounters before = d.f.h.host.counters();
            for (int frame = 0; frame < 6; ++frame)
                d.step();
            measured[more] = d.f.h.host.counters().measured - before.measured;
            placed[more] = d.f.h.host.counters().placed - before.placed;
        }
        QVERIFY2(measured[0] > 0 && measured[0] <= placed[0],
            qPrintable(QStringLiteral("%1 measured, %2 placed").arg(measured[0]).arg(placed[0])));
        QCOMPARE(measured[1], measured[0]);
    }

    // Drawn at a fraction of a point, a resting tile would shift its edges by
    // a few levels on every frame of such a sweep; held, its pixels stay.
    void aRestingTileKeepsItsPixelsWhileItsNeighboursMagnify()
    {
        SweptDock d(std::make_shared<ProbeTheme>());
        QImage before = d.f.h.grab(2);
        for (int frame = 0; frame < 6; ++frame) {
            const QRectF magnified = *d.f.frameOf(appID(6));
            d.step();
            QVERIFY(*d.f.frameOf(appID(6)) != magnified);
            const QImage after = d.f.h.grab(2);
            for (int i : { 1, 11 }) {
                const QRect tile
                    = QRectF(d.at[i].topLeft() * 2, d.at[i].size() * 2).toAlignedRect().adjusted(-4, -4, 4, 4);
                QCOMPARE(largestDifference(before.copy(tile), after.copy(tile)), 0);
            }
            before = after;
        }
    }

    // The magnification moves one spring per tile: the frames inside a tile
    // are laid out from it, with no animations of their own, and every tile
    // between the pointer's old place and its new one glides with its own.
    void magnifyingAnimatesOneValuePerTile()
    {
        DockViewFixture f;
        f.tiles(5, 2);
        f.model->setMagnification(true);
        f.model->setMagnificationAmount(2);
        f.show();
        const QRectF first = *f.frameOf(appID(0));
        const QRectF rest = *f.frameOf(appID(4));
        f.pointer.setLocation(QPointF(first.center().x(), f.bar.center().y()));
        f.settle();
        const int motions = ownMotions;
        int frames = f.h.host.counters().frames, animating = f.h.host.counters().animating;
        f.pointer.setLocation(QPointF(rest.center().x(), f.bar.center().y()));
        f.h.clock.drain();
        int most = 0;
        for (int i = 0; i < 40; ++i) {
            f.h.step(FrameClock::interval);
            const HostCounters& c = f.h.host.counters();
            if (c.frames > frames)
                most = std::max(most, (c.animating - animating) / (c.frames - frames));
            frames = c.frames;
            animating = c.animating;
        }
        // Seven tiles change scale; no node inside them moves on its own.
        QVERIFY2(most >= 5 && most <= 7, qPrintable(QString::number(most)));
        QCOMPARE(ownMotions - motions, 0);
        f.settle();
        QVERIFY(!f.h.host.isAnimating());
        QCOMPARE(f.frameOf(appID(4))->width(), 2.0 * 48);
    }

    // Back over the bar before the tiles have settled from the last visit: the
    // scales still follow the pointer from the tiles' resting centres, not
    // from where the tiles were shown as they shrank.
    void magnifyingAgainMidwayUsesTheRestingCentres()
    {
        DockViewFixture f;
        f.tiles(5, 2);
        f.model->setMagnification(true);
        f.model->setMagnificationAmount(1.75);
        f.show();
        const QRectF rest = *f.frameOf(appID(2));
        f.pointer.setLocation(QPointF(rest.center().x() - 40, f.bar.center().y()));
        f.settle();
        f.pointer.setLocation(std::nullopt);
        f.h.clock.drain();
        f.h.step(0.06);
        QVERIFY(f.h.host.isAnimating());
        f.pointer.setLocation(QPointF(rest.center().x() + 10, f.bar.center().y()));
        f.settle();
        QCOMPARE(f.frameOf(appID(2))->width(), Magnifier::scaleAt(10, 48, 1.75) * 48);
        f.pointer.setLocation(std::nullopt);
        f.settle();
        COMPARE_RECT(*f.frameOf(appID(2)), rest);
    }

    void hoverEffectNeverMagnifies()
    {
        DockViewFixture f;
        f.tiles(3, 2);
        f.show();
        const QRectF rest = *f.frameOf(appID(1));
        f.pointer.setLocation(rest.center());
        f.settle();
        COMPARE_RECT(*f.frameOf(appID(1)), rest);
    }

    void dividerResizesByDragging()
    {
        DockViewFixture f;
        f.tiles(3, 2);
        f.show();
        const QPointF at = f.frameOf(QStringLiteral("divider-others"))->center();
        f.h.move(at);
        QVERIFY(f.pointer.isOverControl());
        QCOMPARE(f.h.host.currentCursor().shape, Cursor::Shape::frameResizeTop);
        f.h.press(at);
        f.h.move(at - QPointF(0, 10));
        f.h.release(at - QPointF(0, 10));
        f.settle();
        QCOMPARE(f.model->iconSize(), 58.0);
        QCOMPARE(f.model->defaults().doubleForKey(DockModel::Keys::iconSize), 58.0);
    }

    void crossingTheDividerRebuildsNothing()
    {
        DockViewFixture f;
        f.tiles(3, 2);
        f.show();
        f.settle();
        const QRectF divider = *f.frameOf(QStringLiteral("divider-others"));
        const int refreshes = f.h.host.refreshCount();
        const int bodies = f.h.host.bodyEvaluationCount();
        f.h.move(divider.center());
        f.settle();
        QVERIFY(f.pointer.isOverControl());
        f.h.move(divider.center() + QPointF(0, -divider.height()));
        f.settle();
        QVERIFY(!f.pointer.isOverControl());
        QCOMPARE(f.h.host.refreshCount(), refreshes);
        QCOMPARE(f.h.host.bodyEvaluationCount(), bodies);
    }

    void dividerClickWritesNoSize()
    {
        DockViewFixture f;
        f.tiles(3, 2);
        f.model->setIconSize(120);
        f.model->setWidthPerPoint(1424 / 90.5); // only 90 fits
        f.show();
        const QPointF at = f.frameOf(QStringLiteral("divider-others"))->center();
        f.h.click(at);
        f.h.click(at, Qt::AltModifier);
        f.settle();
        QCOMPARE(f.model->iconSize(), 120.0);
    }

    void previewDividerIsInert()
    {
        DockViewFixture f;
        f.tiles(3, 2);
        f.show(false);
        const QPointF at = f.frameOf(QStringLiteral("divider-others"))->center();
        f.h.move(at);
        QVERIFY(!f.pointer.isOverControl());
        f.h.press(at);
        f.h.move(at - QPointF(0, 10));
        f.h.release(at - QPointF(0, 10));
        QCOMPARE(f.model->iconSize(), 48.0);
    }

    void previewFlagReachesTheThemeViews()
    {
        // A theme whose icons tell what they see.
        struct Probe : GlassTheme {
            std::shared_ptr<std::optional<bool>> seen = std::make_shared<std::optional<bool>>();
            View icon(const DockItem& item, bool hovered) const override
            {
                auto s = seen;
                return GlassTheme::icon(item, hovered).overlay(Component([s](Context& ctx) -> View {
                    *s = ctx.value<IsDockPreview>();
                    return {};
                }));
            }
        };
        for (bool fits : { true, false }) {
            DockViewFixture f;
            f.tiles(1, 1);
            auto theme = std::make_shared<Probe>();
            ThemedDockView themed(*f.model, theme, {}, {}, {}, fits);
            f.h.host.setSizing(Host::Sizing::ideal);
            DockView::show(f.h.host, f.pointer, *f.model, [&] { return themed.view(); });
            f.settle();
            QCOMPARE(*theme->seen, std::optional<bool>(!fits));
        }
    }

    void themeIdChangeStartsAfresh()
    {
        DockViewFixture f;
        f.tiles(3, 2);
        f.model->setAutoHides(true);
        f.model->setIsShown(false);
        f.model->setTheme(DockThemeID::fps);
        f.show();
        QCOMPARE(f.bar.top(), 57.6 + 82.6);
        // A colour set keeps the themed view: no report of a bar 100 high.
        f.barReports.clear();
        f.model->setColorSet(1, DockThemeID::fps);
        f.settle();
        QVERIFY(f.barReports.isEmpty());
        // fps to liveFire starts a new one, whose bar height is 100 until its first report.
        f.model->setTheme(DockThemeID::liveFire);
        f.settle();
        QCOMPARE(f.barReports.size(), 2);
        QCOMPARE(f.barReports.first().top(), 57.6 + 121);
        QCOMPARE(f.bar.top(), 57.6 + 82.6);
        QVERIFY(f.h.host.findKey(QStringLiteral("liveFire")));
        QVERIFY(!f.h.host.findKey(QStringLiteral("fps")));
    }
};

VARNET_TEST_MAIN(TestDockView)
#include "test_dock_view.moc"
