/*
 * Checks how RectangleGap raises Rectangle's bottom gap to make room for the dock and later puts
 * the user's values back. The pure parts, the gap formula and the text of the two shell commands,
 * are tested from tables; the rest runs against a simulated Mac whose shells are real. A Fixture
 * ties these together: apply() writes preferences, saves the earlier values in the dock's own
 * domain and starts a watchdog shell, and a running Rectangle is quit and reopened by a second
 * shell. Those shells work detached, so their effects are awaited with waitFor, while the calls'
 * own writes are checked at once.
 */
#include "WaitFor.h"
#include "app/RectangleGap.h"
#include "platform/BundleFixture.h"
#include "platform/Platform.h"
#include "platform/Preferences.h"
#include "platform/Processes.h"
#include "platform/sim/SimulatedMac.h"
#include "platform/sim/SystemApps.h"

#include "TestMain.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include <csignal>
#include <unistd.h>

namespace {

// The Mac's real shells, with every command remembered: a case sees at once
// whether a restart was started instead of waiting for one that may come.
struct RecordingProcesses : Processes {
    // Keeps a reference to the wrapped object, which must outlive this one.
    explicit RecordingProcesses(Processes& real)
        : real(real)
    {
    }
    std::optional<qint64> startDetached(const QString& command) override
    {
        // Recorded before forwarding, so a command counts as started even if the real start
        // returns no process ID.
        commands.append(command);
        return real.startDetached(command);
    }
    void terminate(qint64 pid) override { real.terminate(pid); }
    bool isRunning(qint64 pid) const override { return real.isRunning(pid); }
    qint64 currentProcessID() const override { return real.currentProcessID(); }

    Processes& real;
    QStringList commands;
};

// Copies p with its process service swapped for the given one. The list is positional, so it must
// follow the member order of Platform.
Platform withProcesses(const Platform& p, Processes& processes)
{
    return { p.preferences, processes, p.places, p.screens, p.workspace, p.processTable, p.windowServer,
        p.accessibility, p.fileOperations, p.sound, p.alerts, p.icons, p.spaces, p.keyTap, p.application, p.updates,
        p.loginItems, p.notifications, p.panelWindows };
}

// A simulated Mac with Rectangle installed (unless told otherwise) and its
// gap preferences laid out as a case needs them.
struct Fixture {
    // Declaration order matters here: mac needs the directory's path, processes wraps mac's
    // shells, and gap uses both. Destruction runs in reverse, so the directory goes last, after
    // everything that works inside it.
    QTemporaryDir dir;
    SimulatedMac mac { dir.path() };
    RecordingProcesses processes { mac.processes() };
    RectangleGap gap { withProcesses(mac.platform(), processes) };

    explicit Fixture(bool installed = true)
    {
        if (installed)
            makeBundle(mac, mac.places().applicationsFolder(), QStringLiteral("Rectangle.app"),
                RectangleGap::bundleIdentifier);
    }
    // Puts the preferences back through the same restore() the cases test, which also ends the
    // watchdog where the gap is managed. Both values below must be read first, since restore() may
    // quit Rectangle and start the shell that adds an open request.
    ~Fixture()
    {
        const bool running = rectangleRuns();
        const int before = openRequests();
        gap.restore();
        // A restart runs detached: let it finish before the root goes.
        if (running && !rectangleRuns())
            waitFor([&] { return openRequests() > before; }, 5000, true);
    }

    // Synchronizes on each access because other processes, such as the restore shell, write to
    // this domain while a case polls it.
    PreferenceDomain& rectangle()
    {
        PreferenceDomain& d = mac.preferences().domain(Preferences::rectangleDomain);
        d.synchronize();
        return d;
    }
    PreferenceDomain& own()
    {
        PreferenceDomain& d = mac.preferences().standard();
        d.synchronize();
        return d;
    }
    // The values saved before the first write, or nothing when no gap is applied. A key missing
    // from the map was unset at the time, and restoring deletes it again.
    std::optional<QVariantMap> record() { return own().dictionaryValue(RectangleGap::originalKey); }
    RunningApplicationPtr launchRectangle() { return mac.workspace().launch(RectangleGap::bundleIdentifier); }
    bool rectangleRuns() { return !mac.workspace().runningApplications(RectangleGap::bundleIdentifier).isEmpty(); }
    // With the default reserve of 4, the usual height of 74 adds 70 to the user's gap: a base of
    // 10 becomes 80.
    void apply(std::optional<double> height, double reserved = 4) { gap.apply(height, reserved); }
    int openRequests() { return int(SystemApps::openRequests(dir.path()).size()); }
    // The restart shells started so far.
    int restarts() const
    {
        // The part before the first semicolon, "for i in $(seq 50)", contains no process ID, so it
        // matches a restart of any process. The arguments 2 and 1 are a positive target and a
        // different own ID, which keeps the command from being refused. The watchdog's command
        // begins with "while" and is not counted.
        const QString start = RectangleGap::restartCommand(2, 1)->section(u';', 0, 0);
        return int(std::count_if(processes.commands.begin(), processes.commands.end(),
            [&](const QString& command) { return command.startsWith(start); }));
    }
};

} // namespace

