// `pgrep` of the simulated Mac. Its applications live inside the dock's
// process, and the only caller (Rectangle's watchdog) runs after that process
// has ended, so no name matches; a host process that happens to share the
// name is never handed to `kill`.
#include <cstdio>

int main(int argc, char**)
{
    if (argc < 2) {
        std::fputs("usage: pgrep [-x] pattern\n", stderr);
        return 2;
    }
    return 1;
}
