// Time per frame of a host holding a dock-like row: 20 icon-sized tiles over a
// rounded bar with a soft shadow.

#include "ui/TestKit.h"
#include "ui/detail/NodeHelpers.h"

#include <QApplication>
#include <QPainter>

#include <cmath>

#include <benchmark/benchmark.h>

using namespace ui;

namespace {

// Draws test icon i: a rounded tile with a white disc, its hue stepped by 37 degrees and wrapped
// at 360, so icon 10 gets 370 % 360 = 10 and the 20 icons all differ in colour. At 96 pixels for a
// 48-point tile, one image pixel meets one device pixel at 2x.
QImage makeIcon(int i)
{
    QImage icon(96, 96, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, and the 8-pixel margin round the tile is not
    // painted over.
    icon.fill(Qt::transparent);
    QPainter p(&icon);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(continuousRoundedRect(QRectF(8, 8, 80, 80), 18), QColor::fromHsv((i * 37) % 360, 160, 230));
    p.setBrush(Qt::white);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(48, 48), 18, 18);
    return icon;
}

// The row that several benchmarks share. Its view body captures this and reads lift whenever it
// runs, so a Dock has to stay where it was built, and a change of lift shows once the body runs
// again.
struct Dock {
    test::Harness h { QSize(1200, 140) };
    std::vector<QImage> icons;
    qreal lift = 0;