// Cases that touch preferences each build their own Fixture, so no saved record, watchdog or open
// request carries over from one to the next.
class TestRectangleGap : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void gapFormula_data();
    void gapFormula();
    void restartCommand_data();
    void restartCommand();
    void restoreCommandText_data();
    void restoreCommandText();

    void notInstalledTouchesNothing();
    void firstApplySavesWritesAndWatches();
    void sameGapTwiceWritesAndRestartsOnce();
    void aRectangleThatHidesItsProcessIDIsStillRestarted();
    void gapChangedElsewhereBecomesTheBase();
    void noHeightPutsTheSavedValuesBack();
    void rectangleRereadsItsGapWhenRelaunched();
    void burstOfPublicationsAppliesOnce();
    void notManagedDoesNothing();
    void watchdogRestoresAfterTheDockProcessIsKilled();
};

void TestRectangleGap::gapFormula_data()
{
    QTest::addColumn<double>("height");
    QTest::addColumn<double>("reserved");
    QTest::addColumn<double>("base");
    QTest::addColumn<double>("gap");
    // The gap is the user's base plus the part of the bar above the reserved room: 74 - 4 = 70,
    // and 10 + 70 = 80.
    QTest::newRow("bar top over the visible frame") << 74.0 << 4.0 << 10.0 << 80.0;
    // 74.2 - 4 = 70.2 rounds up to 71, giving 81, so the gap never falls short of the bar by a
    // fraction.
    QTest::newRow("a fraction rounds up") << 74.2 << 4.0 << 10.0 << 81.0;
    // 3.5 - 4 = -0.5 is raised to 0, which leaves the base of 10 alone.
    QTest::newRow("ceiling before the maximum") << 3.5 << 4.0 << 10.0 << 10.0;
    // 2 - 40 is negative too; without the floor at 0 the user's gap would shrink to -28.
    QTest::newRow("bar below the visible frame") << 2.0 << 40.0 << 10.0 << 10.0;
    QTest::newRow("no user gap") << 74.0 << 4.0 << 0.0 << 70.0;
    // Both non-finite rows fall back to a height of 0, so the result is the plain base and no NaN
    // or infinity can reach the preferences.
    QTest::newRow("not a number counts as 0") << std::nan("") << 4.0 << 10.0 << 10.0;
    QTest::newRow("infinite counts as 0") << std::numeric_limits<double>::infinity() << 4.0 << 5.0 << 5.0;
}

void TestRectangleGap::gapFormula()
{
    QFETCH(double, height);
    QFETCH(double, reserved);
    QFETCH(double, base);
    QFETCH(double, gap);
    QCOMPARE(RectangleGap::gapFor(height, reserved, base), gap);
}

void TestRectangleGap::restartCommand_data()
{
    QTest::addColumn<qint64>("pid");
    QTest::addColumn<QString>("command"); // null: refused
    // The shell gives the process up to 50 checks, 0.1 s apart, to quit by itself before it sends
    // a kill, then pauses and reopens Rectangle in the background with open -g.
    QTest::newRow("another process") << qint64(812)
                                     << "for i in $(seq 50); do kill -0 812 2>/dev/null || break; sleep 0.1; done; "
                                        "kill 812 2>/dev/null; sleep 0.2; open -g -b com.knollsoft.Rectangle";
    QTest::newRow("-1 would signal every process") << qint64(-1) << QString();
    QTest::newRow("0 would signal our own group") << qint64(0) << QString();
    QTest::newRow("a negative names a group") << qint64(-812) << QString();
    QTest::newRow("our own") << qint64(4242) << QString();
}

void TestRectangleGap::restartCommand()
{
    QFETCH(qint64, pid);
    QFETCH(QString, command);
    // 4242 plays the caller's own process ID; the last row passes the same number as the target
    // and must be refused.
    const auto result = RectangleGap::restartCommand(pid, 4242);
    QCOMPARE(result.has_value(), !command.isNull());
    if (result)
        QCOMPARE(*result, command);
}

