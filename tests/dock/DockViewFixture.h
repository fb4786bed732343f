#pragma once

#include "dock/DockView.h"
#include "dock/GlassTheme.h"
#include "model/DockModel.h"
#include "model/DockPointer.h"
#include "platform/Platform.h"
#include "platform/sim/SimulatedMac.h"
#include "ui/TestKit.h"

#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <memory>
#include <utility>

// A theme whose views are easy to find and measure: solid icons keyed
// "icon:<name>" (application tiles pure blue, all others pure green), labels
// keyed "label:<text>" that draw nothing, pure red markers, no bar chrome. It records, by tile
// id, the just-clicked flag each icon was last built with and how often the
// icon's view state was made afresh.
struct ProbeTheme : GlassTheme {
    double scale = 1.12;
    double lift = 0.15;
    std::shared_ptr<QHash<QString, bool>> justClicked = std::make_shared<QHash<QString, bool>>();
    std::shared_ptr<QHash<QString, int>> madeStates = std::make_shared<QHash<QString, int>>();

    double hoverScale() const override { return scale; }
    double hoverLift() const override { return lift; }
    ui::Color indicatorColor() const override { return ui::Color::rgb(1, 0, 0, 1); }
    ui::View background(double) const override { return ui::Rectangle().fill(ui::Color::clear); }
    ui::View icon(const DockItem& item, bool) const override
    {
        const ui::Color ink
            = item.kind == DockItem::Kind::app() ? ui::Color::rgb(0, 0, 1, 1) : ui::Color::rgb(0, 1, 0, 1);
        auto seen = justClicked;
        auto made = madeStates;
        const QString id = item.id;
        const QString key = QStringLiteral("icon:") + item.name;
        struct Made {
            bool counted = false;
        };
        // Keys move out to the outermost modifier, so they sit one stack inside.
        return ui::Component([seen, made, id, ink, key](ui::Context& ctx) -> ui::View {
            seen->insert(id, ctx.value<WasDockIconJustClicked>());
            if (Made& m = ctx.state<Made>(); !m.counted) {
                m.counted = true;
                (*made)[id] += 1;
            }
            return ui::ZStack(ui::align::center, { ui::Rectangle().fill(ink).id(key) });
        });
    }
    ui::View label(const QString& text) const override
    {
        return ui::ZStack(ui::align::center,
            { ui::Rectangle().fill(ui::Color::clear).frame(40, 12).id(QStringLiteral("label:") + text) });
    }
};

// A dock view over a fresh simulated Mac, shown in an offscreen host sized to
// the dock, with stepped time and the three reports recorded.
struct DockViewFixture {
    QTemporaryDir dir;
    std::unique_ptr<SimulatedMac> mac = std::make_unique<SimulatedMac>(dir.path());
    Platform platform = mac->platform();
    std::unique_ptr<DockModel> model = std::make_unique<DockModel>(platform);
    DockPointer pointer;
    ui::test::Harness h { QSize(900, 300) };

    QSizeF size;
    QRectF interactive;
    QRectF bar;
    QList<QRectF> barReports;
    int reports = 0;

    DockViewFixture()
    {
        model->setIconSize(48);
        model->setMagnification(false);
        model->setHoverEffect(true);
        model->setShowsIndicators(true);
        model->setRecents({});
        model->setBadges({});
    }

    static DockItem app(const QString& name, bool running = false)
    {
        const QString path = QStringLiteral("/Applications/") + name + QStringLiteral(".app");
        DockItem item(path, DockItem::Kind::app(), name, QUrl::fromLocalFile(path));
        item.isRunning = running;
        return item;
    }
    static DockItem file(const QString& name)
    {
        const QString path = QStringLiteral("/Users/me/") + name;
        return DockItem(path, DockItem::Kind::file(), name, QUrl::fromLocalFile(path));
    }
    void tiles(int apps, int others, int recents = 0)
    {
        QList<DockItem> a, o, r;
        for (int i = 0; i < apps; ++i)
            a.append(app(QStringLiteral("App%1").arg(i)));
        for (int i = 0; i < others; ++i)
            o.append(file(QStringLiteral("file%1").arg(i)));
        for (int i = 0; i < recents; ++i)
            r.append(app(QStringLiteral("Recent%1").arg(i)));
        model->setApps(a);
        model->setOthers(o);
        model->setRecents(r);
    }

    DockView view(bool fitsScreen = true)
    {
        return DockView(
            *model,
            [this](const QSizeF& s) {
                size = s;
                ++reports;
            },
            [this](const QRectF& r) { interactive = r; },
            [this](const QRectF& r) {
                bar = r;
                barReports.append(r);
            },
            fitsScreen);
    }
    void show(bool fitsScreen = true)
    {
        h.host.setSizing(ui::Host::Sizing::ideal);
        view(fitsScreen).show(h.host, pointer);
        settle();
    }
    // The dock in a theme of the test's own.
    void show(std::shared_ptr<const DockTheme> theme, bool fitsScreen = true)
    {
        ThemedDockView themed(
            *model, std::move(theme),
            [this](const QSizeF& s) {
                size = s;
                ++reports;
            },
            [this](const QRectF& r) { interactive = r; },
            [this](const QRectF& r) {
                bar = r;
                barReports.append(r);
            },
            fitsScreen);
        h.host.setSizing(ui::Host::Sizing::ideal);
        DockView::show(h.host, pointer, *model, [themed] { return themed.view(); });
        settle();
    }
    // Posted work, then time for every animation to come to rest.
    void settle(double seconds = 2)
    {
        h.clock.drain();
        h.step(seconds);
    }
    std::optional<QRectF> frameOf(const QString& key) const { return h.host.frameOf(key); }

    // Runs `frames` frames, painting each only where it says it is damaged over
    // what the frames before it painted, as the window keeps its pixels.
    // Returns that picture and how many frames repainted under half the window.
    std::pair<QImage, int> paintedFromDamage(int frames)
    {
        QImage kept = h.grab(1);
        {
            QPainter p(&kept);
            h.host.paintDamage(p);
        }
        const double window = kept.width() * kept.height();
        int partial = 0;
        for (int k = 0; k < frames; ++k) {
            const int repaints = h.host.repaintCount();
            h.step(1.0 / 60);
            double area = 0;
            for (const QRectF& r : h.host.lastDamageRects())
                area += r.width() * r.height();
            partial += h.host.repaintCount() != repaints && area < 0.5 * window;
            QPainter p(&kept);
            h.host.paintDamage(p);
        }
        return { kept, partial };
    }
};