    Dock()
    {
        // Filled before show is called, because the body indexes all 20 icons.
        for (int i = 0; i < 20; ++i)
            icons.push_back(makeIcon(i));
        h.show([this] {
            const qreal t = 48;
            Views tiles;
            // Tile 5 alone follows lift, upwards: a lift of 14 gives an offset of -14. The index
            // serves as the id, so a tile keeps its identity from one build to the next.
            for (int i = 0; i < 20; ++i)
                tiles.push_back(Image(icons[i]).frame(t, t).offset(0, i == 5 ? -lift : 0).id(QString::number(i)));
            // Spacing, padding and radius are fractions of the tile size. With t = 48 the gaps are
            // 4.8, so 20 tiles and 19 gaps take 960 + 91.2 = 1051.2 points and the padded row fits
            // the 1200-point window.
            return HStack(0.1 * t, VAlign::bottom, tiles)
                .padding(Edges { 0.12 * t, 0.15 * t, 0.04 * t, 0.15 * t })
                .background(
                    RoundedRectangle(0.31 * t).fill(Color::white(1, 0.85)).shadow(Color::black.opacity(0.3), 10, 0, 4))
                .padding(20);
        });
    }
};

// The row painted once at 2x into a kept picture, as a window's first paint;
// later frames repaint only their damage into it.
QImage paintedWhole(test::Harness& h)
{
    QImage target(QSize(2400, 280), QImage::Format_ARGB32_Premultiplied);
    target.setDevicePixelRatio(2);
    target.fill(Qt::transparent);
    {
        // The inner block ends the painter before the picture is returned; a painter must not
        // still be active on an image that is handed on.
        QPainter p(&target);
        h.host.paintDamage(p);
    }
    return target;
}

// Paints an unchanged tree over and over, so layout and animation stay out of the timing. The
// argument is the scale in percent: 200 gives a 2400 by 280 pixel target with a ratio of 2.
void paintFrame(benchmark::State& state)
{
    Dock dock;
    const qreal scale = state.range(0) / 100.0;
    QImage target(QSize(1200, 140) * scale, QImage::Format_ARGB32_Premultiplied);
    target.setDevicePixelRatio(scale);
    const int blursBefore = blurCount();
    for (auto _ : state) {
        target.fill(Qt::transparent);
        QPainter p(&target);
        dock.h.host.paintTree(p);
    }
    // A total for the run, not divided by the iterations: a shadow blurred once and then reused
    // reads 1 however long the run is.
    state.counters["blurs"] = blurCount() - blursBefore;
}
BENCHMARK(paintFrame)->Arg(100)->Arg(200)->Unit(benchmark::kMicrosecond);

void animatedFrame(benchmark::State& state)
{
    // A tile moving on a spring: layout, animation and paint for every frame.
    Dock dock;
    QImage target(QSize(2400, 280), QImage::Format_ARGB32_Premultiplied);
    target.setDevicePixelRatio(2);
    // Started before the loop, so the first timed step already has a spring to move.
    dock.h.host.withAnimation(Animation::spring(0.3, 0.6), [&] { dock.lift = 14; });
    bool up = true;
    for (auto _ : state) {
        dock.h.step(FrameClock::interval);
        // A settled spring is sent the other way, 14 to 0 and then back to 14, or the later
        // iterations would time a row at rest. The new spring moves from the next step on.
        if (!dock.h.host.isAnimating()) {
            up = !up;
            dock.h.host.withAnimation(Animation::spring(0.3, 0.6), [&] { dock.lift = up ? 14 : 0; });
        }
        target.fill(Qt::transparent);
        QPainter p(&target);
        dock.h.host.paintTree(p);
    }
}
BENCHMARK(animatedFrame)->Unit(benchmark::kMicrosecond);

void timelineTick(benchmark::State& state)
{
    // One 52-point canvas on a timeline beside the row: a tick makes its content,
    // lays out and paints its own damage.
    test::Harness h { QSize(1200, 140) };
    std::vector<QImage> icons;
    for (int i = 0; i < 20; ++i)
        icons.push_back(makeIcon(i));
    h.show([&] {
        Views tiles;
        for (int i = 0; i < 20; ++i)
            tiles.push_back(Image(icons[size_t(i)]).frame(48, 48).id(QString::number(i)));
        tiles.push_back(TimelineView(TimelineSchedule::animation(), [](const TimelineContext& t) {
            return Canvas([time = t.time](QPainter& p, QSizeF s) {
                p.setRenderHint(QPainter::Antialiasing);
                p.setBrush(QColor(255, 120, 0));
                p.setPen(Qt::NoPen);
                // The sine swings the factor between 0.5 and 2.5, so in a 52-point canvas the
                // radius runs from 6.5 to 32.5 points and the picture differs from tick to tick.
                const qreal r = s.width() / 4 * (1.5 + std::sin(time * 6));
                p.drawEllipse(QPointF(s.width() / 2, s.height() / 2), r, r);
            });
        }).frame(52, 52));
        return HStack(4.8, VAlign::bottom, tiles)
            .padding(10)
            .background(RoundedRectangle(15).fill(Color::white(1, 0.85)).shadow(Color::black.opacity(0.3), 10, 0, 4));
    });
    // The whole first paint happens here, ahead of the counters and the timed loop, so the damage
    // figure holds what the ticks cause.
    QImage target = paintedWhole(h);
    const int bodiesBefore = h.host.bodyEvaluationCount();
    double area = 0;
    for (auto _ : state) {
        h.step(FrameClock::interval);
        QPainter p(&target);
        const QRectF d = h.host.paintDamage(p);
        area += d.width() * d.height();
    }
    state.counters["bodies"] = double(h.host.bodyEvaluationCount() - bodiesBefore) / double(state.iterations());
    state.counters["damage"] = area / double(state.iterations());
}
BENCHMARK(timelineTick)->Unit(benchmark::kMicrosecond);

void swayTick(benchmark::State& state)
{
    // Two tiles at the row's ends swaying on paint-time rotations, as a gust
    // moves a few icons: no body or layout, only their own places repainted.
    test::Harness h { QSize(1200, 140) };
    std::vector<QImage> icons;
    for (int i = 0; i < 20; ++i)
        icons.push_back(makeIcon(i));
    double degrees = 0;
    h.show([&] {
        Views tiles;
        for (int i = 0; i < 20; ++i) {
            View tile = Image(icons[size_t(i)]).frame(48, 48);
            // Two tiles far apart, so that their damage can stay two small places.
            if (i == 1 || i == 18)
                tile = tile.liveRotationEffect([&] { return degrees; }, unit::top);
            tiles.push_back(tile.id(QString::number(i)));
        }
        return HStack(4.8, VAlign::bottom, tiles)
            .padding(10)
            .background(RoundedRectangle(15).fill(Color::white(1, 0.85)).shadow(Color::black.opacity(0.3), 10, 0, 4));
    });
    QImage target = paintedWhole(h);
    double area = 0, t = 0;
    for (auto _ : state) {
        t += FrameClock::interval;
        // Swings between -8 and 8 degrees, one full sway in about 1.26 seconds of the host's time.
        degrees = 8 * std::sin(t * 5);
        // The assignment to degrees tells the host nothing, as it is a plain variable; frames are
        // therefore asked for, one interval ahead, before each step.
        h.host.needsFramesUntil(h.host.now() + FrameClock::interval);
        h.step(FrameClock::interval);
        // The rectangles are summed one by one: a single rectangle round both tiles would count
        // nearly the whole row between them.
        for (const QRectF& r : h.host.lastDamageRects())
            area += r.width() * r.height();
        QPainter p(&target);
        h.host.paintDamage(p);
    }
    state.counters["damage"] = area / double(state.iterations());
}
BENCHMARK(swayTick)->Unit(benchmark::kMicrosecond);
// Two fixed lengths of the same run: the count for 180 frames less the count for 60 leaves 120
// frames, without the setup.
BENCHMARK(swayTick)->Name("countedSwayTick")->Iterations(60);
BENCHMARK(swayTick)->Name("countedSwayTick")->Iterations(180);

// One icon of 96 pixels turned by a few degrees, as a breeze or a gust sways
// it, drawn over a picture at 2x: 0 our own sampling, 1 the raster engine's
// turned draw.
void turnedIcon(benchmark::State& state)
{
    QImage icon(96, 96, QImage::Format_ARGB32_Premultiplied);
    icon.fill(QColor(200, 80, 40, 230));
    QImage target(240, 240, QImage::Format_ARGB32_Premultiplied);
    target.setDevicePixelRatio(2);
    target.fill(QColor(30, 60, 90));
    // A switch shared by the whole process, so it is set back after the loop; otherwise later
    // benchmarks would draw with the raster engine too.
    ui::turnedByRasterEngine = state.range(0) == 1;
    double degrees = 0.5;
    for (auto _ : state) {
        QPainter p(&target);
        p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        // Turns the icon about (60, 84), the middle of the bottom edge of the 48-point square that
        // starts at (36, 36).
        p.translate(60, 84);
        p.rotate(degrees);
        p.translate(-60, -84);
        ui::drawTurned(p, QRectF(36, 36, 48, 48), icon);
        // Climbs by 0.17 until it passes 4, then starts again from -4, so successive draws differ
        // in angle.
        degrees = degrees > 4 ? -4 : degrees + 0.17;
    }
    ui::turnedByRasterEngine = false;
}
BENCHMARK(turnedIcon)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Times refresh on its own: nothing is painted and lift stays 0.
void rebuildAndLayout(benchmark::State& state)
{
    Dock dock;
    for (auto _ : state)
        dock.h.host.refresh();
}
BENCHMARK(rebuildAndLayout)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    // Has to come before QApplication, which picks its platform plugin when it is built. A value
    // set by the caller wins; an unset or empty one becomes offscreen, so no display is needed.
    qputenv(
        "QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    // Built before the benchmark library reads the arguments, so Qt has already taken its own out
    // of argc and argv.
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
