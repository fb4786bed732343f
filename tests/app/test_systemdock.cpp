/*
 * Exercises the hiding of the system Dock, the return of the user's settings, and the detached
 * shell watchdog that returns them when the hiding process dies. Cases that touch preferences
 * build a Fixture: a simulated Mac in a temporary directory whose launches pass through a
 * recording wrapper, so both the stored values and the commands started can be checked.
 * Table-driven cases cover the decision and quoting functions, and later ones run whole hide and
 * restore sequences, two of them in a helper process that gets killed. Watchdogs and Dock restarts
 * are real detached shells, so their effects are polled for with waitFor.
 */
#include "WaitFor.h"
#include "app/SystemDock.h"
#include "model/RunEnvironment.h"
#include "platform/Preferences.h"
#include "platform/Shell.h"
#include "platform/sim/SimulatedMac.h"
#include "platform/sim/SystemApps.h"

#include "TestMain.h"
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <QTimeZone>

#include <cmath>
#include <functional>
#include <limits>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Passes commands through to real shells, keeping a log of them; can be told
// to fail every launch.
class RecordingProcesses : public Processes {
public:
    explicit RecordingProcesses(Processes& real)
        : m_real(real)
    {
    }

    std::optional<qint64> startDetached(const QString& command) override
    {
        // Logged before the failure switch is looked at, so relaunches() also counts attempts that
        // were refused.
        started.append(command);
        if (failLaunches)
            return std::nullopt;
        const auto pid = m_real.startDetached(command);
        // Only restarts that really began are counted here, because the fixture's destructor waits
        // for that many entries in the Dock's launch log. A refused launch would never produce
        // one.
        if (pid && command == relaunchCommand)
            ++launchedRelaunches;
        return pid;
    }
    void terminate(qint64 pid) override
    {
        terminated.append(pid);
        m_real.terminate(pid);
    }
    bool isRunning(qint64 pid) const override { return m_real.isRunning(pid); }
    qint64 currentProcessID() const override { return m_real.currentProcessID(); }

    // Restarts of the Dock asked for, whether they could be started or not.
    int relaunches() const { return int(started.count(relaunchCommand)); }

    // Matched against the whole command, quotes included. A watchdog command also restarts the
    // Dock, but as the unquoted tail of a longer text, so it does not count as a relaunch.
    static inline const QString relaunchCommand = QStringLiteral("'killall' 'Dock'");
    int launchedRelaunches = 0;

    // Kept in launch order; a case reads the last entry to find the watchdog's command.
    QStringList started;
    QList<qint64> terminated;
    bool failLaunches = false;

private:
    // Not owned: the wrapped object must outlive this one, which Fixture ensures by declaring its
    // SimulatedMac first.
    Processes& m_real;
};

// A simulated Mac in a temporary root with the Dock's preferences laid out
// as a case needs them.
struct Fixture {
    // The order of these members matters: each initialiser uses the one before it, and destruction
    // runs backwards, so the directory is removed after everything that uses it.
    QTemporaryDir dir;
    SimulatedMac mac { dir.path() };
    RecordingProcesses processes { mac.processes() };
    SystemDock systemDock;

    PreferenceDomain& dock() { return mac.preferences().domain(Preferences::systemDockDomain); }
    PreferenceDomain& own() { return mac.preferences().standard(); }

    // Clears the managed keys before writing, so the given map becomes their complete state and a
    // key missing from it is truly absent. Keys outside managedKeys are left as they were unless
    // the map names them.
    void setDock(const QVariantMap& values)
    {
        for (const QString& key : SystemDock::managedKeys)
            dock().remove(key);
        for (auto it = values.begin(); it != values.end(); ++it)
            dock().setValue(it.key(), it.value());
    }
    // Returns only the managed keys that exist, so a deleted key differs from one holding a
    // default. Synchronizes first because watchdog shells and the helper process change the same
    // preferences from outside. Other keys, such as show-recents, must be checked directly.
    QVariantMap dockValues()
    {
        dock().synchronize();
        QVariantMap out;
        for (const QString& key : SystemDock::managedKeys) {
            if (dock().hasValue(key))
                out.insert(key, dock().value(key));
        }
        return out;
    }
    // Gives the user's saved Dock values, or nothing when no such dictionary is stored.
    std::optional<QVariantMap> record()
    {
        own().synchronize();
        return own().dictionaryValue(SystemDock::originalKey);
    }
    // Goes through the recording wrapper, so the restart and the watchdog launch both appear in
    // processes.started.
    void hide() { systemDock.hide(mac.preferences(), processes); }

    // The Dock restarts run detached: let them finish before the root goes.
    ~Fixture()
    {
        // At least, not exactly, because restarts made by a watchdog or the helper process land in
        // the same log. The result is ignored, so a launch that never shows up only delays the
        // teardown until the timeout.
        waitFor([&] { return SystemApps::dockLaunches(dir.path()).size() >= processes.launchedRelaunches; }, 5000);
        // A watchdog left waiting on this test process would write into a removed root later.
        systemDock.stopWatchdog(mac.processes());
    }
    void restore() { systemDock.restore(mac.preferences(), processes); }
};

// The state hide() is expected to leave behind. The delay is a real number, and comparisons
// through sameValues look at the type as well as the value.
const QVariantMap hiddenValues {
    { QStringLiteral("autohide"), true },
    { QStringLiteral("orientation"), QStringLiteral("bottom") },
    { QStringLiteral("autohide-delay"), 1000.0 },
};

