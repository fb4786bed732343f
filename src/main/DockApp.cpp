#include "main/DockApp.h"

#include "app/AppDelegate.h"
#include "app/DockPanel.h"
#include "main/DockControlVerbs.h"
#include "platform/sim/SeedMac.h"
#include "platform/sim/SimPointerMonitor.h"
#include "platform/sim/SimulatedMac.h"
#include "platform/sim/X11PanelPresenter.h"
#include "ui/Image.h"
#include "ui/Text.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QSocketNotifier>
#include <QTextStream>
#include <QThreadPool>
#include <QTimer>
#include <QWidget>

#include <cerrno>
#include <csignal>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

int g_signalPipe[2] = { -1, -1 };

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
    struct sigaction action { };
    action.sa_handler = onStopSignal;
    ::sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : { SIGTERM, SIGINT, SIGHUP })
        ::sigaction(sig, &action, nullptr);
}

// On a real display the simulated Mac's main screen is Qt's primary screen;
// offscreen it keeps the one it was configured with.
void followQtScreen(SimScreens& screens)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    auto apply = [&screens] {
        if (QScreen* primary = QGuiApplication::primaryScreen())
            screens.setScreens({ SimScreens::screen(QRectF(primary->geometry())) });
    };
    apply();
    if (QScreen* primary = QGuiApplication::primaryScreen())
        QObject::connect(primary, &QScreen::geometryChanged, &screens, apply);
}

// Start-up and a run of pointer moves free much of what they allocated, but
// the allocator keeps those pages. They go back to the system once the dock
// has been still for a few seconds, and at most once a second while the
// pointer keeps moving over it; nothing runs while it stays still. Gone still,
// the icons also let go of the reductions they held for resizing, and the
// bar of the buffers it was shown from.
class HeapTrim {
public:
    static constexpr int quietMs = 3000;
    static constexpr int busyMs = 1000;

    HeapTrim()
    {
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 quiet = m_since.elapsed();
            if (quiet < quietMs) {
                m_timer.start(int(quietMs - quiet));
            } else {
                ui::ImageLevels::shedHeldLevels();
                ui::releaseFontEngines(true);
                X11PanelPresenter::releaseStillBuffers();
                trim();
            }
        });
        m_trimmed.start();
    }

    void activity()
    {
        m_since.restart();
        if (!m_timer.isActive())
            m_timer.start(quietMs);
        if (m_trimmed.elapsed() >= busyMs)
            trim();
    }

private:
    void trim()
    {
        m_trimmed.restart();
        ui::releaseFontEngines();
#ifdef __GLIBC__
        ::malloc_trim(0);
#endif
    }

    QTimer m_timer;
    QElapsedTimer m_since;
    QElapsedTimer m_trimmed;
};

// A window closed or a menu gone frees what it held (the settings window
// about 11 MB): that counts as activity, so the heap is trimmed once the
// dock is still again. So does a move over a window of ours, which the
// pointer monitor leaves to the window.
class WindowsHidden : public QObject {
public:
    explicit WindowsHidden(HeapTrim& trim)
        : m_trim(trim)
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::MouseMove && watched->isWindowType())
            m_trim.activity();
        else if (event->type() == QEvent::Hide && watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow())
            m_trim.activity();
        return false;
    }

private:
    HeapTrim& m_trim;
};

// Qt's own poll loop rather than glib's: glib writes its wake-up descriptor
// for every event posted, Qt's once a turn, and nothing here needs glib's
// loop. Asked for before the application object exists, which picks the
// loop; a choice made in the environment is kept. It stays set: every thread
// started later (the image workers, the accessibility bridge's) picks its
// loop the same way, and the programs the dock starts are served as well by
// Qt's.
struct OwnEventLoop {
    OwnEventLoop()
    {
        if (!qEnvironmentVariableIsSet("QT_NO_GLIB"))
            qputenv("QT_NO_GLIB", "1");
    }
};

} // namespace

struct DockApp::Impl {
    // Before `app`, which picks its loop as it is made.
    OwnEventLoop ownEventLoop;
    QApplication app;
    SimulatedMac mac { SimulatedMac::defaultRoot() };
    std::unique_ptr<SimPointerMonitor> pointer;
    HeapTrim heapTrim;
    WindowsHidden windowsHidden { heapTrim };

    Impl(int& argc, char** argv)
        : app(argc, argv)
    {
    }
};

DockApp::DockApp(int& argc, char** argv)
    : d(std::make_unique<Impl>(argc, argv))
{
    d->app.setQuitOnLastWindowClosed(false);
    // Qt converts and scales large images on its thread pool, by default a
    // thread per core, each with its own stack and heap; two serve a dock.
    QThreadPool::globalInstance()->setMaxThreadCount(2);
    d->mac.seedIfEmpty();
    followQtScreen(d->mac.screens());
    d->pointer = SimPointerMonitor::forDesktop();
    appDelegate
        = std::make_unique<AppDelegate>(d->mac.platform(), *d->pointer, ui::SystemClock::shared(), d->app.arguments());
    QObject::connect(appDelegate.get(), &AppDelegate::terminateRequested, &d->app, &QCoreApplication::quit);
    QObject::connect(&d->app, &QCoreApplication::aboutToQuit, appDelegate.get(),
        [delegate = appDelegate.get()] { delegate->applicationWillTerminate(); });
}

void DockApp::seedInChild(const char* program)
{
    const QString root = SimulatedMac::defaultRoot();
    if (QFileInfo(root).isDir() && !SeedMac::isEmpty(root))
        return;
    const pid_t child = ::fork();
    if (child < 0)
        return;
    if (child == 0) {
        bool seeded = false;
        {
            // Icons are drawn with text; no display is needed for that.
            qputenv("QT_QPA_PLATFORM", "offscreen");
            int argc = 1;
            char* argv[] = { const_cast<char*>(program), nullptr };
            QGuiApplication app(argc, argv);
            SimulatedMac mac(root);
            seeded = mac.seedIfEmpty();
        }
        ::_exit(seeded ? 0 : 1);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) { }
}

DockApp::~DockApp()
{
    appDelegate.reset();
}

int DockApp::exec()
{
    QTextStream err(stderr);
    QString error;
    if (!d->mac.control().listen(&error)) {
        err << "varnet: " << error << '\n';
        return 1;
    }
    quitOnStopSignals(d->app);
    DockControlVerbs::registerVerbs(d->mac.control(), d->mac, *d->pointer, *appDelegate);
    appDelegate->launch();
    // The panel reports the moves over it to the tracker itself.
    d->pointer->setSelfReporting(
        [this](quintptr window) { return appDelegate->panel && appDelegate->panel->internalWinId() == WId(window); });
    QObject::connect(d->pointer.get(), &PointerMonitor::moved, &d->app, [this] { d->heapTrim.activity(); });
    d->app.installEventFilter(&d->windowsHidden);
    d->heapTrim.activity();
    QTextStream(stdout) << "varnet: running on the simulated Mac at " << d->mac.root()
                        << " (control: " << d->mac.control().socketPath() << ")\n";
    return d->app.exec();
}
