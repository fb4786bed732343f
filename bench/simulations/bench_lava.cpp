// The lava fluid: one frame's tick with a busy flow, the layer's own drawing,
// and frames of the bench dock (20 tiles at 2x) at rest, pouring and magnifying.

#include "BenchDock.h"
#include "ui/detail/TurnedImage.h"

#include "catalog/Themes.h"
#include "dock/DockView.h"
#include "model/DockModel.h"
#include "model/DockPointer.h"
#include "platform/sim/SimulatedMac.h"
#include "simulations/LavaTheme.h"
#include "ui/Host.h"

#include <QApplication>
#include <QDir>
#include <QHashFunctions>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// The real catalogue, remembering the flow it hands to the views. Its flows
// draw from a seeded generator, so every run pours the same lava.
struct FlowCatalog {
    struct Recording : ThemeSimulations {
        std::shared_ptr<ThemeSimulations> inner;
        LavaFlow** seen;
        ui::Environment provide(const ui::Environment& env) const override
        {
            ui::Environment out = inner->provide(env);
            *seen = out.object<LavaFlow>();
            return out;
        }
    };
    LavaFlow* lava = nullptr;
    ui::SeededRandom random { 5 };
    ThemeCatalog catalog { themeCatalog().makeTheme, [this](ui::Random&) -> std::shared_ptr<ThemeSimulations> {
                              auto rec = std::make_shared<Recording>();
                              rec->inner = themeCatalog().makeSimulations(random);
                              rec->seen = &lava;
                              return rec;
                          } };
};

// The bench dock in the lava theme, random flows off.
struct Dock {
    FlowCatalog flows;
    BenchDock dock;
    LavaFlow* lava = nullptr;

    explicit Dock(bool magnify)
        : dock(DockThemeID::lava, magnify, BackgroundPattern::themeDefault, 20, &flows.catalog)
    {
        dock.model.setOption(QStringLiteral("randomFlows"), 0, DockThemeID::lava);
        dock.clock.drain();
        dock.clock.advance(1);
        lava = flows.lava;
    }

    // Every half second a tile is pressed, as a user pouring lava would.
    void frame(int n)
    {
        if (lava && n % 30 == 0) {
            const auto& icons = lava->icons();
            if (!icons.isEmpty()) {
                auto it = icons.begin();
                std::advance(it, (n / 30 * 7) % icons.size());
                lava->erupt(Lava::ventPoint(it->frame), 2.2, 40, dock.clock.now());
            }
        }
        dock.clock.drain();
        dock.clock.advance(ui::FrameClock::interval);
    }
};

// A flow of several vents over 20 icons: the sub-steps of one 60-fps frame.
void lavaStep(benchmark::State& state)
{
    ui::ManualClock clock;
    ui::SeededRandom random(5);
    LavaFlow lava(random);
    lava.setClock(clock);
    lava.resize(1100, 70);
    for (int i = 0; i < 20; ++i)
        lava.setIcon(QString::number(i), QRectF(8 + 54 * i, 10, 48, 48), i % 3 == 0);
    double now = 0;
    lava.tick(now);
    // Fill the flow up before timing it.
    int frame = 0;
    auto advance = [&] {
        if (frame++ % 30 == 0)
            lava.erupt(Lava::ventPoint(QRectF(8 + 54 * ((frame / 30 * 7) % 20), 10, 48, 48)), 2.2, 40, now);
        now += 1.0 / 60;
        lava.tick(now);
        clock.drain();
    };
    for (int i = 0; i < 600; ++i)
        advance();
    for (auto _ : state)
        advance();
    state.counters["particles"] = double(lava.particles().size());
}
BENCHMARK(lavaStep)->Unit(benchmark::kMicrosecond);
// Fixed numbers of frames, the same ones each run, for a profiler that counts
// instructions: the difference of two counts is the frames' own.
BENCHMARK(lavaStep)->Name("countedLavaStep")->Iterations(60);
BENCHMARK(lavaStep)->Name("countedLavaStep")->Iterations(180);

// The layer's own drawing of that flow at 2x: crust and the four blob passes.
void lavaDraw(benchmark::State& state)
{
    ui::ManualClock clock;
    ui::SeededRandom random(5);
    LavaFlow lava(random);
    lava.setClock(clock);
    lava.resize(1100, 70);
    for (int i = 0; i < 20; ++i)
        lava.setIcon(QString::number(i), QRectF(8 + 54 * i, 10, 48, 48), false);
    double now = 0;
    lava.tick(now);
    for (int frame = 0; frame < 600; ++frame) {
        if (frame % 30 == 0)
            lava.erupt(Lava::ventPoint(QRectF(8 + 54 * ((frame / 30 * 7) % 20), 10, 48, 48)), 2.2, 40, now);
        now += 1.0 / 60;
        lava.tick(now);
        clock.drain();
    }
    QImage img(QSize(1100, 150) * 2, QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(2);
    Lava::BlobScratch scratch;
    const auto& palette = LavaTheme::palettes()[0];
    for (auto _ : state) {
        img.fill(Qt::transparent);
        QPainter p(&img);
        p.translate(0, 80);
        if (state.range(0) != 2)
            Lava::drawGround(p, palette, lava.heights(), lava.heat(), lava.groundY());
        if (state.range(0) != 1)
            Lava::drawParticles(p, palette, lava.particles(), scratch);
    }
    state.counters["particles"] = double(lava.particles().size());
    state.SetLabel(state.range(0) == 0 ? "both" : state.range(0) == 1 ? "ground" : "particles");
}
// Both, the ground alone, the particles alone.
BENCHMARK(lavaDraw)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// A frame of the dock while lava pours from a tile every half second: the
// pointer off the bar (0), or sweeping it with magnification on (1).
void lavaFrame(benchmark::State& state)
{
    const bool magnifying = state.range(0) == 1;
    state.SetLabel(magnifying ? "magnifying" : "pouring");
    Dock d(magnifying);
    QImage img = d.dock.target();
    double x = d.dock.interactive.left() + 10;
    int n = 0;
    for (int i = 0; i < 600; ++i)
        d.frame(n++);
    for (auto _ : state) {
        if (magnifying) {
            x += 7;
            if (x > d.dock.interactive.right() - 10)
                x = d.dock.interactive.left() + 10;
            d.dock.pointer.setLocation(QPointF(x, d.dock.interactive.center().y()));
        }
        d.frame(n++);
        img.fill(Qt::transparent);
        QPainter p(&img);
        d.dock.host.paintTree(p);
    }
    state.counters["particles"] = d.lava ? double(d.lava->particles().size()) : -1;
}
BENCHMARK(lavaFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(lavaFrame)->Name("countedLavaFrame")->Arg(0)->Arg(1)->Iterations(60);
BENCHMARK(lavaFrame)->Name("countedLavaFrame")->Arg(0)->Arg(1)->Iterations(180);

// The dock at rest after the lava has gone: nothing moves, one paint.
void lavaRestFrame(benchmark::State& state)
{
    Dock d(false);
    QImage img = d.dock.target();
    for (auto _ : state) {
        img.fill(Qt::transparent);
        QPainter p(&img);
        d.dock.host.paintTree(p);
    }
}
BENCHMARK(lavaRestFrame)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    // The icons' map is a hash: a fixed seed keeps its order, and so the flow, the same on every run.
    QHashSeed::setDeterministicGlobalSeed();
    // Every frame with the raster engine's turned draw, to compare.
    ui::turnedByRasterEngine = qEnvironmentVariableIsSet("VARNET_TURNED_BY_QT");
    return runBenchmarks(argc, argv);
}