// Values compared with their property-list type, so a Boolean never passes for 1.
bool sameValues(const QVariantMap& a, const QVariantMap& b)
{
    // A map lists its keys in sorted order, so this compares the key sets whatever the order of
    // insertion. It also guarantees that each lookup in b below finds an entry.
    if (a.keys() != b.keys())
        return false;
    for (auto it = a.begin(); it != a.end(); ++it) {
        // The lookup returns a copy; binding it to a const reference keeps that copy alive for the
        // whole pass through the loop.
        const QVariant& other = b.value(it.key());
        if (PreferenceValue::typeOf(it.value()) != PreferenceValue::typeOf(other)
            || PreferenceValue::normalized(it.value()) != PreferenceValue::normalized(other))
            return false;
    }
    return true;
}

// Adds the type name to each value because different types can print the same text: a Boolean
// gives autohide=true(bool), a string autohide=true(QString). Without it a failed type comparison
// would show two identical maps.
QByteArray describe(const QVariantMap& map)
{
    QStringList parts;
    for (auto it = map.begin(); it != map.end(); ++it)
        parts << it.key() + u'=' + it.value().toString() + u'(' + QString::fromLatin1(it.value().typeName()) + u')';
    return parts.join(u", ").toUtf8();
}

// A macro rather than a function, so that a failure returns from the test itself and is reported
// at the caller's line. The arguments appear twice and may be evaluated again for the message. A
// braced map must be wrapped in parentheses, or its commas would split it into several macro
// arguments.
#define COMPARE_VALUES(actual, expected)                                                                               \
    QVERIFY2(sameValues((actual), (expected)),                                                                         \
        QByteArray("got {" + describe(actual) + "}, expected {" + describe(expected) + "}").constData())

} // namespace

// Qt Test runs the private slots in the order declared here. A slot ending in _data is not a test
// of its own: it fills the table for the slot of the same name, which then runs once per row with
// a fresh Fixture where it uses one.
class TestSystemDock : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void testRunVariables_data();
    void testRunVariables();
    void hiddenStateTest_data();
    void hiddenStateTest();
    void currentStateReadsOnlyTheRightTypes_data();
    void currentStateReadsOnlyTheRightTypes();
    void defaultsArgument_data();
    void defaultsArgument();
    void restoreKeysPutOtherKeysFirst();
    void restoreCommandText_data();
    void restoreCommandText();
    void restoreCommandRefusesWhatCannotBeQuoted_data();
    void restoreCommandRefusesWhatCannotBeQuoted();
    void restoreCommandRestoresAwkwardValuesThroughTheShell();

    void isManagedReadsOnlyABoolean_data();
    void isManagedReadsOnlyABoolean();
    void hideFromEachStartingState_data();
    void hideFromEachStartingState();
    void hideWritesThePreferencesAndTheDockRereadsThem();
    void hideWhenNotManagedTouchesNothing();
    void hideAgainReplacesTheWatchdog();
    void restorePutsTheUsersValuesBackExactly();
    void restoreWhenTheDockWasChangedMeanwhile();
    void failedWatchdogLaunchIsNoticedAndNeverTerminated();
    void watchdogRestoresAfterTheDockProcessIsKilled();
    void stopKilledAtAnyStepStillRestoresTheDock_data();
    void stopKilledAtAnyStepStillRestoresTheDock();
    void damagedOwnFileAtTheStopChangesNothing_data();
    void damagedOwnFileAtTheStopChangesNothing();
    void failedWriteBackKeepsTheRecordAndTheWatchdog();
};

void TestSystemDock::testRunVariables_data()
{
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<bool>("isTest");
    QTest::newRow("none") << QStringList() << false;
    QTest::newRow("configuration file") << QStringList { "XCTestConfigurationFilePath" } << true;
    QTest::newRow("bundle path") << QStringList { "XCTestBundlePath" } << true;
    QTest::newRow("session") << QStringList { "XCTestSessionIdentifier" } << true;
    // Names must match whole and in the same case: two of these are mere prefixes of
    // XCTestBundlePath and one is its lower-case form.
    QTest::newRow("unrelated and near misses")
        << QStringList { "XCTest", "XCTestBundle", "xctestbundlepath", "QT_QPA_PLATFORM" } << false;
}

void TestSystemDock::testRunVariables()
{
    QFETCH(QStringList, present);
    QFETCH(bool, isTest);
    const QSet<QString> names(present.begin(), present.end());
    // The function takes its lookup as a callback, so a row can supply a made-up set of variables
    // without changing this process's real environment.
    QCOMPARE(isTestEnvironment([&](const char* name) { return names.contains(QString::fromLatin1(name)); }), isTest);
    // This test process is not run by such a host.
    QVERIFY(!isRunningTests());
}

// The rows fix the rule: auto-hide must be on, and either the orientation is exactly "right" or
// the delay is at least 100. So "left" with 100.0 counts as hidden, "bottom" with 99.999 does not,
// and "right" passes even with 0.5.
void TestSystemDock::hiddenStateTest_data()
{
    QTest::addColumn<bool>("autohide");
    QTest::addColumn<QString>("orientation"); // null: absent
    QTest::addColumn<double>("delay");
    QTest::addColumn<bool>("hidden");
    QTest::newRow("our hidden values") << true << "bottom" << 1000.0 << true;
    QTest::newRow("right edge, short delay") << true << "right" << 0.5 << true;
    QTest::newRow("delay exactly 100") << true << "left" << 100.0 << true;
    QTest::newRow("delay just under 100") << true << "bottom" << 99.999 << false;
    QTest::newRow("absent orientation passes by the delay") << true << QString() << 1000.0 << true;
    QTest::newRow("absent orientation, short delay") << true << QString() << 0.0 << false;
    QTest::newRow("right is exact") << true << "Right" << 0.0 << false;
    QTest::newRow("not auto-hiding") << false << "right" << 1000.0 << false;
}

