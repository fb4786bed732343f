/*
 * Exercises preferences from three sides: the conversions in PreferenceValue, the property list
 * reader and writer in PlistFile, and the stores that keep a domain in a .plist file. Many tests
 * put a value in through one side and take it out through another, for example by writing with a
 * store and reading with the defaults tool, started as a child process. Those two share nothing
 * but the folder on disk, so a store that has already loaded a domain calls synchronize() before
 * it is asked about a change made elsewhere. The later tests damage, lock, link or race over the
 * files and check that the old contents survive whole.
 */
#include "platform/Preferences.h"
#include "platform/sim/PlistFile.h"
#include "platform/sim/SimPreferences.h"
#include "platform/sim/SimulatedMac.h"

#include "TestMain.h"
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimeZone>

#include <atomic>
#include <cmath>
#include <csignal>
#include <limits>
#include <thread>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString defaultsTool()
{
    return SimulatedMac::binDir() + QStringLiteral("/defaults");
}

// What one finished run of the tool left behind. A code of -1 comes from runDefaultsGuarded and
// means that the tool gave no exit code of its own; err then says why.
struct Run {
    int code;
    QString out;
    QString err;
};

// Starts the tool with --root and the test's folder ahead of the arguments, so it works on that
// folder and not on the preferences of the person running the tests. It suits commands expected to
// end by themselves; where a hang or a crash is part of the question, runDefaultsGuarded is the
// one to use.
Run runDefaults(const QString& root, const QStringList& args)
{
    QProcess p;
    p.start(defaultsTool(), QStringList { QStringLiteral("--root"), root } + args);
    p.waitForFinished(10000);
    return { p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError()) };
}

// The user other than root that the permission cases run as.
constexpr uid_t otherUser = 65534;

// The tool run as `otherUser` when we are root (for whom nothing is
// read-only) and `asOtherUser` asks for it, as ourselves otherwise; a hang
// or a crash shows as code -1.
Run runDefaultsGuarded(const QString& root, const QStringList& args, bool asOtherUser)
{
    QProcess p;
    QStringList command { defaultsTool(), QStringLiteral("--root"), root };
    command += args;
    // Only root can take on another user's identity, so without root the request is dropped and
    // the tool runs as ourselves.
    asOtherUser = asOtherUser && ::geteuid() == 0;
    // setpriv changes the identity and then runs what follows the "--". Clearing the groups
    // matters because root's extra groups would otherwise stay with the process and could still
    // open files to it.
    if (asOtherUser)
        command = QStringList { QStringLiteral("--reuid=%1").arg(otherUser),
            QStringLiteral("--regid=%1").arg(otherUser), QStringLiteral("--clear-groups"), QStringLiteral("--") }
            + command;
    // Without setpriv the first entry of the list is the program. takeFirst() also removes it from
    // the list, which start() takes by reference, so what remains is exactly the arguments.
    p.start(asOtherUser ? QStringLiteral("setpriv") : command.takeFirst(), command);
    // After the kill a second wait lets the child really end before the QProcess is destroyed.
    if (!p.waitForFinished(10000)) {
        p.kill();
        p.waitForFinished();
        return { -1, {}, QStringLiteral("timed out") };
    }
    if (p.exitStatus() != QProcess::NormalExit)
        return { -1, {}, QStringLiteral("crashed") };
    return { p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError()) };
}

// The innermost array is empty, so the number of levels equals the number of opening tags:
// deepXml(2) holds one array inside another, and depthOf gives 2 for it.
QByteArray deepXml(int levels)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">"
        + QByteArray("<array>").repeated(levels) + QByteArray("</array>").repeated(levels) + "</plist>\n";
}

// Puts the most significant byte first, as binary property lists want their numbers. The value
// 0x0102 in 4 bytes becomes 00 00 01 02.
void appendBigEndian(QByteArray& out, quint64 value, int bytes)
{
    for (int k = bytes - 1; k >= 0; --k)
        out += char((value >> (8 * k)) & 0xff);
}

// A binary property list of `levels` arrays, each holding the next; with
// `cyclic` the innermost holds the outermost.
QByteArray deepBinary(int levels, bool cyclic = false)
{
    QByteArray out = "bplist00";
    // Where each array starts, counted from the first byte of the file. The header takes 8 bytes
    // and an array with one item takes 5, so the arrays start at 8, 13, 18 and so on.
    QList<quint64> offsets;
    for (int i = 0; i < levels; ++i) {
        offsets << quint64(out.size());
        if (i + 1 < levels || cyclic) {
            // An array marker with a count of one, followed by the index of the array it holds.
            // The index takes 4 bytes because 100,000 arrays would not fit in two.
            out += char(0xA1);
            // The remainder matters for the last array of a cyclic list alone: with 2 levels its
            // index is 2 % 2 = 0, which points back to the outermost. For the others i + 1 is
            // below levels and stays as it is.
            appendBigEndian(out, quint64((i + 1) % levels), 4);
        } else {
            // An array marker with a count of zero, which ends the chain.
            out += char(0xA0);
        }
    }
    // The offset table follows the last array, and its position has to be taken before anything is
    // added to it. For two levels without a cycle that is 8 + 5 + 1 = 14.
    const quint64 table = quint64(out.size());
    for (quint64 offset : offsets)
        appendBigEndian(out, offset, 4);
    // The closing 32 bytes by which a reader finds its way: six zero bytes, the size of a table
    // entry, the size of an index, the number of objects, the index of the top object and the
    // position of the table. The two sizes must stay at 4 as long as the offsets and indexes above
    // are written in 4 bytes.
    out += QByteArray(6, '\0');
    out += char(4);
    out += char(4);
    appendBigEndian(out, quint64(levels), 8);
    appendBigEndian(out, 0, 8);
    appendBigEndian(out, table, 8);
    return out;
}

// Builds from the inside out: it starts with an empty list and wraps it levels - 1 times.
// nestedValue(3) is a list in a list in a list, and the loop keeps the building itself free of
// recursion.
QVariant nestedValue(int levels)
{
    QVariant value = QVariantList {};
    for (int i = 1; i < levels; ++i)
        value = QVariantList { value };
    return value;
}

// Follows the first item of each list and counts the steps, so it measures that one path and not
// the deepest one. An empty list and a value that is no list both count as 1. It loops instead of
// recursing, so it can't run out of stack itself.
int depthOf(const QVariant& value)
{
    int depth = 1;
    QVariant v = value;
    while (v.typeId() == QMetaType::QVariantList && !v.toList().isEmpty()) {
        v = v.toList().first();
        ++depth;
    }
    return depth;
}

// Opening for writing empties a file that was there before. Empty data succeeds too, since 0 bytes
// written equals a size of 0; the test with the oversized file relies on that to create its file.
bool writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// A file that is missing or can't be opened gives the same empty result as an empty file, so
// compare the result with contents known not to be empty.
QByteArray contentsOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The System and Hidden filters are needed because an entry set aside may be a FIFO or a link to a
// device, which a listing of plain files and folders would leave out.
QStringList asideIn(const QString& folder)
{
    return QDir(folder).entryList({ QStringLiteral("*.corrupt-*") }, QDir::AllEntries | QDir::System | QDir::Hidden);
}

} // namespace

