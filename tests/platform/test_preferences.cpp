#include "platform/Preferences.h"
#include "platform/sim/FilePreferences.h"
#include "platform/sim/PlistFile.h"
#include "platform/sim/SimulatedMac.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <cmath>
#include <limits>

namespace {

QString defaultsTool()
{
    return SimulatedMac::binDir() + QStringLiteral("/defaults");
}

struct Run {
    int code;
    QString out;
    QString err;
};

Run runDefaults(const QString& root, const QStringList& args)
{
    QProcess p;
    p.start(defaultsTool(), QStringList{QStringLiteral("--root"), root} + args);
    p.waitForFinished(10000);
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

}  // namespace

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
    void corruptFileIsKeptAside();
    void concurrentWritersKeepEveryKey();
    void domainNamesCannotEscapeTheFolder();
};

void TestPreferences::strictReadings_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QVariant>("asBool");    // invalid: absent
    QTest::addColumn<QVariant>("asNumber");
    QTest::addColumn<bool>("isString");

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
    QTest::newRow("array") << QVariant(QVariantList{1}) << none << none << false;
    QTest::newRow("absent") << none << none << none << false;
}

void TestPreferences::strictReadings()
{
    QFETCH(QVariant, stored);
    QFETCH(QVariant, asBool);
    QFETCH(QVariant, asNumber);
    QFETCH(bool, isString);

    auto b = PreferenceValue::asBool(stored);
    QCOMPARE(b.has_value(), asBool.isValid());
    if (b)
        QCOMPARE(*b, asBool.toBool());
    auto n = PreferenceValue::asNumber(stored);
    QCOMPARE(n.has_value(), asNumber.isValid());
    if (n)
        QCOMPARE(*n, asNumber.toDouble());
    QCOMPARE(PreferenceValue::asString(stored).has_value(), isString);
}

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
    QTest::newRow("dictionary") << QVariant(QVariantMap{{QStringLiteral("a"), 1}}) << false << qint64(0) << 0.0;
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
    const QVariantMap nested{{QStringLiteral("tile-data"), QVariantMap{{QStringLiteral("file-label"), QStringLiteral("Safari")}}},
                             {QStringLiteral("n"), QVariant::fromValue<qint64>(-5)}};
    {
        FilePreferences store(dir.path());
        PreferenceDomain& d = store.domain(QStringLiteral("com.example.types"));
        d.setValue(QStringLiteral("bool"), true);
        d.setValue(QStringLiteral("int"), 48);
        d.setValue(QStringLiteral("real"), 1.75);
        d.setValue(QStringLiteral("string"), QStringLiteral("café ☕"));
        d.setValue(QStringLiteral("data"), QByteArray("\x00\x01\xff", 3));
        d.setValue(QStringLiteral("date"), when);
        d.setValue(QStringLiteral("array"), QVariantList{nested, QStringLiteral("x")});
        d.setValue(QStringLiteral("dict"), nested);
        d.setValue(QStringLiteral("gone"), 1);
        d.remove(QStringLiteral("gone"));
    }
    FilePreferences again(dir.path());
    PreferenceDomain& d = again.domain(QStringLiteral("com.example.types"));
    QCOMPARE(d.boolValue(QStringLiteral("bool")), std::optional<bool>(true));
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

