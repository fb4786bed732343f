// The water theme: one simulation step after a splash, a frame of the live
// dock (20 tiles, 2x) while the water moves, and a tick of the calm swell.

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

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// The real catalogue, keeping hold of the simulations it makes.
struct Catalog {
    std::shared_ptr<std::shared_ptr<ThemeSimulations>> made = std::make_shared<std::shared_ptr<ThemeSimulations>>();
    ThemeCatalog catalog;
    Catalog()
    {
        auto slot = made;
        catalog.makeTheme = themeCatalog().makeTheme;
        catalog.makeSimulations = [slot](ui::Random& r) { return *slot = themeCatalog().makeSimulations(r); };
    }
    WaterSimulation& water() const { return *(*made)->provide(ui::Environment()).object<WaterSimulation>(); }
};

struct Dock {
    QTemporaryDir dir;
    SimulatedMac mac { dir.path() };
    Platform platform = (mac.seedIfEmpty(), mac.platform());
    DockModel model { platform };
    DockPointer pointer;
    ui::ManualClock clock;
    ui::Host host { clock };
    ui::SeededRandom random { 3 };
    Catalog catalog;
    QRectF bar;

    explicit Dock(bool seaweed = true)
    {
        model.setTheme(DockThemeID::water);
        if (!seaweed)
            model.setThemeOptions({ { DockThemeID::water, { { QStringLiteral("seaweed"), 0 } } } });
        model.setIconSize(48);
        model.setMagnification(false);
        model.setHoverEffect(true);
        QList<DockItem> apps;
        const QDir folder(mac.places().applicationsFolder());
        for (const QString& name : folder.entryList({ QStringLiteral("*.app") }, QDir::Dirs)) {
            const QString path = folder.filePath(name);
            DockItem item(path, DockItem::Kind::app(), name.chopped(4), QUrl::fromLocalFile(path));
            item.isRunning = apps.size() % 3 == 0;
            apps.append(item);
            if (apps.size() == 16)
                break;
        }
        QList<DockItem> others = model.others();
        while (apps.size() + others.size() < 20) {
            const QString path = QStringLiteral("/Users/me/doc%1.txt").arg(others.size());
            others.prepend(DockItem(path, DockItem::Kind::file(), path, QUrl::fromLocalFile(path)));
        }
        model.setApps(apps);
        model.setRecents({});
        model.setOthers(others);
        host.setSizing(ui::Host::Sizing::ideal);
        const DockView view(
            model, {}, {}, [this](const QRectF& r) { bar = r; }, true);
        host.setEnvironment(
            host.environment().withObject<const ThemeCatalog>(&catalog.catalog).withObject<ui::Random>(&random));
        view.show(host, pointer);
        clock.drain();
        clock.advance(2);
        clock.drain();
    }

    QImage target() const
    {
        QImage img(host.size() * 2, QImage::Format_ARGB32_Premultiplied);
        img.setDevicePixelRatio(2);
        return img;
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
void movingFrame(benchmark::State& state)
{
    Dock dock;
    QImage img = dock.target();
    WaterSimulation& water = dock.catalog.water();
    int frames = 0;
    dock.paint(img);
    const int before = dock.host.refreshCount();
    const int blurs = ui::blurCount();
    const int rescales = ui::rescaleCount();
    for (auto _ : state) {
        if (frames++ % 30 == 0)
            water.splash(50 + (frames * 53) % int(dock.bar.width() - 100), 1);
        dock.clock.advance(ui::FrameClock::interval);
        dock.paint(img);
    }
    state.counters["rebuilds"] = (dock.host.refreshCount() - before) / double(state.iterations());
    state.counters["calm"] = water.isCalm();
    state.counters["blurs"] = (ui::blurCount() - blurs) / double(state.iterations());
    state.counters["rescales"] = (ui::rescaleCount() - rescales) / double(state.iterations());
}
BENCHMARK(movingFrame)->Unit(benchmark::kMicrosecond);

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
    state.counters["calm"] = dock.catalog.water().isCalm();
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
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
