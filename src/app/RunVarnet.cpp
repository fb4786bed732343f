#include "platform/sim/SimulatedMac.h"

#include <QCoreApplication>
#include <QTextStream>

int runVarnet(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    SimulatedMac mac(SimulatedMac::defaultRoot());
    mac.seedIfEmpty();
    QTextStream(stdout) << "varnet: the simulated Mac is ready at " << mac.root()
                        << "; the dock itself is not built yet.\n";
    return 0;
}
