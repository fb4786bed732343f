/*
 * Checks how a process id is found for a running app that reports -1 instead of one, and how an
 * app's environment tells whether it is a separate instance. The lookup compares the apps listed
 * by the simulated workspace with the process table, so the tests add, remove or reuse table
 * entries between calls and watch the answer change. Ids that were found are remembered by
 * executable path, outside the fixture object, which is why the tests that look up a launched app
 * use a different app each.
 */
#include "SeededMac.h"
#include "TestMain.h"

#include "model/RunningApps.h"

namespace {

struct Lookup : SeededMac {
    SimProcessTable& table() { return mac->processTable(); }
    // The lookup needs both sides: the workspace says which processes belong to listed apps, the
    // table says which processes exist and what they execute.
    qint32 resolve(const RunningApplication& app) { return RunningApps::resolvedProcessID(app, ws(), table()); }
    // Adds a process to the table alone. The workspace does not list it, which makes it a
    // candidate for the scan. Without a pid the table chooses one, and the id is returned.
    qint32 addProcess(const QString& path, std::optional<qint32> pid = std::nullopt)
    {
        SimProcessTable::Entry entry;
        entry.executablePath = path;
        return table().add(entry, pid);
    }
};

// Options for an app whose processIdentifier() is -1, while truePid() still tells the test which
// process it really is.
LaunchOptions silent()
{
    LaunchOptions options;
    options.reportsProcessID = false;
    return options;
}

} // namespace

class TestRunningApps : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void ownProcessIdIsTakenAsItIs();
    void withoutExecutableThereIsNoProcess();
    void scanTakesTheHighestUnlistedProcess();
    void staleEntryIsNotTrusted();
    void listedProcessesAreNeverChosen();
    void separateInstanceRule_data();
    void separateInstanceRule();
    void separateInstanceThroughTheKernel();
};

// A reported id is final. The extra process would win a scan, so getting the app's own id shows
// that no scan decided the answer, and nothing is remembered for the path.
void TestRunningApps::ownProcessIdIsTakenAsItIs()
{
    Lookup f;
    const auto app = f.launch(QStringLiteral("Maps"));
    const QString path = app->executableURL().toLocalFile();
    f.addProcess(path); // a higher unlisted process with the same path
    QCOMPARE(f.resolve(*app), app->truePid());
    QVERIFY(!RunningApps::cachedProcessID(path));
}

void TestRunningApps::withoutExecutableThereIsNoProcess()
{
    // Has neither a process id nor an executable path, so there is nothing to search the table for
    // and the answer stays -1.
    struct NoExecutable : RunningApplication {
        qint32 processIdentifier() const override { return -1; }
        QString bundleIdentifier() const override { return {}; }
        QUrl bundleURL() const override { return {}; }
        QUrl executableURL() const override { return {}; }
        QString localizedName() const override { return {}; }
        ActivationPolicy activationPolicy() const override { return ActivationPolicy::regular; }
        bool isActive() const override { return false; }
        bool isHidden() const override { return false; }
        bool isTerminated() const override { return false; }
        bool hide() override { return false; }
        bool unhide() override { return false; }
        bool activate(ActivationOptions) override { return false; }
        bool terminate() override { return false; }
    };
    Lookup f;
    QCOMPARE(f.resolve(NoExecutable()), -1);
}

// Goes through the three stages of a lookup: the first scan, the remembered answer, and a new scan
// once the remembered process has ended.
void TestRunningApps::scanTakesTheHighestUnlistedProcess()
{
    Lookup f;
    const auto app = f.launch(QStringLiteral("Notes"), silent());
    QCOMPARE(app->processIdentifier(), -1);
    const QString path = app->executableURL().toLocalFile();
    QCOMPARE(f.resolve(*app), app->truePid());
    QCOMPARE(RunningApps::cachedProcessID(path), std::optional<qint32>(app->truePid()));

    // The remembered process still runs that executable: it stays the answer
    // even though a higher one appeared.
    const qint32 higher = f.addProcess(path);
    // Makes sure that the new process really is the higher one; otherwise the next check could not
    // tell a remembered answer from a fresh scan.
    QVERIFY(higher > app->truePid());
    QCOMPARE(f.resolve(*app), app->truePid());

    // Once it is gone, the scan finds the higher one and remembers it.
    f.table().remove(app->truePid());
    QCOMPARE(f.resolve(*app), higher);
    QCOMPARE(RunningApps::cachedProcessID(path), std::optional<qint32>(higher));
}

// Process ids are reused by the system, so a remembered id counts only while its process still
// runs the same executable.
void TestRunningApps::staleEntryIsNotTrusted()
{
    Lookup f;
    const auto app = f.launch(QStringLiteral("Music"), silent());
    const QString path = app->executableURL().toLocalFile();
    const qint32 pid = app->truePid();
    QCOMPARE(f.resolve(*app), pid);

    // The id now belongs to another executable.
    f.table().remove(pid);
    f.addProcess(QStringLiteral("/usr/bin/other"), pid);
    // The remembered id fails the path check and no other process runs this executable, so there
    // is no answer.
    QCOMPARE(f.resolve(*app), -1);
    QCOMPARE(RunningApps::cachedProcessID(path), std::optional<qint32>(pid)); // left as it was
}

