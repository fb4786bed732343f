// One frame of the live dock with 20 tiles in the balloon, fart, FPS and Live
// Fire themes: at rest, and while tiles are pressed one after another.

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
#include <QMouseEvent>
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

const DockThemeID themes[] = {DockThemeID::balloon, DockThemeID::fart, DockThemeID::fps, DockThemeID::liveFire};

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
BENCHMARK(restingFrame)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

// A tile pressed every half second: the icons' keyframes, the particles and the shots move.
void animatingFrame(benchmark::State& state)
{
    const DockThemeID theme = themes[state.range(0)];
    state.SetLabel(theme.rawValue().toStdString());
    Dock dock(theme, false);
    QImage img = dock.target();
    int frame = 0;
    bool down = false;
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
        img.fill(Qt::transparent);
        QPainter p(&img);
        dock.host.paintTree(p);
    }
}
BENCHMARK(animatingFrame)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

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
