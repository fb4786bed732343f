#pragma once

// The live dock as the benchmarks time it: a seeded simulated Mac, 20 tiles
// (16 applications, then documents), one badge, stepped time, and a picture
// at twice the points to paint into.

#include "catalog/Themes.h"
#include "dock/DockView.h"
#include "model/DockModel.h"
#include "model/DockPointer.h"
#include "platform/Places.h"
#include "platform/sim/SimulatedMac.h"
#include "ui/Host.h"
#include "ui/Random.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>

struct BenchDock {
    QTemporaryDir dir;
    SimulatedMac mac { dir.path() };
    Platform platform = (mac.seedIfEmpty(), mac.platform());
    DockModel model { platform };
    DockPointer pointer;
    ui::ManualClock clock;
    ui::Host host { clock };
    QRectF interactive;
    // The simulations' draws where a bench gives none: the same on every run.
    ui::SeededRandom seeded { 1 };

    // `catalog` stands in for the real one (a bench that must reach a simulation wraps it);
    // `live` puts the host on that clock (a real window's) in place of the stepped one;
    // `random` feeds the simulations' draws in place of `seeded`.
    BenchDock(DockThemeID theme, bool magnify, BackgroundPattern pattern = BackgroundPattern::themeDefault,
        int tiles = 20, const ThemeCatalog* catalog = nullptr, ui::Clock* live = nullptr, ui::Random* random = nullptr)
        : host(live ? *live : static_cast<ui::Clock&>(clock))
    {
        model.setTheme(theme);
        model.setBackgroundPattern(pattern);
        model.setIconSize(48);
        model.setMagnification(magnify);
        model.setHoverEffect(!magnify);
        QList<DockItem> apps;
        const QString system = QStringLiteral("/System/Applications");
        for (const QString& name : QDir(mac.hostPath(system)).entryList({ QStringLiteral("*.app") }, QDir::Dirs)) {
            const QString path = system + u'/' + name;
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
        model.setBadges({ { apps.value(1).id, QStringLiteral("4") } });
        host.setSizing(ui::Host::Sizing::ideal);
        const DockView view(
            model, {}, [this](const QRectF& r) { interactive = r; }, {}, true);
        host.setEnvironment(host.environment().withObject<const ThemeCatalog>(catalog ? catalog : &themeCatalog()));
        host.setEnvironment(host.environment().withObject<ui::Random>(random ? random : &seeded));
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

    // Held in a window wider than the dock, centred in it as the live panel
    // holds it, and settled there.
    void holdInPanel()
    {
        host.setSizing(ui::Host::Sizing::fill);
        host.resize(host.width() + 240, host.height());
        host.refresh();
        clock.drain();
        clock.advance(2);
    }

    QImage target() const
    {
        QImage img(host.size() * 2, QImage::Format_ARGB32_Premultiplied);
        img.setDevicePixelRatio(2);
        return img;
    }
};

// The frames of a recurring sway (a breeze, a gust): between sways time moves
// on until the frame clock runs again, and each frame paints its damage into
// `img`. Counts, per frame, the frames that paint anything ("painting") and the
// points they paint, the parts' bounds ("paintedArea").
inline void runSwayFrames(benchmark::State& state, BenchDock& dock, QImage& img)
{
    // The stepped clock starts on a half minute, so the first sway crosses the
    // dock as it appears: it ends first, and every run counts from a sway's start.
    for (int i = 0; i < 600 && dock.host.frameClock().isRunning(); ++i)
        dock.clock.advance(ui::FrameClock::interval);
    int painted = 0;
    double area = 0;
    for (auto _ : state) {
        for (int i = 0; i < 200 && !dock.host.frameClock().isRunning(); ++i)
            dock.clock.advance(0.25);
        dock.clock.advance(ui::FrameClock::interval);
        QPainter p(&img);
        const QRectF r = dock.host.paintDamage(p);
        painted += !r.isEmpty();
        area += r.width() * r.height();
    }
    const double frames = double(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["painting"] = painted / frames;
    state.counters["paintedArea"] = area / frames;
}

// The benchmarks' main: offscreen unless a platform is asked for.
inline int runBenchmarks(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