void TestRectangleGap::restoreCommandText_data()
{
    QTest::addColumn<QVariantMap>("saved");
    QTest::addColumn<QString>("bundleID");
    QTest::addColumn<QString>("command");
    // The && makes the reopening conditional: if pgrep finds no Rectangle, it is neither killed
    // nor opened, so restoring never launches an app the user had closed.
    const QString tail
        = QStringLiteral("p=$(pgrep -x Rectangle) && { kill $p; sleep 0.5; open -g -b com.knollsoft.Rectangle; }");
    // The shell polls process 812 once a second and acts only after it is gone. Rectangle's values
    // are written before the dock's two bookkeeping keys are deleted, so an interrupted restore
    // still leaves the record behind.
    QTest::newRow("both saved") << QVariantMap { { "screenEdgeGapBottom", 10.0 },
        { "screenEdgeGapsOnMainScreenOnly", false } }
                                << "com.corvane.varnet"
                                << "while kill -0 812 2>/dev/null; do sleep 1; done; "
                                   "defaults write com.knollsoft.Rectangle screenEdgeGapBottom -float 10.0; "
                                   "defaults write com.knollsoft.Rectangle screenEdgeGapsOnMainScreenOnly -bool false; "
                                   "defaults delete 'com.corvane.varnet' rectangleOriginal 2>/dev/null; "
                                   "defaults delete 'com.corvane.varnet' rectangleGapApplied 2>/dev/null; "
            + tail;
    // An apostrophe cannot appear inside single quotes in the shell, so the quoting closes the
    // string, adds an escaped apostrophe and opens it again. The doubled backslash is C++
    // escaping; the shell sees one.
    QTest::newRow("nothing saved deletes rather than writing 0")
        << QVariantMap() << "it's.odd"
        << "while kill -0 812 2>/dev/null; do sleep 1; done; "
           "defaults delete com.knollsoft.Rectangle screenEdgeGapBottom 2>/dev/null; "
           "defaults delete com.knollsoft.Rectangle screenEdgeGapsOnMainScreenOnly 2>/dev/null; "
           "defaults delete 'it'\\''s.odd' rectangleOriginal 2>/dev/null; "
           "defaults delete 'it'\\''s.odd' rectangleGapApplied 2>/dev/null; "
            + tail;
    // No command at all is returned, rather than one that would write "nan" or skip only this key.
    QTest::newRow("a gap that is not a number is refused")
        << QVariantMap { { "screenEdgeGapBottom", std::nan("") } } << "com.corvane.varnet" << QString();
}

void TestRectangleGap::restoreCommandText()
{
    QFETCH(QVariantMap, saved);
    QFETCH(QString, bundleID);
    QFETCH(QString, command);
    const auto result = RectangleGap::restoreCommand(saved, 812, bundleID);
    QCOMPARE(result.has_value(), !command.isNull());
    if (result)
        QCOMPARE(*result, command);
}

void TestRectangleGap::notInstalledTouchesNothing()
{
    // Without the bundle, apply() must leave even an existing gap as it is, and add neither a
    // record nor a watchdog.
    Fixture f(false);
    f.rectangle().setValue(RectangleGap::gapKey, 10.0);
    f.apply(74);
    QVERIFY(!f.record());
    QVERIFY(!f.own().hasValue(RectangleGap::appliedKey));
    QCOMPARE(f.rectangle().value(RectangleGap::gapKey), QVariant(10.0));
    QVERIFY(!f.rectangle().hasValue(RectangleGap::mainScreenOnlyKey));
    QVERIFY(!f.gap.watchdogProcessID());
}

void TestRectangleGap::firstApplySavesWritesAndWatches()
{
    Fixture f;
    f.rectangle().setValue(RectangleGap::gapKey, qint64(10));
    f.apply(74);
    // The saved value keeps its integer type, although the new gap is written as a double. The
    // main-screen key was unset, so it is absent from the record rather than stored as false.
    QCOMPARE(*f.record(), (QVariantMap { { "screenEdgeGapBottom", qint64(10) } }));
    QCOMPARE(f.rectangle().value(RectangleGap::gapKey), QVariant(80.0));
    QCOMPARE(f.rectangle().value(RectangleGap::mainScreenOnlyKey), QVariant(true));
    QCOMPARE(RectangleGap::appliedGap(f.mac.preferences()), std::optional<double>(80.0));
    QVERIFY(f.gap.watchdogProcessID());
    QVERIFY(f.mac.processes().isRunning(*f.gap.watchdogProcessID()));
    // Installed but not running: nothing to restart.
    QCOMPARE(f.restarts(), 0);
    QCOMPARE(f.openRequests(), 0);
}

