#pragma once

#include "WaitFor.h"
#include "platform/sim/ControlServer.h"
#include "platform/sim/SimulatedMac.h"
#include "platform/sim/SystemApps.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <functional>

// The real varnet binary over a freshly seeded temporary root, offscreen,
// driven through varnet-sim. The one fixture of the whole-binary tests.
struct RunningVarnet {
    // What one varnet-sim call printed and how it ended.
    struct Run {
        int code = -1;
        QByteArray out;
        QByteArray err;
        QJsonArray entries() const { return QJsonDocument::fromJson(out).array(); }
    };

    QTemporaryDir dir;
    QProcess process;
    QStringList arguments;
    // Off: the root is left empty, for varnet to seed itself.
    bool seed = true;

    // Seeds the root, lets `prepare` shape it, starts varnet and waits until
    // it answers on its control socket.
    bool start(const std::function<void(SimulatedMac&)>& prepare = {})
    {
        if (seed || prepare) {
            SimulatedMac mac(dir.path());
            if (seed)
                mac.seedIfEmpty();
            if (prepare)
                prepare(mac);
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VARNET_MAC_ROOT"), dir.path());
        process.setProcessEnvironment(env);
        process.start(SimulatedMac::binDir() + QStringLiteral("/varnet"), arguments);
        if (!process.waitForStarted(5000))
            return false;
        return waitFor(
            [&] { return ControlClient::send(dir.path(), QStringLiteral("ping"), {}, 500).connected; }, 10000);
    }

    // A normal stop ends the watchdog; the Dock restart it causes is let
    // finish before the root goes.
    ~RunningVarnet()
    {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            process.waitForFinished(5000);
            waitFor([&] { return SystemApps::dockLaunches(dir.path()).size() >= 2; }, 5000);
        }
    }

    Run sim(const QStringList& args)
    {
        QProcess p;
        p.start(SimulatedMac::binDir() + QStringLiteral("/varnet-sim"),
            QStringList { QStringLiteral("--root"), dir.path() } + args);
        Run out;
        if (!p.waitForFinished(15000))
            return out;
        out.code = p.exitCode();
        out.out = p.readAllStandardOutput();
        out.err = p.readAllStandardError();
        return out;
    }
    QJsonObject state() { return QJsonDocument::fromJson(sim({ QStringLiteral("state") }).out).object(); }
    // The tile of that name in any section of `state`.
    std::optional<QJsonObject> tile(const QString& name)
    {
        const QJsonObject s = state();
        for (const QString& section : { QStringLiteral("apps"), QStringLiteral("recents"), QStringLiteral("others") })
            for (const QJsonValue& v : s.value(section).toArray())
                if (v.toObject().value(QStringLiteral("name")).toString() == name)
                    return v.toObject();
        return std::nullopt;
    }
};
