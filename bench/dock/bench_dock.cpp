// One frame of the live glass dock with 20 tiles (or 80): at rest, and while
// the pointer sweeps over it with magnification on, with each background
// pattern. Counters per frame: bodies run, smooth rescales, whole rebuilds.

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

struct Dock {
    QTemporaryDir dir;
    SimulatedMac mac{dir.path()};
    Platform platform = (mac.seedIfEmpty(), mac.platform());
    DockModel model{platform};
    DockPointer pointer;
    ui::ManualClock clock;
    ui::Host host{clock};
    QRectF interactive;

    explicit Dock(bool magnify, BackgroundPattern pattern = BackgroundPattern::themeDefault, int tiles = 20)
    {
        model.setTheme(DockThemeID::glass);
        model.setBackgroundPattern(pattern);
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
            if (apps.size() == std::min(16, tiles))
                break;
        }
        QList<DockItem> others = model.others();
        while (apps.size() + others.size() < tiles) {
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

void restingFrame(benchmark::State& state)
{
    Dock dock(false);
    QImage img = dock.target();
    for (auto _ : state) {
        img.fill(Qt::transparent);
        QPainter p(&img);
        dock.host.paintTree(p);
    }
    state.counters["tiles"] = double(dock.model.apps().size() + dock.model.others().size());
}
BENCHMARK(restingFrame)->Unit(benchmark::kMicrosecond);

// Paints what the frame damaged into a picture kept from frame to frame, as
// the widget does.
void magnifyingFrame(benchmark::State& state)
{
    Dock dock(true, BackgroundPattern::Value(state.range(0)), int(state.range(1)));
    QImage img = dock.target();
    img.fill(Qt::transparent);
    const QRectF area = dock.interactive;
    double x = area.left() + 10;
    const int rescalesBefore = ui::rescaleCount();
    const int refreshesBefore = dock.host.refreshCount();
    const int bodiesBefore = dock.host.bodyEvaluationCount();
    for (auto _ : state) {
        dock.sweepStep(x);
        QPainter p(&img);
        dock.host.paintDamage(p);
    }
    const double frames = double(state.iterations());
    state.counters["rescales"] = (ui::rescaleCount() - rescalesBefore) / frames;
    state.counters["rebuilds"] = (dock.host.refreshCount() - refreshesBefore) / frames;
    state.counters["bodies"] = (dock.host.bodyEvaluationCount() - bodiesBefore) / frames;
}
// Each pattern over the bar with 20 tiles, then 80 tiles without one.
BENCHMARK(magnifyingFrame)
    ->ArgsProduct({{BackgroundPattern::themeDefault, BackgroundPattern::grid, BackgroundPattern::dots,
                    BackgroundPattern::stripes, BackgroundPattern::checker, BackgroundPattern::halftone},
                   {20}})
    ->Args({BackgroundPattern::themeDefault, 80})
    ->Unit(benchmark::kMicrosecond);

// The same sweep without painting: what of a magnifying frame is layout.
void magnifyingLayout(benchmark::State& state)
{
    Dock dock(true);
    const QRectF area = dock.interactive;
    double x = area.left() + 10;
    for (auto _ : state) {
        dock.sweepStep(x);
    }
}
BENCHMARK(magnifyingLayout)->Unit(benchmark::kMicrosecond);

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