// A second apply with the same result must not quit Rectangle again. With no gap set by the user
// the base is 0, so the gap stays at 70; taking our own 70 for the base would give 140.
void TestRectangleGap::sameGapTwiceWritesAndRestartsOnce()
{
    Fixture f;
    f.launchRectangle();
    f.apply(74);
    QVERIFY(!f.rectangleRuns()); // asked to quit, to be reopened by the restart shell
    QVERIFY(waitFor([&] { return f.openRequests() == 1; }, 5000, true));
    QCOMPARE(f.restarts(), 1);
    const auto watchdog = f.gap.watchdogProcessID();

    // Running again, so that a needless second restart would show at once as Rectangle leaving the
    // list.
    f.launchRectangle();
    f.apply(74);
    QVERIFY(f.rectangleRuns());
    QCOMPARE(f.restarts(), 1);
    QCOMPARE(f.openRequests(), 1);
    QCOMPARE(f.gap.watchdogProcessID(), watchdog);
    QCOMPARE(f.rectangle().value(RectangleGap::gapKey), QVariant(70.0));
}

// With no process ID reported there is nothing for the shell to wait on or signal by number, yet
// Rectangle must still be quit and reopened.
void TestRectangleGap::aRectangleThatHidesItsProcessIDIsStillRestarted()
{
    Fixture f;
    LaunchOptions options;
    options.reportsProcessID = false;
    QVERIFY(f.mac.workspace().launch(RectangleGap::bundleIdentifier, options));
    f.apply(74);
    QVERIFY(!f.rectangleRuns());
    QVERIFY(waitFor([&] { return f.openRequests() == 1; }, 5000, true));
}

void TestRectangleGap::gapChangedElsewhereBecomesTheBase()
{
    Fixture f;
    f.rectangle().setValue(RectangleGap::gapKey, 10.0);
    f.apply(74);
    const auto firstWatchdog = f.gap.watchdogProcessID();
    QVERIFY(firstWatchdog);

    // The user sets 20 in Rectangle while we run.
    f.rectangle().setValue(RectangleGap::gapKey, 20.0);
    // The stored 20 differs from the 80 we applied, so it is taken as the user's new base: 20 + 70
    // = 90. The new record also holds the main-screen key, which is true by now because the first
    // apply wrote it.
    f.apply(74);
    QCOMPARE(
        *f.record(), (QVariantMap { { "screenEdgeGapBottom", 20.0 }, { "screenEdgeGapsOnMainScreenOnly", true } }));
    QCOMPARE(f.rectangle().value(RectangleGap::gapKey), QVariant(90.0));
    // The watchdog that would have put back 10 is gone.
    const auto secondWatchdog = f.gap.watchdogProcessID();
    QVERIFY(secondWatchdog && *secondWatchdog != *firstWatchdog);
    QVERIFY(waitFor([&] { return !f.mac.processes().isRunning(*firstWatchdog); }, 3000, true));

    // Changed once more, then a stop: nothing is written back.
    f.rectangle().setValue(RectangleGap::gapKey, 33.0);
    // 33 is not the 90 we applied, so restore() only drops its record and watchdog and leaves the
    // user's latest choice in place.
    f.gap.restore();
    QVERIFY(!f.record());
    QVERIFY(!f.own().hasValue(RectangleGap::appliedKey));
    QCOMPARE(f.rectangle().value(RectangleGap::gapKey), QVariant(33.0));
    QVERIFY(!f.gap.watchdogProcessID());
}

// Applying no height acts as a restore: 10 is written back, the main-screen key is deleted because
// it was unset before, and a running Rectangle is restarted to pick up the change.
void TestRectangleGap::noHeightPutsTheSavedValuesBack()
{
    Fixture f;
    f.rectangle().setValue(RectangleGap::gapKey, 10.0);
    f.apply(74);
    QVERIFY(f.rectangle().hasValue(RectangleGap::mainScreenOnlyKey));
    f.launchRectangle();

    // Auto-hide on: the dock reserves no room.
    f.apply(std::nullopt);
    QCOMPARE(f.rectangle().value(RectangleGap::gapKey), QVariant(10.0));
    QVERIFY(!f.rectangle().hasValue(RectangleGap::mainScreenOnlyKey));
    QVERIFY(!f.record());
    QVERIFY(!f.own().hasValue(RectangleGap::appliedKey));
    QVERIFY(!f.gap.watchdogProcessID());
    QVERIFY(waitFor([&] { return f.openRequests() == 1; }, 5000, true));
}

