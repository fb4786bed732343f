/*
 * Checks a control server that listens on a local socket inside a root folder, and the
 * command-line tools that talk to it. The server runs in the test process on the test's own
 * thread, while the tools and the raw client run as child processes, so a test has to turn the
 * event loop while it waits or the server could never answer. A typical test makes a temporary
 * root, calls listen, registers verbs if it needs them, runs a child against the root and then
 * compares exit code and output. The malformed-request test instead hands lines straight to the
 * server without a socket, and the open and killall tests also read back what the tools recorded
 * in the root.
 */
#include "platform/sim/ControlServer.h"
#include "platform/sim/SimulatedMac.h"
#include "platform/sim/SystemApps.h"

#include "TestMain.h"
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <QFileInfo>
#include <QThread>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <functional>

namespace {

// Lowers this process's open-file limit for the scope of a test.
struct FileLimit {
    // Only the soft limit is lowered. The hard limit stays as it was, so the destructor can raise
    // the soft one again without privileges.
    rlimit saved {};
    explicit FileLimit(rlim_t files)
    {
        ::getrlimit(RLIMIT_NOFILE, &saved);
        rlimit lower = saved;
        // The limit never goes up: with 1024 requested and a soft limit of 512, it stays 512.
        // Descriptors already open stay usable; only opening new ones is affected.
        lower.rlim_cur = std::min(files, saved.rlim_cur);
        ::setrlimit(RLIMIT_NOFILE, &lower);
    }
    ~FileLimit() { ::setrlimit(RLIMIT_NOFILE, &saved); }
};

// Turns the event loop until the condition holds, or returns false once more than `ms`
// milliseconds have passed. The condition is tested before the clock, so one that already holds
// succeeds even with a limit of zero. A condition that is always false makes this a plain wait
// with a live event loop.
bool pumpUntil(const std::function<bool()>& condition, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!condition()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // processEvents returns at once when nothing is pending, so this short sleep keeps the
        // loop from spinning at full load.
        QThread::msleep(2);
    }
    return true;
}

QString rawClient()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/raw_client");
}

// Outcome of one tool run. The code stays -1 when the process could not be started, which no
// expected exit code in these tests matches.
struct Run {
    int code = -1;
    QByteArray out;
    QByteArray err;
};

// Runs one of our binaries against `root`, turning the event loop meanwhile
// so that a server in this process can answer it.
Run runTool(const QString& tool, const QStringList& args, const QString& root)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Replaces a value inherited from the caller's environment, so a run cannot reach a root other
    // than the one given.
    env.insert(QStringLiteral("VARNET_MAC_ROOT"), root);
    p.setProcessEnvironment(env);
    // The spy is attached before the start, so that even a tool that exits at once is noticed.
    QSignalSpy finished(&p, &QProcess::finished);
    p.start(SimulatedMac::binDir() + u'/' + tool, args);
    if (!p.waitForStarted(5000))
        return {};
    // Waits up to about 10 s (500 times 20 ms) and stops early when the tool ends.
    // QProcess::waitForFinished would block this thread, and a tool asking the server in this
    // process would then wait for an answer that cannot come.
    for (int i = 0; i < 500 && finished.isEmpty(); ++i)
        finished.wait(20);
    return { p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError() };
}

Run varnetSim(const QStringList& args, const QString& root)
{
    return runTool(QStringLiteral("varnet-sim"), args, root);
}

} // namespace

// Qt Test runs the private slots in declaration order and calls a slot ending in _data first to
// supply rows for the test of the same name. Each test builds its own temporary root, so none
// depends on files left by another.
class TestControl : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void roundTripThroughTheClient();
    void errorsReachTheClient_data();
    void errorsReachTheClient();
    void malformedRequests_data();
    void malformedRequests();
    void severalRequestsOnOneConnection();
    void longRootFallsBackToAShortPrivateSocket();
    void fallbackFolderMustBePrivate();
    void oneServerPerRoot();
    void otherUsersAreTurnedAway();
    void openLaunchesThroughTheDockOrRecords();
    void killallRelaunchesOnlyTheDock();
    void idleClientsBeyondTheFileLimitLeaveItReachable();
    void idleConnectionsAreClosed();
    void acceptFailureKeepsListening();
    void rootAtTheLongestSocketPathListensInIt();
};

