/*
 * Runs the real varnet binary over a simulated Mac's root directory and judges it from outside, by
 * its exit, the stored preferences, the recorded launches of the system Dock, /proc and the
 * control socket. The recurring concern is that the user's Dock values are replaced while varnet
 * runs and come back however it ends. The Varnet fixture sets those values before the start and
 * remembers them, and dockValues reads them again for comparison. Since the dock is another
 * process, effects that may lag behind are polled with waitFor, while direct comparisons mark what
 * must already hold.
 */
#include "RunningVarnet.h"
#include "WaitFor.h"
#include "app/SystemDock.h"
#include "platform/BundleFixture.h"
#include "platform/Preferences.h"
#include "platform/sim/ControlServer.h"
#include "platform/sim/SimulatedMac.h"
#include "platform/sim/SystemApps.h"

#include "TestMain.h"
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <functional>

namespace {

// Unset keys are left out of the result instead of being given a default, so comparing two results
// also tells a removed key from one that was written back. A new store is opened on each call
// because another process does the writing.
QVariantMap dockValues(const QString& root)
{
    SimPreferences store(root + QStringLiteral("/Library/Preferences"));
    PreferenceDomain& dock = store.domain(Preferences::systemDockDomain);
    QVariantMap out;
    for (const QString& key : SystemDock::managedKeys) {
        if (dock.hasValue(key))
            out.insert(key, dock.value(key));
    }
    return out;
}

// Shells waiting on `pid` whose command mentions `key`: the watchdogs.
int watchdogsOf(qint64 pid, const QString& key)
{
    int count = 0;
    // Signal 0 only tests whether a process exists, which is how a watchdog shell waits for the
    // dock to end. The command text is therefore enough to recognise it.
    const QString waiting = QStringLiteral("kill -0 %1").arg(pid);
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(entry));
        // Entries of /proc without a command line to read, and processes that ended since the
        // listing, are passed over.
        if (!cmdline.open(QIODevice::ReadOnly))
            continue;
        // The arguments arrive separated by null characters. The search still works because each
        // piece looked for lies within one argument.
        const QString text = QString::fromUtf8(cmdline.readAll());
        if (text.contains(waiting) && text.contains(key))
            ++count;
    }
    return count;
}

// The real binary with the Dock's managed keys set as given, and the
// values they had at the start.
struct Varnet : RunningVarnet {
    // Read back from the store instead of copied from the argument, so that both sides of a later
    // comparison have come through the same reading.
    QVariantMap userValues;

    // Calls prepare first and sets the managed keys last, so whatever prepare writes to one of
    // those keys is discarded.
    bool start(const QVariantMap& dock, const std::function<void(SimulatedMac&)>& prepare = {})
    {
        const bool started = RunningVarnet::start([&](SimulatedMac& mac) {
            if (prepare)
                prepare(mac);
            PreferenceDomain& domain = mac.preferences().domain(Preferences::systemDockDomain);
            // Clearing first makes a key the test doesn't name truly absent. With only orientation
            // given, for example, autohide and autohide-delay start out unset, and a restore has
            // to remove them again.
            for (const QString& key : SystemDock::managedKeys)
                domain.remove(key);
            for (auto it = dock.begin(); it != dock.end(); ++it)
                domain.setValue(it.key(), it.value());
            // This has to come after the values are set and before varnet replaces them.
            userValues = dockValues(dir.path());
        });
        return started;
    }
};

} // namespace

class TestVarnet : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void startHidesTheDockAndAStopSignalRestoresIt_data();
    void startHidesTheDockAndAStopSignalRestoresIt();
    void killedDockIsRestoredByTheWatchdog();
    void killDuringTheStopStillRestores_data();
    void killDuringTheStopStillRestores();
    void secondDockOnTheSameRootRefuses();
    void rectangleGapFollowsTheDockAndTheWatchdogRestoresIt();
    void answersWithoutADisplay_data();
    void answersWithoutADisplay();
    void freshRootIsWelcomedOnce();
    void aFirstStartSeedsTheMacOutsideTheDock();
    void settingsArgumentShowsTheSettingsWithItsPreview();
    void dividersDockSettingsBringsTheOneWindowForward();
};