void TestPreferences::storeAndToolAgree()
{
    QTemporaryDir dir;
    SimulatedMac mac(dir.path());
    PreferenceDomain& dock = mac.preferences().domain(QStringLiteral("com.apple.dock"));
    dock.setValue(QStringLiteral("tilesize"), 64);
    dock.setValue(QStringLiteral("orientation"), QStringLiteral("bottom"));

    Run r = runDefaults(mac.root(), {QStringLiteral("read"), QStringLiteral("com.apple.dock"), QStringLiteral("tilesize")});
    QCOMPARE(r.code, 0);
    QCOMPARE(r.out, QStringLiteral("64\n"));
    r = runDefaults(mac.root(), {QStringLiteral("read"), QStringLiteral("com.apple.dock"), QStringLiteral("orientation")});
    QCOMPARE(r.out, QStringLiteral("bottom\n"));

    QCOMPARE(runDefaults(mac.root(), {QStringLiteral("write"), QStringLiteral("com.apple.dock"), QStringLiteral("autohide"), QStringLiteral("-bool"), QStringLiteral("YES")}).code, 0);
    QCOMPARE(runDefaults(mac.root(), {QStringLiteral("write"), QStringLiteral("com.apple.dock"), QStringLiteral("autohide-delay"), QStringLiteral("-float"), QStringLiteral("1000")}).code, 0);
    QCOMPARE(runDefaults(mac.root(), {QStringLiteral("write"), QStringLiteral("com.apple.dock"), QStringLiteral("blob"), QStringLiteral("-data"), QStringLiteral("00ff")}).code, 0);
    QCOMPARE(runDefaults(mac.root(), {QStringLiteral("delete"), QStringLiteral("com.apple.dock"), QStringLiteral("orientation")}).code, 0);

    dock.synchronize();
    QCOMPARE(dock.boolValue(QStringLiteral("autohide")), std::optional<bool>(true));
    QCOMPARE(PreferenceValue::typeOf(dock.value(QStringLiteral("autohide-delay"))), PreferenceValue::Type::real);
    QCOMPARE(dock.numberValue(QStringLiteral("autohide-delay")), std::optional<double>(1000));
    QCOMPARE(dock.dataValue(QStringLiteral("blob")), std::optional<QByteArray>(QByteArray("\x00\xff", 2)));
    QVERIFY(!dock.hasValue(QStringLiteral("orientation")));
    QCOMPARE(dock.integerValue(QStringLiteral("tilesize")), std::optional<qint64>(64));
}

void TestPreferences::toolErrors_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");

    QTest::newRow("missing key") << QStringList{QStringLiteral("read"), QStringLiteral("com.apple.dock"), QStringLiteral("nope")}
                                 << QStringLiteral("The domain/default pair of (com.apple.dock, nope) does not exist");
    QTest::newRow("missing domain") << QStringList{QStringLiteral("read"), QStringLiteral("com.example.none")}
                                    << QStringLiteral("Domain com.example.none does not exist");
    QTest::newRow("bad bool") << QStringList{QStringLiteral("write"), QStringLiteral("d"), QStringLiteral("k"), QStringLiteral("-bool"), QStringLiteral("maybe")}
                              << QStringLiteral("Could not parse: maybe");
    QTest::newRow("bad int") << QStringList{QStringLiteral("write"), QStringLiteral("d"), QStringLiteral("k"), QStringLiteral("-int"), QStringLiteral("1.5")}
                             << QStringLiteral("Could not parse: 1.5");
    QTest::newRow("delete missing key") << QStringList{QStringLiteral("delete"), QStringLiteral("com.apple.dock"), QStringLiteral("nope")}
                                    << QStringLiteral("The domain/default pair of (com.apple.dock, nope) does not exist");
    QTest::newRow("delete missing domain") << QStringList{QStringLiteral("delete"), QStringLiteral("com.example.none")}
                                           << QStringLiteral("Domain (com.example.none) not found.\nDefaults have not been changed.");
    QTest::newRow("delete a key of a missing domain")
        << QStringList{QStringLiteral("delete"), QStringLiteral("com.example.none"), QStringLiteral("k")}
        << QStringLiteral("Domain (com.example.none) not found.");
    QTest::newRow("type of a missing key") << QStringList{QStringLiteral("read-type"), QStringLiteral("com.apple.dock"), QStringLiteral("nope")}
                                           << QStringLiteral("The domain/default pair of (com.apple.dock, nope) does not exist");
    QTest::newRow("append to a number") << QStringList{QStringLiteral("write"), QStringLiteral("com.apple.dock"), QStringLiteral("tilesize"), QStringLiteral("-array-add"), QStringLiteral("x")}
                                        << QStringLiteral("is not an array");
    QTest::newRow("add keys to a number") << QStringList{QStringLiteral("write"), QStringLiteral("com.apple.dock"), QStringLiteral("tilesize"), QStringLiteral("-dict-add"), QStringLiteral("a"), QStringLiteral("b")}
                                          << QStringLiteral("is not a dictionary");
    QTest::newRow("dict key without value") << QStringList{QStringLiteral("write"), QStringLiteral("d"), QStringLiteral("k"), QStringLiteral("-dict"), QStringLiteral("a")}
                                            << QStringLiteral("Key a lacks a corresponding value");
    QTest::newRow("bad date") << QStringList{QStringLiteral("write"), QStringLiteral("d"), QStringLiteral("k"), QStringLiteral("-date"), QStringLiteral("soon")}
                              << QStringLiteral("Could not parse: soon as a date");
    QTest::newRow("typed array item without value") << QStringList{QStringLiteral("write"), QStringLiteral("d"), QStringLiteral("k"), QStringLiteral("-array"), QStringLiteral("-int")}
                                                    << QStringLiteral("-int needs a value");
    QTest::newRow("import of nothing") << QStringList{QStringLiteral("import"), QStringLiteral("d"), QStringLiteral("/nonexistent/x.plist")}
                                       << QStringLiteral("Could not read /nonexistent/x.plist");
    QTest::newRow("unknown verb") << QStringList{QStringLiteral("frob"), QStringLiteral("d")} << QStringLiteral("Syntax:");
}

