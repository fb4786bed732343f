/*
 * Runs real shells and child processes to check that quoted words reach /bin/sh unchanged and that
 * SimProcesses can start, observe and terminate detached commands. The process tests coordinate
 * with their commands through files in a temporary directory: a command waits for a file or writes
 * one, and the test polls for the effect with a time limit. One test also shares file-level
 * variables with a signal handler, which must be set before the handler is installed.
 */
#include "WaitFor.h"
#include "platform/Shell.h"
#include "platform/sim/SimProcesses.h"

#include "TestMain.h"
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <functional>

#include <sys/wait.h>
#include <unistd.h>

namespace {

// Returns standard output only. Error output, exit status and a timeout after 10 seconds go
// unreported, so a failing script shows up as a mismatch in the caller's comparison.
QByteArray shellOutput(const QByteArray& script)
{
    QProcess sh;
    sh.start(QStringLiteral("/bin/sh"), { QStringLiteral("-c"), QString::fromLocal8Bit(script) });
    sh.waitForFinished(10000);
    return sh.readAllStandardOutput();
}

} // namespace

class TestProcesses : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void quotingRoundTripsEveryByte();
    void quotingRefusesNul();
    void quotedWordsStayWords_data();
    void quotedWordsStayWords();
    void detachedCommandOutlivesItsStarter();
    void terminateEndsTheCommandAndItsChildren();
    void commandsFindOurBinariesFirst();
    void earlyTerminateNeverRunsOurHandlers();
    void terminateEndsWhatTheShellStarted();
};

void TestProcesses::quotingRoundTripsEveryByte()
{
    // /bin/sh sees raw bytes; the test runs outside any UTF-8 decoding.
    for (int b = 1; b < 256; ++b) {
        // The trailing single quote makes every round exercise quote handling next to the tested
        // byte. For b = 39 the value is a''b, with two quotes in a row.
        const QByteArray value = QByteArray("a") + char(b) + QByteArray("'b");
        const auto quoted = shellQuote(value);
        QVERIFY(quoted.has_value());
        QProcess sh;
        // Without arguments the shell reads its script from standard input, so the bytes never
        // pass through a QString. Closing the write channel then gives it the end of input it
        // needs to exit.
        sh.start(QStringLiteral("/bin/sh"), {});
        sh.write("printf %s " + *quoted + "\n");
        sh.closeWriteChannel();
        QVERIFY(sh.waitForFinished(5000));
        QCOMPARE(sh.readAllStandardOutput(), value);
    }
}

void TestProcesses::quotingRefusesNul()
{
    // The explicit length of 3 keeps the NUL and the b; without it the array would stop after "a".
    QVERIFY(!shellQuote(QByteArray("a\0b", 3)).has_value());
    QVERIFY(!shellQuote(QStringLiteral("a") + QChar(0)).has_value());
    QVERIFY(!shellCommand({ QStringLiteral("echo"), QStringLiteral("x") + QChar(0) }).has_value());
}

// QtTest pairs this with the slot of the same name without _data and calls that slot once per row.
void TestProcesses::quotedWordsStayWords_data()
{
    QTest::addColumn<QString>("word");
    QTest::newRow("spaces") << QStringLiteral("two words");
    QTest::newRow("command substitution") << QStringLiteral("$(touch /tmp/varnet-pwned)");
    QTest::newRow("backticks") << QStringLiteral("`id`");
    QTest::newRow("quotes") << QStringLiteral("it's \"quoted\"");
    QTest::newRow("newline and semicolon") << QStringLiteral("a\n; echo b");
    QTest::newRow("glob") << QStringLiteral("*");
    QTest::newRow("unicode") << QStringLiteral("Über ☕");
    QTest::newRow("empty") << QString();
}