void TestVarnet::answersWithoutADisplay_data()
{
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("starts");
    QTest::newRow("--help") << QStringLiteral("--help") << QStringLiteral("usage: varnet");
    QTest::newRow("-h") << QStringLiteral("-h") << QStringLiteral("usage: varnet");
    // Only the start of the version is compared, so later numbers may change freely.
    QTest::newRow("--version") << QStringLiteral("--version") << QStringLiteral("varnet 0.");
}

void TestVarnet::answersWithoutADisplay()
{
    QFETCH(QString, argument);
    QFETCH(QString, starts);
    QTemporaryDir root;
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The platform a person without a display gets: X11, with nothing to connect to.
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // With xcb chosen and no display to connect to, creating a GUI application would abort the
    // process. A normal exit thus shows that the argument was answered before that point.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("VARNET_MAC_ROOT"), root.path());
    process.setProcessEnvironment(env);
    process.start(SimulatedMac::binDir() + QStringLiteral("/varnet"), { argument });
    QVERIFY(process.waitForFinished(10000));
    // Checked ahead of the exit code, which means something only after a normal exit.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    QVERIFY2(QString::fromUtf8(process.readAllStandardOutput()).startsWith(starts),
        qPrintable(QString::fromUtf8(process.readAllStandardError())));
    // Nothing was started or seeded.
    QVERIFY(QDir(root.path()).isEmpty());
}

namespace {

// Our own windows as the running dock tells them, by title.
QHash<QString, QJsonObject> ownWindows(const QString& root)
{
    QHash<QString, QJsonObject> out;
    const auto reply = ControlClient::send(root, QStringLiteral("state"), {});
    // A reply without a result reads as an empty list, so callers can poll this while the dock is
    // still coming up.
    const QJsonArray windows = reply.reply.value("result").toObject().value("windows").toArray();
    for (const QJsonValue& window : windows)
        out.insert(window.toObject().value("title").toString(), window.toObject());
    return out;
}

} // namespace

void TestVarnet::freshRootIsWelcomedOnce()
{
    // One fixture is started twice, so the second run meets the preferences that the first one
    // left in the same directory.
    Varnet varnet;
    QVERIFY(varnet.start({}));
    const QString root = varnet.dir.path();
    QVERIFY(waitFor([&] { return ownWindows(root).value("Welcome to Varnet").value("visible").toBool(); }, 5000));
    QCOMPARE(ownWindows(root).value("Welcome to Varnet").value("frame").toArray().at(2).toDouble(), 520.0);
    {
        SimPreferences store(root + QStringLiteral("/Library/Preferences"));
        // The optional tells a stored true from a key that was not written at all.
        QCOMPARE(store.standard().boolValue(QStringLiteral("welcomed")), std::optional<bool>(true));
    }
    varnet.process.terminate();
    QVERIFY(varnet.process.waitForFinished(5000));

    // The welcome is decided in a task the launch posts, which runs before
    // the control socket answers anything: asking now is enough.
    QVERIFY(varnet.start({}));
    QVERIFY(!ownWindows(root).contains("Welcome to Varnet"));
}

// The seeding of a first start (drawing, image encoding) runs in a child that
// has ended before the dock starts, and the dock reads the apps' icons with
// Qt's own reader: no image format plugin is loaded into the dock.
void TestVarnet::aFirstStartSeedsTheMacOutsideTheDock()
{
    RunningVarnet varnet;
    // Leaves the root bare, so that the binary itself has to put the applications there.
    varnet.seed = false;
    QVERIFY(varnet.start());
    QVERIFY(QFileInfo::exists(varnet.dir.path() + QStringLiteral("/Applications/Varnet.app/Contents/Info.plist")));
    // The tile has to be up before the process is inspected; looking earlier could miss a plugin
    // loaded on the way.
    QVERIFY(waitFor([&] { return varnet.tile(QStringLiteral("Safari")).has_value(); }, 5000));
    // The maps list each file mapped into the process with its path. Qt keeps its image plugins in
    // a directory called imageformats, so a loaded one would show up by that name.
    QFile maps(QStringLiteral("/proc/%1/maps").arg(varnet.process.processId()));
    if (!maps.open(QIODevice::ReadOnly))
        QSKIP("this system shows no process maps");
    QVERIFY(!maps.readAll().contains("imageformats"));
}

