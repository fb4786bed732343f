// The varnet binary: the dock application over the simulated Mac.
#include "main/DockApp.h"

#include <cstdio>
#include <cstring>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

// Answered before any application object exists: the GUI one aborts
// without a display.
int answerWithoutDisplay(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs("usage: varnet [--settings] [--help] [--version]\n"
                       "Runs the dock against the simulated Mac at $VARNET_MAC_ROOT\n"
                       "(by default ~/.local/share/varnet/mac).\n"
                       "  --settings  open the settings window after start\n"
                       "  --help      show this text\n"
                       "  --version   show the version\n",
                stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::fputs("varnet " VARNET_VERSION "\n", stdout);
            return 0;
        }
    }
    return -1;
}

} // namespace

int main(int argc, char** argv)
{
    if (const int answered = answerWithoutDisplay(argc, argv); answered >= 0)
        return answered;
#ifdef __GLIBC__
    // One heap per thread by default: Qt's image workers and the service
    // threads each kept their own mostly empty one.
    ::mallopt(M_ARENA_MAX, 2);
#endif
    DockApp::seedInChild(argv[0]);
    DockApp app(argc, argv);
    return app.exec();
}