void TestSystemDock::hiddenStateTest()
{
    QFETCH(bool, autohide);
    QFETCH(QString, orientation);
    QFETCH(double, delay);
    QFETCH(bool, hidden);
    SystemDock::State state;
    state.autohide = autohide;
    // A null string leaves the optional unset, which is how a row expresses a missing key as
    // opposed to an empty text.
    if (!orientation.isNull())
        state.orientation = orientation;
    state.delay = delay;
    QCOMPARE(SystemDock::isHidden(state), hidden);
}

// A value of the wrong type has to read as if the key were absent: false, no orientation, a delay
// of 0. Nothing is converted from text, so "1000" gives 0.0, while a stored integer 1000 is a
// valid delay and gives 1000.0.
void TestSystemDock::currentStateReadsOnlyTheRightTypes_data()
{
    QTest::addColumn<QVariantMap>("stored");
    QTest::addColumn<bool>("autohide");
    QTest::addColumn<QString>("orientation");
    QTest::addColumn<double>("delay");
    QTest::newRow("nothing stored") << QVariantMap() << false << QString() << 0.0;
    QTest::newRow("plain values") << QVariantMap { { "autohide", true }, { "orientation", "left" },
        { "autohide-delay", 0.25 } }
                                  << true << "left" << 0.25;
    QTest::newRow("integer delay") << QVariantMap { { "autohide-delay", qint64(1000) } } << false << QString()
                                   << 1000.0;
    QTest::newRow("autohide as the number 1")
        << QVariantMap { { "autohide", qint64(1) }, { "orientation", qint64(3) }, { "autohide-delay", "1000" } }
        << false << QString() << 0.0;
    QTest::newRow("autohide as text") << QVariantMap { { "autohide", "true" },
        { "autohide-delay", QVariantList { 1 } } }
                                      << false << QString() << 0.0;
    // An infinite delay is dropped on its own; the valid auto-hide value beside it is still read.
    QTest::newRow("delay not finite") << QVariantMap { { "autohide", true },
        { "autohide-delay", std::numeric_limits<double>::infinity() } }
                                      << true << QString() << 0.0;
}

void TestSystemDock::currentStateReadsOnlyTheRightTypes()
{
    QFETCH(QVariantMap, stored);
    QFETCH(bool, autohide);
    QFETCH(QString, orientation);
    QFETCH(double, delay);
    Fixture f;
    f.setDock(stored);
    const SystemDock::State state = SystemDock::currentState(f.mac.preferences());
    QCOMPARE(state.autohide, autohide);
    QCOMPARE(state.orientation.has_value(), !orientation.isNull());
    // The line above has already matched presence against the row, so an absent orientation needs
    // no further check and must not be dereferenced.
    if (state.orientation)
        QCOMPARE(*state.orientation, orientation);
    QCOMPARE(state.delay, delay);
}

void TestSystemDock::defaultsArgument_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("argument"); // null: refused
    QTest::newRow("true") << QVariant(true) << "-bool true";
    QTest::newRow("false") << QVariant(false) << "-bool false";
    // A whole number keeps its ".0" in the command text.
    QTest::newRow("whole real") << QVariant(1000.0) << "-float 1000.0";
    QTest::newRow("half") << QVariant(0.5) << "-float 0.5";
    // Integers become reals on this path. The watchdog therefore returns an integer delay of 2 as
    // 2.0, whereas restore() in the process is expected to write the integer itself back.
    QTest::newRow("integer 1 is not a Boolean") << QVariant(qint64(1)) << "-float 1.0";
    QTest::newRow("negative") << QVariant(-2.25) << "-float -2.25";
    // The text is the shortest one that reads back as the same double: 0.1 needs one digit, while
    // the sum in the next row needs all seventeen.
    QTest::newRow("shortest round trip") << QVariant(0.1) << "-float 0.1";
    QTest::newRow("seventeen digits") << QVariant(0.30000000000000004) << "-float 0.30000000000000004";
    QTest::newRow("large") << QVariant(1e300) << "-float 1e+300";
    QTest::newRow("string") << QVariant("left") << "-string 'left'";
    // A single quote cannot be escaped inside single quotes, so the text closes the quotes, adds
    // an escaped quote and opens them again: it's becomes 'it'\''s'.
    QTest::newRow("string keeps its quotes") << QVariant("it's") << "-string 'it'\\''s'";
    // Inside single quotes the shell expands neither $( ) nor backticks, and the semicolon does
    // not end the command.
    QTest::newRow("string stays one word") << QVariant("$(rm -rf ~); `id`") << "-string '$(rm -rf ~); `id`'";
    // The empty quotes are needed: without them the shell would see no word at all, and the
    // command would lack its value.
    QTest::newRow("empty string") << QVariant(QString("")) << "-string ''";
    // A date loses its type here and is passed as a string in UTC.
    QTest::newRow("date as its description")
        << QVariant(QDateTime(QDate(2024, 3, 5), QTime(6, 7, 8), Qt::UTC)) << "-string '2024-03-05 06:07:08 +0000'";
    QTest::newRow("not a number") << QVariant(std::nan("")) << QString();
    QTest::newRow("infinite") << QVariant(-std::numeric_limits<double>::infinity()) << QString();
    // Program arguments end at the first NUL, so a string containing one cannot be passed whole.
    // It is refused, not cut short.
    QTest::newRow("NUL") << QVariant(QStringLiteral("a") + QChar(0) + u'b') << QString();
}

