/*
 * Sets up a dock that is ready for input as soon as the constructor returns: simulated Mac, seed
 * data, model, then the view in its host. A test sends events through `h`, calls settle() and
 * looks tiles up by name, where the item's id doubles as the key of its frame. Results are read
 * from the model or from the requests the simulated file operations have recorded.
 */
#pragma once

// A seeded Mac whose dock is shown in an offscreen host with stepped time,
// for tests that drive the tiles through real input events.

#include "dock/DockView.h"
#include "model/DockModel.h"
#include "model/DockPointer.h"
#include "platform/Platform.h"
#include "platform/sim/SimFileOperations.h"
#include "platform/sim/SimulatedMac.h"
#include "ui/TestKit.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <memory>

// A seeded Mac, changed by `before` ahead of the model's first reading, whose
// dock is shown in an offscreen host.
struct SeededDock {
    // Members are destroyed in reverse order, so the host goes before the pointer and model it
    // shows, and the directory goes last.
    QTemporaryDir dir;
    std::unique_ptr<SimulatedMac> mac = std::make_unique<SimulatedMac>(dir.path());
    Platform platform = mac->platform();
    // Stays null until the constructor has seeded the Mac, since the model must not read it
    // earlier.
    std::unique_ptr<DockModel> model;
    DockPointer pointer;
    ui::test::Harness h { QSize(1400, 300) };

    explicit SeededDock(const std::function<void(SimulatedMac&)>& before = {})
    {
        mac->seedIfEmpty();
        if (before)
            before(*mac);
        model = std::make_unique<DockModel>(platform);
        model->setMagnification(false);
        model->setIconSize(48);
        h.host.setSizing(ui::Host::Sizing::ideal);
        DockView(*model, {}, {}, {}, true).show(h.host, pointer);
        settle();
    }
    void settle(double seconds = 2)
    {
        // Handling one Qt event can post another, so a few rounds run before the harness clock is
        // drained and stepped.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        h.clock.drain();
        h.step(seconds);
    }
    QString idNamed(const QString& name) const
    {
        // The first match wins, so an app hides a recent or other item of the same name. An
        // unknown name gives an empty id.
        for (const auto* list : { &model->apps(), &model->recents(), &model->others() })
            for (const DockItem& item : *list)
                if (item.name == name)
                    return item.id;
        return {};
    }
    // A tile that is not shown gives an empty rectangle instead of an error.
    QRectF frameNamed(const QString& name) const { return h.host.frameOf(idNamed(name)).value_or(QRectF()); }
    static QStringList ids(const QList<DockItem>& items)
    {
        QStringList out;
        for (const DockItem& item : items)
            out << item.id;
        return out;
    }
    QUrl newFile(const QString& name) const
    {
        const QString path = mac->places().homeFolder() + u'/' + name;
        // The file is written at the host path inside the simulation, while the returned URL
        // carries the path as the simulated Mac sees it.
        QFile f(mac->hostPath(path));
        if (f.open(QIODevice::WriteOnly))
            f.write("x");
        return QUrl::fromLocalFile(path);
    }
    int opened(const QUrl& url) const
    {
        int n = 0;
        // Counts requests, not URLs: one open request for several files adds one if `url` is among
        // them.
        for (const auto& r : mac->fileOperations().requests())
            if (r.kind == SimFileOperations::Request::Kind::open && r.urls.contains(url))
                ++n;
        return n;
    }
};