void TestControl::roundTripThroughTheClient()
{
    QTemporaryDir dir;
    ControlServer control(dir.path());
    QString error;
    QVERIFY2(control.listen(&error), qPrintable(error));
    QStringList seen;
    // The handler runs on this thread while varnetSim turns the event loop, so `seen` is filled by
    // the time that call returns and needs no locking.
    control.registerVerb(QStringLiteral("echo"), [&](const QStringList& args) {
        seen = args;
        return ControlServer::Reply::success(QJsonArray::fromStringList(args));
    });

    // Here the root is given by the option alone, with an empty value in the environment; the echo
    // call further down does the reverse.
    const Run ping = varnetSim({ QStringLiteral("--root"), dir.path(), QStringLiteral("ping") }, QString());
    QCOMPARE(ping.code, 0);
    const QJsonObject pong = QJsonDocument::fromJson(ping.out).object();
    QCOMPARE(pong.value("pong"), QJsonValue(true));
    // The server lives in this process, so the pid it reports must be our own. JSON numbers are
    // read as doubles, hence the conversion.
    QCOMPARE(qint64(pong.value("pid").toDouble()), QCoreApplication::applicationPid());
    const Run verbs = varnetSim({ QStringLiteral("--root"), dir.path(), QStringLiteral("verbs") }, QString());
    // The verb registered above is listed with the built-in ones, in alphabetical order.
    QCOMPARE(QJsonDocument::fromJson(verbs.out).array(), QJsonArray::fromStringList({ "echo", "ping", "verbs" }));

    // Arguments arrive as the words given, spaces and quotes included; the
    // root also comes from the environment.
    const QStringList words { QStringLiteral("two words"), QStringLiteral("it's"), QString(), QStringLiteral("Über") };
    // The empty word must survive as an argument of its own instead of being dropped. QString
    // treats null and empty as equal, so either form passes the comparison.
    const Run echo = varnetSim(QStringList { QStringLiteral("echo") } + words, dir.path());
    QCOMPARE(echo.code, 0);
    QCOMPARE(seen, words);
    QCOMPARE(QJsonDocument::fromJson(echo.out).array(), QJsonArray::fromStringList(words));
}

// Code 1 marks an error in carrying out a request, code 2 a command line the client cannot use.
// The known verbs in the first row include "fail" because the test registers it, so renaming that
// verb means changing this text too.
void TestControl::errorsReachTheClient_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    QTest::newRow("unknown verb") << QStringList { "fly", "away" } << 1
                                  << "unknown verb \"fly\" (known: fail, ping, verbs)";
    QTest::newRow("verb's own error") << QStringList { "fail" } << 1 << "fail: no such app";
    QTest::newRow("bad arguments of a verb") << QStringList { "ping", "extra" } << 1 << "ping takes no arguments";
    QTest::newRow("no verb") << QStringList {} << 2 << "usage: varnet-sim";
    QTest::newRow("root without a folder") << QStringList { "--root" } << 2 << "--root needs a folder";
}

void TestControl::errorsReachTheClient()
{
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QFETCH(QString, message);
    QTemporaryDir dir;
    ControlServer control(dir.path());
    QVERIFY(control.listen());
    // Registering after listen is early enough: no request is handled until varnetSim turns the
    // event loop.
    control.registerVerb(
        QStringLiteral("fail"), [](const QStringList&) { return ControlServer::Reply::failure("no such app"); });
    const Run run = varnetSim(args, dir.path());
    QCOMPARE(run.code, code);
    QVERIFY2(QString::fromUtf8(run.err).contains(message), run.err.constData());
    // Errors go to standard error alone, so a script reading standard output never takes one for a
    // result.
    QVERIFY(run.out.isEmpty());
}

void TestControl::malformedRequests_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("error");
    QTest::newRow("not JSON") << QByteArray("ping") << "a request is one JSON object per line";
    QTest::newRow("not an object") << QByteArray("[\"ping\"]") << "a request is one JSON object per line";
    QTest::newRow("no verb") << QByteArray("{\"args\":[]}") << "the request has no \"verb\" string";
    QTest::newRow("verb not a string") << QByteArray("{\"verb\":3}") << "the request has no \"verb\" string";
    QTest::newRow("args not a list") << QByteArray("{\"verb\":\"ping\",\"args\":\"x\"}")
                                     << "\"args\" must be a list of strings";
    QTest::newRow("args not strings") << QByteArray("{\"verb\":\"ping\",\"args\":[1]}")
                                      << "\"args\" must be a list of strings";
}

