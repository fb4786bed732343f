// One frame of the live glass dock with 20 tiles (or 80): at rest, and while
// the pointer sweeps over it with magnification on, with each background
// pattern. Counters per frame: bodies run, smooth rescales, whole rebuilds,
// layers drawn anew, nodes in flight at a frame's start, nodes laid out anew,
// sizes measured anew.

#include "BenchDock.h"

#include "catalog/Themes.h"
#include "dock/DockView.h"
#include "model/DockModel.h"
#include "model/DockPointer.h"
#include "platform/sim/SimulatedMac.h"
#include "ui/Host.h"
#include "ui/Paint.h"

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

using Dock = BenchDock;

void restingFrame(benchmark::State& state)
{
    Dock dock(DockThemeID::glass, false);
    QImage img = dock.target();
    for (auto _ : state) {
        img.fill(Qt::transparent);
        QPainter p(&img);
        dock.host.paintTree(p);
    }
    state.counters["tiles"] = double(dock.model.apps().size() + dock.model.others().size());
}
BENCHMARK(restingFrame)->Unit(benchmark::kMicrosecond);

// Paints what the frame damaged into a picture kept from frame to frame, as
// the widget does.
void magnifyingFrame(benchmark::State& state)
{
    Dock dock(DockThemeID::glass, true, BackgroundPattern::Value(state.range(0)), int(state.range(1)));
    QImage img = dock.target();
    img.fill(Qt::transparent);
    const QRectF area = dock.interactive;
    double x = area.left() + 10;
    const int rescalesBefore = ui::rescaleCount();
    const int refreshesBefore = dock.host.refreshCount();
    const int bodiesBefore = dock.host.bodyEvaluationCount();
    const int layersBefore = ui::layerRenderCount();
    const ui::HostCounters countsBefore = dock.host.counters();
    for (auto _ : state) {
        dock.sweepStep(x);
        QPainter p(&img);
        dock.host.paintDamage(p);
    }
    const double frames = double(state.iterations());
    state.counters["rescales"] = (ui::rescaleCount() - rescalesBefore) / frames;
    state.counters["rebuilds"] = (dock.host.refreshCount() - refreshesBefore) / frames;
    state.counters["bodies"] = (dock.host.bodyEvaluationCount() - bodiesBefore) / frames;
    state.counters["layers"] = (ui::layerRenderCount() - layersBefore) / frames;
    state.counters["animating"] = (dock.host.counters().animating - countsBefore.animating) / frames;
    state.counters["placed"] = (dock.host.counters().placed - countsBefore.placed) / frames;
    state.counters["measured"] = (dock.host.counters().measured - countsBefore.measured) / frames;
}
// Each pattern over the bar with 20 tiles, then 80 tiles without one.
BENCHMARK(magnifyingFrame)
    ->ArgsProduct({ { BackgroundPattern::themeDefault, BackgroundPattern::grid, BackgroundPattern::dots,
                        BackgroundPattern::stripes, BackgroundPattern::checker, BackgroundPattern::halftone },
        { 20 } })
    ->Args({ BackgroundPattern::themeDefault, 80 })
    ->Unit(benchmark::kMicrosecond);
// Fixed numbers of frames, the same ones each run, for a profiler that counts
// instructions: the difference of the two is what 120 sweep frames cost.
BENCHMARK(magnifyingFrame)
    ->Name("countedMagnifyingFrame")
    ->ArgsProduct({ { BackgroundPattern::themeDefault }, { 20, 80 } })
    ->Iterations(60);
BENCHMARK(magnifyingFrame)
    ->Name("countedMagnifyingFrame")
    ->ArgsProduct({ { BackgroundPattern::themeDefault }, { 20, 80 } })
    ->Iterations(180);