// A slot whose name ends in _data supplies the rows for the slot of the same name without that
// ending. The tests that touch the disk make their own temporary folder, so none depends on what
// another left there.
class TestPreferences : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void strictReadings_data();
    void strictReadings();
    void lenientReadings_data();
    void lenientReadings();
    void roundTripThroughFile();
    void storeAndToolAgree();
    void toolErrors_data();
    void toolErrors();
    void toolSpeaksAsTheMacOne_data();
    void toolSpeaksAsTheMacOne();
    void exportAndImportKeepTypes();
    void domainsByTheirPathOnTheMac();
    void pathsLeavingTheMacAreRefused_data();
    void pathsLeavingTheMacAreRefused();
    void corruptFileIsKeptAside();
    void concurrentWritersKeepEveryKey();
    void domainNamesCannotEscapeTheFolder();

    void nestingIsLimited_data();
    void nestingIsLimited();
    void tooDeepValuesAreNotWritten();
    void hostileDomainFilesNeitherHangNorCrash_data();
    void hostileDomainFilesNeitherHangNorCrash();
    void linkedDomainFileIsReplacedNotWrittenThrough();
    void readOnlyStoreIsAnHonestError_data();
    void readOnlyStoreIsAnHonestError();
    void failedWriteKeepsTheOldFileAndIsRetried();
    void readerRacingWritesSeesWholeVersions();
    void synchronizeSeesOutsideChanges_data();
    void synchronizeSeesOutsideChanges();
};

// Strict reading takes a value for what it is stored as. A number is a boolean only if it is 0 or
// 1, so 7 is a number and no boolean, and 1.0 is both. Strings are not parsed, not even "YES" or
// "12", and NaN and infinity don't count as numbers.
void TestPreferences::strictReadings_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QVariant>("asBool"); // invalid: absent
    QTest::addColumn<QVariant>("asNumber");
    QTest::addColumn<bool>("isString");

    // An invalid QVariant has two uses in the rows: as the stored value it is a missing key, and
    // as an expected result it means that the reading must give nothing.
    const QVariant none;
    QTest::newRow("bool true") << QVariant(true) << QVariant(true) << QVariant(1.0) << false;
    QTest::newRow("int 0") << QVariant::fromValue<qint64>(0) << QVariant(false) << QVariant(0.0) << false;
    QTest::newRow("int 7") << QVariant::fromValue<qint64>(7) << none << QVariant(7.0) << false;
    QTest::newRow("real 1.0") << QVariant(1.0) << QVariant(true) << QVariant(1.0) << false;
    QTest::newRow("real 48.5") << QVariant(48.5) << none << QVariant(48.5) << false;
    QTest::newRow("nan") << QVariant(std::nan("")) << none << none << false;
    QTest::newRow("infinity") << QVariant(std::numeric_limits<double>::infinity()) << none << none << false;
    QTest::newRow("string YES") << QVariant(QStringLiteral("YES")) << none << none << true;
    QTest::newRow("string 12") << QVariant(QStringLiteral("12")) << none << none << true;
    QTest::newRow("data") << QVariant(QByteArray("x")) << none << none << false;
    QTest::newRow("array") << QVariant(QVariantList { 1 }) << none << none << false;
    QTest::newRow("absent") << none << none << none << false;
}

void TestPreferences::strictReadings()
{
    QFETCH(QVariant, stored);
    QFETCH(QVariant, asBool);
    QFETCH(QVariant, asNumber);
    QFETCH(bool, isString);

    auto b = PreferenceValue::asBool(stored);
    // Presence is compared first, and the value only if there is one. Without the first check a
    // reading that wrongly gave nothing would pass unseen, because the second is then skipped.
    QCOMPARE(b.has_value(), asBool.isValid());
    if (b)
        QCOMPARE(*b, asBool.toBool());
    auto n = PreferenceValue::asNumber(stored);
    QCOMPARE(n.has_value(), asNumber.isValid());
    if (n)
        QCOMPARE(*n, asNumber.toDouble());
    QCOMPARE(PreferenceValue::asString(stored).has_value(), isString);
}

// Lenient reading gives an answer for whatever is stored and falls back to false, 0 and 0.0.
// Strings are parsed here: "YES" counts as 1, and a leading number is enough, so "12px" is 12 and
// " 42.5" is 42.5 with its leading space ignored. Whole numbers are cut, not rounded: 2.75 gives
// 2. NaN falls back to zero.
void TestPreferences::lenientReadings_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<bool>("boolean");
    QTest::addColumn<qint64>("integer");
    QTest::addColumn<double>("real");

    QTest::newRow("absent") << QVariant() << false << qint64(0) << 0.0;
    QTest::newRow("bool") << QVariant(true) << true << qint64(1) << 1.0;
    QTest::newRow("int 3") << QVariant::fromValue<qint64>(3) << true << qint64(3) << 3.0;
    QTest::newRow("real 2.75") << QVariant(2.75) << true << qint64(2) << 2.75;
    QTest::newRow("real nan") << QVariant(std::nan("")) << false << qint64(0) << 0.0;
    QTest::newRow("string YES") << QVariant(QStringLiteral("YES")) << true << qint64(1) << 1.0;
    QTest::newRow("string true") << QVariant(QStringLiteral("true")) << true << qint64(1) << 1.0;
    QTest::newRow("string no") << QVariant(QStringLiteral("no")) << false << qint64(0) << 0.0;
    QTest::newRow("string 42.5") << QVariant(QStringLiteral(" 42.5")) << true << qint64(42) << 42.5;
    QTest::newRow("string 12px") << QVariant(QStringLiteral("12px")) << true << qint64(12) << 12.0;
    QTest::newRow("string words") << QVariant(QStringLiteral("hello")) << false << qint64(0) << 0.0;
    QTest::newRow("dictionary") << QVariant(QVariantMap { { QStringLiteral("a"), 1 } }) << false << qint64(0) << 0.0;
}

void TestPreferences::lenientReadings()
{
    QFETCH(QVariant, stored);
    QFETCH(bool, boolean);
    QFETCH(qint64, integer);
    QFETCH(double, real);
    QCOMPARE(PreferenceValue::lenientBool(stored), boolean);
    QCOMPARE(PreferenceValue::lenientInteger(stored), integer);
    QCOMPARE(PreferenceValue::lenientDouble(stored), real);
}

void TestPreferences::roundTripThroughFile()
{
    QTemporaryDir dir;
    const QDateTime when(QDate(2026, 3, 4), QTime(5, 6, 7), QTimeZone::utc());
    // A dictionary within a dictionary beside a negative number. It is stored both directly and
    // inside an array, so that both ways of holding it are carried through the file.
    const QVariantMap nested { { QStringLiteral("tile-data"),
                                   QVariantMap { { QStringLiteral("file-label"), QStringLiteral("Safari") } } },
        { QStringLiteral("n"), QVariant::fromValue<qint64>(-5) } };
    {
        // This store ends with the block, before the second one is made. What the second one reads
        // can therefore come from the file alone and not from values still held in memory.
        SimPreferences store(dir.path());
        PreferenceDomain& d = store.domain(QStringLiteral("com.example.types"));
        d.setValue(QStringLiteral("bool"), true);
        d.setValue(QStringLiteral("int"), 48);
        d.setValue(QStringLiteral("real"), 1.75);
        d.setValue(QStringLiteral("string"), QStringLiteral("café ☕"));
        // The length is given because the data begins with a zero byte; taken as a C string it
        // would be empty.
        d.setValue(QStringLiteral("data"), QByteArray("\x00\x01\xff", 3));
        d.setValue(QStringLiteral("date"), when);
        d.setValue(QStringLiteral("array"), QVariantList { nested, QStringLiteral("x") });
        d.setValue(QStringLiteral("dict"), nested);
        // Set and then removed, to show that a removal reaches the file and the key doesn't come
        // back with the next store.
        d.setValue(QStringLiteral("gone"), 1);
        d.remove(QStringLiteral("gone"));
    }
    SimPreferences again(dir.path());
    PreferenceDomain& d = again.domain(QStringLiteral("com.example.types"));
    QCOMPARE(d.boolValue(QStringLiteral("bool")), std::optional<bool>(true));
    // The type is checked apart from the value, because a number written as a real could still
    // read as 48. The real further down is held to its own type in the same way.
    QCOMPARE(PreferenceValue::typeOf(d.value(QStringLiteral("int"))), PreferenceValue::Type::integer);
    QCOMPARE(d.integerValue(QStringLiteral("int")), std::optional<qint64>(48));
    QCOMPARE(PreferenceValue::typeOf(d.value(QStringLiteral("real"))), PreferenceValue::Type::real);
    QCOMPARE(d.numberValue(QStringLiteral("real")), std::optional<double>(1.75));
    QCOMPARE(d.stringValue(QStringLiteral("string")), std::optional<QString>(QStringLiteral("café ☕")));
    QCOMPARE(d.dataValue(QStringLiteral("data")), std::optional<QByteArray>(QByteArray("\x00\x01\xff", 3)));
    QCOMPARE(d.dateValue(QStringLiteral("date")), std::optional<QDateTime>(when));
    QCOMPARE(d.dictionaryValue(QStringLiteral("dict")), std::optional<QVariantMap>(nested));
    QCOMPARE(d.arrayValue(QStringLiteral("array"))->size(), 2);
    QCOMPARE(d.arrayValue(QStringLiteral("array"))->at(0).toMap(), nested);
    QVERIFY(!d.hasValue(QStringLiteral("gone")));
}

