/*
 * Checks how a DockArrangement is encoded, decoded, loaded and saved, and how
 * TileStages::ordered() applies a stored order to tiles. Decoding forgives missing keys but
 * rejects a value of the wrong type as a whole, and loading then falls back to an empty
 * arrangement. The tests with a DockModel follow that through to saving: a stored value that could
 * not be read is copied to a backup key before the first save replaces it.
 */
#include "ModelFixture.h"

#include "model/DockArrangement.h"
#include "model/DockModel.h"
#include "model/TileStages.h"

#include "TestMain.h"
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// The id doubles as the name and there is no URL, since these tests look at ids and order alone.
DockItem tile(const QString& id)
{
    return DockItem(id, DockItem::Kind::file(), id, std::nullopt);
}

QStringList ids(const QList<DockItem>& items)
{
    QStringList out;
    for (const DockItem& item : items)
        out.append(item.id);
    return out;
}

} // namespace

class TestArrangement : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void roundTrip();
    void encodesEveryKey();
    void decoding_data();
    void decoding();
    void loading_data();
    void loading();
    void damagedValueIsBackedUpBeforeSave_data();
    void damagedValueIsBackedUpBeforeSave();
    void goodValueLeavesNoBackup();
    void ordered_data();
    void ordered();
};

// The sample holds what a careless encoding would lose: a repeated id in appOrder, a kept entry
// whose key and value differ, an accented letter, and a quote and backslash that JSON has to
// escape.
void TestArrangement::roundTrip()
{
    DockArrangement a;
    a.appOrder = { QStringLiteral("/A.app"), QStringLiteral("/B.app"), QStringLiteral("/A.app") };
    a.otherOrder = { QStringLiteral("https://example.com/") };
    a.kept = { { QStringLiteral("/real/C.app"), QStringLiteral("/link/C.app") } };
    a.addedOthers = { { QStringLiteral("/Users/u/Caf\u00e9"), QStringLiteral("/Users/u/Caf\u00e9") },
        { QStringLiteral("/q\"uote\\"), QStringLiteral("/q\"uote\\") } };
    a.removed = { QStringLiteral("/X.app"), QStringLiteral("trash") };
    const auto back = DockArrangement::decode(a.encode());
    QVERIFY(back);
    QCOMPARE(*back, a);

    ModelFixture f;
    a.save(f.defaults());
    // The arrangement has to be stored as data and not as a string, because load() ignores a
    // string.
    QVERIFY(f.defaults().dataValue(QStringLiteral("arrangement")));
    QCOMPARE(DockArrangement::load(f.defaults()), a);
}

// Even an empty arrangement writes its five keys, with empty arrays and objects in place of absent
// or null values.
void TestArrangement::encodesEveryKey()
{
    const QJsonObject object = QJsonDocument::fromJson(DockArrangement().encode()).object();
    QCOMPARE(object.keys().size(), 5);
    QVERIFY(object.value(QStringLiteral("appOrder")).isArray());
    QVERIFY(object.value(QStringLiteral("otherOrder")).isArray());
    QVERIFY(object.value(QStringLiteral("kept")).isObject());
    QVERIFY(object.value(QStringLiteral("addedOthers")).isObject());
    QVERIFY(object.value(QStringLiteral("removed")).isArray());
}

// A missing or null key gives an empty value, and unknown keys are skipped. One wrong type fails
// the whole arrangement: ["/a",1] does not come back as ["/a"]. Repeated ids in removed collapse,
// so three entries with "/a" twice count as 2.
void TestArrangement::decoding_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("decodes");
    QTest::addColumn<QStringList>("appOrder");
    QTest::addColumn<int>("removedCount");

    QTest::newRow("empty object") << QByteArray("{}") << true << QStringList {} << 0;
    QTest::newRow("only appOrder") << QByteArray(R"({"appOrder":["/A.app"]})") << true << QStringList { "/A.app" } << 0;
    QTest::newRow("removed null") << QByteArray(R"({"removed":null})") << true << QStringList {} << 0;
    QTest::newRow("repeated removed collapse")
        << QByteArray(R"({"removed":["/a","/a","/b"]})") << true << QStringList {} << 2;
    QTest::newRow("unknown keys ignored") << QByteArray(R"({"future":1,"appOrder":[]})") << true << QStringList {} << 0;
    QTest::newRow("kept is a number") << QByteArray(R"({"kept":3})") << false << QStringList {} << 0;
    QTest::newRow("kept value is a number") << QByteArray(R"({"kept":{"/a":3}})") << false << QStringList {} << 0;
    QTest::newRow("order holds a number") << QByteArray(R"({"appOrder":["/a",1]})") << false << QStringList {} << 0;
    QTest::newRow("removed is an object") << QByteArray(R"({"removed":{}})") << false << QStringList {} << 0;
    QTest::newRow("top level array") << QByteArray("[]") << false << QStringList {} << 0;
    QTest::newRow("not JSON") << QByteArray("bplist00") << false << QStringList {} << 0;
    QTest::newRow("truncated") << QByteArray(R"({"appOrder":["/a")") << false << QStringList {} << 0;
}

void TestArrangement::decoding()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, decodes);
    QFETCH(QStringList, appOrder);
    QFETCH(int, removedCount);
    const auto a = DockArrangement::decode(json);
    QCOMPARE(a.has_value(), decodes);
    // The expected order and count apply to rows that decode; in the others they are placeholders.
    if (a) {
        QCOMPARE(a->appOrder, appOrder);
        QCOMPARE(int(a->removed.size()), removedCount);
    }
}

