// The ASCII theme: one step of its ripples (prune and the heat field) and one
// frame of the live dock with 20 tiles under a pointer sweep.

#include "BenchDock.h"

#include "catalog/Themes.h"
#include "dock/DockView.h"
#include "model/DockModel.h"
#include "model/DockPointer.h"
#include "platform/sim/SimulatedMac.h"
#include "simulations/AsciiTheme.h"
#include "ui/Host.h"
#include "ui/Paint.h"

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

using Dock = BenchDock;

// A pointer sweeping along a 1100 x 66 bar at 48 pt icons, a click every half
// second: what one 45-fps frame asks of the ripples.
void ripplesStep(benchmark::State& state)
{
    ui::ManualClock clock;
    ui::SeededRandom random(5);
    AsciiRipples sim(random);
    sim.setClock(clock);
    const AsciiGrid grid = asciiGrid(QSizeF(1100, 66), 1).value();
    double now = clock.now();
    double x = 10;
    int frame = 0;
    for (auto _ : state) {
        now += 1.0 / 45;
        x = x > 1090 ? 10 : x + 9;
        sim.pointerMoved(QPointF(x, 33), now, true);
        if (frame++ % 22 == 0)
            sim.ripple(QPointF(x, 33), now);
        sim.prune(now);
        benchmark::DoNotOptimize(sim.sharedHeat(grid, now));
        benchmark::DoNotOptimize(sim.ringHeat(grid, now));
        clock.drain();
    }
    state.counters["embers"] = double(sim.embers().size());
}
BENCHMARK(ripplesStep)->Unit(benchmark::kMicrosecond);

// A frame of the dock with a launch every half second, while the pointer sweeps
// the bar (0) or lies off it (1).
void animatingFrame(benchmark::State& state)
{
    const bool sweeping = state.range(0) == 0;
    state.SetLabel(sweeping ? "sweep" : "launches");
    Dock dock(DockThemeID::ascii, false);
    QImage img = dock.target();
    double x = dock.interactive.left() + 10;
    int frame = 0;
    const int blursBefore = ui::blurCount();
    for (auto _ : state) {
        if (sweeping) {
            dock.sweepStep(x);
        } else {
            dock.clock.drain();
            dock.clock.advance(ui::FrameClock::interval);
        }
        if (frame++ % 30 == 0) {
            // A launch from elsewhere: the tile sends out its rings.
            QList<DockItem> a = dock.model.apps();
            const int i = (frame / 30) % int(a.size());
            a[i].isRunning = !a[i].isRunning;
            dock.model.setApps(a);
        }
        img.fill(Qt::transparent);
        QPainter p(&img);
        dock.host.paintTree(p);
    }
    state.counters["blurs"] = (ui::blurCount() - blursBefore) / double(state.iterations());
}
BENCHMARK(animatingFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks(argc, argv);
}