void TestControl::malformedRequests()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, error);
    QTemporaryDir dir;
    ControlServer control(dir.path());
    // handleLine takes a request line and returns the reply line, so parsing can be checked
    // without listening.
    const QJsonObject reply = QJsonDocument::fromJson(control.handleLine(line)).object();
    QCOMPARE(reply.value("ok"), QJsonValue(false));
    QCOMPARE(reply.value("error").toString(), error);
}

void TestControl::severalRequestsOnOneConnection()
{
    QTemporaryDir dir;
    ControlServer control(dir.path());
    QVERIFY(control.listen());
    int calls = 0;
    control.registerVerb(
        QStringLiteral("count"), [&](const QStringList&) { return ControlServer::Reply::success(++calls); });

    // This client shares the thread with the server, so the replies are collected with qWait,
    // which lets both sides run.
    QLocalSocket socket;
    socket.connectToServer(control.socketPath());
    QVERIFY(socket.waitForConnected(2000));
    // Two requests in one write, a blank line and a broken one between them.
    socket.write("{\"verb\":\"count\"}\n\n{oops\n{\"verb\":\"count\"}\n");
    QByteArray received;
    // Three replies are expected for four lines, since the blank one gets none. The wait ends
    // after about 2 s if they do not come.
    for (int i = 0; i < 200 && received.count('\n') < 3; ++i) {
        QTest::qWait(10);
        received += socket.readAll();
    }
    // Trimming removes the last newline, which would otherwise give split a fourth, empty element.
    const QList<QByteArray> lines = received.trimmed().split('\n');
    QCOMPARE(lines.size(), 3);
    // The results 1, failure, 2 show that replies keep the order of the requests and that the
    // broken line neither ends the connection nor reaches the counter.
    QCOMPARE(QJsonDocument::fromJson(lines[0]).object().value("result"), QJsonValue(1));
    QCOMPARE(QJsonDocument::fromJson(lines[1]).object().value("ok"), QJsonValue(false));
    QCOMPARE(QJsonDocument::fromJson(lines[2]).object().value("result"), QJsonValue(2));
}

void TestControl::longRootFallsBackToAShortPrivateSocket()
{
    QTemporaryDir dir;
    const QString root = dir.path() + u'/' + QString(60, u'r') + u'/' + QString(60, u'o');
    QVERIFY(QDir().mkpath(root));
    // Guards the premise: the two 60-letter folders must make the socket path in the root too
    // long, or the fallback would not be tested.
    QVERIFY(QFile::encodeName(root + "/control.sock").size() > ControlServer::maxSocketPathBytes);

    ControlServer control(root);
    QString error;
    QVERIFY2(control.listen(&error), qPrintable(error));
    const QString path = control.socketPath();
    QVERIFY(!path.startsWith(root));
    QVERIFY(QFile::encodeName(path).size() <= ControlServer::maxSocketPathBytes);
    // The path depends on the root in a repeatable way, so asking again gives the same socket.
    QCOMPARE(ControlServer::socketPathFor(root), path);
    // Another long root gets another socket.
    QVERIFY(ControlServer::socketPathFor(root + u'x') != path);
    // The root holds a record naming the socket actually used, through which it can be found from
    // the root alone.
    QFile record(ControlServer::recordPathFor(root));
    QVERIFY(record.open(QIODevice::ReadOnly));
    QCOMPARE(record.readAll().trimmed(), QFile::encodeName(path));
    const QFileInfo folder(QFileInfo(path).absolutePath());
    // Masks out everything but read and enter rights for group and others; the remainder must be
    // empty.
    QCOMPARE(folder.permissions() & (QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther),
        QFile::Permissions());

    const Run ping = varnetSim({ QStringLiteral("--root"), root, QStringLiteral("ping") }, QString());
    QCOMPARE(ping.code, 0);
}