void TestSystemDock::defaultsArgument()
{
    QFETCH(QVariant, value);
    QFETCH(QString, argument);
    const auto result = SystemDock::defaultsArgument(value);
    QCOMPARE(result.has_value(), !argument.isNull());
    if (result)
        QCOMPARE(*result, argument);
}

void TestSystemDock::restoreKeysPutOtherKeysFirst()
{
    // Keys outside the managed three come first, sorted with capitals before small letters: Alpha,
    // alpha, tilesize, zeta. The managed keys follow in their fixed order, even autohide and
    // autohide-delay, which this map lacks, because a key without a saved value has to be deleted.
    const QVariantMap original { { "orientation", "left" }, { "zeta", 1 }, { "Alpha", 2 }, { "alpha", 3 },
        { "tilesize", 4 } };
    QCOMPARE(SystemDock::restoreKeys(original),
        (QStringList { "Alpha", "alpha", "tilesize", "zeta", "autohide", "orientation", "autohide-delay" }));
    QCOMPARE(SystemDock::restoreKeys({}), SystemDock::managedKeys);
}

void TestSystemDock::restoreCommandText_data()
{
    QTest::addColumn<QVariantMap>("original");
    QTest::addColumn<qint64>("pid");
    QTest::addColumn<QString>("command");
    // Signal 0 is never delivered; kill -0 only reports whether the process exists. The loop thus
    // checks once a second and lets the rest of the command run when process 812 has gone.
    const QString wait812 = QStringLiteral("while kill -0 812 2>/dev/null; do sleep 1; done; ");
    // A saved key is written and a missing one deleted, with the error output of the delete
    // discarded since the key may not exist. Semicolons, not &&, join the steps, so one failing
    // step does not stop the others. The Dock is restarted last, when the final values are in
    // place.
    QTest::newRow("only autohide") << QVariantMap { { "autohide", false } } << qint64(812)
                                   << wait812
            + "defaults write com.apple.dock autohide -bool false; "
              "defaults delete com.apple.dock orientation 2>/dev/null; "
              "defaults delete com.apple.dock autohide-delay 2>/dev/null; killall Dock";
    QTest::newRow("only orientation") << QVariantMap { { "orientation", "left" } } << qint64(812)
                                      << wait812
            + "defaults delete com.apple.dock autohide 2>/dev/null; "
              "defaults write com.apple.dock orientation -string 'left'; "
              "defaults delete com.apple.dock autohide-delay 2>/dev/null; killall Dock";
    // Keys outside the managed three are quoted like values, since a record may hold any name. The
    // integer 48 is written as the real 48.0.
    QTest::newRow("all three and another key")
        << QVariantMap { { "autohide", true }, { "orientation", "right" }, { "autohide-delay", 0.5 },
               { "it's key", qint64(48) } }
        << qint64(40000)
        << "while kill -0 40000 2>/dev/null; do sleep 1; done; "
           "defaults write com.apple.dock 'it'\\''s key' -float 48.0; "
           "defaults write com.apple.dock autohide -bool true; "
           "defaults write com.apple.dock orientation -string 'right'; "
           "defaults write com.apple.dock autohide-delay -float 0.5; killall Dock";
}

void TestSystemDock::restoreCommandText()
{
    QFETCH(QVariantMap, original);
    QFETCH(qint64, pid);
    QFETCH(QString, command);
    // A refusal is turned into visible text, so that it fails as an ordinary mismatch instead of
    // dereferencing an empty optional.
    QCOMPARE(SystemDock::restoreCommand(original, pid).value_or(QStringLiteral("<refused>")), command);
}

// One value or key that cannot be expressed refuses the whole command; no shortened command that
// would restore only part of the settings is returned.
void TestSystemDock::restoreCommandRefusesWhatCannotBeQuoted_data()
{
    QTest::addColumn<QVariantMap>("original");
    const QString nul = QStringLiteral("x") + QChar(0);
    QTest::newRow("NUL in a value") << QVariantMap { { "orientation", nul } };
    QTest::newRow("NUL in a key") << QVariantMap { { nul, 1 } };
    QTest::newRow("delay not a number") << QVariantMap { { "autohide-delay", std::nan("") } };
}

void TestSystemDock::restoreCommandRefusesWhatCannotBeQuoted()
{
    QFETCH(QVariantMap, original);
    QVERIFY(!SystemDock::restoreCommand(original, 812).has_value());
}

