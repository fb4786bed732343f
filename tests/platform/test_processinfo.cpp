/*
 * Checks how ProcessInfo turns raw kernel answers into executable paths and environments.
 * Hand-built buffers go straight to the parsers first; the reading functions then run against
 * FakeKernel, whose tables can also misstate counts and sizes, and finally against
 * SimProcessTable, which takes the same ProcessTable calls. Throughout, a process that is missing
 * or cannot be read has to come out as no value, an empty map or an absent entry.
 */
#include "platform/ProcessInfo.h"
#include "platform/sim/SimProcessTable.h"

#include "TestMain.h"

#include <cstring>
#include <map>
#include <vector>

namespace {

// The argument count takes the first four bytes, in the machine's own byte order, and the strings
// follow exactly as given. With no strings the result is four bytes long: a count and nothing
// after it.
QByteArray area(qint32 argc, const QByteArray& strings)
{
    QByteArray out(reinterpret_cast<const char*>(&argc), sizeof argc);
    out.append(strings);
    return out;
}

// A kernel that answers from fixed tables, to drive the buffer handling.
class FakeKernel : public ProcessTable {
public:
    std::map<qint32, QByteArray> paths; // raw bytes the kernel writes, before the terminator
    std::vector<qint32> listed; // what the listing writes
    int countAnswer = -2; // what a listing without a buffer says; -2: listed.size()
    int claimWritten = -1; // what a listing with a buffer says; -1: the truth
    std::map<qint32, QByteArray> areas;
    // Changes the answer to the query without a buffer and nothing else; a read still copies from
    // the real area, up to the size the caller passes in.
    std::map<qint32, std::size_t> reportedSize; // a size query that lies
    mutable std::vector<int> lastName;
    mutable int listCalls = 0;

    // Two failures differ: 0 for an id without a path, -1 for a path that leaves no room for a
    // terminator. With a 4096-byte buffer, 4095 bytes fit and 4096 do not. On success no
    // terminator is written, so the returned length is what marks the end.
    int pidPath(qint32 pid, char* buffer, quint32 size) const override
    {
        const auto it = paths.find(pid);
        if (it == paths.end())
            return 0;
        if (quint32(it->second.size()) >= size)
            return -1;
        std::memcpy(buffer, it->second.constData(), std::size_t(it->second.size()));
        return int(it->second.size());
    }
    // The size comes in bytes but the answer counts ids, so 24 bytes give six slots. Writing stops
    // at the end of the list or of the slots, whichever is first, whatever claimWritten then
    // reports.
    int listAllPids(qint32* buffer, int size) const override
    {
        ++listCalls;
        if (!buffer)
            return countAnswer == -2 ? int(listed.size()) : countAnswer;
        const int slots = size / 4;
        int n = 0;
        for (; n < int(listed.size()) && n < slots; ++n)
            buffer[n] = listed[std::size_t(n)];
        // A kernel may claim more than it could write; the reader must not trust it.
        return claimWritten < 0 ? n : claimWritten;
    }
    // The process id is the third number of the name, so length must be at least 3. The name is
    // recorded before the lookup, which keeps failed calls visible too. A read copies no more than
    // the caller's size and writes the copied count back into it.
    int sysctl(const int* name, unsigned length, void* buffer, std::size_t* size) const override
    {
        lastName.assign(name, name + length);
        const auto it = areas.find(name[2]);
        if (it == areas.end())
            return -1;
        if (!buffer) {
            const auto lie = reportedSize.find(name[2]);
            *size = lie != reportedSize.end() ? lie->second : std::size_t(it->second.size());
            return 0;
        }
        const std::size_t n = qMin(*size, std::size_t(it->second.size()));
        std::memcpy(buffer, it->second.constData(), n);
        *size = n;
        return 0;
    }
};

using Env = ProcessInfo::Environment;

} // namespace