void TestVarnet::settingsArgumentShowsTheSettingsWithItsPreview()
{
    Varnet varnet;
    // Has to be set before the start, which is when the process receives its arguments.
    varnet.arguments = { QStringLiteral("--settings") };
    QVERIFY(varnet.start({}));
    const QString root = varnet.dir.path();
    QVERIFY(waitFor([&] { return ownWindows(root).value("Dock Settings").value("visible").toBool(); }, 5000));
    const QJsonObject settings = ownWindows(root).value("Dock Settings");
    QCOMPARE(settings.value("frame").toArray().at(2).toDouble(), 820.0);
    // Its preview shows the dock, standing on the desktop picture.
    const QJsonObject preview = settings.value("preview").toObject();
    QVERIFY(preview.value("dock").toArray().at(2).toDouble() > 100);
    QVERIFY(preview.value("picture").toBool());
    QVERIFY(ControlClient::send(root, QStringLiteral("state"), {})
                .reply.value("result")
                .toObject()
                .value("regular")
                .toBool());
}

// Left unhandled, each of these signals would end the process abnormally. The test asks for a
// normal exit, so each must be caught and turned into an orderly stop.
void TestVarnet::startHidesTheDockAndAStopSignalRestoresIt_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGHUP") << int(SIGHUP);
}

