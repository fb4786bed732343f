// The lava fluid: one frame's tick with a busy flow, and one frame of the live
// dock with 20 tiles while lava pours from them.

#include "catalog/Themes.h"
#include "dock/DockView.h"
#include "model/DockModel.h"
#include "model/DockPointer.h"
#include "platform/sim/SimulatedMac.h"
#include "simulations/LavaTheme.h"
#include "ui/Host.h"

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// Finds the flow the dock's views were handed.
struct Trap : LavaTheme {
    LavaFlow** seen;
    Trap(Palette p, LavaFlow** s)
        : LavaTheme(std::move(p), false)
        , seen(s)
    {
    }
    ui::View overlay(double s) const override
    {
        LavaFlow** out = seen;
        return ui::ZStack(ui::align::center,
            { ui::Component([out](ui::Context& ctx) {
                 *out = ctx.object<LavaFlow>();
                 return ui::View();
             }),
                LavaTheme::overlay(s) });
    }
};

struct Dock {
    QTemporaryDir dir;
    SimulatedMac mac { dir.path() };
    Platform platform = (mac.seedIfEmpty(), mac.platform());
    DockModel model { platform };
    DockPointer pointer;
    ui::ManualClock clock;
    ui::Host host { clock };
    ThemeCatalog catalog;
    LavaFlow* lava = nullptr;

    Dock()
    {
        catalog.makeTheme
            = [this](const ThemeInputs& in) { return std::make_shared<Trap>(in.entry(LavaTheme::palettes()), &lava); };
        catalog.makeSimulations = themeCatalog().makeSimulations;
        model.setTheme(DockThemeID::lava);
        model.setIconSize(48);
        model.setMagnification(false);
        model.setHoverEffect(true);
        QList<DockItem> apps;
        const QDir folder(mac.places().applicationsFolder());
        for (const QString& name : folder.entryList({ QStringLiteral("*.app") }, QDir::Dirs)) {
            const QString path = folder.filePath(name);
            DockItem item(path, DockItem::Kind::app(), name.chopped(4), QUrl::fromLocalFile(path));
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
        const DockView view(model, {}, {}, {}, true);
        host.setEnvironment(host.environment().withObject<const ThemeCatalog>(&catalog));
        view.show(host, pointer);
        clock.drain();
        clock.advance(2);
    }

    // Every half second a tile is pressed, as a user pouring lava would.
    void frame(int n)
    {
        if (lava && n % 30 == 0) {
            const auto& icons = lava->icons();
            if (!icons.isEmpty()) {
                auto it = icons.begin();
                std::advance(it, (n / 30 * 7) % icons.size());
                lava->erupt(Lava::ventPoint(it->frame), 2.2, 40, clock.now());
            }
        }
        clock.drain();
        clock.advance(ui::FrameClock::interval);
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

void lavaFrame(benchmark::State& state)
{
    Dock dock;
    QImage img(dock.host.size() * 2, QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(2);
    int n = 0;
    for (int i = 0; i < 600; ++i)
        dock.frame(n++);
    for (auto _ : state) {
        dock.frame(n++);
        img.fill(Qt::transparent);
        QPainter p(&img);
        dock.host.paintTree(p);
    }
    state.counters["particles"] = dock.lava ? double(dock.lava->particles().size()) : -1;
}
BENCHMARK(lavaFrame)->Unit(benchmark::kMicrosecond);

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
