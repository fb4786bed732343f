// The ASCII theme: one step of its ripples (prune and the heat field) and one
// frame of the live dock with 20 tiles under a pointer sweep.

#include "catalog/Themes.h"
#include "dock/DockView.h"
#include "model/DockModel.h"
#include "model/DockPointer.h"
#include "platform/sim/SimulatedMac.h"
#include "simulations/AsciiTheme.h"
#include "ui/Host.h"

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

struct Dock {
    QTemporaryDir dir;
    SimulatedMac mac{dir.path()};
    Platform platform = (mac.seedIfEmpty(), mac.platform());
    DockModel model{platform};
    DockPointer pointer;
    ui::ManualClock clock;
    ui::Host host{clock};
    QRectF interactive;

    Dock(DockThemeID theme, bool magnify)
    {
        model.setTheme(theme);
        model.setIconSize(48);
        model.setMagnification(magnify);
        model.setHoverEffect(!magnify);
        // Twenty tiles: the seeded applications, then documents.
        QList<DockItem> apps;
        const QDir folder(mac.places().applicationsFolder());
        for (const QString& name : folder.entryList({QStringLiteral("*.app")}, QDir::Dirs)) {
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
        model.setBadges({{apps.value(1).id, QStringLiteral("4")}});
        host.setSizing(ui::Host::Sizing::ideal);
        const DockView view(model, {}, [this](const QRectF& r) { interactive = r; }, {}, true);
        host.setEnvironment(host.environment().withObject<const ThemeCatalog>(&themeCatalog()));
        view.show(host, pointer);
        clock.drain();
        clock.advance(2);
    }

    // Moves the pointer 7 points along the bar, wrapping at its ends, and runs one frame.
    void sweepStep(double& x)
    {
        x += 7;
        if (x > interactive.right() - 10)
            x = interactive.left() + 10;
        pointer.setLocation(QPointF(x, interactive.center().y()));
        clock.drain();
        clock.advance(ui::FrameClock::interval);
    }

    QImage target() const
    {
        QImage img(host.size() * 2, QImage::Format_ARGB32_Premultiplied);
        img.setDevicePixelRatio(2);
        return img;
    }
};

// A pointer sweeping along a 1100 x 66 bar at 48 pt icons, a click every half
// second: what one 45-fps frame asks of the ripples.
void ripplesStep(benchmark::State& state)
{
    ui::ManualClock clock;
    ui::SeededRandom random(5);
    AsciiRipples sim(random);
    sim.setClock(clock);
    const AsciiGrid grid = asciiGrid(QSizeF(1100, 66), 1).value();
    double now = clock.now();
    double x = 10;
    int frame = 0;
    for (auto _ : state) {
        now += 1.0 / 45;
        x = x > 1090 ? 10 : x + 9;
        sim.pointerMoved(QPointF(x, 33), now, true);
        if (frame++ % 22 == 0)
            sim.ripple(QPointF(x, 33), now);
        sim.prune(now);
        benchmark::DoNotOptimize(sim.sharedHeat(grid, now));
        benchmark::DoNotOptimize(sim.ringHeat(grid, now));
        clock.drain();
    }
    state.counters["embers"] = double(sim.embers().size());
}
BENCHMARK(ripplesStep)->Unit(benchmark::kMicrosecond);

// A frame of the dock with a launch every half second, while the pointer sweeps
// the bar (0) or lies off it (1).
void animatingFrame(benchmark::State& state)
{
    const bool sweeping = state.range(0) == 0;
    state.SetLabel(sweeping ? "sweep" : "launches");
    Dock dock(DockThemeID::ascii, false);
    QImage img = dock.target();
    double x = dock.interactive.left() + 10;
    int frame = 0;
    for (auto _ : state) {
        if (sweeping) {
            dock.sweepStep(x);
        } else {
            dock.clock.drain();
            dock.clock.advance(ui::FrameClock::interval);
        }
        if (frame++ % 30 == 0) {
            // A launch from elsewhere: the tile sends out its rings.
            QList<DockItem> a = dock.model.apps();
            const int i = (frame / 30) % int(a.size());
            a[i].isRunning = !a[i].isRunning;
            dock.model.setApps(a);
        }
        img.fill(Qt::transparent);
        QPainter p(&img);
        dock.host.paintTree(p);
    }
}
BENCHMARK(animatingFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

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