// Goes both ways: the tool reads what the store wrote, then the store reads what the tool wrote.
void TestPreferences::storeAndToolAgree()
{
    QTemporaryDir dir;
    SimulatedMac mac(dir.path());
    PreferenceDomain& dock = mac.preferences().domain(QStringLiteral("com.apple.dock"));
    // These values must be in the file by the time setValue returns, for the tool is started
    // without any further step that would save them.
    dock.setValue(QStringLiteral("tilesize"), 64);
    dock.setValue(QStringLiteral("orientation"), QStringLiteral("bottom"));

    Run r = runDefaults(
        mac.root(), { QStringLiteral("read"), QStringLiteral("com.apple.dock"), QStringLiteral("tilesize") });
    QCOMPARE(r.code, 0);
    QCOMPARE(r.out, QStringLiteral("64\n"));
    r = runDefaults(
        mac.root(), { QStringLiteral("read"), QStringLiteral("com.apple.dock"), QStringLiteral("orientation") });
    QCOMPARE(r.out, QStringLiteral("bottom\n"));

    QCOMPARE(runDefaults(mac.root(),
                 { QStringLiteral("write"), QStringLiteral("com.apple.dock"), QStringLiteral("autohide"),
                     QStringLiteral("-bool"), QStringLiteral("YES") })
                 .code,
        0);
    QCOMPARE(runDefaults(mac.root(),
                 { QStringLiteral("write"), QStringLiteral("com.apple.dock"), QStringLiteral("autohide-delay"),
                     QStringLiteral("-float"), QStringLiteral("1000") })
                 .code,
        0);
    QCOMPARE(runDefaults(mac.root(),
                 { QStringLiteral("write"), QStringLiteral("com.apple.dock"), QStringLiteral("blob"),
                     QStringLiteral("-data"), QStringLiteral("00ff") })
                 .code,
        0);
    QCOMPARE(runDefaults(mac.root(),
                 { QStringLiteral("delete"), QStringLiteral("com.apple.dock"), QStringLiteral("orientation") })
                 .code,
        0);

    // The tool changed the file behind this store, so the domain has to look at it again before
    // the values below can be expected.
    dock.synchronize();
    QCOMPARE(dock.boolValue(QStringLiteral("autohide")), std::optional<bool>(true));
    // 1000 has no fraction, yet -float must keep it a real. Its number alone wouldn't show that
    // the type had been lost.
    QCOMPARE(PreferenceValue::typeOf(dock.value(QStringLiteral("autohide-delay"))), PreferenceValue::Type::real);
    QCOMPARE(dock.numberValue(QStringLiteral("autohide-delay")), std::optional<double>(1000));
    QCOMPARE(dock.dataValue(QStringLiteral("blob")), std::optional<QByteArray>(QByteArray("\x00\xff", 2)));
    QVERIFY(!dock.hasValue(QStringLiteral("orientation")));
    // The four runs of the tool changed other keys. This one must still be there, so a write has
    // to keep what it doesn't mention.
    QCOMPARE(dock.integerValue(QStringLiteral("tilesize")), std::optional<qint64>(64));
}

// Each message is a part that the error output must contain, not the whole of it. The rows start
// from a dock domain with a single key, tilesize, which is a number; com.example.none and d have
// no file at all.
void TestPreferences::toolErrors_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");

    QTest::newRow("missing key") << QStringList { QStringLiteral("read"), QStringLiteral("com.apple.dock"),
        QStringLiteral("nope") } << QStringLiteral("The domain/default pair of (com.apple.dock, nope) does not exist");
    QTest::newRow("missing domain") << QStringList { QStringLiteral("read"), QStringLiteral("com.example.none") }
                                    << QStringLiteral("Domain com.example.none does not exist");
    QTest::newRow("bad bool") << QStringList { QStringLiteral("write"), QStringLiteral("d"), QStringLiteral("k"),
        QStringLiteral("-bool"), QStringLiteral("maybe") }
                              << QStringLiteral("Could not parse: maybe");
    // An integer argument must be one entirely. 1.5 is refused instead of being cut to 1, unlike
    // in the lenient reading of stored strings.
    QTest::newRow("bad int") << QStringList { QStringLiteral("write"), QStringLiteral("d"), QStringLiteral("k"),
        QStringLiteral("-int"), QStringLiteral("1.5") }
                             << QStringLiteral("Could not parse: 1.5");
    QTest::newRow("delete missing key") << QStringList { QStringLiteral("delete"), QStringLiteral("com.apple.dock"),
        QStringLiteral("nope") } << QStringLiteral("The domain/default pair of (com.apple.dock, nope) does not exist");
    // Deleting a whole domain that is missing must also say that nothing was changed. For a single
    // key of a missing domain the next row asks for the first sentence alone.
    QTest::newRow("delete missing domain")
        << QStringList { QStringLiteral("delete"), QStringLiteral("com.example.none") }
        << QStringLiteral("Domain (com.example.none) not found.\nDefaults have not been changed.");
    QTest::newRow("delete a key of a missing domain")
        << QStringList { QStringLiteral("delete"), QStringLiteral("com.example.none"), QStringLiteral("k") }
        << QStringLiteral("Domain (com.example.none) not found.");
    QTest::newRow("type of a missing key")
        << QStringList { QStringLiteral("read-type"), QStringLiteral("com.apple.dock"), QStringLiteral("nope") }
        << QStringLiteral("The domain/default pair of (com.apple.dock, nope) does not exist");
    // Adding to a value of another kind must fail instead of replacing it. That is why this row
    // and the next use tilesize, the key that already holds a number.
    QTest::newRow("append to a number") << QStringList { QStringLiteral("write"), QStringLiteral("com.apple.dock"),
        QStringLiteral("tilesize"), QStringLiteral("-array-add"), QStringLiteral("x") }
                                        << QStringLiteral("is not an array");
    QTest::newRow("add keys to a number") << QStringList { QStringLiteral("write"), QStringLiteral("com.apple.dock"),
        QStringLiteral("tilesize"), QStringLiteral("-dict-add"), QStringLiteral("a"), QStringLiteral("b") }
                                          << QStringLiteral("is not a dictionary");
    QTest::newRow("dict key without value") << QStringList { QStringLiteral("write"), QStringLiteral("d"),
        QStringLiteral("k"), QStringLiteral("-dict"), QStringLiteral("a") }
                                            << QStringLiteral("Key a lacks a corresponding value");
    QTest::newRow("bad date") << QStringList { QStringLiteral("write"), QStringLiteral("d"), QStringLiteral("k"),
        QStringLiteral("-date"), QStringLiteral("soon") }
                              << QStringLiteral("Could not parse: soon as a date");
    QTest::newRow("typed array item without value") << QStringList { QStringLiteral("write"), QStringLiteral("d"),
        QStringLiteral("k"), QStringLiteral("-array"), QStringLiteral("-int") }
                                                    << QStringLiteral("-int needs a value");
    QTest::newRow("import of nothing") << QStringList { QStringLiteral("import"), QStringLiteral("d"),
        QStringLiteral("/nonexistent/x.plist") }
                                       << QStringLiteral("Could not read /nonexistent/x.plist");
    QTest::newRow("unknown verb") << QStringList { QStringLiteral("frob"), QStringLiteral("d") }
                                  << QStringLiteral("Syntax:");
    QTest::newRow("domain name that leaves the folder") << QStringList { QStringLiteral("write"),
        QStringLiteral("../escape"), QStringLiteral("k"), QStringLiteral("v") }
                                                        << QStringLiteral("Could not write domain ../escape");
}

