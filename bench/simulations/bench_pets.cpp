// The dogs and cats themes: one step of a pack, drawing a pack, one frame of
// the dock with 20 tiles at 2x while the pack runs, and what one second of the
// calm rate (naps off, nothing walking) costs. With --live, the same dock in a
// real window on the system clock (see live()).

#include "BenchDock.h"

#include "simulations/PetsTheme.h"
#include "ui/Paint.h"

#include <QPainter>
#include <QTimer>

#include <sys/resource.h>

#include <cstdio>

namespace {

void packStep(benchmark::State& state)
{
    ui::ManualClock clock;
    ui::SeededRandom random(3);
    PetPack pack(random);
    pack.setClock(clock);
    pack.species = PetPack::Species(state.range(0));
    pack.dogCount = 6;
    pack.naps = false;
    pack.width = 1100;
    pack.populate();
    pack.step(clock.now());
    for (auto _ : state) {
        clock.advance(0.05);
        // Keep them all on their feet and moving.
        if (pack.dogs[0].target == std::nullopt)
            pack.startle(550);
        pack.step(clock.now());
        clock.drain();
    }
}
BENCHMARK(packStep)->Arg(int(PetPack::Species::dog))->Arg(int(PetPack::Species::cat))->Unit(benchmark::kMicrosecond);

// Drawing the six animals of a pack on a 1000 x 60 canvas at 2x.
void packDrawing(benchmark::State& state)
{
    ui::ManualClock clock;
    ui::SeededRandom random(3);
    PetPack pack(random);
    pack.setClock(clock);
    pack.species = PetPack::Species(state.range(0));
    pack.dogCount = 6;
    pack.width = 1000;
    pack.populate();
    pack.startle(500);
    pack.step(clock.now());
    clock.advance(0.05);
    pack.step(clock.now());
    QImage img(2000, 120, QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(2);
    for (auto _ : state) {
        img.fill(Qt::transparent);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        drawPack(p, pack.dogs, pack.species, 60, 0.38 * 48);
    }
}
BENCHMARK(packDrawing)->Arg(int(PetPack::Species::dog))->Arg(int(PetPack::Species::cat))->Unit(benchmark::kMicrosecond);

// The real catalogue, handing the views a pack on a seeded generator and remembering it.
struct PackCatalog {
    struct Recording : ThemeSimulations {
        std::shared_ptr<ThemeSimulations> inner;
        PetPack** seen;
        ui::Environment provide(const ui::Environment& env) const override
        {
            ui::Environment out = inner->provide(env);
            *seen = out.object<PetPack>();
            return out;
        }
    };
    ui::SeededRandom random { 5 };
    PetPack* pack = nullptr;
    ThemeCatalog catalog { themeCatalog().makeTheme, [this](ui::Random&) -> std::shared_ptr<ThemeSimulations> {
                              auto rec = std::make_shared<Recording>();
                              rec->inner = themeCatalog().makeSimulations(random);
                              rec->seen = &pack;
                              return rec;
                          } };
};

// The bench dock with six animals and the hover effect, on stepped time or, for
// a live window, on the system clock.
struct Dock {
    PackCatalog packs;
    BenchDock dock;

    Dock(DockThemeID theme, bool naps, bool live = false)
        : dock(theme, false, BackgroundPattern::themeDefault, 20, &packs.catalog,
            live ? &ui::SystemClock::shared() : nullptr)
    {
        dock.model.setOption(QStringLiteral("naps"), naps ? 1 : 0, theme);
        dock.model.setOption(theme == DockThemeID::cats ? QStringLiteral("cats") : QStringLiteral("dogs"), 2, theme);
        if (live)
            return;
        dock.clock.drain();
        dock.clock.advance(2);
    }

    PetPack& pack() { return *packs.pack; }
    bool hasPack() const { return packs.pack; }
    ui::Host& host() { return dock.host; }
    ui::ManualClock& clock() { return dock.clock; }
    QImage target() const { return dock.target(); }

    // Time moves on by `seconds` in frames; every frame that repaints is painted.
    void run(double seconds, QImage& img)
    {
        const double end = clock().now() + seconds;
        while (clock().now() < end - 1e-9) {
            const int before = host().repaintCount();
            clock().advance(1.0 / 60);
            if (host().repaintCount() != before) {
                img.fill(Qt::transparent);
                QPainter p(&img);
                host().paintTree(p);
            }
        }
    }
};

// Every animal sits with a timer far off: nothing walks, only tails move.
void sitStill(PetPack& pack, double now)
{
    for (PetPack::Dog& d : pack.dogs) {
        d.target.reset();
        d.velocity = 0;
        d.hop = d.hopVelocity = 0;
        d.activity = PetPack::Activity::sitting;
        d.activityUntil = now + 1e6;
    }
}

// One frame while the whole pack runs: the step, the rebuild and the paint.
void packFrame(benchmark::State& state)
{
    Dock dock(DockThemeID::Value(state.range(0)), false);
    QImage img = dock.target();
    const int blursBefore = ui::blurCount();
    const int rescalesBefore = ui::rescaleCount();
    for (auto _ : state) {
        if (!dock.pack().dogs[0].target)
            dock.pack().startle(dock.pack().width / 2);
        dock.clock().advance(0.05);
        dock.clock().drain();
        img.fill(Qt::transparent);
        QPainter p(&img);
        dock.host().paintTree(p);
    }
    state.counters["animals"] = double(dock.pack().dogs.size());
    state.counters["blurs"] = (ui::blurCount() - blursBefore) / double(state.iterations());
    state.counters["rescales"] = (ui::rescaleCount() - rescalesBefore) / double(state.iterations());
}
BENCHMARK(packFrame)->Arg(DockThemeID::dogs)->Arg(DockThemeID::cats)->Unit(benchmark::kMicrosecond);

// For comparison: the glass dock rebuilt and painted once, as a timeline tick does.
void glassRebuiltFrame(benchmark::State& state)
{
    Dock dock(DockThemeID::glass, false);
    QImage img = dock.target();
    const int rescalesBefore = ui::rescaleCount();
    for (auto _ : state) {
        dock.host().refresh();
        img.fill(Qt::transparent);
        QPainter p(&img);
        dock.host().paintTree(p);
    }
    state.counters["rescales"] = (ui::rescaleCount() - rescalesBefore) / double(state.iterations());
}
BENCHMARK(glassRebuiltFrame)->Unit(benchmark::kMicrosecond);

// One second of stepped time with naps off and every animal at rest: what the
// calm rate costs, painted as the live dock paints. Time per second is the
// share of a core.
void calmSecond(benchmark::State& state)
{
    Dock dock(DockThemeID::Value(state.range(0)), false);
    QImage img = dock.target();
    sitStill(dock.pack(), dock.clock().now());
    dock.run(1, img); // the rate drops a turn after the last walk
    const int repaints = dock.host().repaintCount();
    const int refreshes = dock.host().refreshCount();
    const int frames = dock.host().frameClock().frameCount();
    double seconds = 0;
    for (auto _ : state) {
        dock.run(1, img);
        seconds += 1;
    }
    state.counters["repaints/s"] = (dock.host().repaintCount() - repaints) / seconds;
    state.counters["rebuilds/s"] = (dock.host().refreshCount() - refreshes) / seconds;
    state.counters["frames/s"] = (dock.host().frameClock().frameCount() - frames) / seconds;
    state.counters["busy"] = dock.pack().isBusy();
}
BENCHMARK(calmSecond)->Arg(DockThemeID::dogs)->Arg(DockThemeID::cats)->Unit(benchmark::kMillisecond);

// The dock in a real window on the system clock for `seconds` after a
// warm-up, printing the process's share of a core: `--live S [--warmup S]
// [--calm] [--naps] [--cats]`. Run it under a display (Xvfb) to see what a person's dock costs.
int live(QApplication& app, const QStringList& args)
{
    const double seconds = args.value(args.indexOf(QStringLiteral("--live")) + 1).toDouble();
    const bool calm = args.contains(QStringLiteral("--calm"));
    const int warmup = args.contains(QStringLiteral("--warmup"))
        ? int(1000 * args.value(args.indexOf(QStringLiteral("--warmup")) + 1).toDouble())
        : 3000;
    const DockThemeID theme = args.contains(QStringLiteral("--cats")) ? DockThemeID::cats : DockThemeID::dogs;
    Dock dock(theme, args.contains(QStringLiteral("--naps")), true);
    dock.host().show();
    const auto cpu = [] {
        rusage u {};
        getrusage(RUSAGE_SELF, &u);
        return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    };
    double cpu0 = 0, wall0 = 0;
    int frames0 = 0, rebuilds0 = 0;
    QTimer::singleShot(warmup, &app, [&] {
        if (calm && dock.hasPack())
            sitStill(dock.pack(), ui::SystemClock::shared().now());
        QTimer::singleShot(1000, &app, [&] {
            cpu0 = cpu();
            wall0 = ui::SystemClock::shared().now();
            frames0 = dock.host().frameClock().frameCount();
            rebuilds0 = dock.host().refreshCount();
            QTimer::singleShot(int(seconds * 1000), &app, [&] {
                const double wall = ui::SystemClock::shared().now() - wall0;
                std::printf(
                    "%s, %s%s: %.2f %% of a core over %.1f s; %.1f frames/s, %.1f rebuilds/s; awake %d busy %d\n",
                    qPrintable(DockThemeID(theme).rawValue()), calm ? "held at rest" : "free",
                    args.contains(QStringLiteral("--naps")) ? ", naps on" : ", naps off", 100 * (cpu() - cpu0) / wall,
                    wall, (dock.host().frameClock().frameCount() - frames0) / wall,
                    (dock.host().refreshCount() - rebuilds0) / wall, dock.hasPack() && dock.pack().isAwake(),
                    dock.hasPack() && dock.pack().isBusy());
                app.quit();
            });
        });
    });
    return app.exec();
}

} // namespace

int main(int argc, char** argv)
{
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args.append(QString::fromLocal8Bit(argv[i]));
    if (args.contains(QStringLiteral("--live"))) {
        QApplication app(argc, argv);
        return live(app, args);
    }
    return runBenchmarks(argc, argv);
}