void TestRunningApps::listedProcessesAreNeverChosen()
{
    Lookup f;
    const auto silentApp = f.launch(QStringLiteral("Photos"), silent());
    const QString path = silentApp->executableURL().toLocalFile();
    // With its real process gone, the one process left with this path will be the listed instance
    // started below.
    f.table().remove(silentApp->truePid());
    // A second, listed instance of the same executable.
    LaunchOptions separate;
    separate.separateInstance = true;
    const auto listed = f.launch(QStringLiteral("Photos"), separate);
    // Without the same path the scan would skip that process for the wrong reason and the next
    // check would prove nothing.
    QCOMPARE(listed->executableURL().toLocalFile(), path);
    // A listed process belongs to another running app, so it is better to find none than to return
    // that one.
    QCOMPARE(f.resolve(*silentApp), -1);
}

// The service name is split at its dots and the last part that is not empty decides: it has to be
// a UUID with hyphens, in either case. So "a.UUID." is separate, while "UUID.app" is not, because
// its last part is "app".
void TestRunningApps::separateInstanceRule_data()
{
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<bool>("separate");
    const QString uuid = QStringLiteral("4F3A2B1C-9D8E-4A7B-8C6D-5E4F3A2B1C0D");
    QTest::newRow("uuid last") << QStringList { QStringLiteral("XPC_SERVICE_NAME=application.com.x.Maps.") + uuid }
                               << true;
    QTest::newRow("lower-case uuid") << QStringList { QStringLiteral("XPC_SERVICE_NAME=application.x.")
        + uuid.toLower() } << true;
    QTest::newRow("trailing dot ignored")
        << QStringList { QStringLiteral("XPC_SERVICE_NAME=a.") + uuid + u'.' } << true;
    QTest::newRow("bare uuid") << QStringList { QStringLiteral("XPC_SERVICE_NAME=") + uuid } << true;
    QTest::newRow("plain name") << QStringList { QStringLiteral("XPC_SERVICE_NAME=application.com.x.Maps") } << false;
    QTest::newRow("number") << QStringList { QStringLiteral("XPC_SERVICE_NAME=application.com.x.1000007.1000013") }
                            << false;
    QTest::newRow("zero") << QStringList { QStringLiteral("XPC_SERVICE_NAME=0") } << false;
    QTest::newRow("only dots") << QStringList { QStringLiteral("XPC_SERVICE_NAME=...") } << false;
    QTest::newRow("uuid not last") << QStringList { QStringLiteral("XPC_SERVICE_NAME=") + uuid
        + QStringLiteral(".app") } << false;
    QTest::newRow("uuid without hyphens")
        << QStringList { QStringLiteral("XPC_SERVICE_NAME=a.4F3A2B1C9D8E4A7B8C6D5E4F3A2B1C0D") } << false;
    QTest::newRow("no service name") << QStringList { QStringLiteral("HOME=/Users/u") } << false;
    // The name is given twice. The first value alone would mean separate, but the second one,
    // "a.b", replaces it.
    QTest::newRow("later value wins") << QStringList { QStringLiteral("XPC_SERVICE_NAME=a.") + uuid,
        QStringLiteral("XPC_SERVICE_NAME=a.b") }
                                      << false;
}

void TestRunningApps::separateInstanceRule()
{
    QFETCH(QStringList, environment);
    QFETCH(bool, separate);
    // Packs the environment behind a path and one argument and reads it back, so the parser also
    // has to step over "/x" and "-a" to find the variables.
    const QByteArray area = ProcessInfo::makeArgumentsArea(QStringLiteral("/x"), { QStringLiteral("-a") }, environment);
    QCOMPARE(RunningApps::isSeparateInstance(ProcessInfo::environmentFromArgumentsArea(area)), separate);
}

// Runs the same rule on launched apps, with the environment read from the process table instead of
// built by hand.
void TestRunningApps::separateInstanceThroughTheKernel()
{
    Lookup f;
    const auto first = f.launch(QStringLiteral("Maps"));
    LaunchOptions separate;
    separate.separateInstance = true;
    const auto second = f.launch(QStringLiteral("Maps"), separate);
    QVERIFY(!RunningApps::isSeparateInstance(*first, f.table()));
    QVERIFY(RunningApps::isSeparateInstance(*second, f.table()));
    // The kernel refusing to tell: no environment, so not separate.
    f.table().setReadable(second->truePid(), false);
    QVERIFY(!RunningApps::isSeparateInstance(*second, f.table()));
}

// The include below brings in the generated code for the Q_OBJECT class defined here.
VARNET_TEST_GUILESS_MAIN(TestRunningApps)
#include "test_running_apps.moc"
