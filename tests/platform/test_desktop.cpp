/*
 * Exercises the desktop of the simulated Mac: windows, accessibility observers, Spaces, key taps
 * and control commands. Each test makes a Mac of its own, so no window or setting carries over,
 * changes something through one interface and reads the effect through the same or another one.
 * Notices are queued, so settle() has to run between a change and a check that counts them. Key
 * taps answer from a second thread, and there press() waits for the verdict.
 */
#include "BundleFixture.h"

#include "platform/sim/SimulatedMac.h"

#include "TestMain.h"
#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>

namespace {

// A simulated Mac with two applications running, Safari and then Notes, and no window in either.
struct Mac {
    QTemporaryDir dir;
    // Declared after `dir`, because it is built on that folder's path and has to be destroyed
    // before the folder is removed.
    SimulatedMac mac { dir.path() };
    SimRunningApplicationPtr safari, notes;

    Mac()
    {
        const QString apps = mac.places().applicationsFolder();
        makeBundle(mac, apps, QStringLiteral("Safari.app"), QStringLiteral("com.apple.Safari"));
        makeBundle(mac, apps, QStringLiteral("Notes.app"), QStringLiteral("com.apple.Notes"));
        LaunchOptions bare;
        // Without windows of their own, the tests know the full set and order of what they open.
        bare.windows = 0;
        safari = ws().launch(QStringLiteral("com.apple.Safari"), bare);
        notes = ws().launch(QStringLiteral("com.apple.Notes"), bare);
        // The full-screen test relies on this: its panel stays hidden until finishTransition() is
        // called, so the moment in between can be checked.
        mac.spaces().setTransitionDuration(-1);
        settle();
    }
    SimWorkspace& ws() { return mac.workspace(); }
    SimAccessibility& ax() { return mac.accessibility(); }
    // The process the simulation takes for the program itself; windows opened under it stand for
    // our own panel.
    qint32 ownPID() { return qint32(mac.processes().currentProcessID()); }
    static void settle()
    {
        // Several rounds, because handling one event can queue another.
        for (int i = 0; i < 4; ++i)
            QCoreApplication::processEvents();
    }
};

using Notice = QPair<quint64, QString>; // window number, notification

// Serves a tap from a thread of its own until the test ends.
struct TapThread {
    SimKeyTap& keys;
    // The order of these members matters: the thread's function reads `port`, so the tap must
    // exist before the thread is made.
    quint64 port;
    QThread* thread;
    TapThread(SimKeyTap& k, KeyTap::Callback callback)
        : keys(k)
        , port(k.createKeyDownTap(std::move(callback)))
        , thread(QThread::create([this] { keys.runTap(port); }))
    {
        thread->start();
    }
    ~TapThread()
    {
        // Invalidating comes first, since the thread sits in runTap() for as long as the tap is
        // served and wait() would otherwise block.
        keys.invalidateTap(port);
        thread->wait();
        delete thread;
    }
};

// Sends one key and gives whether it was delivered: false when a tap swallowed it, nothing when no
// answer came within about two seconds, 400 rounds of 5 ms. The waiting runs the event loop, so an
// answer queued for this thread can arrive.
std::optional<bool> press(SimKeyTap& keys, qint64 code)
{
    KeyEvent e;
    e.keyCode = code;
    std::optional<bool> delivered;
    keys.press(e, [&](bool d) { delivered = d; });
    for (int i = 0; i < 400 && !delivered; ++i)
        QTest::qWait(5);
    return delivered;
}

} // namespace

