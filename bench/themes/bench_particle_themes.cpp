// One frame of the live dock with 20 tiles in the balloon, fart, FPS and Live
// Fire themes: at rest, and while tiles are pressed one after another.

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
#include <QMouseEvent>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

using Dock = BenchDock;

const DockThemeID themes[] = { DockThemeID::balloon, DockThemeID::fart, DockThemeID::fps, DockThemeID::liveFire };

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
BENCHMARK(restingFrame)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

// A tile pressed every half second: the icons' keyframes, the particles and the shots move.
void animatingFrame(benchmark::State& state)
{
    const DockThemeID theme = themes[state.range(0)];
    state.SetLabel(theme.rawValue().toStdString());
    Dock dock(theme, false);
    QImage img = dock.target();
    int frame = 0;
    bool down = false;
    for (auto _ : state) {
        if (frame++ % 15 == 0) {
            const QList<DockItem> apps = dock.model.apps();
            const auto tile = dock.host.frameOf(apps[(frame / 15) % int(apps.size())].id);
            if (tile) {
                const QPointF c = tile->center();
                QMouseEvent e(down ? QEvent::MouseButtonRelease : QEvent::MouseButtonPress, c, dock.host.mapToGlobal(c),
                    Qt::LeftButton, down ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
                QCoreApplication::sendEvent(&dock.host, &e);
                down = !down;
            }
        }
        dock.clock.drain();
        dock.clock.advance(ui::FrameClock::interval);
        img.fill(Qt::transparent);
        QPainter p(&img);
        dock.host.paintTree(p);
    }
}
BENCHMARK(animatingFrame)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks(argc, argv);
}