class TestProcessInfo : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void stringFromCBuffer_data()
    {
        QTest::addColumn<QByteArray>("buffer");
        QTest::addColumn<QString>("expected");
        // Lengths are given wherever a zero byte is part of the data: built from the bare literal,
        // this buffer would end after /bin/ls instead of holding all 12 bytes.
        QTest::newRow("terminated") << QByteArray("/bin/ls\0junk", 12) << QStringLiteral("/bin/ls");
        QTest::newRow("no terminator") << QByteArray("/bin/ls") << QStringLiteral("/bin/ls");
        QTest::newRow("leading zero") << QByteArray("\0/bin", 5) << QString();
        // The literal is in two pieces because a b right after \xff would be taken as another hex
        // digit.
        QTest::newRow("invalid utf-8 replaced") << QByteArray("/a\xff"
                                                              "b\0",
            5) << QStringLiteral("/a\uFFFDb");
        QTest::newRow("utf-8 decoded") << QByteArray("/Caf\xc3\xa9\0", 7) << QStringLiteral("/Caf\u00e9");
    }
    void stringFromCBuffer()
    {
        QFETCH(QByteArray, buffer);
        QFETCH(QString, expected);
        QCOMPARE(ProcessInfo::stringFromCBuffer(buffer), expected);
    }

    void environmentFromArgumentsArea_data()
    {
        QTest::addColumn<QByteArray>("area");
        QTest::addColumn<Env>("expected");
        // The path has 36 characters, so four zero bytes follow it: its terminator and three of
        // padding.
        const QByteArray exe("/Applications/A.app/Contents/MacOS/A\0\0\0\0", 40);
        QTest::newRow("4 bytes") << area(0, {}) << Env {};
        QTest::newRow("empty") << QByteArray() << Env {};
        // The count covers the strings after the path. With 2, both -x and K=arg are passed over,
        // so an equals sign alone does not make an argument a variable.
        QTest::newRow("arguments skipped")
            << area(2, exe + QByteArray("-x\0K=arg\0HOME=/Users/a\0", 23)) << Env { { "HOME", "/Users/a" } };
        QTest::newRow("padding yields nothing")
            << area(0, exe + QByteArray("\0\0\0A=1\0\0\0B=2\0", 14)) << Env { { "A", "1" }, { "B", "2" } };
        QTest::newRow("second equals sign kept in value")
            << area(0, exe + QByteArray("K=a=b\0", 6)) << Env { { "K", "a=b" } };
        QTest::newRow("piece without equals ignored")
            << area(0, exe + QByteArray("noequals\0K=v\0", 13)) << Env { { "K", "v" } };
        QTest::newRow("later value wins") << area(0, exe + QByteArray("K=1\0K=2\0", 8)) << Env { { "K", "2" } };
        QTest::newRow("empty value and key")
            << area(0, exe + QByteArray("E=\0=x\0", 6)) << Env { { "E", "" }, { "", "x" } };
        // A count of 9 uses up the single piece K=v as an argument, which leaves no environment.
        // The negative count below skips nothing.
        QTest::newRow("count beyond pieces") << area(9, exe + QByteArray("K=v\0", 4)) << Env {};
        QTest::newRow("no terminator at end") << area(0, exe + QByteArray("K=v")) << Env { { "K", "v" } };
        QTest::newRow("negative count") << area(-3, exe + QByteArray("K=v\0", 4)) << Env { { "K", "v" } };
        QTest::newRow("invalid utf-8") << area(0, exe + QByteArray("K=\xff\0", 4)) << Env { { "K", "\uFFFD" } };
    }
    void environmentFromArgumentsArea()
    {
        QFETCH(QByteArray, area);
        QFETCH(Env, expected);
        QCOMPARE(ProcessInfo::environmentFromArgumentsArea(area), expected);
    }

    void madeAreaParsesBack()
    {
        // The first argument has the form of a variable. It stays out of the parsed result only
        // when the made area carries a count that covers both arguments.
        const QByteArray made = ProcessInfo::makeArgumentsArea(QStringLiteral("/x/y"),
            { QStringLiteral("A=not env"), QStringLiteral("-v") },
            { QStringLiteral("XPC_SERVICE_NAME=application.a.1.2"), QStringLiteral("PATH=/bin") });
        QCOMPARE(ProcessInfo::environmentFromArgumentsArea(made),
            (Env { { "XPC_SERVICE_NAME", "application.a.1.2" }, { "PATH", "/bin" } }));
    }

    void executablePath()
    {
        FakeKernel kernel;
        kernel.paths[10] = "/usr/bin/app";
        // Together the two lengths pin the reader's buffer at exactly 4096 bytes, one of them kept
        // for the terminator.
        kernel.paths[11] = QByteArray(4095, 'a'); // fits with its terminator
        kernel.paths[12] = QByteArray(4096, 'a'); // does not
        QCOMPARE(ProcessInfo::executablePath(kernel, 10), std::optional<QString>(QStringLiteral("/usr/bin/app")));
        QCOMPARE(ProcessInfo::executablePath(kernel, 11)->size(), 4095);
        QCOMPARE(ProcessInfo::executablePath(kernel, 12), std::nullopt);
        QCOMPARE(ProcessInfo::executablePath(kernel, 99), std::nullopt);
    }

    void allExecutablePaths()
    {
        FakeKernel kernel;
        kernel.paths = { { 5, "/a" }, { 6, "/b" }, { 8, "/c" } };
        // Of the six ids, 0 and -4 name no process and 7 has no path, so three entries remain. The
        // two list calls are one for the count and one that fills the buffer.
        kernel.listed = { 5, 0, -4, 6, 7, 8 };
        const QHash<qint32, QString> expected { { 5, "/a" }, { 6, "/b" }, { 8, "/c" } };
        QCOMPARE(ProcessInfo::allExecutablePaths(kernel), expected);
        QCOMPARE(kernel.listCalls, 2);

        // Processes started between the count and the listing still fit.
        FakeKernel growing = kernel;
        // The count says one, yet three ids are ready to be written. All three come back only if
        // the buffer has room beyond the count.
        growing.countAnswer = 1;
        growing.listed = { 5, 6, 8 };
        growing.claimWritten = 3;
        QCOMPARE(ProcessInfo::allExecutablePaths(growing).size(), 3);

        // A claim of more ids than the buffer holds reads only the buffer.
        FakeKernel lying = kernel;
        lying.claimWritten = 100000;
        QCOMPARE(ProcessInfo::allExecutablePaths(lying), expected);

        FakeKernel failing;
        failing.countAnswer = -1;
        QVERIFY(ProcessInfo::allExecutablePaths(failing).isEmpty());
    }

    void environmentThroughTheKernel()
    {
        FakeKernel kernel;
        kernel.areas[20] = area(0, QByteArray("/a\0K=v\0", 7));
        kernel.areas[21] = area(0, {}); // 4 bytes
        kernel.areas[22] = area(0, QByteArray("/a\0K=v\0", 7));
        // Three bytes cannot hold even the four-byte argument count, so the result has to be empty
        // although the real area holds K=v.
        kernel.reportedSize[22] = 3; // says too little
        QCOMPARE(ProcessInfo::environment(kernel, 20), (Env { { "K", "v" } }));
        // This has to come before the next environment call, which overwrites the recorded name.
        // The process id goes last in it.
        QCOMPARE(kernel.lastName, (std::vector<int> { 1, 49, 20 }));
        QVERIFY(ProcessInfo::environment(kernel, 21).isEmpty());
        QVERIFY(ProcessInfo::environment(kernel, 22).isEmpty());
        QVERIFY(ProcessInfo::environment(kernel, 23).isEmpty());
    }

    void simulatedTable()
    {
        SimProcessTable table;
        SimProcessTable::Entry entry;
        entry.executablePath = QStringLiteral("/Applications/Notes.app/Contents/MacOS/Notes");
        entry.arguments = { QStringLiteral("-psn") };
        entry.environment = { QStringLiteral("XPC_SERVICE_NAME=application.com.apple.Notes.1.2") };
        const qint32 first = table.add(entry);
        const qint32 second = table.add(entry);
        // Simulated ids lie above every id Linux can hand out (PID_MAX_LIMIT).
        QVERIFY(first > (1 << 22));
        QVERIFY(second != first);
        QCOMPARE(ProcessInfo::executablePath(table, first), entry.executablePath);
        QCOMPARE(ProcessInfo::environment(table, first).value(QStringLiteral("XPC_SERVICE_NAME")),
            QStringLiteral("application.com.apple.Notes.1.2"));
        QCOMPARE(ProcessInfo::allExecutablePaths(table).size(), 2);

        // Unreadable is not the same as removed: the second process stays in the table but yields
        // neither path nor environment. That is why the full listing is empty once the first one
        // is gone.
        table.setReadable(second, false);
        QCOMPARE(ProcessInfo::executablePath(table, second), std::nullopt);
        QVERIFY(ProcessInfo::environment(table, second).isEmpty());
        table.remove(first);
        QCOMPARE(ProcessInfo::executablePath(table, first), std::nullopt);
        QVERIFY(ProcessInfo::allExecutablePaths(table).isEmpty());
        const int bad[3] = { 1, 48, second };
        std::size_t size = 0;
        QCOMPARE(table.sysctl(bad, 3, nullptr, &size), -1);
    }
};

VARNET_TEST_GUILESS_MAIN(TestProcessInfo)
#include "test_processinfo.moc"
