// The bare start-up of the varnet binary: the simulated Mac with its control
// channel, the macOS Dock hidden while we run and put back at every normal
// stop (quit, SIGTERM, SIGINT, SIGHUP).
#include "app/RectangleGap.h"
#include "app/SystemDock.h"
#include "app/Updater.h"
#include "platform/sim/SimulatedMac.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTextStream>

#include <csignal>

#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_signalPipe[2] = {-1, -1};

void onStopSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] ssize_t w = ::write(g_signalPipe[1], &byte, 1);
}

// Stop signals end the event loop, so that the normal stop path runs.
void quitOnStopSignals(QCoreApplication& app)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [&app] {
        char buffer[16];
        [[maybe_unused]] ssize_t r = ::read(g_signalPipe[0], buffer, sizeof buffer);
        app.quit();
    });
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    ::sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(sig, &action, nullptr);
}

}  // namespace

int runVarnet(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    SimulatedMac mac(SimulatedMac::defaultRoot());
    mac.seedIfEmpty();

    QString error;
    if (!mac.control().listen(&error)) {
        err << "varnet: " << error << '\n';
        return 1;
    }
    quitOnStopSignals(app);
    const Platform platform = mac.platform();
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [&platform] {
        SystemDock::restore(platform);
        RectangleGap::restore(platform);
    });

    SystemDock::hide(platform);
    Updater::shared(platform).start();
    out << "varnet: running on the simulated Mac at " << mac.root() << " (control: " << mac.control().socketPath()
        << ")\n";
    out.flush();
    return app.exec();
}
