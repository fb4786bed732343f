// One frame of the live dock with 20 tiles in each keyframe theme: at rest,
// and while the pointer sweeps over it with magnification on.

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

const DockThemeID themes[]
    = { DockThemeID::aurora, DockThemeID::brutal, DockThemeID::clothesline, DockThemeID::rpg, DockThemeID::y2k };

void restingFrame(benchmark::State& state)
{
    const DockThemeID theme = themes[state.range(0)];
    state.SetLabel(theme.rawValue().toStdString());
    Dock dock(theme, false);
    QImage img = dock.target();
    for (auto _ : state) {
        img.fill(Qt::transparent);
        QPainter p(&img);
        dock.host.paintTree(p);
    }
}
BENCHMARK(restingFrame)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);

void magnifyingFrame(benchmark::State& state)
{
    const DockThemeID theme = themes[state.range(0)];
    state.SetLabel(theme.rawValue().toStdString());
    Dock dock(theme, true);
    QImage img = dock.target();
    const QRectF area = dock.interactive;
    double x = area.left() + 10;
    for (auto _ : state) {
        dock.sweepStep(x);
        img.fill(Qt::transparent);
        QPainter p(&img);
        dock.host.paintTree(p);
    }
}
BENCHMARK(magnifyingFrame)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks(argc, argv);
}
