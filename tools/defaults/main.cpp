/*
 * Runs the `defaults` tool on a simulated Mac: it takes an optional leading `--root R`, opens that
 * root and hands the remaining arguments and standard streams to runDefaults.
 */
#include "defaults/DefaultsTool.h"

#include "platform/sim/SimulatedMac.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QString root = SimulatedMac::defaultRoot();
    if (args.size() >= 2 && args[0] == u"--root") {
        root = args[1];
        args = args.mid(2);
    }
    QTextStream out(stdout);
    QTextStream err(stderr);
    QTextStream in(stdin);
    SimulatedMac mac(root);
    return runDefaults(mac.preferences(), mac.places(), args, out, err, in);
}