void TestPreferences::toolErrors()
{
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    QTemporaryDir dir;
    // The simulated Mac lives for this one statement. The tool then finds the domain in the file
    // that it left in the folder.
    SimulatedMac(dir.path())
        .preferences()
        .domain(QStringLiteral("com.apple.dock"))
        .setValue(QStringLiteral("tilesize"), 48);
    const Run r = runDefaults(dir.path(), args);
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains(message), qPrintable(r.err));
}

// Each row: commands run in order on a fresh root; the last one's output and exit code.
void TestPreferences::toolSpeaksAsTheMacOne_data()
{
    QTest::addColumn<QList<QStringList>>("commands");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("out");
    // Shortens the rows: w({ "k", "12" }) stands for the arguments write d k 12.
    const auto w = [](const QStringList& rest) {
        return QStringList { QStringLiteral("write"), QStringLiteral("d") } + rest;
    };
    const QStringList readK { QStringLiteral("read"), QStringLiteral("d"), QStringLiteral("k") };
    const QStringList typeK { QStringLiteral("read-type"), QStringLiteral("d"), QStringLiteral("k") };

    // Without a type flag even digits stay text, so 12 must come out as a string.
    QTest::newRow("a plain value is a string")
        << QList<QStringList> { w({ "k", "12" }), typeK } << 0 << "Type is string\n";
    QTest::newRow("-int") << QList<QStringList> { w({ "k", "-int", "12" }), typeK } << 0 << "Type is integer\n";
    QTest::newRow("-integer") << QList<QStringList> { w({ "k", "-integer", "-3" }), readK } << 0 << "-3\n";
    QTest::newRow("-float prints shortest")
        << QList<QStringList> { w({ "k", "-float", "0.1" }), readK } << 0 << "0.1\n";
    QTest::newRow("-float type") << QList<QStringList> { w({ "k", "-float", "2" }), typeK } << 0 << "Type is float\n";
    QTest::newRow("-bool") << QList<QStringList> { w({ "k", "-bool", "true" }), readK } << 0 << "1\n";
    QTest::newRow("-boolean type") << QList<QStringList> { w({ "k", "-boolean", "NO" }), typeK } << 0
                                   << "Type is boolean\n";
    // Dates are printed in UTC whatever zone they were given in: 05:06:07 at +0100 is 04:06:07 at
    // +0000.
    QTest::newRow("-date") << QList<QStringList> { w({ "k", "-date", "2024-03-04 05:06:07 +0100" }), readK } << 0
                           << "2024-03-04 04:06:07 +0000\n";
    QTest::newRow("-date in ISO form") << QList<QStringList> { w({ "k", "-date", "2024-03-04T05:06:07Z" }), typeK } << 0
                                       << "Type is date\n";
    QTest::newRow("-data") << QList<QStringList> { w({ "k", "-data", "cafe" }), readK } << 0
                           << "{length = 2, bytes = 0xcafe}\n";
    // A type flag holds for the one item after it, and items without one are strings. The string
    // with a space is printed in quotes, and the boolean YES is printed as 1.
    QTest::newRow("-array of strings and typed items")
        << QList<QStringList> { w({ "k", "-array", "a b", "-int", "2", "-bool", "YES" }), readK } << 0
        << "(\n    \"a b\",\n    2,\n    1\n)\n";
    QTest::newRow("-array empty") << QList<QStringList> { w({ "k", "-array" }), readK } << 0 << "(\n)\n";
    QTest::newRow("-array replaces") << QList<QStringList> { w({ "k", "-array", "a" }), w({ "k", "-array", "b" }),
        readK } << 0 << "(\n    b\n)\n";
    QTest::newRow("-array-add appends") << QList<QStringList> { w({ "k", "-array", "a" }),
        w({ "k", "-array-add", "b", "-int", "3" }), readK }
                                        << 0 << "(\n    a,\n    b,\n    3\n)\n";
    QTest::newRow("-array-add makes the array")
        << QList<QStringList> { w({ "k", "-array-add", "b" }), readK } << 0 << "(\n    b\n)\n";
    QTest::newRow("-dict") << QList<QStringList> { w({ "k", "-dict", "name", "Ann", "age", "-int", "7" }), readK } << 0
                           << "{\n    age = 7;\n    name = Ann;\n}\n";
    // The second write changes a from 1 to 3 and adds b. A plain -dict would have replaced the
    // whole dictionary, as the row with two -array writes shows for arrays.
    QTest::newRow("-dict-add keeps the others")
        << QList<QStringList> { w({ "k", "-dict", "a", "1" }), w({ "k", "-dict-add", "b", "2", "a", "3" }), readK } << 0
        << "{\n    a = 3;\n    b = 2;\n}\n";
    // b is written before a, yet a is printed first: the output follows the order of the keys and
    // not that of the writes.
    QTest::newRow("read of the whole domain") << QList<QStringList> { w({ "b", "-int", "1" }), w({ "a", "x y" }),
        { "read", "d" } } << 0 << "{\n    a = \"x y\";\n    b = 1;\n}\n";
    QTest::newRow("-g is the global domain")
        << QList<QStringList> { { "write", "-g", "AppleLocale", "en_GB" }, { "read", "NSGlobalDomain", "AppleLocale" } }
        << 0 << "en_GB\n";
    QTest::newRow("-globalDomain too") << QList<QStringList> { { "write", "NSGlobalDomain", "k", "-int", "1" },
        { "read-type", "-globalDomain", "k" } }
                                       << 0 << "Type is integer\n";
    // Four domains are written and two are expected. The global one is left out by rule, and gone
    // no longer has a file or keys after its deletion.
    QTest::newRow("domains lists those with keys, not the global one") << QList<QStringList> { w({ "k", "1" }),
        { "write", "com.b", "k", "1" }, { "write", "-g", "k", "1" }, { "write", "gone", "k", "1" },
        { "delete", "gone" }, { "domains" } } << 0 << "com.b, d\n";
    QTest::newRow("delete a key") << QList<QStringList> { w({ "k", "1" }), w({ "j", "2" }), { "delete", "d", "k" },
        { "read", "d" } } << 0 << "{\n    j = 2;\n}\n";
    // The last command is meant to fail: once the domain is deleted, reading it gives code 1 and
    // nothing on standard output.
    QTest::newRow("delete the domain") << QList<QStringList> { w({ "k", "1" }), { "delete", "d" }, { "read", "d" } }
                                       << 1 << "";
    QTest::newRow("help") << QList<QStringList> { { "help" } } << 0 << "";
}

void TestPreferences::toolSpeaksAsTheMacOne()
{
    QFETCH(QList<QStringList>, commands);
    QFETCH(int, code);
    QFETCH(QString, out);
    QTemporaryDir dir;
    Run r {};
    for (const QStringList& command : commands) {
        r = runDefaults(dir.path(), command);
        // The last command is recognised by its address. Those before it have to succeed, or the
        // row would judge the last one from a wrong starting point; the last itself may be
        // expected to fail.
        if (&command != &commands.last())
            QVERIFY2(r.code == 0, qPrintable(command.join(u' ') + QStringLiteral(": ") + r.err));
    }
    QCOMPARE(r.code, code);
    // For help two of its words are enough, so the text can be reworded without changing this
    // test. The row's empty output isn't compared.
    if (commands.last() == QStringList { QStringLiteral("help") })
        QVERIFY(r.out.contains(QStringLiteral("read-type")) && r.out.contains(QStringLiteral("-dict-add")));
    else
        QCOMPARE(r.out, out);
}