void TestProcesses::quotedWordsStayWords()
{
    QFETCH(QString, word);
    const auto command = shellCommand({ QStringLiteral("printf"), QStringLiteral("[%s]"), word });
    QVERIFY(command.has_value());
    // printf repeats its format for extra arguments, so the brackets expose a split: "two words"
    // must give [two words], not [two][words].
    QCOMPARE(QString::fromUtf8(shellOutput(command->toUtf8())), u'[' + word + u']');
}

void TestProcesses::detachedCommandOutlivesItsStarter()
{
    QTemporaryDir dir;
    const QString done = dir.path() + QStringLiteral("/done");
    const QString go = dir.path() + QStringLiteral("/go");
    // The command waits for the test, not for a time a loaded machine may overrun.
    const QString command = QStringLiteral("while [ ! -e ") + *shellQuote(go)
        + QStringLiteral(" ]; do sleep 0.02; done; echo finished > ") + *shellQuote(done);

    int fds[2];
    QVERIFY(::pipe(fds) == 0);
    // A separate process starts the command so that it can be killed while the test lives on. The
    // shell's pid comes back through the pipe.
    const pid_t starter = ::fork();
    QVERIFY(starter >= 0);
    if (starter == 0) {
        SimProcesses processes { QString(), QString() };
        const auto pid = processes.startDetached(command);
        // A failed start is sent as -1, so the parent's read still completes and its check for a
        // positive pid fails.
        const long long value = pid.value_or(-1);
        [[maybe_unused]] ssize_t w = ::write(fds[1], &value, sizeof value);
        ::pause(); // wait for the kill
        ::_exit(0);
    }
    ::close(fds[1]);
    long long shellPid = -1;
    QCOMPARE(::read(fds[0], &shellPid, sizeof shellPid), ssize_t(sizeof shellPid));
    ::close(fds[0]);
    QVERIFY(shellPid > 0);

    ::kill(starter, SIGKILL);
    int status = 0;
    ::waitpid(starter, &status, 0);
    QVERIFY(WIFSIGNALED(status));

    // This instance did not start the shell, so isRunning has to work from the pid alone.
    SimProcesses observer { QString(), QString() };
    QVERIFY(observer.isRunning(shellPid));
    QVERIFY(QFile(go).open(QIODevice::WriteOnly));
    QVERIFY(waitFor([&] { return QFile::exists(done); }, 5000));
    // The redirection creates the file before echo fills it. Waiting for the shell to end ensures
    // the content is complete before it is read.
    QVERIFY(waitFor([&] { return !observer.isRunning(shellPid); }, 5000));
    QFile f(done);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("finished\n"));
}

void TestProcesses::terminateEndsTheCommandAndItsChildren()
{
    QTemporaryDir dir;
    const QString marker = dir.path() + QStringLiteral("/late");
    const QString go = dir.path() + QStringLiteral("/go");
    SimProcesses processes { QString(), QString() };
    const auto pid = processes.startDetached(QStringLiteral("while [ ! -e ") + *shellQuote(go)
        + QStringLiteral(" ]; do sleep 0.02; done; touch ") + *shellQuote(marker));
    QVERIFY(pid.has_value());
    QVERIFY(processes.isRunning(*pid));
    processes.terminate(*pid);
    QVERIFY(waitFor([&] { return !processes.isRunning(*pid); }, 3000));
    // A loop that survived would see the file within a few of its 20-ms naps.
    QVERIFY(QFile(go).open(QIODevice::WriteOnly));
    QThread::msleep(300);
    QVERIFY(!QFile::exists(marker));
    // To kill(), 0 means the caller's process group and -1 every process it may signal, so neither
    // names a single process and both must count as not running.
    QVERIFY(!processes.isRunning(-1));
    QVERIFY(!processes.isRunning(0));
    QCOMPARE(processes.currentProcessID(), qint64(::getpid()));
}

