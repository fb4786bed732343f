// `killall` of the simulated Mac: `killall Dock` relaunches the simulated
// macOS Dock, which reads its preferences anew. Nothing else of the host is
// ever signalled.
#include "platform/sim/SimulatedMac.h"
#include "platform/sim/SystemApps.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTextStream err(stderr);
    QStringList names;
    const QStringList args = app.arguments().mid(1);
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (arg == u"-s") {
            ++i; // the signal's name; every process here ends the same way
            continue;
        }
        if (arg.startsWith(u'-') && arg.size() > 1)
            continue;
        names.append(arg);
    }
    if (names.isEmpty()) {
        err << "usage: killall [-s signal | -SIGNAL] procname ...\n";
        return 2;
    }
    const QString root = SimulatedMac::defaultRoot();
    bool matched = false;
    for (const QString& name : names) {
        if (name == u"Dock") {
            SystemApps::relaunchDock(root);
            matched = true;
        }
    }
    if (!matched) {
        err << "No matching processes belonging to you were found\n";
        return 1;
    }
    return 0;
}