// Copies a domain through a file and then through the standard streams, and compares whole
// dictionaries, so that a value that changed on the way shows.
void TestPreferences::exportAndImportKeepTypes()
{
    QTemporaryDir dir;
    SimulatedMac mac(dir.path());
    PreferenceDomain& from = mac.preferences().domain(QStringLiteral("com.a"));
    // One value of each kind that a property list can hold, with a list and a dictionary that hold
    // further values.
    const QVariantMap values { { "n", qint64(3) }, { "r", 0.5 }, { "b", true }, { "s", QStringLiteral("x") },
        { "d", QByteArray("\x01") }, { "l", QVariantList { qint64(1), QStringLiteral("y") } },
        { "m", QVariantMap { { "k", false } } }, { "t", QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5), QTimeZone(0)) } };
    for (auto it = values.begin(); it != values.end(); ++it)
        from.setValue(it.key(), it.value());
    // The file is named as the Mac names it.
    const QString file = QStringLiteral("/a.plist");
    // The path starts at the root of the simulated Mac, so /a.plist lands directly in the
    // temporary folder, where the next line looks for it.
    QCOMPARE(runDefaults(dir.path(), { QStringLiteral("export"), QStringLiteral("com.a"), file }).code, 0);
    QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("a.plist"))));
    PreferenceDomain& to = mac.preferences().domain(QStringLiteral("com.b"));
    // This key is not in the exported file. The comparison after the import can succeed only if
    // import replaces the domain instead of merging into it.
    to.setValue(QStringLiteral("old"), 1);
    QCOMPARE(runDefaults(dir.path(), { QStringLiteral("import"), QStringLiteral("com.b"), file }).code, 0);
    to.synchronize();
    QCOMPARE(to.values(), from.values());

    // To standard output and back from standard input.
    const Run exported
        = runDefaults(dir.path(), { QStringLiteral("export"), QStringLiteral("com.a"), QStringLiteral("-") });
    QCOMPARE(exported.code, 0);
    QVERIFY(exported.out.startsWith(QStringLiteral("<?xml")));
    // Started by hand, because runDefaults has no way to feed standard input.
    QProcess p;
    p.start(defaultsTool(),
        { QStringLiteral("--root"), dir.path(), QStringLiteral("import"), QStringLiteral("com.c"),
            QStringLiteral("-") });
    p.write(exported.out.toUtf8());
    // Closing the channel gives the tool its end of input. A program that reads up to the end
    // would otherwise go on waiting until the time limit.
    p.closeWriteChannel();
    QVERIFY(p.waitForFinished(10000));
    QCOMPARE(p.exitCode(), 0);
    PreferenceDomain& c = mac.preferences().domain(QStringLiteral("com.c"));
    c.synchronize();
    QCOMPARE(c.values(), from.values());

    // Not a dictionary: the domain stays as it was.
    QFile bad(dir.filePath(QStringLiteral("bad.plist")));
    QVERIFY(bad.open(QIODevice::WriteOnly));
    // A well-formed property list whose top is an array. The refusal must therefore come from its
    // kind and not from a failure to parse it.
    bad.write(PlistFile::serialize(QVariantList { 1 }));
    bad.close();
    const Run refused
        = runDefaults(dir.path(), { QStringLiteral("import"), QStringLiteral("com.c"), QStringLiteral("/bad.plist") });
    QCOMPARE(refused.code, 1);
    c.synchronize();
    QCOMPARE(c.values(), from.values());
}

void TestPreferences::corruptFileIsKeptAside()
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/com.corvane.varnet.plist");
    // Cut off in the middle of a number, as an interrupted write might leave it. A forgiving
    // reader could still find iconSize = 4 in it, and the checks below make sure that none is
    // reported.
    const QByteArray garbage("<?xml version=\"1.0\"?><plist><dict><key>iconSize</key><real>4");
    {
        // The block closes the file, so the bytes are on disk before the store looks for them.
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(garbage);
    }
    SimPreferences store(dir.path());
    PreferenceDomain& own = store.standard();
    QVERIFY(own.values().isEmpty());
    QVERIFY(!own.hasValue(QStringLiteral("iconSize")));
    // Writing over a damaged file must work and must not cost its contents: afterwards there is
    // one copy with the old bytes and a new file with the new key.
    own.setValue(QStringLiteral("theme"), QStringLiteral("glass"));

    const QStringList aside
        = QDir(dir.path()).entryList({ QStringLiteral("com.corvane.varnet.plist.corrupt-*") }, QDir::Files);
    QCOMPARE(aside.size(), 1);
    QFile kept(dir.path() + u'/' + aside.first());
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), garbage);

    SimPreferences again(dir.path());
    QCOMPARE(again.standard().stringValue(QStringLiteral("theme")), std::optional<QString>(QStringLiteral("glass")));
}