// Runs the generated text in a real /bin/sh, so the quoting is judged by the shell and not by
// comparing strings. It starts from the hidden values so that the delay, absent from the original
// below, has to be deleted.
void TestSystemDock::restoreCommandRestoresAwkwardValuesThroughTheShell()
{
    Fixture f;
    f.setDock(hiddenValues);
    const QVariantMap original {
        { "orientation", "it's \"left\" $(touch pwned) `id`\n; echo" },
        { "autohide", false },
        { "weird key; rm -rf x", QStringLiteral("Über ☕") },
    };
    // A process id that is already gone: the wait loop ends at once.
    QProcess gone;
    gone.start(QStringLiteral("/bin/true"), {});
    QVERIFY(gone.waitForFinished());
    // QProcess reports 0 when no program is running, hence the fallback number. Passing 0 on would
    // not do: kill -0 0 addresses the shell's own process group, always succeeds there, and the
    // wait loop would not end.
    const auto command = SystemDock::restoreCommand(original, gone.processId() > 0 ? gone.processId() : 999999);
    QVERIFY(command);
    QProcess sh;
    // If the quoting failed, "touch pwned" would create its file in this directory, where the
    // check further down looks for it.
    sh.setWorkingDirectory(f.dir.path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The simulated commands must come first on the path, so that defaults and killall resolve to
    // them and not to tools of the real system.
    env.insert("PATH", SimulatedMac::binDir() + u':' + env.value("PATH"));
    env.insert("VARNET_MAC_ROOT", f.dir.path());
    sh.setProcessEnvironment(env);
    sh.start(QStringLiteral("/bin/sh"), { QStringLiteral("-c"), *command });
    QVERIFY(sh.waitForFinished(20000));
    QCOMPARE(sh.exitCode(), 0);
    f.dock().synchronize();
    QCOMPARE(f.dock().value("orientation").toString(), original.value("orientation").toString());
    QCOMPARE(f.dock().value("autohide"), QVariant(false));
    QVERIFY(!f.dock().hasValue("autohide-delay"));
    QCOMPARE(f.dock().value("weird key; rm -rf x").toString(), QStringLiteral("Über ☕"));
    QVERIFY(!QFile::exists(f.dir.path() + "/pwned"));
    // The restart is the last step of the command, so a single logged launch also shows that the
    // shell got through to the end.
    QCOMPARE(SystemApps::dockLaunches(f.dir.path()).size(), 1);
}

// Managing the Dock is the default; only a stored Boolean false turns it off. The number 0 and the
// text NO are not Booleans and leave it on.
void TestSystemDock::isManagedReadsOnlyABoolean_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<bool>("managed");
    QTest::newRow("absent") << QVariant() << true;
    QTest::newRow("true") << QVariant(true) << true;
    QTest::newRow("false") << QVariant(false) << false;
    QTest::newRow("the number 0 is not a Boolean") << QVariant(qint64(0)) << true;
    QTest::newRow("text NO") << QVariant("NO") << true;
}

void TestSystemDock::isManagedReadsOnlyABoolean()
{
    QFETCH(QVariant, stored);
    QFETCH(bool, managed);
    Fixture f;
    // An invalid variant stands for an absent key, so nothing is stored for that row.
    if (stored.isValid())
        f.own().setValue(SystemDock::manageKey, stored);
    QCOMPARE(SystemDock::isManaged(f.mac.preferences()), managed);
}

// Each row gives the Dock's values and the saved record before hide(), the record expected
// afterwards, and whether the Dock's preferences should be written and the Dock restarted.
void TestSystemDock::hideFromEachStartingState_data()
{
    QTest::addColumn<QVariantMap>("dockBefore");
    QTest::addColumn<QVariant>("recordBefore"); // invalid: none
    QTest::addColumn<QVariantMap>("recordAfter");
    QTest::addColumn<bool>("writes");

    QTest::newRow("first launch keeps only the keys that had values")
        << QVariantMap { { "orientation", "left" } } << QVariant() << QVariantMap { { "orientation", "left" } } << true;
    QTest::newRow("first launch saves every user value")
        << QVariantMap { { "autohide", false }, { "orientation", "bottom" }, { "autohide-delay", 0.0 } } << QVariant()
        << QVariantMap { { "autohide", false }, { "orientation", "bottom" }, { "autohide-delay", 0.0 } } << true;
    // Auto-hide with a delay of 1000 already counts as hidden and a record exists, so both stay
    // untouched. The missing orientation alone does not cause a write.
    QTest::newRow("left hidden: nothing written")
        << QVariantMap { { "autohide", true }, { "autohide-delay", 1000.0 } }
        << QVariant(QVariantMap { { "autohide", false } }) << QVariantMap { { "autohide", false } } << false;
    // The right edge counts as hidden even with a delay of 0.5. That delay is not the one hide()
    // sets, so it must be the user's and is added to a record that has none; the recorded
    // orientation "left" wins over the live "right".
    QTest::newRow("hidden at the right edge gains the live delay")
        << QVariantMap { { "autohide", true }, { "orientation", "right" }, { "autohide-delay", 0.5 } }
        << QVariant(QVariantMap { { "orientation", "left" } })
        << QVariantMap { { "orientation", "left" }, { "autohide-delay", 0.5 } } << true;
    QTest::newRow("a saved delay is kept")
        << QVariantMap { { "autohide", true }, { "orientation", "right" }, { "autohide-delay", 0.5 } }
        << QVariant(QVariantMap { { "autohide-delay", 2.0 } }) << QVariantMap { { "autohide-delay", 2.0 } } << true;
    // A delay of 1000 is the one hide() sets, so saving it would make the hiding permanent at the
    // next restore. The Dock is written again all the same, as its orientation is not "bottom".
    QTest::newRow("our own delay is never saved as the user's")
        << QVariantMap { { "autohide", true }, { "orientation", "left" }, { "autohide-delay", 1000.0 } }
        << QVariant(QVariantMap { { "orientation", "right" } }) << QVariantMap { { "orientation", "right" } } << true;
    // The delay is recognised as our own even when stored as an integer. It is left out of the new
    // record, while the other two live values are taken as the user's.
    QTest::newRow("no record while the Dock shows our delay")
        << QVariantMap { { "autohide", true }, { "orientation", "left" }, { "autohide-delay", qint64(1000) } }
        << QVariant() << QVariantMap { { "autohide", true }, { "orientation", "left" } } << true;
    // A Dock that is not hidden shows the user's current values, so they replace the old record
    // entirely instead of being merged with it.
    QTest::newRow("stale record of a watchdog restore is replaced")
        << QVariantMap { { "autohide", false }, { "orientation", "left" } }
        << QVariant(QVariantMap { { "autohide", true }, { "orientation", "right" } })
        << QVariantMap { { "autohide", false }, { "orientation", "left" } } << true;
}