void TestRectangleGap::rectangleRereadsItsGapWhenRelaunched()
{
    Fixture f;
    f.rectangle().setValue(RectangleGap::gapKey, 6.0);
    // 74.5 - 4 = 70.5 rounds up to 71, and with the base of 6 the launched Rectangle must read 77.
    f.apply(74.5);
    f.launchRectangle();
    QVERIFY(waitFor([&] { return !SystemApps::rectangleLaunches(f.dir.path()).isEmpty(); }, 3000, true));
    const QJsonObject launch = SystemApps::rectangleLaunches(f.dir.path()).last();
    QCOMPARE(launch.value("screenEdgeGapBottom").toDouble(), 77.0);
    QCOMPARE(launch.value("screenEdgeGapsOnMainScreenOnly"), QJsonValue(true));
    // Quit, so that the stop at the end has nothing to restart.
    f.mac.workspace().runningApplications(RectangleGap::bundleIdentifier).first()->terminate();
    QVERIFY(!f.rectangleRuns());
}

// schedule() only remembers the latest height; nothing is written until the pending apply runs. Of
// 60, 70 and 74 the last one wins: 74 - 4 = 70 with no user gap, where the first two would have
// given 56 and 66.
void TestRectangleGap::burstOfPublicationsAppliesOnce()
{
    Fixture f;
    f.gap.schedule(60.0, 4);
    f.gap.schedule(70.0, 4);
    QVERIFY(f.gap.isApplyPending());
    QVERIFY(!f.rectangle().hasValue(RectangleGap::gapKey));
    f.gap.schedule(74.0, 4);
    f.gap.runPendingApply();
    QVERIFY(!f.gap.isApplyPending());
    QCOMPARE(f.rectangle().value(RectangleGap::gapKey), QVariant(70.0));
    // Nothing further fires later.
    f.gap.runPendingApply();
    QCOMPARE(f.rectangle().value(RectangleGap::gapKey), QVariant(70.0));

    // A stop cancels a pending apply.
    f.gap.schedule(100.0, 4);
    // Without the cancel, the pending height of 100 would be applied after the restore and undo
    // it.
    f.gap.restore();
    QVERIFY(!f.gap.isApplyPending());
}

void TestRectangleGap::notManagedDoesNothing()
{
    Fixture f;
    f.rectangle().setValue(RectangleGap::gapKey, 10.0);
    f.apply(74);
    // Switching management off after an apply freezes what is there: schedule() takes no new
    // height, and restore() leaves the gap of 80, the record and the watchdog untouched.
    f.own().setValue(RectangleGap::manageKey, false);
    f.gap.schedule(90.0, 4);
    QVERIFY(!f.gap.isApplyPending());
    f.gap.restore();
    QCOMPARE(f.rectangle().value(RectangleGap::gapKey), QVariant(80.0));
    QVERIFY(f.record());
    // The watchdog of this run still stands guard.
    QVERIFY(f.gap.watchdogProcessID());
    // Managed again, so that the restore() in the Fixture's destructor does its work; otherwise
    // the watchdog would keep polling until this test process ends.
    f.own().remove(RectangleGap::manageKey);
}

void TestRectangleGap::watchdogRestoresAfterTheDockProcessIsKilled()
{
    Fixture f;
    f.rectangle().setValue(RectangleGap::gapKey, 12.0);
    QProcess dock;
    // The dock must be a process of its own here, since the watchdog acts only on the death of the
    // process that started it. The "ready" line is read before the preferences, which by then hold
    // 12 + 70 = 82.
    dock.start(QCoreApplication::applicationDirPath() + QStringLiteral("/standin_dock"),
        { f.dir.path(), QStringLiteral("rectangle") });
    QVERIFY(dock.waitForReadyRead(10000));
    QCOMPARE(dock.readLine().trimmed(), QByteArray("ready"));
    QCOMPARE(f.rectangle().value(RectangleGap::gapKey), QVariant(82.0));
    QVERIFY(f.record());

    ::kill(pid_t(dock.processId()), SIGKILL);
    // Also collects the dead child: until its parent does so, kill -0 still succeeds on it and the
    // watchdog would go on waiting.
    QVERIFY(dock.waitForFinished(5000));
    // The applied key is the last one the restore command deletes, so once it is gone the values
    // checked below have been put back. The limit leaves room for the watchdog's one-second
    // polling.
    QVERIFY(waitFor([&] { return !f.own().hasValue(RectangleGap::appliedKey); }, 6000, true));
    QCOMPARE(f.rectangle().value(RectangleGap::gapKey), QVariant(12.0));
    QVERIFY(!f.rectangle().hasValue(RectangleGap::mainScreenOnlyKey));
    QVERIFY(!f.record());
}

VARNET_TEST_GUILESS_MAIN(TestRectangleGap)
#include "test_rectanglegap.moc"