// Eight shells and this process write different keys to one file at the same time. A writer reads
// the whole dictionary, adds its key and writes it back, so without mutual exclusion two writers
// could start from the same version and one key would be lost.
void TestPreferences::concurrentWritersKeepEveryKey()
{
    QTemporaryDir dir;
    SimulatedMac mac(dir.path());
    const QString domain = QStringLiteral("com.example.race");
    std::vector<std::unique_ptr<QProcess>> writers;
    constexpr int processes = 8, keysEach = 6;
    for (int p = 0; p < processes; ++p) {
        auto proc = std::make_unique<QProcess>();
        QStringList script;
        // The first call of arg fills the three lowest markers together, so a % in a path can't be
        // mistaken for a later one. Then p fills %4 and k fills both %5. For p = 3 and k = 4 the
        // command writes p3k4 with the value 4.
        for (int k = 0; k < keysEach; ++k)
            script << QStringLiteral("'%1' --root '%2' write %3 p%4k%5 -int %5")
                          .arg(defaultsTool(), mac.root(), domain)
                          .arg(p)
                          .arg(k);
        // The commands are joined with &&, so the shell stops at the first write that fails and
        // its exit code carries the failure to the check below.
        proc->start(QStringLiteral("/bin/sh"), { QStringLiteral("-c"), script.join(QStringLiteral(" && ")) });
        writers.push_back(std::move(proc));
    }
    // This process joins the race through the store, so its writes have to be coordinated with
    // those of the tool and not just among themselves.
    PreferenceDomain& d = mac.preferences().domain(domain);
    for (int k = 0; k < 20; ++k)
        d.setValue(QStringLiteral("self%1").arg(k), k);
    for (auto& w : writers) {
        QVERIFY(w->waitForFinished(20000));
        QCOMPARE(w->exitCode(), 0);
    }
    // Read straight from the disk, not through the store, whose memory might hide a key missing
    // from the file.
    QFile file(dir.path() + QStringLiteral("/Library/Preferences/com.example.race.plist"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    auto parsed = PlistFile::parse(file.readAll());
    QVERIFY(parsed.has_value());
    const QVariantMap all = parsed->toMap();
    // 8 * 6 keys from the shells and 20 from this process make 68. A smaller number means that a
    // write was lost.
    QCOMPARE(all.size(), processes * keysEach + 20);
    QCOMPARE(all.value(QStringLiteral("p3k4")).toLongLong(), 4);
    QVERIFY(QDir(dir.path() + QStringLiteral("/Library/Preferences"))
                .entryList({ QStringLiteral("*.corrupt-*") })
                .isEmpty());
}

// The tool accepts a path in place of a domain name, with or without the .plist ending, and both
// must lead to the same values.
void TestPreferences::domainsByTheirPathOnTheMac()
{
    QTemporaryDir dir;
    SimulatedMac mac(dir.path());
    mac.preferences().domain(Preferences::systemDockDomain).setValue(QStringLiteral("tilesize"), qint64(52));
    for (const QString& path : { QStringLiteral("/Library/Preferences/com.apple.dock"),
             QStringLiteral("/Library/Preferences/com.apple.dock.plist") }) {
        const Run r = runDefaults(dir.path(), { QStringLiteral("read"), path, QStringLiteral("tilesize") });
        QCOMPARE(r.code, 0);
        QCOMPARE(r.out, QStringLiteral("52\n"));
    }
    // A property list anywhere on the Mac is a domain of its own.
    QVERIFY(QDir().mkpath(mac.hostPath(QStringLiteral("/Users/Shared"))));
    QCOMPARE(runDefaults(dir.path(),
                 { QStringLiteral("write"), QStringLiteral("/Users/Shared/settings"), QStringLiteral("k"),
                     QStringLiteral("-int"), QStringLiteral("3") })
                 .code,
        0);
    // The path was given without an ending, so the tool must have added it to the file name.
    QVERIFY(QFileInfo::exists(mac.hostPath(QStringLiteral("/Users/Shared/settings.plist"))));
    QCOMPARE(
        runDefaults(dir.path(), { QStringLiteral("read"), QStringLiteral("/Users/Shared/settings.plist"), "k" }).out,
        QStringLiteral("3\n"));
}

// The paths try to leave the root in different ways: by climbing with "..", through a symbolic
// link, or by being relative, which names no place on the simulated Mac. Reading, writing, export
// and import each appear, since each could follow such a path on its own.
void TestPreferences::pathsLeavingTheMacAreRefused_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("a domain above the root") << QStringList { "read", "/../../outside/secret" };
    QTest::newRow("a domain through a link out") << QStringList { "read", "/out/secret" };
    QTest::newRow("a domain written through a link out") << QStringList { "write", "/out/secret", "k", "v" };
    QTest::newRow("export above the root") << QStringList { "export", "com.a", "/../../outside/copy.plist" };
    QTest::newRow("export through a link out") << QStringList { "export", "com.a", "/out/copy.plist" };
    QTest::newRow("export to a relative path") << QStringList { "export", "com.a", "copy.plist" };
    QTest::newRow("import through a link out") << QStringList { "import", "com.a", "/out/secret.plist" };
}

void TestPreferences::pathsLeavingTheMacAreRefused()
{
    QFETCH(QStringList, args);
    QTemporaryDir dir;
    QTemporaryDir outside;
    SimulatedMac mac(dir.path());
    mac.preferences().domain(QStringLiteral("com.a")).setValue(QStringLiteral("k"), QStringLiteral("mine"));
    // The file that must stay out of reach. It uses the same key as our own domain with another
    // value, so that a leak in either direction can be told from the value alone.
    QFile secret(outside.filePath(QStringLiteral("secret.plist")));
    QVERIFY(secret.open(QIODevice::WriteOnly));
    secret.write(PlistFile::serialize(QVariantMap { { QStringLiteral("k"), QStringLiteral("theirs") } }));
    secret.close();
    // The root now holds an entry named out that leads to the other folder. A path through it
    // looks harmless as text and shows its real place only once links are followed.
    QVERIFY(QFile::link(outside.path(), mac.hostPath(QStringLiteral("/out"))));
    // Puts the real folder into the rows that climb. With a root such as /tmp/a, going up twice
    // reaches / and the rest of the path then names the folder. The rows with /out/ don't contain
    // /outside and stay as they are.
    for (QString& arg : args)
        arg.replace(QStringLiteral("/outside"), outside.path());

    const Run r = runDefaults(dir.path(), args);
    QCOMPARE(r.code, 1);
    QVERIFY(!r.out.contains(QStringLiteral("theirs")));
    QVERIFY2(r.err.contains(QStringLiteral("not a")), qPrintable(r.err));
    // Nothing outside the Mac was read, written or changed; ours is as it was.
    QCOMPARE(QDir(outside.path()).entryList(QDir::Files), QStringList { QStringLiteral("secret.plist") });
    QVERIFY(secret.open(QIODevice::ReadOnly));
    QVERIFY(secret.readAll().contains("theirs"));
    // An import that got through would have changed k to theirs, and the domain must reread its
    // file for that to show.
    PreferenceDomain& a = mac.preferences().domain(QStringLiteral("com.a"));
    a.synchronize();
    QCOMPARE(a.value(QStringLiteral("k")).toString(), QStringLiteral("mine"));
}

void TestPreferences::domainNamesCannotEscapeTheFolder()
{
    QTemporaryDir dir;
    // The store gets a folder one level down, so that ../escape, if taken literally, would end up
    // in the temporary folder, where the test can look for it.
    SimPreferences store(dir.path() + QStringLiteral("/prefs"));
    store.domain(QStringLiteral("../escape")).setValue(QStringLiteral("k"), 1);
    store.domain(QStringLiteral(".hidden")).setValue(QStringLiteral("k"), 1);
    QVERIFY(!QFileInfo::exists(dir.path() + QStringLiteral("/escape.plist")));
    QVERIFY(!QFileInfo::exists(dir.path() + QStringLiteral("/prefs/.hidden.plist")));
}

// Rows sit on both sides of the limit, because a count that is off by one shows only there. The
// huge ones are there for the stack: a reader that recursed before counting could run out of it.
void TestPreferences::nestingIsLimited_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("depth"); // 0: refused

    const int limit = PlistFile::maxDepth;
    QTest::newRow("XML at the limit") << deepXml(limit) << limit;
    QTest::newRow("XML one past") << deepXml(limit + 1) << 0;
    QTest::newRow("XML 50,000 deep") << deepXml(50000) << 0;
    // The tags in the comment and in the CDATA section are only text. The expected 2 comes from
    // the outer array and its first item, a string, since depthOf looks at first items alone.
    QTest::newRow("XML deep inside comments and text is not nesting")
        << QByteArray("<plist><array><!-- " + QByteArray("<array>").repeated(2000)
               + " --><string>a &lt;array&gt; b</string>"
                 "<string><![CDATA["
               + QByteArray("<array>").repeated(2000) + "]]></string><array/></array></plist>")
        << 2;
    QTest::newRow("binary at the limit") << deepBinary(limit) << limit;
    QTest::newRow("binary one past") << deepBinary(limit + 1) << 0;
    QTest::newRow("binary 100,000 deep") << deepBinary(100000) << 0;
    // Two arrays that hold each other. They have no last level, so a reader has to stop by
    // counting or by noticing the repetition.
    QTest::newRow("binary cycle") << deepBinary(2, true) << 0;
    // Ten arrays take 8 + 9 * 5 + 1 = 54 bytes. Cutting at 40 ends the data among them, so both
    // the offset table and the closing bytes are gone.
    QTest::newRow("binary cut short") << deepBinary(10).left(40) << 0;
}

void TestPreferences::nestingIsLimited()
{
    QFETCH(QByteArray, data);
    QFETCH(int, depth);
    const auto parsed = PlistFile::parse(data);
    QCOMPARE(parsed.has_value(), depth > 0);
    if (parsed)
        QCOMPARE(depthOf(*parsed), depth);
}

void TestPreferences::tooDeepValuesAreNotWritten()
{
    QTemporaryDir dir;
    SimPreferences store(dir.path());
    PreferenceDomain& d = store.domain(QStringLiteral("com.example.deep"));
    // The domain's own dictionary is a level as well, so a value of one level less than the limit
    // is the deepest that fits and has to be accepted.
    QVERIFY(d.setValue(QStringLiteral("edge"), nestedValue(PlistFile::maxDepth - 1)));
    const QByteArray before = contentsOf(dir.path() + QStringLiteral("/com.example.deep.plist"));
    QElapsedTimer t;
    t.start();
    // The refusal must come quickly and leave no trace: the key is absent afterwards and the file
    // has not changed by a byte. This differs from a write that the disk refuses, where the value
    // stays in memory for a later attempt.
    QVERIFY(!d.setValue(QStringLiteral("deep"), nestedValue(20000)));
    QVERIFY(t.elapsed() < 2000);
    QVERIFY(!d.lastWriteError().isEmpty());
    QVERIFY(!d.hasValue(QStringLiteral("deep")));
    QCOMPARE(contentsOf(dir.path() + QStringLiteral("/com.example.deep.plist")), before);

    SimPreferences again(dir.path());
    // Reading the accepted value back through a new store shows that writer and reader agree on
    // the limit. Otherwise a file could be written that is then refused as damaged.
    QCOMPARE(depthOf(again.domain(QStringLiteral("com.example.deep")).value(QStringLiteral("edge"))),
        PlistFile::maxDepth - 1);
}

