// The water theme: one simulation step after a splash, a frame of the live
// dock (20 tiles, 2x) while the water moves, and a tick of the calm swell.

#include "BenchDock.h"

#include "catalog/Themes.h"
#include "dock/DockView.h"
#include "model/DockModel.h"
#include "model/DockPointer.h"
#include "platform/sim/SimulatedMac.h"
#include "simulations/WaterAmbient.h"
#include "simulations/WaterSimulation.h"
#include "simulations/WaterTheme.h"
#include "ui/Host.h"
#include "ui/Paint.h"
#include "ui/detail/Node.h"

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// The simulations drawing from one pinned source, so that every run throws the
// same droplets and counts the same instructions.
struct PinnedCatalog {
    ui::SeededRandom random { 1 };
    ThemeCatalog catalog { themeCatalog().makeTheme,
        [this](ui::Random&) { return themeCatalog().makeSimulations(random); } };
};

// The benchmarks' dock in the water theme, with seaweed or without, and the
// simulation its views share.
struct Dock : PinnedCatalog, BenchDock {
    QRectF bar;

    explicit Dock(bool seaweed = true, bool magnify = false)
        : BenchDock(DockThemeID::water, magnify, BackgroundPattern::themeDefault, 20, &catalog)
    {
        if (!seaweed) {
            model.setThemeOptions({ { DockThemeID::water, { { QStringLiteral("seaweed"), 0 } } } });
            clock.drain();
            clock.advance(2);
        }
        clock.drain();
        bar = interactive;
    }

    WaterSimulation& water() const
    {
        std::function<WaterSimulation*(const ui::Node*)> find = [&find](const ui::Node* n) -> WaterSimulation* {
            if (WaterSimulation* w = n->env.object<WaterSimulation>())
                return w;
            for (const auto& c : n->children)
                if (WaterSimulation* w = find(c.get()))
                    return w;
            return nullptr;
        };
        return *find(host.rootNode());
    }

    void paint(QImage& img)
    {
        img.fill(Qt::transparent);
        QPainter p(&img);
        host.paintTree(p);
    }
};

void simulationStep(benchmark::State& state)
{
    ui::SeededRandom random(1);
    ui::ManualClock clock;
    WaterSimulation water(random);
    water.setClock(clock);
    water.setWidth(1000);
    water.setTankHeight(60);
    water.setLevel(0.32);
    double now = 0;
    int steps = 0;
    for (auto _ : state) {
        // A fresh splash every 0.4 s keeps droplets, crowns and bubbles in flight.
        if (steps++ % 24 == 0)
            water.splash(100 + (steps * 37) % 800, 1);
        now += 1.0 / 60;
        water.step(now);
    }
    state.counters["droplets"] = double(water.droplets().size());
}
BENCHMARK(simulationStep)->Unit(benchmark::kMicrosecond);

// A frame while the water moves: a splash now and then, every timeline ticking.
// `whole` paints the whole tree; otherwise what the frame damaged, into a picture
// kept from frame to frame, as the widget does.
void movingFrame(benchmark::State& state, bool whole)
{
    Dock dock;
    QImage img = dock.target();
    WaterSimulation& water = dock.water();
    int frames = 0;
    dock.paint(img);
    const int before = dock.host.refreshCount();
    const int blurs = ui::blurCount();
    const int rescales = ui::rescaleCount();
    double area = 0;
    for (auto _ : state) {
        if (frames++ % 30 == 0)
            water.splash(50 + (frames * 53) % int(dock.bar.width() - 100), 1);
        dock.clock.advance(ui::FrameClock::interval);
        if (whole) {
            dock.paint(img);
        } else {
            QPainter p(&img);
            const QRectF r = dock.host.paintDamage(p);
            area += r.width() * r.height();
        }
    }
    const double n = double(state.iterations());
    state.counters["rebuilds"] = (dock.host.refreshCount() - before) / n;
    state.counters["calm"] = water.isCalm();
    state.counters["blurs"] = (ui::blurCount() - blurs) / n;
    state.counters["rescales"] = (ui::rescaleCount() - rescales) / n;
    if (!whole)
        state.counters["area"] = area / n;
}
BENCHMARK_CAPTURE(movingFrame, , false)->Name("movingFrame")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(movingFrame, whole, true)->Name("movingWholeFrame")->Unit(benchmark::kMicrosecond);
// Fixed numbers of frames for a profiler that counts instructions: the difference
// of the two is what 120 frames cost.
BENCHMARK_CAPTURE(movingFrame, , false)->Name("countedMovingFrame")->Iterations(60);
BENCHMARK_CAPTURE(movingFrame, , false)->Name("countedMovingFrame")->Iterations(180);