void TestPreferences::toolErrors()
{
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    QTemporaryDir dir;
    SimulatedMac(dir.path()).preferences().domain(QStringLiteral("com.apple.dock")).setValue(QStringLiteral("tilesize"), 48);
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
    const auto w = [](const QStringList& rest) { return QStringList{QStringLiteral("write"), QStringLiteral("d")} + rest; };
    const QStringList readK{QStringLiteral("read"), QStringLiteral("d"), QStringLiteral("k")};
    const QStringList typeK{QStringLiteral("read-type"), QStringLiteral("d"), QStringLiteral("k")};

    QTest::newRow("a plain value is a string") << QList<QStringList>{w({"k", "12"}), typeK} << 0 << "Type is string\n";
    QTest::newRow("-int") << QList<QStringList>{w({"k", "-int", "12"}), typeK} << 0 << "Type is integer\n";
    QTest::newRow("-integer") << QList<QStringList>{w({"k", "-integer", "-3"}), readK} << 0 << "-3\n";
    QTest::newRow("-float prints shortest") << QList<QStringList>{w({"k", "-float", "0.1"}), readK} << 0 << "0.1\n";
    QTest::newRow("-float type") << QList<QStringList>{w({"k", "-float", "2"}), typeK} << 0 << "Type is float\n";
    QTest::newRow("-bool") << QList<QStringList>{w({"k", "-bool", "true"}), readK} << 0 << "1\n";
    QTest::newRow("-boolean type") << QList<QStringList>{w({"k", "-boolean", "NO"}), typeK} << 0 << "Type is boolean\n";
    QTest::newRow("-date")
        << QList<QStringList>{w({"k", "-date", "2024-03-04 05:06:07 +0100"}), readK} << 0 << "2024-03-04 04:06:07 +0000\n";
    QTest::newRow("-date in ISO form")
        << QList<QStringList>{w({"k", "-date", "2024-03-04T05:06:07Z"}), typeK} << 0 << "Type is date\n";
    QTest::newRow("-data") << QList<QStringList>{w({"k", "-data", "cafe"}), readK} << 0 << "{length = 2, bytes = 0xcafe}\n";
    QTest::newRow("-array of strings and typed items")
        << QList<QStringList>{w({"k", "-array", "a b", "-int", "2", "-bool", "YES"}), readK} << 0
        << "(\n    \"a b\",\n    2,\n    1\n)\n";
    QTest::newRow("-array empty") << QList<QStringList>{w({"k", "-array"}), readK} << 0 << "(\n)\n";
    QTest::newRow("-array replaces")
        << QList<QStringList>{w({"k", "-array", "a"}), w({"k", "-array", "b"}), readK} << 0 << "(\n    b\n)\n";
    QTest::newRow("-array-add appends")
        << QList<QStringList>{w({"k", "-array", "a"}), w({"k", "-array-add", "b", "-int", "3"}), readK} << 0
        << "(\n    a,\n    b,\n    3\n)\n";
    QTest::newRow("-array-add makes the array") << QList<QStringList>{w({"k", "-array-add", "b"}), readK} << 0 << "(\n    b\n)\n";
    QTest::newRow("-dict")
        << QList<QStringList>{w({"k", "-dict", "name", "Ann", "age", "-int", "7"}), readK} << 0
        << "{\n    age = 7;\n    name = Ann;\n}\n";
    QTest::newRow("-dict-add keeps the others")
        << QList<QStringList>{w({"k", "-dict", "a", "1"}), w({"k", "-dict-add", "b", "2", "a", "3"}), readK} << 0
        << "{\n    a = 3;\n    b = 2;\n}\n";
    QTest::newRow("read of the whole domain")
        << QList<QStringList>{w({"b", "-int", "1"}), w({"a", "x y"}), {"read", "d"}} << 0
        << "{\n    a = \"x y\";\n    b = 1;\n}\n";
    QTest::newRow("-g is the global domain")
        << QList<QStringList>{{"write", "-g", "AppleLocale", "en_GB"}, {"read", "NSGlobalDomain", "AppleLocale"}} << 0
        << "en_GB\n";
    QTest::newRow("-globalDomain too")
        << QList<QStringList>{{"write", "NSGlobalDomain", "k", "-int", "1"}, {"read-type", "-globalDomain", "k"}} << 0
        << "Type is integer\n";
    QTest::newRow("domains lists those with keys, not the global one")
        << QList<QStringList>{w({"k", "1"}), {"write", "com.b", "k", "1"}, {"write", "-g", "k", "1"},
                              {"write", "gone", "k", "1"}, {"delete", "gone"}, {"domains"}}
        << 0 << "com.b, d\n";
    QTest::newRow("delete a key") << QList<QStringList>{w({"k", "1"}), w({"j", "2"}), {"delete", "d", "k"}, {"read", "d"}} << 0
                                  << "{\n    j = 2;\n}\n";
    QTest::newRow("delete the domain")
        << QList<QStringList>{w({"k", "1"}), {"delete", "d"}, {"read", "d"}} << 1 << "";
    QTest::newRow("help") << QList<QStringList>{{"help"}} << 0 << "";
}

