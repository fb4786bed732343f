// The panel's pixels from shared memory of our own under X11 (on a private
// Xvfb): what the server keeps of the window is what Qt's backing store
// would have put there, after the first paint and after a move; a frame
// takes the other buffer while the server may read the first; the buffers
// cover what is repainted, not the window. The presenter shares its
// connection with the pointer monitor. Run at scale 1 and 2.
#include "app/DockPanel.h"
#include "app/FirstMouseHostingView.h"
#include "platform/sim/X11Connection.h"
#include "platform/sim/X11PanelPresenter.h"
#include "platform/sim/X11PanelWindows.h"
#include "platform/sim/X11PointerMonitor.h"
#include "ui/Toolkit.h"

#include "PrivateXvfb.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

using namespace ui;

namespace {

QString g_display; // empty when Xvfb is not installed

// Qt's backing store for the same window.
class QtsWay : public X11PanelWindows {
public:
    std::unique_ptr<PanelPresenter> presenter(quintptr) override { return nullptr; }
};

struct Panel {
    ManualClock clock;
    std::unique_ptr<PanelWindows> windows;
    DockPanel panel;
    double x = 20;

    Panel(std::unique_ptr<PanelWindows> w, QPoint at)
        : windows(std::move(w))
        , panel(clock, *windows)
    {
        panel.setGeometry(QRect(at, QSize(320, 110)));
        // Translucent edges, a gradient and a moving square over a bar.
        panel.hostingView().setContent([this] {
            return ZStack(align::bottomLeading,
                { RoundedRectangle(12)
                        .fill(LinearGradient::unit(
                            { { 0, Color::rgb(0.2, 0.3, 0.9, 0.6) }, { 1, Color::rgb(0.8, 0.2, 0.5, 0.9) } },
                            unit::leading, unit::trailing))
                        .frame(300, 44)
                        .offset(10, -4),
                    Circle().fill(Color::rgb(0.9, 0.6, 0.1, 0.7)).frame(38, 38).offset(x, -58) })
                .frame(320, 110, align::bottomLeading);
        });
        panel.orderFrontRegardless();
    }
    void moveTo(double to)
    {
        x = to;
        panel.hostingView().setNeedsUpdate();
        clock.advance(0.1);
        settle();
    }
    static void settle()
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 150)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
};

// A panel drawn Qt's way with a presenter of our own opened over its window.
struct OwnPresenter {
    Panel qts { std::make_unique<QtsWay>(), { 40, 300 } };
    std::unique_ptr<X11PanelPresenter> presenter;
    QSize window;

    bool open()
    {
        if (!QTest::qWaitForWindowExposed(&qts.panel))
            return false;
        presenter = X11PanelPresenter::open(qts.panel.winId());
        window = qts.panel.size() * qts.panel.devicePixelRatioF();
        return presenter != nullptr;
    }
};

// Sockets this process holds open: each connection to the server is one.
int openSockets()
{
    int sockets = 0;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QFileInfo& fd : fds.entryInfoList(QDir::System | QDir::NoDotAndDotDot))
        sockets += fd.symLinkTarget().contains(QLatin1String("socket:")) ? 1 : 0;
    return sockets;
}

} // namespace

class TestX11Presenter : public QObject {
    Q_OBJECT
    Display* m_reader = nullptr; // the server's side, as a screenshot tool reads it