void TestPreferences::hostileDomainFilesNeitherHangNorCrash_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("XML 50,000 deep") << "deep xml";
    QTest::newRow("binary 100,000 deep") << "deep binary";
    QTest::newRow("FIFO") << "fifo";
    QTest::newRow("link to /dev/zero") << "zero";
    QTest::newRow("folder") << "folder";
    QTest::newRow("larger than any preference file") << "huge";
}

// Whatever lies where the domain's file should be, a read must report a missing domain, other
// domains must go on working, and a write must move the entry away and start again.
void TestPreferences::hostileDomainFilesNeitherHangNorCrash()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    const QString folder = dir.path() + QStringLiteral("/Library/Preferences");
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/com.example.bad.plist");
    if (kind == u"deep xml")
        QVERIFY(writeFile(path, deepXml(50000)));
    else if (kind == u"deep binary")
        QVERIFY(writeFile(path, deepBinary(100000)));
    else if (kind == u"fifo")
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else if (kind == u"zero")
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
    else if (kind == u"folder")
        QVERIFY(QDir().mkpath(path + QStringLiteral("/inside")));
    else if (kind == u"huge")
        QVERIFY(
            writeFile(path, {}) && ::truncate(QFile::encodeName(path).constData(), PlistFile::maxFileBytes + 1) == 0);

    QElapsedTimer t;
    t.start();
    // The guarded form turns a hang on the FIFO or a crash on deep nesting into code -1, which the
    // next check reports as an ordinary failure.
    const Run read
        = runDefaultsGuarded(dir.path(), { QStringLiteral("read"), QStringLiteral("com.example.bad") }, false);
    QCOMPARE(read.code, 1);
    QVERIFY2(read.err.contains(QStringLiteral("does not exist")), qPrintable(read.err));
    // Another domain is not held up by it.
    Run other = runDefaultsGuarded(dir.path(),
        { QStringLiteral("write"), QStringLiteral("com.example.good"), QStringLiteral("k"), QStringLiteral("v") },
        false);
    QCOMPARE(other.code, 0);

    // A write sets the bad entry aside as it is and starts a fresh file.
    const Run write = runDefaultsGuarded(dir.path(),
        { QStringLiteral("write"), QStringLiteral("com.example.bad"), QStringLiteral("k"), QStringLiteral("v") },
        false);
    QCOMPARE(write.code, 0);
    // The limit covers all three runs together and is shorter than the 10 seconds allowed for one,
    // so slow progress fails here even if nothing is killed.
    QVERIFY(t.elapsed() < 8000);
    QCOMPARE(asideIn(folder).size(), 1);
    // isFile() follows links, so the link has to be ruled out separately: a link to a plain file
    // would pass the first half.
    QVERIFY(QFileInfo(path).isFile() && !QFileInfo(path).isSymLink());
    SimPreferences store(folder);
    QCOMPARE(store.domain(QStringLiteral("com.example.bad")).values(),
        (QVariantMap { { QStringLiteral("k"), QStringLiteral("v") } }));
    // Setting the entry aside must move the link itself and leave the device it points to in
    // place.
    if (kind == u"zero")
        QVERIFY(QFileInfo(QStringLiteral("/dev/zero")).isReadable());
}

// Reading follows the link, but a write must not. It puts a new file in the link's place, holding
// the values read through the link together with the new one, and the file at the other end keeps
// its bytes.
void TestPreferences::linkedDomainFileIsReplacedNotWrittenThrough()
{
    QTemporaryDir root;
    QTemporaryDir outside;
    const QString target = outside.path() + QStringLiteral("/elsewhere.plist");
    const QByteArray original = PlistFile::serialize(QVariantMap { { QStringLiteral("x"), 1 } });
    QVERIFY(writeFile(target, original));
    const QString path = root.path() + QStringLiteral("/com.example.linked.plist");
    QVERIFY(QFile::link(target, path));

    SimPreferences store(root.path());
    PreferenceDomain& d = store.domain(QStringLiteral("com.example.linked"));
    QCOMPARE(d.integerValue(QStringLiteral("x")), std::optional<qint64>(1));
    QVERIFY(d.setValue(QStringLiteral("k"), 2));

    QCOMPARE(contentsOf(target), original);
    QVERIFY(!QFileInfo(path).isSymLink());
    SimPreferences again(root.path());
    // x came through the link and k from the write. Plain integers come back from the file as
    // 64-bit ones, so the expected values have that type.
    QCOMPARE(again.domain(QStringLiteral("com.example.linked")).values(),
        (QVariantMap { { QStringLiteral("x"), qint64(1) }, { QStringLiteral("k"), qint64(2) } }));
}

void TestPreferences::readOnlyStoreIsAnHonestError_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");
    QTest::newRow("read-only folder") << "folder"
                                      << "cannot write in";
    QTest::newRow("read-only file") << "file"
                                    << "is read-only";
    QTest::newRow("file we may not read") << "unreadable"
                                          << "cannot be read";
}

void TestPreferences::readOnlyStoreIsAnHonestError()
{
    QFETCH(QString, kind);
    QFETCH(QString, message);
    // File permissions don't hold root back, so the rows mean something only if the tool can run
    // as somebody else.
    if (::geteuid() == 0 && QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
        QSKIP("running as root without setpriv: nothing is read-only to us");

    QTemporaryDir dir;
    const QString folder = dir.path() + QStringLiteral("/Library/Preferences");
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/com.example.locked.plist");
    const QByteArray original = PlistFile::serialize(QVariantMap { { QStringLiteral("kept"), true } });
    QVERIFY(writeFile(path, original));
    const uid_t user = ::geteuid() == 0 ? otherUser : ::geteuid();
    // A temporary folder is open to its owner alone. If we are root, the user the tool runs as
    // could not even reach the preferences below it without this change.
    for (const QString& f : QStringList { dir.path(), dir.path() + QStringLiteral("/Library") }) {
        QCOMPARE(::chmod(QFile::encodeName(f).constData(), 0755), 0);
        QCOMPARE(::chown(QFile::encodeName(f).constData(), user, user), 0);
    }
    const QByteArray folderName = QFile::encodeName(folder);
    const QByteArray fileName = QFile::encodeName(path);
    // The file itself could be written, but the folder allows no new entry and no renaming. A
    // store that replaces its file needs both.
    if (kind == u"folder") {
        QCOMPARE(::chown(fileName.constData(), user, user), 0);
        QCOMPARE(::chmod(folderName.constData(), 0555), 0);
    } else if (kind == u"file") {
        // The folder may be written, so the system itself would let the file be replaced by a new
        // one. That it is refused must therefore come from a look at the file's own mode, and
        // without one a locked file would be overwritten.
        QCOMPARE(::chown(folderName.constData(), user, user), 0);
        QCOMPARE(::chown(fileName.constData(), user, user), 0);
        QCOMPARE(::chmod(fileName.constData(), 0444), 0);
    } else {
        // The folder belongs to the tool's user, but the file is root's and closed to others. It
        // could be replaced but not read, and replacing it would lose values that nobody had seen,
        // so the write has to be refused.
        QCOMPARE(::chown(folderName.constData(), user, user), 0);
        QCOMPARE(::chown(fileName.constData(), 0, 0), 0);
        QCOMPARE(::chmod(fileName.constData(), 0600), 0);
        if (::geteuid() != 0)
            QSKIP("a file we may not read needs another owner");
    }

    const Run write = runDefaultsGuarded(dir.path(),
        { QStringLiteral("write"), QStringLiteral("com.example.locked"), QStringLiteral("k"), QStringLiteral("v") },
        true);
    QCOMPARE(write.code, 1);
    QVERIFY2(
        write.err.contains(QStringLiteral("Could not write domain com.example.locked")) && write.err.contains(message),
        qPrintable(write.err));
    // Removing a key also rewrites the file, so it has to fail in the same way and leave the key
    // alone.
    const Run remove = runDefaultsGuarded(
        dir.path(), { QStringLiteral("delete"), QStringLiteral("com.example.locked"), QStringLiteral("kept") }, true);
    QCOMPARE(remove.code, 1);

    ::chmod(folderName.constData(), 0755);
    QCOMPARE(contentsOf(path), original);
    // A file that can't be read for lack of permission is not a damaged one, so it must not be set
    // aside.
    QVERIFY(asideIn(folder).isEmpty());
    // Looks for remains of the failed attempts, such as a half-written file under a similar name.
    // The filter keeps to names containing locked, so other files in the folder don't disturb the
    // check.
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral("locked")),
        QStringList { QStringLiteral("com.example.locked.plist") });
}