void TestSystemDock::hideFromEachStartingState()
{
    QFETCH(QVariantMap, dockBefore);
    QFETCH(QVariant, recordBefore);
    QFETCH(QVariantMap, recordAfter);
    QFETCH(bool, writes);
    Fixture f;
    f.setDock(dockBefore);
    if (recordBefore.isValid())
        f.own().setValue(SystemDock::originalKey, recordBefore);

    f.hide();

    QVERIFY(f.record());
    COMPARE_VALUES(*f.record(), recordAfter);
    COMPARE_VALUES(f.dockValues(), writes ? hiddenValues : dockBefore);
    QCOMPARE(f.processes.relaunches(), writes ? 1 : 0);
    // Whether written or not, a watchdog now waits on this process.
    QVERIFY(f.systemDock.watchdogProcessID());
    QVERIFY(f.processes.isRunning(*f.systemDock.watchdogProcessID()));
    // The watchdog must be the last command launched, after any Dock restart. Its text carries the
    // updated record's values, so it can restore them later without reading the record.
    QCOMPARE(f.processes.started.last(), *SystemDock::restoreCommand(recordAfter, ::getpid()));
}

void TestSystemDock::hideWritesThePreferencesAndTheDockRereadsThem()
{
    Fixture f;
    f.setDock({ { "autohide", false } });
    // Uses the simulated Mac's processes directly, past the recorder. The fixture then has no
    // restart to wait for on teardown, so this case waits for the launch itself.
    f.systemDock.hide(f.mac.preferences(), f.mac.processes());
    QVERIFY(waitFor([&] { return !SystemApps::dockLaunches(f.dir.path()).isEmpty(); }, 5000));
    const QJsonObject launch = SystemApps::dockState(f.dir.path());
    // The fallback is the opposite of the expected value, so a missing field fails the check.
    QCOMPARE(launch.value("autohide").toBool(false), true);
    QCOMPARE(launch.value("orientation").toString(), QStringLiteral("bottom"));
    QCOMPARE(launch.value("autohide-delay").toDouble(), 1000.0);
    QVERIFY(QDateTime::fromString(launch.value("time").toString(), Qt::ISODateWithMs).isValid());
}

void TestSystemDock::hideWhenNotManagedTouchesNothing()
{
    Fixture f;
    f.setDock({ { "autohide", false } });
    f.own().setValue(SystemDock::manageKey, false);
    f.hide();
    COMPARE_VALUES(f.dockValues(), (QVariantMap { { "autohide", false } }));
    QVERIFY(!f.record());
    QVERIFY(f.processes.started.isEmpty());
    QVERIFY(!f.systemDock.watchdogProcessID());
    // With no record and no watchdog, restore() has nothing to undo and must start and terminate
    // nothing.
    f.restore();
    QVERIFY(f.processes.started.isEmpty());
    QVERIFY(f.processes.terminated.isEmpty());
}

void TestSystemDock::hideAgainReplacesTheWatchdog()
{
    Fixture f;
    f.setDock({ { "orientation", "left" } });
    f.hide();
    const auto first = f.systemDock.watchdogProcessID();
    QVERIFY(first);
    // The Dock is already hidden and recorded, so this call writes nothing and the restart count
    // stays at 1, yet it ends the old watchdog and starts a new one.
    f.hide();
    const auto second = f.systemDock.watchdogProcessID();
    QVERIFY(second && *second != *first);
    QCOMPARE(f.processes.terminated, QList<qint64> { *first });
    QCOMPARE(f.processes.relaunches(), 1);
    // Termination only sends a request, so the old shell may live on for a moment and has to be
    // polled.
    QVERIFY(waitFor([&] { return !f.processes.isRunning(*first); }, 3000));
    QVERIFY(f.processes.isRunning(*second));
}

void TestSystemDock::restorePutsTheUsersValuesBackExactly()
{
    Fixture f;
    // The integer delay checks that restore() keeps the stored type, and the missing orientation
    // that it removes the key hide() added.
    f.setDock({ { "autohide", false }, { "autohide-delay", qint64(2) } });
    f.hide();
    COMPARE_VALUES(f.dockValues(), hiddenValues);
    // Copied now because restore() clears the id once the watchdog has been ended.
    const qint64 watchdog = *f.systemDock.watchdogProcessID();

    // A key only a hand-edited record would hold is restored too.
    QVariantMap record = *f.record();
    record.insert("show-recents", false);
    f.own().setValue(SystemDock::originalKey, record);

    f.restore();
    COMPARE_VALUES(f.dockValues(), (QVariantMap { { "autohide", false }, { "autohide-delay", qint64(2) } }));
    // Checked on its own because dockValues() reports managed keys only.
    QCOMPARE(f.dock().value("show-recents"), QVariant(false));
    QVERIFY(!f.record());
    QCOMPARE(f.processes.terminated, QList<qint64> { watchdog });
    QVERIFY(!f.systemDock.watchdogProcessID());
    // One restart came from hide() and one from restore().
    QCOMPARE(f.processes.relaunches(), 2);
    QVERIFY(waitFor([&] { return !f.processes.isRunning(watchdog); }, 3000));

    // Nothing left to restore: a second stop does nothing.
    f.restore();
    QCOMPARE(f.processes.relaunches(), 2);
}

void TestSystemDock::restoreWhenTheDockWasChangedMeanwhile()
{
    Fixture f;
    f.setDock({ { "orientation", "left" } });
    f.hide();
    // The user turned auto-hide off while we ran.
    f.dock().setValue("autohide", false);
    // With auto-hide off the Dock no longer counts as hidden, so its values are taken as the
    // user's present choice. The record is dropped, nothing is written back, and the count stays
    // at the one restart from hide().
    f.restore();
    QVERIFY(!f.record());
    COMPARE_VALUES(f.dockValues(),
        (QVariantMap { { "autohide", false }, { "orientation", "bottom" }, { "autohide-delay", 1000.0 } }));
    QCOMPARE(f.processes.relaunches(), 1);
}