void TestPreferences::toolSpeaksAsTheMacOne()
{
    QFETCH(QList<QStringList>, commands);
    QFETCH(int, code);
    QFETCH(QString, out);
    QTemporaryDir dir;
    Run r{};
    for (const QStringList& command : commands) {
        r = runDefaults(dir.path(), command);
        if (&command != &commands.last())
            QVERIFY2(r.code == 0, qPrintable(command.join(u' ') + QStringLiteral(": ") + r.err));
    }
    QCOMPARE(r.code, code);
    if (commands.last() == QStringList{QStringLiteral("help")})
        QVERIFY(r.out.contains(QStringLiteral("read-type")) && r.out.contains(QStringLiteral("-dict-add")));
    else
        QCOMPARE(r.out, out);
}

void TestPreferences::exportAndImportKeepTypes()
{
    QTemporaryDir dir;
    SimulatedMac mac(dir.path());
    PreferenceDomain& from = mac.preferences().domain(QStringLiteral("com.a"));
    const QVariantMap values{{"n", qint64(3)}, {"r", 0.5}, {"b", true}, {"s", QStringLiteral("x")},
                             {"d", QByteArray("\x01")}, {"l", QVariantList{qint64(1), QStringLiteral("y")}},
                             {"m", QVariantMap{{"k", false}}},
                             {"t", QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5), QTimeZone(0))}};
    for (auto it = values.begin(); it != values.end(); ++it)
        from.setValue(it.key(), it.value());
    const QString file = dir.filePath(QStringLiteral("a.plist"));
    QCOMPARE(runDefaults(dir.path(), {QStringLiteral("export"), QStringLiteral("com.a"), file}).code, 0);
    PreferenceDomain& to = mac.preferences().domain(QStringLiteral("com.b"));
    to.setValue(QStringLiteral("old"), 1);
    QCOMPARE(runDefaults(dir.path(), {QStringLiteral("import"), QStringLiteral("com.b"), file}).code, 0);
    to.synchronize();
    QCOMPARE(to.values(), from.values());

    // To standard output and back from standard input.
    const Run exported = runDefaults(dir.path(), {QStringLiteral("export"), QStringLiteral("com.a"), QStringLiteral("-")});
    QCOMPARE(exported.code, 0);
    QVERIFY(exported.out.startsWith(QStringLiteral("<?xml")));
    QProcess p;
    p.start(defaultsTool(), {QStringLiteral("--root"), dir.path(), QStringLiteral("import"), QStringLiteral("com.c"), QStringLiteral("-")});
    p.write(exported.out.toUtf8());
    p.closeWriteChannel();
    QVERIFY(p.waitForFinished(10000));
    QCOMPARE(p.exitCode(), 0);
    PreferenceDomain& c = mac.preferences().domain(QStringLiteral("com.c"));
    c.synchronize();
    QCOMPARE(c.values(), from.values());

    // Not a dictionary: the domain stays as it was.
    QFile bad(dir.filePath(QStringLiteral("bad.plist")));
    QVERIFY(bad.open(QIODevice::WriteOnly));
    bad.write(PlistFile::serialize(QVariantList{1}));
    bad.close();
    const Run refused = runDefaults(dir.path(), {QStringLiteral("import"), QStringLiteral("com.c"), bad.fileName()});
    QCOMPARE(refused.code, 1);
    c.synchronize();
    QCOMPARE(c.values(), from.values());
}

