// The varnet binary's start: the dock application over the simulated Mac.
#include "app/DockApp.h"

int runVarnet(int argc, char** argv)
{
    DockApp app(argc, argv);
    return app.exec();
}
