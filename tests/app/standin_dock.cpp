// Stands in for the dock in the watchdog tests: on the simulated Mac at
// argv[1] it hides the macOS Dock ("dock") or applies Rectangle's gap for a
// bar top of 74 over a visible frame starting at 4 ("rectangle"), says
// "ready" (or "no watchdog"), then waits to be killed.
#include "app/RectangleGap.h"
#include "app/SystemDock.h"
#include "platform/sim/SimulatedMac.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstring>

#include <unistd.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3)
        return 2;
    SimulatedMac mac(QString::fromLocal8Bit(argv[1]));
    bool watching = false;
    if (std::strcmp(argv[2], "dock") == 0) {
        SystemDock::hide(mac.preferences(), mac.processes());
        watching = SystemDock::watchdogProcessID().has_value();
    } else if (std::strcmp(argv[2], "rectangle") == 0) {
        RectangleGap::apply(mac.platform(), 74.0, 4.0);
        watching = RectangleGap::watchdogProcessID().has_value();
    }
    std::puts(watching ? "ready" : "no watchdog");
    std::fflush(stdout);
    for (;;)
        ::pause();
}