void TestControl::fallbackFolderMustBePrivate()
{
    QTemporaryDir runtime;
    QVERIFY(QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // qgetenv returns a null array for an unset variable and an empty one for a variable set to
    // nothing, so the restore below can tell the two apart.
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    QTemporaryDir dir;
    const QString root = dir.path() + u'/' + QString(110, u'r');
    QVERIFY(QDir().mkpath(root));

    // Someone else could reach a socket in a folder open to others.
    const QString folder = runtime.path() + "/varnet";
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(QFile::setPermissions(
        folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther));
    {
        // This server has its own scope, so it is gone before the second attempt on the same root.
        ControlServer control(root);
        QString error;
        QVERIFY(!control.listen(&error));
        QVERIFY2(error.contains("not private"), qPrintable(error));
    }
    QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    ControlServer control(root);
    QVERIFY(control.listen());
    QVERIFY(control.socketPath().startsWith(folder + u'/'));

    // A client whose environment differs finds the socket through the record.
    if (saved.isNull())
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", saved);
    // With the old environment back, the computed path no longer matches the one in use, so the
    // ping below can succeed only through the record.
    QVERIFY(ControlServer::socketPathFor(root) != control.socketPath());
    QCOMPARE(varnetSim({ QStringLiteral("--root"), root, QStringLiteral("ping") }, QString()).code, 0);
}

void TestControl::oneServerPerRoot()
{
    QTemporaryDir dir;
    {
        // A socket file left by a dock that died is cleared away.
        QFile stale(dir.path() + "/control.sock");
        // An ordinary empty file stands in for the dead socket: nothing answers on it, yet its
        // name is taken and would make a bind fail.
        QVERIFY(stale.open(QIODevice::WriteOnly));
    }
    ControlServer first(dir.path());
    QString error;
    QVERIFY2(first.listen(&error), qPrintable(error));
    ControlServer second(dir.path());
    QVERIFY(!second.listen(&error));
    QVERIFY(error.contains("already serves"));
    // The refused second server must leave the first one's socket in place and working.
    QCOMPARE(varnetSim({ QStringLiteral("ping") }, dir.path()).code, 0);

    const Run none
        = varnetSim({ QStringLiteral("--root"), dir.path() + "/elsewhere", QStringLiteral("ping") }, QString());
    // Code 3 is kept for having no server to talk to, apart from the 1 and 2 used for errors.
    QCOMPARE(none.code, 3);
    QVERIFY(none.err.contains("no dock is running"));
}

void TestControl::otherUsersAreTurnedAway()
{
    if (::getuid() != 0)
        QSKIP("needs root to connect as another user");
    // Under /tmp, which every user may pass through, wherever TMPDIR points:
    // only the peer check may turn the other user away.
    QTemporaryDir dir(QStringLiteral("/tmp/varnet-control-XXXXXX"));
    QVERIFY(dir.isValid());
    ControlServer control(dir.path());
    QVERIFY(control.listen());
    // Open the way on purpose, so that only the peer check stands between.
    QVERIFY(QFile::setPermissions(
        dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther));
    // The hexadecimal digits cover Qt's owner, user, group and other sets, and 7 in each means
    // read, write and execute, so everyone may connect to the socket.
    QVERIFY(QFile::setPermissions(control.socketPath(), QFile::Permissions(0x7777)));

    // Runs the raw client, behind a prefix command if one is given, and returns its exit code, or
    // -1 when it could not start. With an empty prefix the client itself is the first argument and
    // so the program to run.
    auto connectAs = [&](const QStringList& prefix) {
        QProcess p;
        QSignalSpy finished(&p, &QProcess::finished);
        const QString client = QCoreApplication::applicationDirPath() + QStringLiteral("/raw_client");
        const QStringList args
            = prefix + QStringList { client, control.socketPath(), QStringLiteral("{\"verb\":\"ping\"}") };
        p.start(args.first(), args.mid(1));
        if (!p.waitForStarted(5000))
            return -1;
        for (int i = 0; i < 300 && finished.isEmpty(); ++i)
            finished.wait(20);
        return p.exitCode();
    };
    QCOMPARE(connectAs({}), 0);
    // The client gives 1 when it was connected but got no reply, and 2 when it could not connect.
    // Expecting 1 shows that the refusal came from the server and not from file permissions.
    QCOMPARE(connectAs({ QStringLiteral("setpriv"), QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                 QStringLiteral("--clear-groups") }),
        1);
}

void TestControl::openLaunchesThroughTheDockOrRecords()
{
    QTemporaryDir dir;
    const QStringList args { QStringLiteral("-g"), QStringLiteral("-b"), QStringLiteral("com.knollsoft.Rectangle") };

    // No dock running: the request waits in the root.
    QCOMPARE(runTool(QStringLiteral("open"), args, dir.path()).code, 0);
    const QList<QJsonObject> recorded = SystemApps::openRequests(dir.path());
    QCOMPARE(recorded.size(), 1);
    QCOMPARE(recorded[0].value("bundleID").toString(), QStringLiteral("com.knollsoft.Rectangle"));
    QCOMPARE(recorded[0].value("background"), QJsonValue(true));

    ControlServer control(dir.path());
    QVERIFY(control.listen());
    // A running dock that cannot launch says so.
    const Run refused = runTool(QStringLiteral("open"), args, dir.path());
    // No launch verb is registered yet, so the server is reachable but cannot carry out the
    // request. The tool must report that instead of recording the request as it did without a
    // server.
    QCOMPARE(refused.code, 1);
    QVERIFY(refused.err.contains("Unable to find application"));

    QStringList launched;
    control.registerVerb(QStringLiteral("launch"), [&](const QStringList& a) {
        launched += a;
        return ControlServer::Reply::success();
    });
    QCOMPARE(runTool(QStringLiteral("open"), args, dir.path()).code, 0);
    QCOMPARE(launched, QStringList { QStringLiteral("com.knollsoft.Rectangle") });
    // Still the one request from before the server ran: neither the refused launch nor the
    // successful one added a record.
    QCOMPARE(SystemApps::openRequests(dir.path()).size(), 1);

    // A path instead of a bundle identifier fails even though the launch verb is now there.
    QCOMPARE(runTool(QStringLiteral("open"), { QStringLiteral("/Applications/Safari.app") }, dir.path()).code, 1);
}

void TestControl::killallRelaunchesOnlyTheDock()
{
    QTemporaryDir dir;
    SimulatedMac mac(dir.path());
    mac.preferences()
        .domain(Preferences::systemDockDomain)
        .setValue(QStringLiteral("orientation"), QStringLiteral("left"));

    const Run other = runTool(QStringLiteral("killall"), { QStringLiteral("Finder") }, dir.path());
    QCOMPARE(other.code, 1);
    QVERIFY(SystemApps::dockLaunches(dir.path()).isEmpty());

    QCOMPARE(runTool(QStringLiteral("killall"), { QStringLiteral("Dock") }, dir.path()).code, 0);
    const QList<QJsonObject> launches = SystemApps::dockLaunches(dir.path());
    QCOMPARE(launches.size(), 1);
    QCOMPARE(launches[0].value("orientation").toString(), QStringLiteral("left"));
    // A preference that was never set must be written as an explicit JSON null. A missing key
    // would yield an undefined value, for which isNull is false, so leaving it out fails here.
    QVERIFY(launches[0].value("autohide").isNull());
    QVERIFY(launches[0].value("autohide-delay").isNull());
    // The current state is that of the latest launch, here the only one.
    QCOMPARE(SystemApps::dockState(dir.path()), launches[0]);
}

void TestControl::idleClientsBeyondTheFileLimitLeaveItReachable()
{
    QTemporaryDir dir;
    ControlServer control(dir.path());
    QVERIFY(control.listen());

    // Another process holds 300 connections open and never says a word.
    QProcess holder;
    holder.start(rawClient(), { QStringLiteral("--idle"), QStringLiteral("300"), control.socketPath() });
    QVERIFY(holder.waitForStarted(5000));
    // The holder is started first because a child inherits the limit: it needs more than 300
    // descriptors of its own, while this process is held to 256.
    FileLimit limit(256);
    // The holder prints its count only after all its attempts, and a full backlog makes it retry,
    // so the server has to keep accepting meanwhile.
    QVERIFY(pumpUntil([&] { return holder.canReadLine(); }, 10000));
    QVERIFY(pumpUntil([&] { return control.connectionCount() >= ControlServer::maxConnections; }, 5000));
    QCOMPARE(holder.readLine().trimmed(), QByteArray("300"));

    QVERIFY(control.isListening());
    QVERIFY(QFileInfo::exists(control.socketPath()));
    QVERIFY(control.connectionCount() <= ControlServer::maxConnections);
    // The server is at its connection cap now, and a new client must still get through.
    const Run ping = varnetSim({ QStringLiteral("ping") }, dir.path());
    QCOMPARE(ping.code, 0);
    QVERIFY2(ping.out.contains("pong"), ping.out.constData());

    // The holder reads its input until it ends, so closing the channel lets it exit and drop its
    // connections.
    holder.closeWriteChannel();
    QVERIFY(holder.waitForFinished(5000));
}

void TestControl::idleConnectionsAreClosed()
{
    QTemporaryDir dir;
    ControlServer control(dir.path());
    control.setIdleTimeout(150);
    QVERIFY(control.listen());

    QLocalSocket idle;
    idle.connectToServer(control.socketPath());
    QVERIFY(idle.waitForConnected(2000));
    QVERIFY(pumpUntil([&] { return control.connectionCount() == 1; }, 2000));
    QElapsedTimer t;
    t.start();
    QVERIFY(pumpUntil([&] { return idle.state() == QLocalSocket::UnconnectedState; }, 3000));
    // The lower bound is looser than the 150 ms timeout because the clock here starts a little
    // after the server took the connection.
    QVERIFY(t.elapsed() >= 100);
    QCOMPARE(control.connectionCount(), 0);

    // A client that keeps talking is not cut off.
    QLocalSocket busy;
    busy.connectToServer(control.socketPath());
    QVERIFY(busy.waitForConnected(2000));
    // Six rounds with 60 ms pauses last at least 360 ms, well past the 150 ms timeout, while each
    // pause stays below it. The connection survives only if traffic restarts the idle time.
    for (int i = 0; i < 6; ++i) {
        busy.write("{\"verb\":\"ping\"}\n");
        QVERIFY(pumpUntil([&] { return busy.canReadLine(); }, 2000));
        QVERIFY(busy.readLine().contains("pong"));
        QTest::qWait(60);
    }
    QCOMPARE(busy.state(), QLocalSocket::ConnectedState);
}

void TestControl::acceptFailureKeepsListening()
{
    QTemporaryDir dir;
    ControlServer control(dir.path());
    QVERIFY(control.listen());

    // The client connects and waits for its answer while this process has no descriptor left.
    QProcess client;
    client.start(rawClient(), { control.socketPath(), QStringLiteral("{\"verb\":\"ping\"}") });
    QVERIFY(client.waitForStarted(5000));
    // waitForReadyRead watches the current read channel, and the "sent" notice comes on standard
    // error.
    client.setReadChannel(QProcess::StandardError);
    // This wait does not run the server's event handling, so the connection stays in the backlog,
    // not yet accepted, when the descriptors are used up.
    QVERIFY(client.waitForReadyRead(5000)); // "sent": connected, the request written
    std::vector<int> spare;
    {
        // Bounds the loop below, which opens files until open fails; under a very high limit it
        // would take far longer.
        FileLimit limit(1024);
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
            spare.push_back(fd);
        // Has to come before the failure. It also makes the test fail if the warning never
        // appears.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("accepting a connection failed")));
        // Gives the server 250 ms of failing accepts. The client gives up after 3 s without a
        // reply, so the descriptors must be freed well before that.
        pumpUntil([] { return false; }, 250);
        QVERIFY(control.isListening());
        QVERIFY(QFileInfo::exists(control.socketPath()));
        for (int fd : spare)
            ::close(fd);
    }
    // No new client connects here: the one already waiting must be accepted and answered once
    // descriptors are free again.
    QVERIFY(pumpUntil([&] { return client.state() == QProcess::NotRunning; }, 5000));
    QCOMPARE(client.exitCode(), 0);
    QVERIFY(client.readAllStandardOutput().contains("pong"));
}

void TestControl::rootAtTheLongestSocketPathListensInIt()
{
    QTemporaryDir dir;
    // Leaves room for the 13 bytes of "/control.sock" and the slash before the new folder. With a
    // 30-byte temporary path, the name gets the maximum minus 44 letters, and the whole path comes
    // to exactly the maximum.
    const int room = ControlServer::maxSocketPathBytes - int(QFile::encodeName(dir.path()).size())
        - int(strlen("/control.sock")) - 1;
    QVERIFY(room > 0);
    const QString root = dir.path() + u'/' + QString(room, u'r');
    QVERIFY(QDir().mkpath(root));
    ControlServer control(root);
    QCOMPARE(QFile::encodeName(control.socketPath()).size(), ControlServer::maxSocketPathBytes);
    QCOMPARE(control.socketPath(), root + QStringLiteral("/control.sock"));
    QString error;
    QVERIFY2(control.listen(&error), qPrintable(error));
    // Sockets are listed only with the System filter. The root may hold just the socket and its
    // record, so a leftover helper file would fail the comparison.
    QCOMPARE(QDir(root).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
        (QStringList { QStringLiteral("control.sock"), QStringLiteral("control.sock.path") }));
    const Run ping = varnetSim({ QStringLiteral("ping") }, root);
    QVERIFY2(ping.out.contains("pong"), ping.err.constData());
}

VARNET_TEST_GUILESS_MAIN(TestControl)
#include "test_control.moc"