// The same sweep in a window wider than the dock, centred in it as the panel
// holds it (the host of the frames above takes the dock's size, so each width
// change repaints it whole): what the live dock repaints, in glass and glitter.
// Counters: device pixels repainted per frame, frames repainted in one piece
// across the bar.
void magnifyingPanelFrame(benchmark::State& state)
{
    Dock dock(state.range(1) ? DockThemeID::glitter : DockThemeID::glass, true, BackgroundPattern::themeDefault,
        int(state.range(0)));
    dock.holdInPanel();
    QImage img = dock.target();
    img.fill(Qt::transparent);
    const QRectF area = dock.interactive;
    double x = area.left() + 10;
    const ui::HostCounters countsBefore = dock.host.counters();
    const int bodiesBefore = dock.host.bodyEvaluationCount();
    double pixels = 0;
    int whole = 0;
    for (auto _ : state) {
        dock.sweepStep(x);
        QPainter p(&img);
        const QRectF painted = dock.host.paintDamage(p);
        if (!painted.isEmpty())
            for (const QRectF& r : dock.host.lastDamageRects())
                pixels += 4 * r.width() * r.height();
        const auto& rects = dock.host.lastDamageRects();
        whole += !painted.isEmpty() && rects.size() == 1 && rects.front().width() >= 0.9 * area.width();
    }
    const double frames = double(state.iterations());
    state.counters["pixels"] = pixels / frames;
    state.counters["whole"] = whole / frames; // frames repainted across the bar
    state.counters["bodies"] = (dock.host.bodyEvaluationCount() - bodiesBefore) / frames;
    state.counters["placed"] = (dock.host.counters().placed - countsBefore.placed) / frames;
    state.counters["measured"] = (dock.host.counters().measured - countsBefore.measured) / frames;
}
// Glass, then glitter.
BENCHMARK(magnifyingPanelFrame)->Args({ 20, 0 })->Args({ 20, 1 })->Unit(benchmark::kMicrosecond);
BENCHMARK(magnifyingPanelFrame)->Name("countedMagnifyingPanelFrame")->Args({ 20, 0 })->Args({ 20, 1 })->Iterations(60);
BENCHMARK(magnifyingPanelFrame)->Name("countedMagnifyingPanelFrame")->Args({ 20, 0 })->Args({ 20, 1 })->Iterations(180);

// The same sweep without painting: what of a magnifying frame is layout, in
// glass and glitter (held in the panel as the live dock is), 20 and 80 tiles.
// Counters per frame: nodes laid out anew, sizes measured anew, nodes shifted,
// nodes whose sizes were let go.
void magnifyingLayout(benchmark::State& state)
{
    Dock dock(state.range(0) ? DockThemeID::glitter : DockThemeID::glass, true, BackgroundPattern::themeDefault,
        int(state.range(1)));
    if (state.range(0))
        dock.holdInPanel();
    const QRectF area = dock.interactive;
    double x = area.left() + 10;
    const ui::HostCounters countsBefore = dock.host.counters();
    for (auto _ : state) {
        dock.sweepStep(x);
    }
    const double frames = double(state.iterations());
    state.counters["placed"] = (dock.host.counters().placed - countsBefore.placed) / frames;
    state.counters["measured"] = (dock.host.counters().measured - countsBefore.measured) / frames;
    state.counters["shifted"] = (dock.host.counters().shifted - countsBefore.shifted) / frames;
    state.counters["invalidated"] = (dock.host.counters().invalidated - countsBefore.invalidated) / frames;
}
BENCHMARK(magnifyingLayout)->ArgsProduct({ { 0, 1 }, { 20, 80 } })->Unit(benchmark::kMicrosecond);
BENCHMARK(magnifyingLayout)->Name("countedMagnifyingLayout")->ArgsProduct({ { 0, 1 }, { 20, 80 } })->Iterations(60);
BENCHMARK(magnifyingLayout)->Name("countedMagnifyingLayout")->ArgsProduct({ { 0, 1 }, { 20, 80 } })->Iterations(180);

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks(argc, argv);
}