class TestDesktop : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void observersHearTheirApplicationsWindows()
    {
        Mac m;
        QList<Notice> heard;
        const qint32 pid = m.safari->truePid();
        const quint64 observer = m.ax().createObserver(pid, [&](const AXElement& e, const QString& n) {
            heard.append({ e.id(), n });
        });
        QVERIFY(observer != 0);
        const AXElement app = m.ax().applicationElement(pid);
        for (const char* n : { AXNotification::windowCreated, AXNotification::windowMoved,
                 AXNotification::windowResized, AXNotification::windowMiniaturized,
                 AXNotification::windowDeminiaturized, AXNotification::elementDestroyed })
            QCOMPARE(m.ax().addNotification(observer, app, QString::fromLatin1(n)), AXError::success);
        // A notification the simulation does not offer is refused, and not accepted in silence.
        QCOMPARE(m.ax().addNotification(observer, app, QStringLiteral("AXTitleChanged")), AXError::failure);

        // Not yet on the run loop: nothing arrives.
        const quint32 w = m.ws().openWindow(pid, QStringLiteral("Page"), QRectF(10, 10, 300, 200));
        m.settle();
        QVERIFY(heard.isEmpty());

        // Only what happens from here on is heard. The creation of `w` is not made up for, so the
        // expected list begins with its move.
        m.ax().scheduleObserver(observer, true);
        // Both position and size change, so one call gives two notices, the move first.
        m.ws().setWindowFrame(w, QRectF(20, 20, 400, 300));
        m.ws().setWindowMinimized(w, true);
        m.ws().setWindowMinimized(w, false);
        // The observer belongs to Safari's process, so this window must leave no trace in the
        // list.
        m.ws().openWindow(m.notes->truePid(), QStringLiteral("Note")); // another application's
        m.ws().closeWindow(w);
        const quint32 w2 = m.ws().openWindow(pid, QStringLiteral("Second"));
        m.settle();
        QCOMPARE(heard,
            (QList<Notice> { { w, "AXWindowMoved" }, { w, "AXWindowResized" }, { w, "AXWindowMiniaturized" },
                { w, "AXWindowDeminiaturized" }, { w, "AXUIElementDestroyed" }, { w2, "AXWindowCreated" } }));

        // Quitting destroys what is left; taken off the run loop, it hears nothing more.
        heard.clear();
        // Only `w2` is left to destroy; `w` was closed above and must not be reported twice.
        m.ws().quit(pid);
        m.settle();
        QCOMPARE(heard, (QList<Notice> { { w2, "AXUIElementDestroyed" } }));
        m.ax().scheduleObserver(observer, false);
        QCOMPARE(m.ax().scheduledObserverCount(), 0);
    }

    void observersNeedTrust()
    {
        Mac m;
        m.ax().setTrusted(false);
        // Starts as success, so that apiDisabled can only have come from the call.
        AXError error = AXError::success;
        QCOMPARE(m.ax().createObserver(
                     m.safari->truePid(), [](const AXElement&, const QString&) {}, &error),
            0u);
        QCOMPARE(error, AXError::apiDisabled);
    }

    void windowAttributes()
    {
        Mac m;
        const qint32 pid = m.safari->truePid();
        const AXElement app = m.ax().applicationElement(pid);
        // Running without a window is told apart from an error: the attribute exists but has no
        // value.
        QCOMPARE(m.ax().attributeValue(app, AXAttribute::focusedWindow).error, AXError::noValue);
        const quint32 back = m.ws().openWindow(pid, QStringLiteral("Back"));
        // The window opened last takes the focus; once it is minimized, the focus falls to the one
        // behind it.
        const quint32 front = m.ws().openWindow(pid, QStringLiteral("Front"));
        const auto focused = m.ax().attributeValue(app, AXAttribute::focusedWindow).element();
        QVERIFY(focused);
        QCOMPARE(m.ax().windowNumber(*focused), std::optional<quint32>(front));
        QCOMPARE(m.ax().attributeValue(*focused, AXAttribute::fullScreen).boolean(), std::optional<bool>(false));
        m.ws().setWindowMinimized(front, true);
        QCOMPARE(m.ax().windowNumber(*m.ax().attributeValue(app, AXAttribute::focusedWindow).element()),
            std::optional<quint32>(back));
        QCOMPARE(m.ax().windowNumber(app), std::nullopt);
        // An element made by hand that pairs Safari's window with the process of Notes. The number
        // exists, but the owner does not match.
        QCOMPARE(m.ax().windowNumber(AXElement(AXElement::Kind::window, m.notes->truePid(), back)), std::nullopt);
    }

    void enteringAndLeavingFullScreen()
    {
        Mac m;
        const quint32 panel = m.ws().openWindow(m.ownPID(), QStringLiteral("Dock"), QRectF(300, 820, 840, 80), 20);
        const quint32 movie = m.ws().openWindow(m.notes->truePid(), QStringLiteral("Movie"), QRectF(50, 60, 700, 500));
        const quint32 other = m.ws().openWindow(m.safari->truePid(), QStringLiteral("Page"));
        QSignalSpy switched(&m.mac.spaces(), &Spaces::activeSpaceDidChange);
        QSignalSpy occlusion(&m.mac.spaces(), &Spaces::occlusionStateDidChange);
        const auto f = m.mac.spaces().lookUpFunctions();
        QVERIFY(f);
        // The calls below need this connection; another number gets 0 in place of a Space.
        const qint32 c = f->defaultConnection();
        // 0 is the type of the ordinary desktop, seen again after full screen is left.
        QCOMPARE(f->spaceType(c, f->activeSpace(c)), 0);

        QVERIFY(m.mac.spaces().enterFullScreen(movie));
        // The window is already full screen, so the second call fails and must not cause a second
        // switch.
        QVERIFY(!m.mac.spaces().enterFullScreen(movie));
        m.settle();
        QCOMPARE(switched.size(), 1);
        QCOMPARE(f->spaceType(c, f->activeSpace(c)), Spaces::fullScreenSpaceType);
        QCOMPARE(f->activeSpace(c + 1), 0u); // no such connection
        // Entering full screen brings Notes to the front, although Safari's window was the last
        // one opened.
        QCOMPARE(m.ws().frontmostApplication()->processIdentifier(), m.notes->truePid());
        QCOMPARE(m.ws().window(movie)->frame, QRectF(0, 0, 1440, 900));
        QVERIFY(m.ws().window(movie)->fullScreen);
        // Our panel is hidden while the Space slides in.
        QCOMPARE(occlusion.size(), 1);
        QCOMPARE(occlusion.first().first().toUInt(), panel);
        QVERIFY(!m.mac.spaces().isWindowVisible(panel));
        // Ends the slide by hand, after which the panel counts as visible again.
        m.mac.spaces().finishTransition();
        m.settle();
        QVERIFY(m.mac.spaces().isWindowVisible(panel));

        // The full-screen Space shows the movie and our panel, no menu bar.
        QStringList shown;
        const QVariantList onFullScreenSpace
            = m.mac.windowServer()
                  .windowList(WindowInfo::optionOnScreenOnly | WindowInfo::excludeDesktopElements)
                  .value();
        for (const QVariant& v : onFullScreenSpace)
            shown.append(v.toMap().value(WindowInfo::name).toString());
        QCOMPARE(shown, (QStringList { "Movie", "Dock" }));
        // Safari's window is still open but stays behind on the desktop's Space.
        QVERIFY(!m.mac.spaces().isWindowVisible(other));

        QVERIFY(m.mac.spaces().leaveFullScreen(movie));
        m.settle();
        QCOMPARE(switched.size(), 2);
        QCOMPARE(f->spaceType(c, f->activeSpace(c)), 0);
        // The frame from before full screen comes back, and the extra Space is gone.
        QCOMPARE(m.ws().window(movie)->frame, QRectF(50, 60, 700, 500));
        QCOMPARE(m.mac.spaces().spaces().size(), 1);
        shown.clear();
        const QVariantList onDesktop
            = m.mac.windowServer()
                  .windowList(WindowInfo::optionOnScreenOnly | WindowInfo::excludeDesktopElements)
                  .value();
        // Compared by owner this time, as the list now includes the Window Server's own entry,
        // which the full-screen Space did not show.
        for (const QVariant& v : onDesktop)
            shown.append(v.toMap().value(WindowInfo::ownerName).toString());
        QCOMPARE(
            shown, (QStringList { "Window Server", "Notes", "Safari", m.ws().currentApplication()->localizedName() }));
    }

    void aFullScreenApplicationThatQuitsTakesItsSpaceAlong()
    {
        Mac m;
        const quint32 movie = m.ws().openWindow(m.notes->truePid(), QStringLiteral("Movie"));
        QVERIFY(m.mac.spaces().enterFullScreen(movie));
        // Quits while still full screen, with no call to leave it. The Space must go with the
        // window, and the remaining one becomes active.
        m.ws().quit(m.notes->truePid());
        m.settle();
        QCOMPARE(m.mac.spaces().spaces().size(), 1);
        QCOMPARE(m.mac.spaces().activeSpace(), m.mac.spaces().spaces().first().id);
    }

    void keysAndTaps()
    {
        Mac m;
        SimKeyTap& keys = m.mac.keyTap();
        // With nobody listening, a key goes straight through.
        QCOMPARE(press(keys, 1), std::optional<bool>(true)); // no tap at all

        // Atomic because the callback runs on the tap's thread while the test reads and writes
        // them here. They are declared before the tap, so they outlive its thread.
        std::atomic<int> notices = 0;
        std::atomic<int> slow = 0;
        TapThread tap(keys, [&](const KeyEvent& e) {
            // Anything but a key press is the system telling the tap about itself, such as that it
            // was switched off.
            if (e.type != KeyEvent::keyDown) {
                ++notices;
                return false;
            }
            if (e.keyCode == 99 && slow > 0)
                QThread::msleep(150);
            // True swallows the key, so pressing 7 is reported as not delivered and 8 as
            // delivered.
            return e.keyCode == 7;
        });
        QVERIFY(tap.port != 0);
        QCOMPARE(press(keys, 7), std::optional<bool>(false));
        QCOMPARE(press(keys, 8), std::optional<bool>(true));

        // Too slow: the key passes, the tap is switched off and told.
        keys.setCallbackTimeout(0.1);
        // Key 99 now holds the callback for 150 ms, longer than the 100 ms allowed.
        slow = 1;
        QCOMPARE(press(keys, 99), std::optional<bool>(true));
        // Awaited, because the notice reaches the callback on the other thread after the key has
        // been let through.
        QTRY_COMPARE(int(notices), 1);
        QVERIFY(!keys.isTapEnabled(tap.port));
        // The key that was swallowed before now passes, which shows that a tap switched off is
        // skipped until it is enabled again.
        QCOMPARE(press(keys, 7), std::optional<bool>(true));
        keys.enableTap(tap.port, true);
        QCOMPARE(press(keys, 7), std::optional<bool>(false));

        keys.setTapsAvailable(false);
        // 0 is the answer for a tap that could not be made.
        QCOMPARE(keys.createKeyDownTap([](const KeyEvent&) { return true; }), 0u);
    }

    void controlVerbs_data()
    {
        QTest::addColumn<QString>("verb");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("ok");
        QTest::newRow("key") << "key" << QStringList { "123", "--control", "--shift" } << true;
        QTest::newRow("key without a code") << "key" << QStringList {} << false;
        QTest::newRow("key with a bad code") << "key" << QStringList { "left" } << false;
        QTest::newRow("key with an unknown flag") << "key" << QStringList { "123", "--hyper" } << false;
        // No window is open in this test, so the number 4242 belongs to none.
        QTest::newRow("fullscreen of no window") << "fullscreen" << QStringList { "4242", "on" } << false;
        QTest::newRow("fullscreen without a state") << "fullscreen" << QStringList { "4242" } << false;
        QTest::newRow("windows with an argument") << "windows" << QStringList { "x" } << false;
    }

    void controlVerbs()
    {
        QFETCH(QString, verb);
        QFETCH(QStringList, args);
        QFETCH(bool, ok);
        Mac m;
        QCOMPARE(m.mac.control().dispatch(verb, args).ok, ok);
    }

    void controlVerbsChangeAndTellTheDesktop()
    {
        Mac m;
        const quint32 w = m.ws().openWindow(m.safari->truePid(), QStringLiteral("Page"), QRectF(10, 20, 300, 200));
        QVERIFY(
            m.mac.control().dispatch(QStringLiteral("fullscreen"), { QString::number(w), QStringLiteral("on") }).ok);
        // Asked while the window is full screen, so the reply has to show the changed state and
        // frame and not those the window was opened with.
        const ControlServer::Reply reply = m.mac.control().dispatch(QStringLiteral("windows"), {});
        QVERIFY(reply.ok);
        const QJsonObject first = reply.result.toArray().first().toObject();
        QCOMPARE(first.value("id").toInteger(), qint64(w));
        QCOMPARE(first.value("fullScreen").toBool(), true);
        QCOMPARE(first.value("frame").toArray(), (QJsonArray { 0, 0, 1440, 900 }));
        QVERIFY(
            m.mac.control().dispatch(QStringLiteral("fullscreen"), { QString::number(w), QStringLiteral("off") }).ok);
        QCOMPARE(m.ws().window(w)->frame, QRectF(10, 20, 300, 200));
        const ControlServer::Reply key = m.mac.control().dispatch(QStringLiteral("key"), { QStringLiteral("124") });
        // No tap exists in this test, so nothing can swallow the key.
        QCOMPARE(key.result.toObject().value("delivered").toBool(), true);
    }
};

VARNET_TEST_GUILESS_MAIN(TestDesktop)
#include "test_desktop.moc"