// The string row holds JSON that would decode if it were data. It must still load as empty, which
// shows that the stored type counts and not just the text.
void TestArrangement::loading_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<bool>("empty");

    QTest::newRow("nothing") << QVariant() << true;
    QTest::newRow("a string, not data") << QVariant(QStringLiteral(R"({"appOrder":["/A.app"]})")) << true;
    QTest::newRow("data that fails to decode") << QVariant(QByteArray(R"({"kept":3})")) << true;
    QTest::newRow("good data") << QVariant(QByteArray(R"({"appOrder":["/A.app"]})")) << false;
}

void TestArrangement::loading()
{
    QFETCH(QVariant, stored);
    QFETCH(bool, empty);
    ModelFixture f;
    // An invalid QVariant stands for "nothing stored", so the key is left unset for that row.
    if (stored.isValid())
        f.defaults().setValue(QStringLiteral("arrangement"), stored);
    QCOMPARE(DockArrangement::load(f.defaults()) == DockArrangement(), empty);
}

void TestArrangement::damagedValueIsBackedUpBeforeSave_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::newRow("bad JSON data") << QVariant(QByteArray(R"({"kept":3, "appOrder":["/mine.app"]})"));
    QTest::newRow("a string") << QVariant(QStringLiteral("hand edited"));
}

// Follows a value that cannot be read through its whole course: the model starts with an empty
// arrangement, leaves the defaults alone, and on the first change backs the value up and then
// saves. Without the backup, that save would destroy what the user had.
void TestArrangement::damagedValueIsBackedUpBeforeSave()
{
    QFETCH(QVariant, stored);
    ModelFixture f;
    f.defaults().setValue(QStringLiteral("arrangement"), stored);
    DockModel model(f.platform);
    QCOMPARE(model.arrangement(), DockArrangement());
    // Start-up alone touches nothing.
    QVERIFY(!f.defaults().hasValue(DockArrangement::backupKey));

    model.remove(tile(QStringLiteral("/Users/u/Notes.txt")));
    // The backup must equal the stored value in type and content, so a string stays a string and
    // the unreadable JSON keeps its "/mine.app" entry.
    QCOMPARE(f.defaults().value(DockArrangement::backupKey), stored);
    const auto saved = DockArrangement::decode(*f.defaults().dataValue(QStringLiteral("arrangement")));
    QVERIFY(saved);
    QCOMPARE(saved->removed, QSet<QString> { QStringLiteral("/Users/u/Notes.txt") });
}

// The first remove() saves when nothing is stored, the second replaces the value written by the
// first. Neither case counts as damage, so no backup may appear.
void TestArrangement::goodValueLeavesNoBackup()
{
    ModelFixture f;
    DockModel model(f.platform);
    model.remove(tile(QStringLiteral("/a")));
    model.remove(tile(QStringLiteral("/b")));
    QVERIFY(!f.defaults().hasValue(DockArrangement::backupKey));
}

// Listed ids come first in the order given, and the rest follow as they came in. A repeated id
// counts at its first place: for B, A, B the result is B, A, C, where counting the last place
// would put A before B. Unknown ids take no place, so Z, C, Y, B works like C, B.
void TestArrangement::ordered_data()
{
    QTest::addColumn<QStringList>("order");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("C, A") << QStringList { "C", "A" } << QStringList { "C", "A", "B" };
    QTest::newRow("B, A, B") << QStringList { "B", "A", "B" } << QStringList { "B", "A", "C" };
    QTest::newRow("empty") << QStringList {} << QStringList { "A", "B", "C" };
    QTest::newRow("unknown id only") << QStringList { "Z" } << QStringList { "A", "B", "C" };
    QTest::newRow("unknown ids between") << QStringList { "Z", "C", "Y", "B" } << QStringList { "C", "B", "A" };
}

void TestArrangement::ordered()
{
    QFETCH(QStringList, order);
    QFETCH(QStringList, expected);
    const QList<DockItem> items { tile(QStringLiteral("A")), tile(QStringLiteral("B")), tile(QStringLiteral("C")) };
    QCOMPARE(ids(TileStages::ordered(items, order)), expected);

    // Two tiles sharing an id keep their incoming order.
    DockItem first = tile(QStringLiteral("S"));
    DockItem second = tile(QStringLiteral("S"));
    second.name = QStringLiteral("second");
    // T moves to the front, and the two S tiles follow with the one named "S" still before
    // "second", so the sort has to be stable.
    const QList<DockItem> same = TileStages::ordered({ first, tile(QStringLiteral("T")), second }, { "T", "S" });
    QCOMPARE(same.at(1).name, QStringLiteral("S"));
    QCOMPARE(same.at(2).name, QStringLiteral("second"));

    // Order entries match ids under canonical equivalence.
    const QList<DockItem> accented { tile(QStringLiteral("x")), tile(QStringLiteral("Caf\u00e9")) };
    // The order spells the name with a separate combining accent, the tile with a single
    // character. If they did not match, the entry would be unknown and x would stay in front.
    QCOMPARE(ids(TileStages::ordered(accented, { QStringLiteral("Cafe\u0301") })),
        (QStringList { QStringLiteral("Caf\u00e9"), "x" }));
}

VARNET_TEST_GUILESS_MAIN(TestArrangement)
#include "test_arrangement.moc"
