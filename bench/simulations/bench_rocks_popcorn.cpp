// The rocks and popcorn simulations: one step, and one frame of the live dock
// with 20 tiles while they move.

#include "catalog/Themes.h"
#include "dock/DockView.h"
#include "model/DockModel.h"
#include "model/DockPointer.h"
#include "platform/sim/SimulatedMac.h"
#include "simulations/PopcornTheme.h"
#include "simulations/RocksTheme.h"
#include "ui/Host.h"
#include "ui/Paint.h"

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
        const QDir folder(mac.places().hostPath(QStringLiteral("/System/Applications")));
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

// Twenty tiles on a ledge with 34 pebbles, kept moving: the two sub-steps of one 60-fps frame.
void physicsStep(benchmark::State& state)
{
    ui::ManualClock clock;
    ui::SeededRandom random(5);
    PhysicsWorld world(random);
    world.setClock(clock);
    world.setSize(QSizeF(1100, 66));
    for (int i = 0; i < 20; ++i)
        world.place(QString::number(i), QPointF(30 + 53 * i, 33), 0.45 * 48);
    double now = clock.now();
    int frame = 0;
    for (auto _ : state) {
        if (frame++ % 30 == 0)
            for (int i = 0; i < 20; i += 3)
                world.bump(QString::number(i));
        now += 1.0 / 60;
        world.step(now);
    }
    state.counters["pebbles"] = double(world.pebbles().size());
}
BENCHMARK(physicsStep)->Unit(benchmark::kMicrosecond);

void popcornStep(benchmark::State& state)
{
    ui::ManualClock clock;
    ui::SeededRandom random(5);
    PopcornSimulation sim(random);
    sim.setClock(clock);
    sim.setWidth(1100);
    sim.setFloor(63);
    double now = clock.now();
    int frame = 0;
    for (auto _ : state) {
        if (frame++ % 20 == 0)
            sim.pop(12, QPointF(100 + (frame * 37) % 900, 10), now);
        now += 1.0 / 60;
        sim.step(now);
    }
    state.counters["pieces"] = double(sim.pieces().size());
}
BENCHMARK(popcornStep)->Unit(benchmark::kMicrosecond);

// A frame of the dock while the simulation moves: tiles pressed every half second.
void animatingFrame(benchmark::State& state)
{
    const DockThemeID theme = state.range(0) == 0 ? DockThemeID::rocks : DockThemeID::popcorn;
    state.SetLabel(theme.rawValue().toStdString());
    Dock dock(theme, false);
    QImage img = dock.target();
    int frame = 0;
    const QList<DockItem> apps = dock.model.apps();
    for (auto _ : state) {
        if (frame++ % 30 == 0) {
            // A launch from elsewhere: the tile hops or pops.
            QList<DockItem> a = dock.model.apps();
            const int i = (frame / 30) % int(a.size());
            a[i].isRunning = !a[i].isRunning;
            dock.model.setApps(a);
        }
        dock.clock.drain();
        dock.clock.advance(ui::FrameClock::interval);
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