void TestSystemDock::failedWatchdogLaunchIsNoticedAndNeverTerminated()
{
    Fixture f;
    f.setDock({ { "orientation", "left" } });
    f.processes.failLaunches = true;
    // A launch that yields no process id must make startWatchdog report failure and keep no id,
    // since a later stop would otherwise terminate a process that is not ours.
    QVERIFY(!f.systemDock.startWatchdog(f.processes, {}));
    QVERIFY(!f.systemDock.watchdogProcessID());
    f.hide();
    QVERIFY(!f.systemDock.watchdogProcessID());
    f.processes.failLaunches = false;
    // The record was saved although both launches inside hide() failed, and that is what this call
    // restores from.
    f.restore();
    QVERIFY(f.processes.terminated.isEmpty());
    // The stop still writes the user's values back itself.
    COMPARE_VALUES(f.dockValues(), (QVariantMap { { "orientation", "left" } }));
}

void TestSystemDock::watchdogRestoresAfterTheDockProcessIsKilled()
{
    Fixture f;
    f.setDock({ { "autohide", false }, { "orientation", "it's left" } });

    // Another process stands for the dock: it hides the Dock, then waits to be killed.
    QProcess dock;
    // The helper program is expected beside the test binary. It works on the same root as this
    // fixture and prints "ready" when the Dock has been hidden, so the values can be checked
    // before it is killed.
    dock.start(QCoreApplication::applicationDirPath() + QStringLiteral("/standin_dock"),
        { f.dir.path(), QStringLiteral("dock") });
    QVERIFY(dock.waitForReadyRead(10000));
    QCOMPARE(dock.readLine().trimmed(), QByteArray("ready"));
    COMPARE_VALUES(f.dockValues(), hiddenValues);

    ::kill(pid_t(dock.processId()), SIGKILL);
    // This also reaps the child. A killed process that has not been reaped still answers kill -0,
    // so the watchdog would go on waiting for it.
    QVERIFY(dock.waitForFinished(5000));

    // The watchdog checks once a second; its restart of the Dock comes last.
    QVERIFY(waitFor([&] { return SystemApps::dockLaunches(f.dir.path()).size() >= 2; }, 5000));
    COMPARE_VALUES(f.dockValues(), (QVariantMap { { "autohide", false }, { "orientation", "it's left" } }));
    const QJsonObject last = SystemApps::dockState(f.dir.path());
    QCOMPARE(last.value("autohide"), QJsonValue(false));
    QCOMPARE(last.value("orientation"), QJsonValue("it's left"));
    // An absent preference is logged as an explicit null. A field missing from the log would be
    // undefined instead, and isNull() would be false for it.
    QVERIFY(last.value("autohide-delay").isNull());
}

namespace {

// Puts something that is no preference file where the dock's own one lives.
void damageOwnFile(const QString& root, const QString& how)
{
    const QString path = root + QStringLiteral("/Library/Preferences/com.corvane.varnet.plist");
    // Comes first for every kind of damage: a folder needs the name to be free, and a kind matched
    // by no branch below, such as "removed", simply leaves the file missing.
    QFile::remove(path);
    if (how == u"garbage") {
        // XML cut off inside the record's dictionary: the key is there, but no element is ever
        // closed.
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write("<?xml version=\"1.0\"?><plist><dict><key>systemDockOriginal</key><dict>");
    } else if (how == u"folder") {
        QDir().mkpath(path);
    } else if (how == u"too deep") {
        // 60000 arrays opened inside one another, to try a reader that descends one level per
        // element.
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write("<plist><dict><key>x</key>" + QByteArray("<array>").repeated(60000) + "</plist>");
    }
}

} // namespace

void TestSystemDock::stopKilledAtAnyStepStillRestoresTheDock_data()
{
    QTest::addColumn<int>("killAt");
    QTest::addColumn<QString>("damage");
    // The stop has six steps: three writes, the Dock's restart, dropping the
    // record, ending the watchdog.
    for (int step = 0; step <= 6; ++step) {
        // A row for step n stops the helper with steps 0 to n-1 done; for 3, the three writes are
        // complete but the Dock has not been restarted. Step 6 lies past the end, so that helper
        // finishes its stop.
        const QByteArray when = step < 6 ? "killed before step " + QByteArray::number(step) : QByteArray("not killed");
        QTest::newRow(when.constData()) << step << QString();
        QTest::newRow(QByteArray(when + ", own file damaged").constData()) << step << QStringLiteral("garbage");
    }
}

