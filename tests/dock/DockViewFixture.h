#pragma once

#include "dock/DockView.h"
#include "model/DockModel.h"
#include "model/DockPointer.h"
#include "platform/Platform.h"
#include "platform/sim/SimulatedMac.h"
#include "ui/TestKit.h"

#include <QTemporaryDir>

#include <memory>

// A dock view over a fresh simulated Mac, shown in an offscreen host sized to
// the dock, with stepped time and the three reports recorded.
struct DockViewFixture {
    QTemporaryDir dir;
    std::unique_ptr<SimulatedMac> mac = std::make_unique<SimulatedMac>(dir.path());
    Platform platform = mac->platform();
    std::unique_ptr<DockModel> model = std::make_unique<DockModel>(platform);
    DockPointer pointer;
    ui::test::Harness h{QSize(900, 300)};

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
            [this](const QRectF& r) { interactive = r; }, [this](const QRectF& r) {
                bar = r;
                barReports.append(r);
            }, fitsScreen);
    }
    void show(bool fitsScreen = true)
    {
        h.host.setSizing(ui::Host::Sizing::ideal);
        view(fitsScreen).show(h.host, pointer);
        settle();
    }
    // Posted work, then time for every animation to come to rest.
    void settle(double seconds = 2)
    {
        h.clock.drain();
        h.step(seconds);
    }
    std::optional<QRectF> frameOf(const QString& key) const { return h.host.frameOf(key); }
};