// The pointer sweeping the magnifying bar, stirring the water as it goes,
// painting what each frame damaged as the widget does.
void magnifyingFrame(benchmark::State& state)
{
    Dock dock(true, true);
    QImage img = dock.target();
    img.fill(Qt::transparent);
    double x = dock.interactive.left() + 10;
    const int bodies = dock.host.bodyEvaluationCount();
    for (auto _ : state) {
        dock.sweepStep(x);
        QPainter p(&img);
        dock.host.paintDamage(p);
    }
    state.counters["bodies"] = (dock.host.bodyEvaluationCount() - bodies) / double(state.iterations());
    state.counters["calm"] = dock.water().isCalm();
}
BENCHMARK(magnifyingFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(magnifyingFrame)->Name("countedMagnifyingFrame")->Iterations(60);
BENCHMARK(magnifyingFrame)->Name("countedMagnifyingFrame")->Iterations(180);

// The theme's own layers of that frame (tank, surfaces, droplets) without the dock's tiles.
void movingLayers(benchmark::State& state)
{
    ui::ManualClock clock;
    ui::Host host { clock };
    ui::SeededRandom random(2);
    WaterSimulation water(random);
    const WaterTheme theme(WaterTheme::styles().front());
    host.resize(1100, 62 + 80);
    host.setEnvironment(host.environment().withObject<WaterSimulation>(&water));
    host.setContent([&theme] {
        return ui::ZStack(ui::align::center, { theme.background(48), theme.overlay(48) })
            .frame(1100, 62)
            .padding(ui::Edges { 80, 0, 0, 0 });
    });
    clock.advance(0.1);
    QImage img(host.size() * 2, QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(2);
    int frames = 0;
    const int blurs = ui::blurCount();
    const int bodies = host.bodyEvaluationCount();
    for (auto _ : state) {
        if (frames++ % 30 == 0)
            water.splash(50 + (frames * 53) % 1000, 1);
        clock.advance(ui::FrameClock::interval);
        img.fill(Qt::transparent);
        QPainter p(&img);
        host.paintTree(p);
    }
    state.counters["droplets"] = double(water.droplets().size());
    state.counters["calm"] = water.isCalm();
    state.counters["blurs"] = (ui::blurCount() - blurs) / double(state.iterations());
    state.counters["bodies"] = (host.bodyEvaluationCount() - bodies) / double(state.iterations());
}
BENCHMARK(movingLayers)->Unit(benchmark::kMicrosecond);

// One tick of the calm swell: what the still dock costs each time it plays a frame.
void calmTick(benchmark::State& state)
{
    Dock dock(state.range(0) != 0);
    QImage img = dock.target();
    dock.paint(img);
    const int before = dock.host.refreshCount();
    const int blurs = ui::blurCount();
    for (auto _ : state) {
        dock.clock.advance(WaterAmbient::calmFrameInterval);
        dock.paint(img);
    }
    state.counters["rebuilds"] = (dock.host.refreshCount() - before) / double(state.iterations());
    state.counters["calm"] = dock.water().isCalm();
    state.counters["blurs"] = (ui::blurCount() - blurs) / double(state.iterations());
}
BENCHMARK(calmTick)->Arg(1)->Arg(0)->ArgName("seaweed")->Unit(benchmark::kMicrosecond);

// The calm swell's two layers alone, drawn at the dock's size.
void calmAmbientDraw(benchmark::State& state)
{
    const WaterTheme::Style style = WaterTheme::styles().front();
    WaterAmbient::AmbientView back(WaterLayer::back, style, 14.88), front(WaterLayer::front, style, 14.88);
    const QSizeF size(1100, 62);
    back.layout(size, 0);
    front.layout(size, 0);
    QImage img(QSize(2200, 124), QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(2);
    double t = 0;
    for (auto _ : state) {
        t += WaterAmbient::calmFrameInterval;
        img.fill(Qt::transparent);
        QPainter p(&img);
        back.draw(p, size, std::fmod(t, 12), t);
        front.draw(p, size, std::fmod(t, 12), t);
    }
}
BENCHMARK(calmAmbientDraw)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks(argc, argv);
}