void TestPreferences::corruptFileIsKeptAside()
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/com.corvane.varnet.plist");
    const QByteArray garbage("<?xml version=\"1.0\"?><plist><dict><key>iconSize</key><real>4");
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(garbage);
    }
    FilePreferences store(dir.path());
    PreferenceDomain& own = store.standard();
    QVERIFY(own.values().isEmpty());
    QVERIFY(!own.hasValue(QStringLiteral("iconSize")));
    own.setValue(QStringLiteral("theme"), QStringLiteral("glass"));

    const QStringList aside = QDir(dir.path()).entryList({QStringLiteral("com.corvane.varnet.plist.corrupt-*")}, QDir::Files);
    QCOMPARE(aside.size(), 1);
    QFile kept(dir.path() + u'/' + aside.first());
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), garbage);

    FilePreferences again(dir.path());
    QCOMPARE(again.standard().stringValue(QStringLiteral("theme")), std::optional<QString>(QStringLiteral("glass")));
}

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
        for (int k = 0; k < keysEach; ++k)
            script << QStringLiteral("'%1' --root '%2' write %3 p%4k%5 -int %5").arg(defaultsTool(), mac.root(), domain).arg(p).arg(k);
        proc->start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script.join(QStringLiteral(" && "))});
        writers.push_back(std::move(proc));
    }
    PreferenceDomain& d = mac.preferences().domain(domain);
    for (int k = 0; k < 20; ++k)
        d.setValue(QStringLiteral("self%1").arg(k), k);
    for (auto& w : writers) {
        QVERIFY(w->waitForFinished(20000));
        QCOMPARE(w->exitCode(), 0);
    }
    QFile file(dir.path() + QStringLiteral("/Library/Preferences/com.example.race.plist"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    auto parsed = PlistFile::parse(file.readAll());
    QVERIFY(parsed.has_value());
    const QVariantMap all = parsed->toMap();
    QCOMPARE(all.size(), processes * keysEach + 20);
    QCOMPARE(all.value(QStringLiteral("p3k4")).toLongLong(), 4);
    QVERIFY(QDir(dir.path() + QStringLiteral("/Library/Preferences")).entryList({QStringLiteral("*.corrupt-*")}).isEmpty());
}

void TestPreferences::domainNamesCannotEscapeTheFolder()
{
    QTemporaryDir dir;
    FilePreferences store(dir.path() + QStringLiteral("/prefs"));
    store.domain(QStringLiteral("../escape")).setValue(QStringLiteral("k"), 1);
    store.domain(QStringLiteral(".hidden")).setValue(QStringLiteral("k"), 1);
    QVERIFY(!QFileInfo::exists(dir.path() + QStringLiteral("/escape.plist")));
    QVERIFY(!QFileInfo::exists(dir.path() + QStringLiteral("/prefs/.hidden.plist")));
}

QTEST_GUILESS_MAIN(TestPreferences)
#include "test_preferences.moc"