void TestPreferences::failedWriteKeepsTheOldFileAndIsRetried()
{
    QTemporaryDir dir;
    SimPreferences store(dir.path());
    PreferenceDomain& d = store.domain(QStringLiteral("com.example.full"));
    QVERIFY(d.setValue(QStringLiteral("a"), 1));
    const QString path = dir.path() + QStringLiteral("/com.example.full.plist");
    const QByteArray before = contentsOf(path);

    // A file-size limit stands for a full disk: the write stops partway.
    ::signal(SIGXFSZ, SIG_IGN);
    // The signal is ignored first because by default it ends the process. Once it is ignored, the
    // write that goes over the limit fails with an error that the store can handle.
    rlimit saved {};
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    // Only the soft limit is lowered. The hard one stays, so the old value can be set again
    // without special rights. 4096 bytes leave room for small files but not for the 64 KiB value.
    small.rlim_cur = 4096;
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is kept and checked after the limit and the signal are back. A failing check
    // leaves the function at once, and both settings hold for the whole process, so later tests
    // would inherit them.
    const bool stored = d.setValue(QStringLiteral("big"), QByteArray(64 * 1024, 'x'));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, SIG_DFL);

    QVERIFY(!stored);
    QVERIFY2(d.lastWriteError().contains(QStringLiteral("cannot write")), qPrintable(d.lastWriteError()));
    QCOMPARE(contentsOf(path), before);
    // The part that was written before the limit must be gone, and the old file must be the sole
    // one with this name.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral("full")),
        QStringList { QStringLiteral("com.example.full.plist") });
    // This run still sees the value, and the next write saves it too.
    QCOMPARE(d.dataValue(QStringLiteral("big"))->size(), 64 * 1024);
    // Rereading the file must not throw away a value that hasn't been saved yet, although the file
    // doesn't contain it.
    d.synchronize();
    QCOMPARE(d.dataValue(QStringLiteral("big"))->size(), 64 * 1024);
    QVERIFY(d.setValue(QStringLiteral("b"), 2));
    QVERIFY(d.lastWriteError().isEmpty());
    SimPreferences again(dir.path());
    // The keys come out sorted. big is there although b alone was set after the failure, which
    // shows that the second write carried the pending value along.
    QCOMPARE(again.domain(QStringLiteral("com.example.full")).values().keys(),
        (QStringList { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("big") }));
}

// One thread rewrites a large file 60 times while another keeps rereading it. A reader that met a
// half-written file would find it damaged or lacking keys, so each version has to appear in one
// step.
void TestPreferences::readerRacingWritesSeesWholeVersions()
{
    QTemporaryDir dir;
    const QString name = QStringLiteral("com.example.race");
    {
        SimPreferences store(dir.path());
        // This key is never touched again. The writes below must carry it along, and the reader
        // takes its absence as the sign of a torn file.
        store.domain(name).setValue(QStringLiteral("keep"), true);
    }
    std::atomic<bool> done { false };
    std::atomic<int> failedWrites { 0 };
    std::thread writer([&] {
        // The writer has a store of its own. The two threads share the folder, the name and the
        // two atomic variables, but no store or domain object.
        SimPreferences store(dir.path());
        PreferenceDomain& d = store.domain(name);
        for (int i = 0; i < 60; ++i) {
            // Half a megabyte makes each write last long enough to be met halfway. The letter
            // changes from one write to the next and starts again at a after 26, so consecutive
            // versions differ.
            if (!d.setValue(QStringLiteral("blob"), QByteArray(512 * 1024, char('a' + i % 26))))
                ++failedWrites;
        }
        done = true;
    });
    SimPreferences store(dir.path());
    PreferenceDomain& reader = store.domain(name);
    int reads = 0, torn = 0;
    while (!done) {
        reader.synchronize();
        ++reads;
        if (!reader.boolValue(QStringLiteral("keep")))
            ++torn;
    }
    // Joined before the first check, since a check that fails leaves the function, and destroying
    // a thread that hasn't been joined ends the program.
    writer.join();
    QCOMPARE(failedWrites.load(), 0);
    // Without a single read the count of torn ones would be zero for no good reason.
    QVERIFY(reads > 0);
    QCOMPARE(torn, 0);
    // The reader must not have taken a file in the middle of being written for a damaged one and
    // moved it away from under the writer.
    QVERIFY(asideIn(dir.path()).isEmpty());
}

VARNET_TEST_GUILESS_MAIN(TestPreferences)

void TestPreferences::synchronizeSeesOutsideChanges_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("rewritten in place, same size") << QStringLiteral("in place");
    QTest::newRow("replaced by rename") << QStringLiteral("rename");
    QTest::newRow("removed") << QStringLiteral("remove");
}

void TestPreferences::synchronizeSeesOutsideChanges()
{
    // A file is not parsed again while nothing about it changed; a change made
    // at once after a read, of the same size, still shows.
    QFETCH(QString, change);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("com.outside.plist"));
    // Opening the existing path keeps the same file and empties it, so a write to it is a change
    // in place. The QFile closes as the lambda ends, and the data is then visible to the store.
    auto write = [](const QString& to, const QVariantMap& values) {
        QFile f(to);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(PlistFile::serialize(values));
    };
    write(path, { { QStringLiteral("k"), QStringLiteral("a") } });
    SimPreferences preferences(dir.path());
    PreferenceDomain& domain = preferences.domain(QStringLiteral("com.outside"));
    QCOMPARE(domain.value(QStringLiteral("k")).toString(), QStringLiteral("a"));
    // Nothing has changed since the first read, so the store may now take the file as known. The
    // change follows at once, when a timestamp of coarse resolution might not have moved on.
    domain.synchronize();
    QVariant expected = QStringLiteral("b");
    if (change == QStringLiteral("in place")) {
        // "a" and "b" serialize to the same number of bytes, so the size can't give the change
        // away.
        write(path, { { QStringLiteral("k"), QStringLiteral("b") } });
    } else if (change == QStringLiteral("rename")) {
        write(path + QStringLiteral(".new"), { { QStringLiteral("k"), QStringLiteral("b") } });
        // The system call replaces a file that is already there in one step, while QFile::rename
        // would refuse to.
        QVERIFY(
            ::rename(QFile::encodeName(path + QStringLiteral(".new")).constData(), QFile::encodeName(path).constData())
            == 0);
    } else {
        QVERIFY(QFile::remove(path));
        // With the file gone the value must be gone too: an invalid QVariant, not the "b" expected
        // otherwise and not the "a" still in memory.
        expected = QVariant();
    }
    domain.synchronize();
    QCOMPARE(domain.value(QStringLiteral("k")), expected);
}

#include "test_preferences.moc"