void TestVarnet::startHidesTheDockAndAStopSignalRestoresIt()
{
    QFETCH(int, signal);
    Varnet varnet;
    QVERIFY(varnet.start({ { "autohide", false }, { "autohide-delay", 0.25 } }));
    const QString root = varnet.dir.path();
    // The whole map is compared, so another managed key being written would fail too. Orientation
    // was not set by the user yet is written here, which means the stop must remove it. The delay
    // of 1000 seconds keeps the hidden Dock from sliding out.
    QCOMPARE(dockValues(root),
        (QVariantMap { { "autohide", true }, { "orientation", "bottom" }, { "autohide-delay", 1000.0 } }));

    QVERIFY(waitFor([&] { return !SystemApps::dockLaunches(root).isEmpty(); }, 5000));
    const auto reply = ControlClient::send(root, QStringLiteral("system-dock-state"), {});
    QVERIFY(reply.connected);
    const QJsonObject state = reply.reply.value("result").toObject();
    QCOMPARE(state.value("launches").toInt(), 1);
    // The relaunched Dock must have read the new delay, so the preferences have to be written
    // before the relaunch.
    QCOMPARE(state.value("last").toObject().value("autohide-delay").toDouble(), 1000.0);

    // Saved now because QProcess no longer reports an id once the process has ended, and the
    // watchdog is looked up by it further down.
    const qint64 pid = varnet.process.processId();
    ::kill(pid_t(pid), signal);
    QVERIFY(varnet.process.waitForFinished(5000));
    QCOMPARE(varnet.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(dockValues(root), varnet.userValues);
    // The first launch came from hiding the Dock, the second comes from restoring it.
    QVERIFY(waitFor([&] { return SystemApps::dockLaunches(root).size() == 2; }, 5000));
    QCOMPARE(SystemApps::dockState(root).value("autohide"), QJsonValue(false));
    // The watchdog was ended with the stop and never writes again.
    QVERIFY(waitFor([&] { return watchdogsOf(pid, QStringLiteral("autohide")) == 0; }, 3000));
    // Counted again once the watchdog is gone: had it restored the values as well, there would be
    // a third launch.
    QCOMPARE(SystemApps::dockLaunches(root).size(), 2);
}

void TestVarnet::killedDockIsRestoredByTheWatchdog()
{
    Varnet varnet;
    QVERIFY(varnet.start({ { "orientation", "left" } }));
    const QString root = varnet.dir.path();
    QCOMPARE(dockValues(root).value("autohide-delay"), QVariant(1000.0));

    // SIGKILL can't be caught, so varnet gets no chance to clean up and the restoring is left to
    // the watchdog alone.
    varnet.process.kill();
    QVERIFY(varnet.process.waitForFinished(3000));
    // The values are compared without further waiting below, so they must be back before the Dock
    // is launched again.
    QVERIFY(waitFor([&] { return SystemApps::dockLaunches(root).size() >= 2; }, 5000));
    QCOMPARE(dockValues(root), (QVariantMap { { "orientation", "left" } }));
}

void TestVarnet::killDuringTheStopStillRestores_data()
{
    QTest::addColumn<int>("delayMs");
    // The closely spaced delays let the kill land at different stages of the stop, from before it
    // has properly begun to after it may have finished.
    for (int ms : { 0, 1, 2, 4, 7, 12 })
        QTest::newRow(qPrintable(QStringLiteral("SIGKILL %1 ms after SIGTERM").arg(ms))) << ms;
}

// A stop cut short by SIGKILL at any moment must still bring the user's
// Dock values back: through the watchdog, or through the record at the
// next start and stop.
void TestVarnet::killDuringTheStopStillRestores()
{
    QFETCH(int, delayMs);
    Varnet varnet;
    // Two keys are set and autohide is not, so a full restore has to write some values and remove
    // another.
    QVERIFY(varnet.start({ { "orientation", "left" }, { "autohide-delay", 0.5 } }));
    const QString root = varnet.dir.path();
    const qint64 pid = varnet.process.processId();
    QCOMPARE(dockValues(root).value("autohide-delay"), QVariant(1000.0));

    ::kill(pid_t(pid), SIGTERM);
    // usleep counts microseconds: a row of 4 ms sleeps for 4000.
    QThread::usleep(ulong(delayMs) * 1000);
    ::kill(pid_t(pid), SIGKILL);
    // How it exited is not checked, since either signal may be the one that ends it.
    QVERIFY(varnet.process.waitForFinished(5000));

    // The watchdog gets three seconds. If the values are still wrong after that, a second run in
    // the same environment has to find the record and restore them when it stops.
    if (!waitFor([&] { return dockValues(root) == varnet.userValues; }, 3000)) {
        QProcess next;
        next.setProcessEnvironment(varnet.process.processEnvironment());
        next.start(SimulatedMac::binDir() + QStringLiteral("/varnet"), {});
        // The new run is stopped only once it answers, so that it goes through a complete start
        // and an orderly stop.
        QVERIFY(waitFor([&] { return ControlClient::send(root, QStringLiteral("ping"), {}, 500).connected; }, 10000));
        next.terminate();
        QVERIFY(next.waitForFinished(5000));
    }
    QCOMPARE(dockValues(root), varnet.userValues);
    // Whichever way the values came back, no shell may be left waiting on the old process.
    QVERIFY(waitFor([&] { return watchdogsOf(pid, QStringLiteral("autohide")) == 0; }, 3000));
}

void TestVarnet::rectangleGapFollowsTheDockAndTheWatchdogRestoresIt()
{
    Varnet varnet;
    const QString gapKey = QStringLiteral("screenEdgeGapBottom");
    // The application and its gap of 7 are put in place through prepare, so varnet finds both when
    // it starts.
    QVERIFY(varnet.start({}, [&](SimulatedMac& mac) {
        makeBundle(
            mac, mac.places().applicationsFolder(), QStringLiteral("Rectangle.app"), Preferences::rectangleDomain);
        mac.preferences().domain(Preferences::rectangleDomain).setValue(gapKey, 7);
    }));
    const QString root = varnet.dir.path();
    // Opens a new store on each call, to see what varnet or the watchdog has written since.
    const auto gap = [&] {
        SimPreferences store(root + QStringLiteral("/Library/Preferences"));
        return store.domain(Preferences::rectangleDomain).value(gapKey);
    };
    // The gap grows by the dock's height once the debounce has passed.
    QVERIFY(waitFor([&] { return gap().toDouble() > 30; }, 8000));
    // The bounds are loose on purpose: the user's 7 plus any plausible dock height fits, so the
    // dock's exact size may change.
    QVERIFY(gap().toDouble() < 300);
    // The watchdog is started before the gap is first written; its shell may
    // still be on its way to exec when the test looks.
    QVERIFY(waitFor(
        [&] { return watchdogsOf(varnet.process.processId(), QStringLiteral("screenEdgeGapBottom")) > 0; }, 2000));

    varnet.process.kill();
    QVERIFY(varnet.process.waitForFinished(3000));
    // The gap must return to the user's own 7, neither staying enlarged nor being removed.
    QVERIFY(waitFor([&] { return gap() == QVariant::fromValue<qint64>(7); }, 6000));
}

void TestVarnet::secondDockOnTheSameRootRefuses()
{
    Varnet varnet;
    QVERIFY(varnet.start({}));
    QProcess second;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VARNET_MAC_ROOT"), varnet.dir.path());
    second.setProcessEnvironment(env);
    second.start(SimulatedMac::binDir() + QStringLiteral("/varnet"), {});
    // The second process has to give up by itself; nothing here asks it to stop.
    QVERIFY(second.waitForFinished(10000));
    QCOMPARE(second.exitCode(), 1);
    QVERIFY(second.readAllStandardError().contains("already serves"));
    // The refusal must leave the first dock's control socket working.
    QVERIFY(ControlClient::send(varnet.dir.path(), QStringLiteral("ping"), {}).connected);
}

// The last test's body may follow this point, because the class declaration above already names it
// and that is all moc and the main function need.
VARNET_TEST_GUILESS_MAIN(TestVarnet)
#include "test_varnet.moc"

void TestVarnet::dividersDockSettingsBringsTheOneWindowForward()
{
    Varnet varnet;
    // Marking the welcome as done keeps that window away; otherwise the count of one window at the
    // end would not hold.
    QVERIFY(varnet.start(
        {}, [](SimulatedMac& mac) { mac.preferences().standard().setValue(QStringLiteral("welcomed"), true); }));
    const QString root = varnet.dir.path();
    // Whatever the start opens it opens before the control socket answers.
    QVERIFY(!ownWindows(root).contains("Dock Settings"));
    // Sent without an argument the command lists the entries, and with a title it chooses one.
    const auto entries = ControlClient::send(root, QStringLiteral("divider-menu"), {}).reply.value("result").toArray();
    QVERIFY(entries.contains(QJsonValue(QStringLiteral("Dock Settings\u2026"))));
    // The entry is listed with a single ellipsis character but chosen here with three dots, so the
    // command has to accept both spellings.
    QVERIFY(ControlClient::send(root, QStringLiteral("divider-menu"), { QStringLiteral("Dock Settings...") })
                .reply.value("ok")
                .toBool());
    QVERIFY(waitFor([&] { return ownWindows(root).value("Dock Settings").value("visible").toBool(); }, 5000));
    const QJsonArray frame = ownWindows(root).value("Dock Settings").value("frame").toArray();
    QVERIFY(ControlClient::send(root, QStringLiteral("divider-menu"), { QStringLiteral("Dock Settings...") })
                .reply.value("ok")
                .toBool());
    // The entry brings the window forward before it answers.
    // Still the one window, where it was.
    QCOMPARE(ownWindows(root).size(), 1);
    // An unchanged frame shows that the second choice neither moved nor resized the window.
    QCOMPARE(ownWindows(root).value("Dock Settings").value("frame").toArray(), frame);
}