    // The window's pixels as the server keeps them.
    QImage kept(const DockPanel& panel)
    {
        XSync(m_reader, False);
        const QSize size = panel.size() * panel.devicePixelRatioF();
        XImage* image = XGetImage(
            m_reader, Window(panel.winId()), 0, 0, unsigned(size.width()), unsigned(size.height()), AllPlanes, ZPixmap);
        if (!image)
            return {};
        QImage copy = QImage(reinterpret_cast<const uchar*>(image->data), image->width, image->height,
            image->bytes_per_line, QImage::Format_ARGB32_Premultiplied)
                          .copy();
        XDestroyImage(image);
        return copy;
    }
    // Waits until both windows show the same (a put reaches the server on a
    // connection of its own).
    bool same(const DockPanel& a, const DockPanel& b)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 3000) {
            const QImage ka = kept(a);
            if (!ka.isNull() && ka == kept(b))
                return true;
            Panel::settle();
        }
        return false;
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (g_display.isEmpty())
            QSKIP("Xvfb is not installed");
        m_reader = XOpenDisplay(g_display.toLocal8Bit().constData());
        QVERIFY(m_reader);
    }
    void cleanupTestCase()
    {
        if (m_reader)
            XCloseDisplay(m_reader);
    }

    void thePresentedPanelShowsWhatQtsWayShows()
    {
        Panel presented(std::make_unique<X11PanelWindows>(), { 40, 600 });
        Panel qts(std::make_unique<QtsWay>(), { 600, 600 });
        QVERIFY(QTest::qWaitForWindowExposed(&presented.panel));
        QVERIFY(QTest::qWaitForWindowExposed(&qts.panel));
        Panel::settle();
        QVERIFY(presented.panel.isPresented());
        QVERIFY(!qts.panel.isPresented());
        QVERIFY(same(presented.panel, qts.panel));
        const QImage first = kept(presented.panel);
        // Something was drawn, translucent at the edges.
        QVERIFY(first.pixelColor(first.width() / 2, first.height() - 20).alpha() > 100);
        QCOMPARE(first.pixelColor(1, 1).alpha(), 0);

        for (double to : { 120.0, 250.0, 30.0 }) {
            presented.moveTo(to);
            qts.moveTo(to);
            QVERIFY2(same(presented.panel, qts.panel), qPrintable(QStringLiteral("after a move to %1").arg(to)));
        }
        QVERIFY(kept(presented.panel) != first);
    }

    void aFrameTakesTheOtherBufferWhileTheServerMayReadOne()
    {
        OwnPresenter own;
        QVERIFY(own.open());
        auto& presenter = own.presenter;
        const QSize window = own.window;
        const QRect tile(60, 50, 80, 60);
        // The server does nothing of ours while another client holds it: the
        // first buffer is still being read when the next frame wants one.
        XGrabServer(m_reader);
        XSync(m_reader, False);
        QImage* first = presenter->buffer(tile, window);
        QVERIFY(first);
        first->fill(Qt::red);
        presenter->put({ tile });
        QImage* second = presenter->buffer(tile, window);
        XUngrabServer(m_reader);
        XSync(m_reader, False);
        QVERIFY(second);
        QVERIFY(second != first);
        presenter->put({ tile });
        QCOMPARE(presenter->waits(), 0);
        // Sized to what was repainted, not to the window.
        QCOMPARE(presenter->bufferBytes(), qint64(2) * tile.width() * tile.height() * 4);
        // Grown to a wider repaint, never past the window; back to what the
        // frames need once they have long needed less.
        QVERIFY(presenter->buffer(QRect(QPoint(), window), window));
        presenter->put({ QRect(QPoint(), window) });
        QVERIFY(presenter->bufferBytes() <= qint64(2) * window.width() * window.height() * 4);
        QVERIFY(presenter->bufferBytes() >= qint64(window.width()) * window.height() * 4);
        for (int i = 0; i < 300; ++i) {
            QVERIFY(presenter->buffer(tile, window));
            presenter->put({ tile });
        }
        QVERIFY(presenter->bufferBytes() <= qint64(2) * tile.width() * tile.height() * 4);
    }

    // One connection of our own for both, whichever is closed first; it
    // closes with the last.
    void thePresenterAndThePointerMonitorShareOneConnection_data()
    {
        QTest::addColumn<bool>("pointerFirst");
        QTest::newRow("the pointer monitor closed first") << true;
        QTest::newRow("the presenter closed first") << false;
    }
    void thePresenterAndThePointerMonitorShareOneConnection()
    {
        QFETCH(bool, pointerFirst);
        OwnPresenter own;
        QVERIFY(QTest::qWaitForWindowExposed(&own.qts.panel));
        const int before = openSockets();
        std::unique_ptr<X11PointerMonitor> pointer = X11PointerMonitor::open();
        QVERIFY(pointer);
        QCOMPARE(openSockets(), before + 1);
        QVERIFY(own.open());
        QCOMPARE(openSockets(), before + 1);
        if (pointerFirst)
            pointer.reset();
        else
            own.presenter.reset();
        QCOMPARE(openSockets(), before + 1);
        // What is left still works.
        if (pointerFirst) {
            const QRect tile(60, 50, 80, 60);
            QVERIFY(own.presenter->buffer(tile, own.window));
            own.presenter->put({ tile });
            own.presenter.reset();
        } else {
            XWarpPointer(m_reader, None, DefaultRootWindow(m_reader), 0, 0, 0, 0, 1100, 120);
            XFlush(m_reader);
            QTRY_COMPARE_WITH_TIMEOUT(pointer->movedTo(), QPointF(1100, 120), 3000);
            pointer.reset();
        }
        QCOMPARE(openSockets(), before);
        QCOMPARE(X11Connection::openCount(), 0);
    }

    // A refused request on the shared connection stops only the user whose
    // request it was: a presenter whose window is gone falls back, the
    // pointer monitor keeps going; a request of another user's leaves the
    // presenter presenting.
    void aRefusedRequestStopsOnlyItsUser_data()
    {
        QTest::addColumn<bool>("windowGone");
        QTest::newRow("the presenter's window gone") << true;
        QTest::newRow("another user's request refused") << false;
    }
    void aRefusedRequestStopsOnlyItsUser()
    {
        QFETCH(bool, windowGone);
        std::unique_ptr<X11PointerMonitor> pointer = X11PointerMonitor::open();
        QVERIFY(pointer);
        // A window of another client's, in the panel's pixel format.
        const Window root = DefaultRootWindow(m_reader);
        XVisualInfo argb {};
        QVERIFY(XMatchVisualInfo(m_reader, DefaultScreen(m_reader), 32, TrueColor, &argb));
        XSetWindowAttributes attributes {};
        attributes.colormap = XCreateColormap(m_reader, root, argb.visual, AllocNone);
        const Window window = XCreateWindow(m_reader, root, 0, 0, 200, 100, 0, 32, InputOutput, argb.visual,
            CWColormap | CWBorderPixel | CWBackPixel, &attributes);
        XSync(m_reader, False);
        std::unique_ptr<X11PanelPresenter> presenter = X11PanelPresenter::open(window);
        QVERIFY(presenter);
        const std::shared_ptr<X11Connection> connection = X11Connection::open();
        const Window gone = XCreateSimpleWindow(m_reader, root, 0, 0, 10, 10, 0, 0, 0);
        XDestroyWindow(m_reader, gone);
        XSync(m_reader, False);
        if (windowGone)
            XDestroyWindow(m_reader, window);
        else
            XSelectInput(connection->display(), gone, StructureNotifyMask);
        XSync(m_reader, False);
        connection->sync(nullptr);
        const QRect area(10, 10, 50, 40);
        int presented = 0;
        for (int i = 0; i < 5; ++i) {
            if (QImage* into = presenter->buffer(area, QSize(200, 100))) {
                into->fill(Qt::blue);
                presenter->put({ area });
                ++presented;
            }
            connection->sync(nullptr);
            QCoreApplication::processEvents();
        }
        QCOMPARE(presented == 5, !windowGone);
        XWarpPointer(m_reader, None, root, 0, 0, 0, 0, 1200, 140 + presented);
        XFlush(m_reader);
        QTRY_COMPARE_WITH_TIMEOUT(pointer->movedTo(), QPointF(1200, 140 + presented), 3000);
        if (!windowGone)
            XDestroyWindow(m_reader, window);
        XFreeColormap(m_reader, attributes.colormap);
        XSync(m_reader, False);
    }

    // The pointer's events come on the presenter's connection: what the
    // presenter reads while it looks for its completions still reaches the
    // pointer monitor.
    void aMoveThePresenterReadsReachesThePointerMonitor()
    {
        std::unique_ptr<X11PointerMonitor> pointer = X11PointerMonitor::open();
        QVERIFY(pointer);
        OwnPresenter own;
        QVERIFY(own.open());
        const auto warp = [&](QPoint to) {
            XWarpPointer(m_reader, None, DefaultRootWindow(m_reader), 0, 0, 0, 0, to.x(), to.y());
            XSync(m_reader, False);
        };
        warp({ 900, 150 });
        QTRY_COMPARE_WITH_TIMEOUT(pointer->movedTo(), QPointF(900, 150), 3000);
        QTest::qWait(50);
        QSignalSpy moves(pointer.get(), &PointerMonitor::moved);
        const std::shared_ptr<X11Connection> connection = X11Connection::open();
        pollfd fd { ConnectionNumber(connection->display()), POLLIN, 0 };
        warp({ 1000, 180 });
        QVERIFY(::poll(&fd, 1, 3000) == 1);
        // The frame reads the move from the socket, which then tells no more of it.
        QVERIFY(own.presenter->buffer(QRect(60, 50, 80, 60), own.window));
        QCOMPARE(::poll(&fd, 1, 0), 0);
        QVERIFY(moves.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(pointer->movedTo(), QPointF(1000, 180), 3000);
        QCOMPARE(moves.size(), 1);
        QCOMPARE(moves.first().at(0).toDouble(), 30.0);
    }

    void aFrameRightAfterAnotherWaitsForTheServerBeforeMakingASecondBuffer()
    {
        OwnPresenter own;
        QVERIFY(own.open());
        auto& presenter = own.presenter;
        const QSize window = own.window;
        const QRect tile(60, 50, 80, 60);
        // The server has not read the first buffer yet when the next frame
        // asks; it soon will, and the frame takes the same buffer again. A
        // server slow past the short wait gets the other one: tried again.
        bool same = false;
        for (int attempt = 0; attempt < 3 && !same; ++attempt) {
            QImage* first = presenter->buffer(tile, window);
            QVERIFY(first);
            presenter->put({ tile });
            QImage* next = presenter->buffer(tile, window);
            QVERIFY(next);
            presenter->put({ tile });
            same = next == first;
        }
        QVERIFY(same);
        QCOMPARE(presenter->waits(), 0);
    }

    void aBufferFollowsWhatTheLatestFramesNeeded()
    {
        OwnPresenter own;
        QVERIFY(own.open());
        auto& presenter = own.presenter;
        const QSize window = own.window;
        const auto frame = [&](const QRect& area) {
            QImage* into = presenter->buffer(area, window);
            if (into)
                presenter->put({ area });
            return into != nullptr;
        };
        QVERIFY(frame(QRect(QPoint(), window)));
        // A sweep repaints the bar, a good part of the window: the buffers
        // come down to that (one of them, or both if the server was slow).
        const QSize bar(window.width() * 3 / 4, window.height() * 3 / 4);
        for (int i = 0; i < 300; ++i)
            QVERIFY(frame(QRect(QPoint(), bar)));
        const qint64 barBytes = qint64(bar.width()) * bar.height() * 4;
        QVERIFY2(presenter->bufferBytes() == barBytes || presenter->bufferBytes() == 2 * barBytes,
            qPrintable(QString::number(presenter->bufferBytes())));
        // Gone still, the dock lets go of them; the next frame makes one
        // sized to what it repaints.
        X11PanelPresenter::releaseStillBuffers();
        QCOMPARE(presenter->bufferBytes(), qint64(0));
        const QRect tile(10, 10, 30, 20);
        QVERIFY(frame(tile));
        QCOMPARE(presenter->bufferBytes(), qint64(tile.width()) * tile.height() * 4);
    }
};

int main(int argc, char** argv)
{
    PrivateXvfb xvfb;
    g_display = xvfb.display();
    int result = 0;
    {
        if (!xvfb.use())
            qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("QT_FONT_DPI", "96");
        const QByteArray scale = qgetenv("VARNET_TEST_SCALE");
        qputenv("QT_SCALE_FACTOR", scale.isEmpty() ? QByteArray("1") : scale);
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        QApplication app(argc, argv);
        TestX11Presenter test;
        result = QTest::qExec(&test, argc, argv);
    }
    return result;
}

#include "test_x11_presenter.moc"
