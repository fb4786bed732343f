// `open` of the simulated Mac, for `open [-g] -b BUNDLE-ID`: the running dock
// launches the application through its control channel; with no dock
// running the request is recorded in the root.
#include "platform/sim/ControlServer.h"
#include "platform/sim/SimulatedMac.h"
#include "platform/sim/SystemApps.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QTextStream>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTextStream err(stderr);
    const QStringList args = app.arguments().mid(1);
    bool background = false;
    QString bundleID;
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == u"-g") {
            background = true;
        } else if (args[i] == u"-b" && i + 1 < args.size()) {
            bundleID = args[++i];
        } else {
            err << "open: only `open [-g] -b BUNDLE-ID` is simulated\n";
            return 1;
        }
    }
    if (bundleID.isEmpty()) {
        err << "usage: open [-g] -b BUNDLE-ID\n";
        return 1;
    }
    const QString root = SimulatedMac::defaultRoot();
    const ControlClient::Result result = ControlClient::send(root, QStringLiteral("launch"), { bundleID });
    if (!result.connected) {
        SystemApps::recordOpenRequest(root, bundleID, background);
        return 0;
    }
    if (!result.reply.value(QStringLiteral("ok")).toBool()) {
        err << "Unable to find application with identifier " << bundleID << ": "
            << result.reply.value(QStringLiteral("error")).toString() << '\n';
        return 1;
    }
    return 0;
}
