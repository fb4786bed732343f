// The rocks and popcorn simulations: one step, and one frame of the live dock
// with 20 tiles while they move.

#include "BenchDock.h"
#include "ui/detail/TurnedImage.h"

#include "catalog/Themes.h"
#include "dock/DockView.h"
#include "model/DockModel.h"
#include "model/DockPointer.h"
#include "platform/sim/SimulatedMac.h"
#include "simulations/PopcornTheme.h"
#include "simulations/RocksTheme.h"
#include "ui/Host.h"
#include "ui/Paint.h"

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <array>

namespace {

using Dock = BenchDock;

// Twenty tiles on a ledge with 34 pebbles, kept moving: the two sub-steps of one 60-fps frame.
void physicsStep(benchmark::State& state)
{
    ui::ManualClock clock;
    ui::SeededRandom random(5);
    PhysicsWorld world(random);
    world.setClock(clock);
    world.setSize(QSizeF(1100, 66));
    for (int i = 0; i < 20; ++i)
        world.place(QString::number(i), QPointF(30 + 53 * i, 33), 0.45 * 48);
    double now = clock.now();
    int frame = 0;
    for (auto _ : state) {
        if (frame++ % 30 == 0)
            for (int i = 0; i < 20; i += 3)
                world.bump(QString::number(i));
        now += 1.0 / 60;
        world.step(now);
    }
    state.counters["pebbles"] = double(world.pebbles().size());
}
BENCHMARK(physicsStep)->Unit(benchmark::kMicrosecond);

// The pebble layer's drawing of 34 pebbles at 2x while the world moves (tiles
// bumped now and then): each drawn as it is (0), or as the layer draws them,
// stamped and copied (1).
void pebbleDraw(benchmark::State& state)
{
    const bool kept = state.range(0) != 0;
    state.SetLabel(kept ? "as the layer draws them" : "each drawn");
    ui::ManualClock clock;
    ui::SeededRandom random(5);
    PhysicsWorld world(random);
    world.setClock(clock);
    world.setSize(QSizeF(1100, 66));
    for (int i = 0; i < 20; ++i)
        world.place(QString::number(i), QPointF(30 + 53 * i, 33), 0.45 * 48);
    QImage img(QSize(2200, 132), QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(2);
    const auto tint = RocksTheme::palettes().front().pebble;
    Rocks::PebbleSprites sprites;
    double now = clock.now();
    int frame = 0;
    for (auto _ : state) {
        if (frame++ % 30 == 0)
            for (int i = 0; i < 20; i += 3)
                world.bump(QString::number(i));
        now += 1.0 / 60;
        world.step(now);
        img.fill(Qt::transparent);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        if (kept)
            sprites.draw(p, world.pebbles(), tint);
        else
            for (const auto& pebble : world.pebbles())
                Rocks::drawPebble(p, pebble, tint);
    }
}
BENCHMARK(pebbleDraw)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(pebbleDraw)->Name("countedPebbleDraw")->Arg(1)->Iterations(60);
BENCHMARK(pebbleDraw)->Name("countedPebbleDraw")->Arg(1)->Iterations(180);

// The ledge's speckle into a picture kept from frame to frame (stone and rim
// are widened): at a new width of new whole points each time, as the edges of a
// magnifying sweep ask (0), or swinging between widths of a few whole points,
// as its middle does (1).
void ledgeDraw(benchmark::State& state)
{
    const bool swinging = state.range(0) != 0;
    state.SetLabel(swinging ? "swinging" : "growing");
    const std::array<double, 5> swing { 1139.36, 1140.12, 1139.43, 1140.3, 1139.91 };
    int frame = 0;
    Rocks::KeptSpeckle speckle;
    QImage img(QSize(2300, 140), QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(2);
    img.fill(Qt::transparent);
    for (auto _ : state) {
        const double w = swinging ? swing[size_t(frame++) % swing.size()] : 1100 + frame++ % 40;
        QPainter p(&img);
        speckle.draw(p, QRectF(QPointF(), QSizeF(w, 61.6)), 0.31 * 48);
    }
}
BENCHMARK(ledgeDraw)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void popcornStep(benchmark::State& state)
{
    ui::ManualClock clock;
    ui::SeededRandom random(5);
    PopcornSimulation sim(random);
    sim.setClock(clock);
    sim.setWidth(1100);
    sim.setFloor(63);
    double now = clock.now();
    int frame = 0;
    for (auto _ : state) {
        if (frame++ % 20 == 0)
            sim.pop(12, QPointF(100 + (frame * 37) % 900, 10), now);
        now += 1.0 / 60;
        sim.step(now);
    }
    state.counters["pieces"] = double(sim.pieces().size());
}
BENCHMARK(popcornStep)->Unit(benchmark::kMicrosecond);

// A whole frame of the resting dock, once the simulation sleeps.
void restingFrame(benchmark::State& state)
{
    const DockThemeID theme = state.range(0) == 0 ? DockThemeID::rocks : DockThemeID::popcorn;
    state.SetLabel(theme.rawValue().toStdString());
    ui::SeededRandom random(7);
    Dock dock(theme, false, BackgroundPattern::themeDefault, 20, nullptr, nullptr, &random);
    dock.clock.advance(3);
    dock.clock.drain();
    QImage img = dock.target();
    for (auto _ : state) {
        img.fill(Qt::transparent);
        QPainter p(&img);
        dock.host.paintTree(p);
    }
}
BENCHMARK(restingFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A frame of the dock while the simulation moves, painting what it damaged
// into a picture kept from frame to frame as the widget does: a launch from
// elsewhere every half second, with the pointer off the bar (0) or sweeping
// the magnifying bar (1). Counters per frame: bodies run, whole
// rebuilds, the share of the window within the repaint's bounds, the share
// the damage's rects cover, and their number.
void animatingFrame(benchmark::State& state)
{
    const DockThemeID theme = state.range(0) == 0 ? DockThemeID::rocks : DockThemeID::popcorn;
    const bool sweeping = state.range(1) != 0;
    state.SetLabel(theme.rawValue().toStdString() + (sweeping ? " magnifying" : " launches"));
    // Seeded, so that every run (and a profiler's) sees the same pebbles and kernels.
    ui::SeededRandom random(7);
    Dock dock(theme, sweeping, BackgroundPattern::themeDefault, 20, nullptr, nullptr, &random);
    QImage img = dock.target();
    img.fill(Qt::transparent);
    int frame = 0;
    double x = dock.interactive.left() + 10;
    const int bodies = dock.host.bodyEvaluationCount();
    const int refreshes = dock.host.refreshCount();
    double painted = 0, partsArea = 0;
    int parts = 0;
    for (auto _ : state) {
        const int repaints = dock.host.repaintCount();
        if (frame++ % 30 == 0) {
            // A launch from elsewhere: the tile hops or pops.
            QList<DockItem> a = dock.model.apps();
            const int i = (frame / 30) % int(a.size());
            a[i].isRunning = !a[i].isRunning;
            dock.model.setApps(a);
        }
        if (sweeping) {
            dock.sweepStep(x);
        } else {
            dock.clock.drain();
            dock.clock.advance(ui::FrameClock::interval);
        }
        QPainter p(&img);
        const QRectF area = dock.host.paintDamage(p);
        painted += area.width() * area.height();
        if (dock.host.repaintCount() != repaints)
            for (const QRectF& r : dock.host.lastDamageRects()) {
                partsArea += r.width() * r.height();
                ++parts;
            }
    }
    const double frames = double(state.iterations());
    state.counters["bodies"] = (dock.host.bodyEvaluationCount() - bodies) / frames;
    state.counters["rebuilds"] = (dock.host.refreshCount() - refreshes) / frames;
    const double window = dock.host.width() * dock.host.height();
    state.counters["painted"] = painted / frames / window;
    // What the parts painted cover, and how many there were.
    state.counters["area"] = partsArea / frames / window;
    state.counters["parts"] = parts / frames;
}
BENCHMARK(animatingFrame)->ArgsProduct({ { 0, 1 }, { 0, 1 } })->Unit(benchmark::kMicrosecond);
// Fixed numbers of frames, the same ones each run, for a profiler
// that counts instructions: the difference of the two is what 120 frames cost.
BENCHMARK(animatingFrame)->Name("countedAnimatingFrame")->ArgsProduct({ { 0, 1 }, { 0, 1 } })->Iterations(60);
BENCHMARK(animatingFrame)->Name("countedAnimatingFrame")->ArgsProduct({ { 0, 1 }, { 0, 1 } })->Iterations(180);

} // namespace

int main(int argc, char** argv)
{
    // Every frame with the raster engine's turned draw, to compare.
    ui::turnedByRasterEngine = qEnvironmentVariableIsSet("VARNET_TURNED_BY_QT");
    return runBenchmarks(argc, argv);
}