// The normal stop is cut short by SIGKILL at each of its steps in turn: the
// watchdog, or the record at the next start, must still bring the user's
// values back.
void TestSystemDock::stopKilledAtAnyStepStillRestoresTheDock()
{
    QFETCH(int, killAt);
    QFETCH(QString, damage);
    Fixture f;
    // All three keys are set, and the delay is a real number, so the values come back with the
    // same types whether the watchdog's shell or the process itself writes them.
    const QVariantMap user { { "autohide", false }, { "orientation", "left" }, { "autohide-delay", 0.5 } };
    f.setDock(user);

    QProcess dock;
    dock.start(QCoreApplication::applicationDirPath() + QStringLiteral("/standin_dock"),
        { f.dir.path(), QStringLiteral("stop"), QString::number(killAt) });
    QVERIFY(dock.waitForReadyRead(10000));
    // The line reads "ready" followed by the id of the watchdog. That watchdog belongs to the
    // helper, so f.systemDock knows nothing of it and the id has to be kept here.
    const QList<QByteArray> ready = dock.readLine().trimmed().split(' ');
    QCOMPARE(ready.first(), QByteArray("ready"));
    const qint64 watchdog = ready.value(1).toLongLong();
    COMPARE_VALUES(f.dockValues(), hiddenValues);
    // Done after the helper has hidden the Dock and before it is told to stop. The watchdog
    // already carries the original values in its command, so it does not depend on this file.
    if (!damage.isEmpty())
        damageOwnFile(f.dir.path(), damage);

    dock.write("go\n");
    // Generous: every write is synced to disk, which can be slow on a busy machine.
    QVERIFY(waitFor([&] { return dock.waitForFinished(10) || dock.canReadLine(); }, 20000));
    const bool killed = dock.state() == QProcess::NotRunning;
    QCOMPARE(killed, killAt < 6);
    // After a complete stop the helper reports and stays alive, so the test has to end it.
    if (!killed) {
        QCOMPARE(dock.readLine().trimmed(), QByteArray("stopped after 6 steps"));
        dock.kill();
        dock.waitForFinished(3000);
    }

    // The watchdog looks once a second.
    if (!waitFor([&] { return sameValues(f.dockValues(), user); }, 8000)) {
        // The next start and stop restore from the record.
        f.hide();
        // The helper used this same root, so a record it left behind is found by hide() and
        // written back here. This path is taken only if the watchdog did not restore the values in
        // time.
        f.restore();
    }
    COMPARE_VALUES(f.dockValues(), user);
    // No watchdog may be left over: it was either ended by the last step of the stop or has
    // finished after running its commands.
    QVERIFY(waitFor([&] { return !f.processes.isRunning(watchdog); }, 10000));
}

void TestSystemDock::damagedOwnFileAtTheStopChangesNothing_data()
{
    QTest::addColumn<QString>("damage");
    QTest::newRow("garbage") << "garbage";
    QTest::newRow("a folder") << "folder";
    QTest::newRow("nested too deep") << "too deep";
    QTest::newRow("removed") << "removed";
}

void TestSystemDock::damagedOwnFileAtTheStopChangesNothing()
{
    QFETCH(QString, damage);
    Fixture f;
    // These values already count as hidden because of the right edge, yet with no record present
    // they must be saved as the user's. The integer delay must also return as an integer, despite
    // the damage to the file that held it.
    const QVariantMap user { { "autohide", true }, { "orientation", "right" }, { "autohide-delay", qint64(2) } };
    f.setDock(user);
    f.hide();
    const qint64 watchdog = *f.systemDock.watchdogProcessID();
    damageOwnFile(f.dir.path(), damage);

    f.restore();
    COMPARE_VALUES(f.dockValues(), user);
    // The damage must not cut the stop short: besides the restart from hide() there is a second
    // one, the watchdog is ended, and no record remains.
    QCOMPARE(f.processes.relaunches(), 2);
    QCOMPARE(f.processes.terminated, QList<qint64> { watchdog });
    QVERIFY(!f.record());
}

void TestSystemDock::failedWriteBackKeepsTheRecordAndTheWatchdog()
{
    Fixture f;
    f.setDock({ { "orientation", "left" } });
    f.hide();
    const qint64 watchdog = *f.systemDock.watchdogProcessID();

    // The Dock's store refuses every write, as a full disk would.
    struct RefusingDomain : PreferenceDomain {
        explicit RefusingDomain(PreferenceDomain& real)
            : real(real)
        {
        }
        QString name() const override { return real.name(); }
        QVariant value(const QString& key) const override { return real.value(key); }
        // Writes report failure while reads still pass through, so restore() sees a hidden Dock
        // and learns only from the return value that it could not change it.
        bool setValue(const QString&, const QVariant&) override { return false; }
        bool remove(const QString&) override { return false; }
        QVariantMap values() const override { return real.values(); }
        void synchronize() override { real.synchronize(); }
        PreferenceDomain& real;
    };
    struct RefusingDock : Preferences {
        explicit RefusingDock(Preferences& real)
            : real(real)
            , dock(real.domain(Preferences::systemDockDomain))
        {
        }
        PreferenceDomain& domain(const QString& name) override
        {
            // Only the Dock's domain refuses. The application's own domain still accepts changes,
            // so the record's survival shows that restore() did not try to drop it, not that it
            // was unable to.
            return name == Preferences::systemDockDomain ? dock : real.domain(name);
        }
        Preferences& real;
        RefusingDomain dock;
    } refusing(f.mac.preferences());

    // After a failed write the record and the watchdog are the remaining ways back to the user's
    // values, so both must stay, and the watchdog's id with them. Nothing changed in the Dock's
    // settings, so it is not restarted either.
    f.systemDock.restore(refusing, f.processes);
    QVERIFY(f.processes.terminated.isEmpty());
    QCOMPARE(f.systemDock.watchdogProcessID(), std::optional<qint64>(watchdog));
    QVERIFY(f.record());
    QCOMPARE(f.processes.relaunches(), 1);

    // Once the store takes writes again, the stop completes.
    f.restore();
    COMPARE_VALUES(f.dockValues(), (QVariantMap { { "orientation", "left" } }));
    QVERIFY(!f.record());
    QCOMPARE(f.processes.terminated, QList<qint64> { watchdog });
}

// Q_OBJECT in a source file makes moc write the class's meta-object code to the .moc file included
// next; without that include the test would not link.
VARNET_TEST_GUILESS_MAIN(TestSystemDock)
#include "test_systemdock.moc"