void TestProcesses::commandsFindOurBinariesFirst()
{
    QTemporaryDir dir;
    QFile tool(dir.path() + QStringLiteral("/varnet-probe-tool"));
    QVERIFY(tool.open(QIODevice::WriteOnly));
    tool.write("#!/bin/sh\necho \"$VARNET_MAC_ROOT\" > \"$1\"\n");
    // Closing flushes the script and releases the write descriptor; Linux refuses to execute a
    // file that is still open for writing.
    tool.close();
    tool.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    const QString out = dir.path() + QStringLiteral("/out");
    SimProcesses processes(dir.path(), QStringLiteral("/the/root"));
    QVERIFY(processes.startDetached(QStringLiteral("varnet-probe-tool ") + *shellQuote(out)).has_value());
    // Waits for content, not existence, because the shell creates the output file empty before
    // echo writes to it.
    QVERIFY(waitFor([&] { return QFileInfo(out).size() > 0; }, 5000));
    QFile f(out);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("/the/root\n"));
}

namespace {
// Holds the test's pid, not a flag. A forked copy inherits the value but gets a different
// getpid(), which is how the handler tells the two apart.
volatile sig_atomic_t handledHere = 0;
int handlerMarkerFd = -1;
void markingHandler(int)
{
    // Runs in whichever process the signal reaches: a forked copy of this
    // test leaves its pid in the marker.
    if (::getpid() != pid_t(handledHere) && handlerMarkerFd >= 0) {
        [[maybe_unused]] ssize_t w = ::write(handlerMarkerFd, "x", 1);
    }
}
} // namespace

// Between fork and exec a child still has the parent's handlers, so a SIGTERM arriving then could
// run our code in the copy. Terminating straight after each of 40 starts aims at that short
// window.
void TestProcesses::earlyTerminateNeverRunsOurHandlers()
{
    QTemporaryDir dir;
    QFile marker(dir.path() + QStringLiteral("/marker"));
    QVERIFY(marker.open(QIODevice::WriteOnly));
    handlerMarkerFd = marker.handle();
    handledHere = ::getpid();
    struct sigaction action {
    }, previous {};
    action.sa_handler = markingHandler;
    ::sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, &previous);

    SimProcesses processes { QString(), QString() };
    QList<qint64> pids;
    for (int i = 0; i < 40; ++i) {
        const auto pid = processes.startDetached(QStringLiteral("sleep 5"));
        QVERIFY(pid.has_value());
        processes.terminate(*pid); // at once, maybe before the shell is exec'd
        pids.append(*pid);
    }
    for (qint64 pid : pids)
        QVERIFY(waitFor([&] { return !processes.isRunning(pid); }, 3000));
    ::sigaction(SIGTERM, &previous, nullptr);
    handlerMarkerFd = -1;
    // The handler writes straight to the descriptor, so a single run in a forked copy would make
    // the size nonzero.
    QCOMPARE(QFileInfo(marker.fileName()).size(), qint64(0));
}

void TestProcesses::terminateEndsWhatTheShellStarted()
{
    QTemporaryDir dir;
    const QString pidFile = dir.path() + QStringLiteral("/child");
    SimProcesses processes { QString(), QString() };
    // The shell puts sleep in the background, records its pid from $! and stays alive in wait,
    // giving the test two pids to follow.
    const auto pid = processes.startDetached(
        QStringLiteral("sleep 30 & echo $! > ") + *shellQuote(pidFile) + QStringLiteral("; wait"));
    QVERIFY(pid.has_value());
    QVERIFY(waitFor([&] { return QFileInfo(pidFile).size() > 0; }, 5000));
    QFile f(pidFile);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // toLongLong yields 0 for text that is not a number, which the next check rejects.
    const qint64 child = f.readAll().trimmed().toLongLong();
    QVERIFY(child > 0);
    QVERIFY(processes.isRunning(child));
    processes.terminate(*pid);
    // The 3-second limit is far below the 30-second sleep, so the child cannot pass by ending
    // naturally.
    QVERIFY(waitFor([&] { return !processes.isRunning(child) && !processes.isRunning(*pid); }, 3000));
}

VARNET_TEST_GUILESS_MAIN(TestProcesses)
#include "test_processes.moc"
