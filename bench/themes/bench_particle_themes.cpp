// One frame of the live dock with 20 tiles in the particle themes (glitter,
// balloon, fart) and the shooter themes (FPS, Live Fire): at rest, while tiles
// are pressed one after another, and while the pointer sweeps over the bar
// with magnification on.

#include "BenchDock.h"

#include "ui/Paint.h"

#include <QMouseEvent>
#include <QPainter>

namespace {

using Dock = BenchDock;

const DockThemeID themes[]
    = { DockThemeID::glitter, DockThemeID::balloon, DockThemeID::fart, DockThemeID::fps, DockThemeID::liveFire };

// What the toolkit did per frame: blurs, whole rebuilds and view bodies run.
struct Counters {
    const Dock& dock;
    int blurs = ui::blurCount();
    int rebuilds = dock.host.refreshCount();
    int bodies = dock.host.bodyEvaluationCount();
    void report(benchmark::State& state) const
    {
        const double frames = double(std::max<benchmark::IterationCount>(1, state.iterations()));
        state.counters["blurs"] = (ui::blurCount() - blurs) / frames;
        state.counters["rebuilds"] = (dock.host.refreshCount() - rebuilds) / frames;
        state.counters["bodies"] = (dock.host.bodyEvaluationCount() - bodies) / frames;
    }
};

void paint(Dock& dock, QImage& img)
{
    img.fill(Qt::transparent);
    QPainter p(&img);
    dock.host.paintTree(p);
}

void restingFrame(benchmark::State& state)
{
    const DockThemeID theme = themes[state.range(0)];
    state.SetLabel(theme.rawValue().toStdString());
    Dock dock(theme, false);
    QImage img = dock.target();
    const Counters counters { dock };
    for (auto _ : state)
        paint(dock, img);
    counters.report(state);
}
BENCHMARK(restingFrame)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);

// A tile pressed every half second, held for a quarter: the icons' keyframes,
// the particles and the shots move.
void animatingFrame(benchmark::State& state)
{
    const DockThemeID theme = themes[state.range(0)];
    state.SetLabel(theme.rawValue().toStdString());
    Dock dock(theme, false);
    QImage img = dock.target();
    int frame = 0;
    bool down = false;
    const Counters counters { dock };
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
        paint(dock, img);
    }
    counters.report(state);
}
BENCHMARK(animatingFrame)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);

// The pointer moving 7 points a frame along the bar with magnification on:
// every tile it crosses is hovered, so the glitter icons shed glints.
void magnifyingFrame(benchmark::State& state)
{
    const DockThemeID theme = themes[state.range(0)];
    state.SetLabel(theme.rawValue().toStdString());
    Dock dock(theme, true);
    QImage img = dock.target();
    double x = dock.interactive.left() + 10;
    const Counters counters { dock };
    for (auto _ : state) {
        // The window hears the move too, so hover follows the pointer.
        const QPointF at(x + 7 > dock.interactive.right() - 10 ? dock.interactive.left() + 10 : x + 7,
            dock.interactive.center().y());
        QMouseEvent e(QEvent::MouseMove, at, dock.host.mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&dock.host, &e);
        dock.sweepStep(x);
        paint(dock, img);
    }
    counters.report(state);
}
BENCHMARK(magnifyingFrame)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks(argc, argv);
}
