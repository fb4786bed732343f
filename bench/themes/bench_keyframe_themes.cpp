// One frame of the live dock with 20 tiles in each keyframe theme: at rest,
// and while the pointer sweeps over it with magnification on. Glass, last,
// is the dock's own share of a frame, to compare.

#include "BenchDock.h"

#include "catalog/Themes.h"
#include "dock/DockView.h"
#include "model/DockModel.h"
#include "model/DockPointer.h"
#include "platform/sim/SimulatedMac.h"
#include "ui/Host.h"
#include "ui/Paint.h"
#include "ui/View.h"
#include "ui/detail/TurnedImage.h"

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

using Dock = BenchDock;

const DockThemeID themes[] = { DockThemeID::aurora, DockThemeID::brutal, DockThemeID::clothesline, DockThemeID::rpg,
    DockThemeID::y2k, DockThemeID::glass };

void paintWhole(Dock& dock, QImage& img)
{
    img.fill(Qt::transparent);
    QPainter p(&img);
    dock.host.paintTree(p);
}

// One step of the sweep and what it damaged, painted into a picture kept from
// frame to frame, as the widget paints.
void sweepFrame(Dock& dock, QImage& img, double& x)
{
    dock.sweepStep(x);
    QPainter p(&img);
    dock.host.paintDamage(p);
}

void restingFrame(benchmark::State& state)
{
    const DockThemeID theme = themes[state.range(0)];
    state.SetLabel(theme.rawValue().toStdString());
    Dock dock(theme, false);
    QImage img = dock.target();
    {
        // The first paint makes the kept pictures; the frames after it are timed.
        QPainter p(&img);
        dock.host.paintTree(p);
    }
    for (auto _ : state)
        paintWhole(dock, img);
}
BENCHMARK(restingFrame)->DenseRange(0, 5)->Unit(benchmark::kMicrosecond);
// Fixed numbers of frames, the same ones each run, for a profiler that counts
// instructions: the difference of two counts is the frames' own, with the work
// the painter hands to other threads.
BENCHMARK(restingFrame)->Name("countedRestingFrame")->DenseRange(0, 5)->Iterations(30);
BENCHMARK(restingFrame)->Name("countedRestingFrame")->DenseRange(0, 5)->Iterations(90);

void magnifyingFrame(benchmark::State& state)
{
    const DockThemeID theme = themes[state.range(0)];
    state.SetLabel(theme.rawValue().toStdString());
    Dock dock(theme, true);
    QImage img = dock.target();
    img.fill(Qt::transparent);
    const QRectF area = dock.interactive;
    double x = area.left() + 10;
    {
        dock.sweepStep(x);
        QPainter p(&img);
        dock.host.paintDamage(p);
    }
    const int rescalesBefore = ui::rescaleCount();
    const int bodiesBefore = dock.host.bodyEvaluationCount();
    const int layersBefore = ui::layerRenderCount();
    for (auto _ : state)
        sweepFrame(dock, img, x);
    const double frames = double(state.iterations());
    state.counters["rescales"] = (ui::rescaleCount() - rescalesBefore) / frames;
    state.counters["bodies"] = (dock.host.bodyEvaluationCount() - bodiesBefore) / frames;
    state.counters["layers"] = (ui::layerRenderCount() - layersBefore) / frames;
}
BENCHMARK(magnifyingFrame)->DenseRange(0, 5)->Unit(benchmark::kMicrosecond);
BENCHMARK(magnifyingFrame)->Name("countedMagnifyingFrame")->DenseRange(0, 5)->Iterations(60);
BENCHMARK(magnifyingFrame)->Name("countedMagnifyingFrame")->DenseRange(0, 5)->Iterations(180);

// The same sweep in a window wider than the dock, centred in it as the live
// panel holds it: a bar widened about its centre may repaint its ends only.
void magnifyingPanelFrame(benchmark::State& state)
{
    const DockThemeID theme = themes[state.range(0)];
    state.SetLabel(theme.rawValue().toStdString());
    Dock dock(theme, true);
    dock.holdInPanel();
    QImage img = dock.target();
    img.fill(Qt::transparent);
    double x = dock.interactive.left() + 10;
    sweepFrame(dock, img, x);
    double pixels = 0;
    for (auto _ : state) {
        sweepFrame(dock, img, x);
        for (const QRectF& r : dock.host.lastDamageRects())
            pixels += 4 * r.width() * r.height();
    }
    state.counters["pixels"] = pixels / double(state.iterations());
}
BENCHMARK(magnifyingPanelFrame)->DenseRange(0, 5)->Unit(benchmark::kMicrosecond);
BENCHMARK(magnifyingPanelFrame)->Name("countedMagnifyingPanelFrame")->DenseRange(0, 5)->Iterations(60);
BENCHMARK(magnifyingPanelFrame)->Name("countedMagnifyingPanelFrame")->DenseRange(0, 5)->Iterations(180);

// The clothesline's gusts: each iteration the next frame while the icons
// sway, painted as the widget paints; between gusts time moves on to the next.
void gustFrame(benchmark::State& state)
{
    // 1: the raster engine's own turned draw, to compare.
    const bool before = ui::turnedByRasterEngine;
    ui::turnedByRasterEngine = state.range(0) == 1;
    Dock dock(DockThemeID::clothesline, false);
    QImage img = dock.target();
    paintWhole(dock, img);
    const int bodiesBefore = dock.host.bodyEvaluationCount();
    const int layoutsBefore = dock.host.layoutCount();
    const qint64 turnedBefore = ui::turnedPixelCount();
    runSwayFrames(state, dock, img);
    const double frames = double(state.iterations());
    state.counters["bodies"] = (dock.host.bodyEvaluationCount() - bodiesBefore) / frames;
    state.counters["layouts"] = (dock.host.layoutCount() - layoutsBefore) / frames;
    state.counters["turnedPixels"] = double(ui::turnedPixelCount() - turnedBefore) / frames;
    ui::turnedByRasterEngine = before;
}
BENCHMARK(gustFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(gustFrame)->Name("countedGustFrame")->Arg(0)->Arg(1)->Iterations(60);
BENCHMARK(gustFrame)->Name("countedGustFrame")->Arg(0)->Arg(1)->Iterations(180);

} // namespace

int main(int argc, char** argv)
{
    // Every frame with the raster engine's turned draw, to compare.
    ui::turnedByRasterEngine = qEnvironmentVariableIsSet("VARNET_TURNED_BY_QT");
    return runBenchmarks(argc, argv);
}
