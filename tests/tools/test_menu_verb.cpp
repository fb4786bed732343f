// The running dock's tile menus through `varnet-sim menu`: what a tile's menu
// holds, and entries chosen as a user would, alerts answered.
#include "RunningVarnet.h"
#include "WaitFor.h"
#include "platform/Preferences.h"
#include "platform/sim/ControlServer.h"
#include "platform/sim/SimulatedMac.h"

#include "TestMain.h"
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

namespace {

using Dock = RunningVarnet;
using Run = RunningVarnet::Run;

// Separators become "---", so their place in the menu stays visible and they can't be mistaken for
// an entry without a title. The order is kept, which is what lets the tests ask for the first or
// last entry.
QStringList titles(const QJsonArray& entries)
{
    QStringList out;
    for (const QJsonValue& e : entries)
        out << (e.toObject().value(QStringLiteral("separator")).toBool()
                ? QStringLiteral("---")
                : e.toObject().value(QStringLiteral("title")).toString());
    return out;
}

// Looks through one level of the menu and takes the first match. Without a match the result is an
// empty object, whose fields read as false or as an empty array, so lookups can be chained into
// "children" without a check at each step.
QJsonObject entry(const QJsonArray& entries, const QString& title)
{
    for (const QJsonValue& e : entries)
        if (e.toObject().value(QStringLiteral("title")).toString() == title)
            return e.toObject();
    return {};
}

} // namespace

class TestMenuVerb : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void appMenusAndTheirEntries()
    {
        Dock d;
        QVERIFY(d.start());
        QCOMPARE(d.sim({ "launch", "com.apple.Safari" }).code, 0);
        // The ampersand must come through unchanged, although menu toolkits commonly read a single
        // one as the mark of a mnemonic.
        QCOMPARE(d.sim({ "window", "com.apple.Safari", "Apple & Pears" }).code, 0);
        const Run safari = d.sim({ "menu", "Safari" });
        QCOMPARE(safari.code, 0);
        const QJsonArray entries = safari.entries();
        const QStringList shown = titles(entries);
        QVERIFY2(shown.contains("Apple & Pears") && shown.contains("New Window") && shown.contains("Quit"),
            safari.out.constData());
        QVERIFY(entry(entries, "Apple & Pears").value("checked").toBool());
        QVERIFY(entry(entries, "Force Quit").value("alternate").toBool());
        QVERIFY(entry(entries, "Force Quit").value("enabled").toBool());
        QCOMPARE(titles(entry(entries, "Options").value("children").toArray()).first(), QStringLiteral("Keep in Dock"));

        // A running application that is not kept is kept, and it stays so.
        QCOMPARE(d.sim({ "launch", "com.apple.Maps" }).code, 0);
        // The id is needed twice below: the stored arrangement lists kept tiles by id, and the
        // menu is then asked for by id instead of by title. A missing tile gives an empty id,
        // which the next line catches.
        const QString maps = d.tile("Maps").value_or(QJsonObject {}).value("id").toString();
        QVERIFY(!maps.isEmpty());
        const Run keep = d.sim({ "menu", "Maps", "--pick", "Options/Keep in Dock" });
        QCOMPARE(keep.code, 0);
        // Read once and without polling, so the arrangement has to be stored by the time the pick
        // returns.
        SimPreferences store(d.dir.path() + QStringLiteral("/Library/Preferences"));
        // The arrangement is a single preference value holding JSON text, hence the second parse.
        const QByteArray arrangement = store.domain(QStringLiteral("com.corvane.varnet"))
                                           .value(QStringLiteral("arrangement"))
                                           .toString()
                                           .toUtf8();
        QVERIFY2(QJsonDocument::fromJson(arrangement).object().value("kept").toObject().contains(maps), arrangement);
        QVERIFY(entry(entry(d.sim({ "menu", maps }).entries(), "Options").value("children").toArray(), "Keep in Dock")
                    .value("checked")
                    .toBool());

        QCOMPARE(d.sim({ "menu", "Maps", "--pick", "Quit" }).code, 0);
        // The pick returns before the application has necessarily ended, so its state is polled.
        // The tile itself outlives the quit because Maps was kept above.
        QVERIFY(waitFor([&] { return !d.tile("Maps").value_or(QJsonObject {}).value("running").toBool(); }, 5000));
        QCOMPARE(titles(d.sim({ "menu", "Maps" }).entries()).last(), QStringLiteral("Open"));
    }

    void theTrashEmptiesOnceConfirmed()
    {
        Dock d;
        QVERIFY(d.start());
        const QString trash
            = d.dir.path() + QStringLiteral("/Users/") + qEnvironmentVariable("USER", "user") + "/.Trash";
        // Without something in the Trash to begin with, the checks below would prove nothing; a
        // missing directory counts as empty too.
        QVERIFY(!QDir(trash).isEmpty());
        // Declining the alert is no error: the verb still exits with 0, and only the directory
        // shows that nothing was deleted.
        QCOMPARE(d.sim({ "menu", "Trash", "--pick", "Empty Trash", "--answer", "Cancel" }).code, 0);
        QVERIFY(!QDir(trash).isEmpty());
        QCOMPARE(d.sim({ "menu", "Trash", "--pick", "Empty Trash", "--answer", "Empty Trash" }).code, 0);
        QVERIFY(QDir(trash).isEmpty());
        // The menu may learn of the empty Trash later than the disk does, so each round asks for a
        // new menu.
        QVERIFY(waitFor(
            [&] {
                return !entry(d.sim({ "menu", "Trash" }).entries(), "Empty Trash").value("enabled").toBool();
            },
            5000));
        const Run disabled = d.sim({ "menu", "Trash", "--pick", "Empty Trash" });
        QCOMPARE(disabled.code, 1);
        QVERIFY(disabled.err.contains("disabled"));
    }

    void mistakesAreReported_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("message");
        QTest::newRow("no tile") << QStringList { "menu" } << QByteArray("usage");
        QTest::newRow("unknown tile") << QStringList { "menu", "Nothing" } << QByteArray("no tile");
        QTest::newRow("unknown entry") << QStringList { "menu", "Mail", "--pick", "Options/Nope" }
                                       << QByteArray("no entry");
        // Options does exist in the menu but only leads to further entries, so its message must
        // differ from that of an unknown entry.
        QTest::newRow("a submenu") << QStringList { "menu", "Mail", "--pick", "Options" } << QByteArray("submenu");
        QTest::newRow("answers without a pick")
            << QStringList { "menu", "Mail", "--answer", "OK" } << QByteArray("--pick");
    }
    void mistakesAreReported()
    {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, message);
        Dock d;
        QVERIFY(d.start());
        // Each row names just a fragment of the expected error text, so the wording around it is
        // free to change.
        const Run r = d.sim(args);
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(message), r.err.constData());
    }
};

VARNET_TEST_GUILESS_MAIN(TestMenuVerb)
#include "test_menu_verb.moc"
