// One frame of the live dock with 20 tiles in each keyframe theme: at rest,
// and while the pointer sweeps over it with magnification on.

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

const DockThemeID themes[] = {DockThemeID::aurora, DockThemeID::brutal, DockThemeID::clothesline,
                              DockThemeID::rpg, DockThemeID::y2k};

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
BENCHMARK(restingFrame)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);

void magnifyingFrame(benchmark::State& state)
{
    const DockThemeID theme = themes[state.range(0)];
    state.SetLabel(theme.rawValue().toStdString());
    Dock dock(theme, true);
    QImage img = dock.target();
    const QRectF area = dock.interactive;
    double x = area.left() + 10;
    for (auto _ : state) {
        dock.sweepStep(x);
        img.fill(Qt::transparent);
        QPainter p(&img);
        dock.host.paintTree(p);
    }
}
BENCHMARK(magnifyingFrame)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);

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
