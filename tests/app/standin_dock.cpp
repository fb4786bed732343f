// Stands in for the dock in the watchdog tests: hides the macOS Dock of the
// simulated Mac at argv[1], says "ready" (or "no watchdog"), then waits to be killed.
#include "app/SystemDock.h"
#include "platform/sim/SimulatedMac.h"

#include <QCoreApplication>

#include <cstdio>

#include <unistd.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    SimulatedMac mac(QString::fromLocal8Bit(argv[1]));
    SystemDock::hide(mac.preferences(), mac.processes());
    std::puts(SystemDock::watchdogProcessID() ? "ready" : "no watchdog");
    std::fflush(stdout);
    for (;;)
        ::pause();
}
