/*
 * Hands over to runVarnet when VARNET_HAS_APP is defined; otherwise it sets up the simulated Mac,
 * prints its root and exits with 0.
 */
#include "platform/sim/SimulatedMac.h"

#include <QCoreApplication>
#include <QTextStream>

#ifdef VARNET_HAS_APP
int runVarnet(int argc, char** argv);
#endif

int main(int argc, char** argv)
{
#ifdef VARNET_HAS_APP
    return runVarnet(argc, argv);
#else
    QCoreApplication app(argc, argv);
    SimulatedMac mac(SimulatedMac::defaultRoot());
    QTextStream(stdout) << "varnet: the simulated Mac is ready at " << mac.root()
                        << "; the dock itself is not built yet.\n";
    return 0;
#endif
}
