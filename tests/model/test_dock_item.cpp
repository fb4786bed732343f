/*
 * Checks the identity and equality of DockItem and its related values, the stored codes and names
 * of FolderSort and FolderView, and the listing and sorting of folders. The tests share one
 * SimulatedMac, which initTestCase() sets up in a temporary directory before the others run. Files
 * are created through their host paths, while the code under test is given the Mac's own paths, so
 * a mix-up of the two shows. Each listing test uses a folder of its own, which keeps the entries
 * of one from turning up in another.
 */
#include "model/DockItem.h"
#include "model/DockModel.h"
#include "model/FolderSort.h"
#include "platform/sim/SimulatedMac.h"

#include "TestMain.h"
#include <QCollator>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <utime.h>

namespace {

// A failed QVERIFY returns from this helper alone: the test is marked as failed, but its body runs
// on.
void touch(const QString& path, const QByteArray& content = "x")
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}

QStringList names(const QList<QUrl>& urls)
{
    QStringList out;
    for (const QUrl& url : urls)
        out.append(url.fileName());
    return out;
}

// Sets access and modification time to the same whole second, so tests can give files dates far
// apart without waiting.
void setModified(const QString& path, qint64 secondsSinceEpoch)
{
    struct utimbuf times {
        time_t(secondsSinceEpoch), time_t(secondsSinceEpoch)
    };
    QCOMPARE(::utime(QFile::encodeName(path).constData(), &times), 0);
}

} // namespace

class TestDockItem : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void idForFileURLs_data();
    void idForFileURLs();
    void idForOtherURLs_data();
    void idForOtherURLs();
    void canonicalEquivalence();
    void equality_data();
    void equality();
    void dropActionEquality();
    void folderSortCodes_data();
    void folderSortCodes();
    void rawNames();
    void folderContentsByName();
    void finderOrder_data();
    void finderOrder();
    void finderOrderIsTheCollators();
    void folderContentsByKind();
    void folderContentsByDate();
    void folderContentsOfNothing();

private:
    // Declared before m_mac and therefore destroyed after it, so the directory exists as long as
    // the simulated Mac that lives in it.
    QTemporaryDir m_dir;
    std::unique_ptr<SimulatedMac> m_mac;
    const FileOperations& files() const { return m_mac->fileOperations(); }
    // A folder of the Mac, and where it is here.
    struct Folder {
        QString mac;
        QString host;
        // The host path, for creating or dating a file; url() gives the Mac's path for the same
        // entry, for passing to the code under test.
        QString path(const QString& name) const { return host + u'/' + name; }
        QUrl url(const QString& name = {}) const
        {
            return QUrl::fromLocalFile(name.isEmpty() ? mac : mac + u'/' + name);
        }
    };
    // Creates the folder on the host if needed and returns both of its paths. Calling it again
    // with the same name does no harm, as mkpath() succeeds for an existing folder.
    Folder folder(const QString& name) const
    {
        const Folder f { u'/' + name, m_mac->hostPath(u'/' + name) };
        QDir().mkpath(f.host);
        return f;
    }
};

void TestDockItem::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_mac = std::make_unique<SimulatedMac>(m_dir.path());
    QVERIFY(QDir().mkpath(m_mac->hostPath(QStringLiteral("/Apps/Safari.app/Contents"))));
    // The link's target is relative, so it leads to the Apps folder beside it in the temporary
    // directory and not to one at the host's root.
    QVERIFY(QFile::link(QStringLiteral("Apps"), m_mac->hostPath(QStringLiteral("/link"))));
}

// Different spellings of a path must give one id, or the same application could appear as two
// tiles. Links are resolved even if the last part does not exist, so link/Gone.app becomes
// Apps/Gone.app. Letter case is kept as given and not matched to the existing Safari.app.
void TestDockItem::idForFileURLs_data()
{
    QTest::addColumn<QString>("path"); // relative to the Mac's "/"
    QTest::addColumn<QString>("expected");

    QTest::newRow("plain") << "Apps/Safari.app"
                           << "Apps/Safari.app";
    QTest::newRow("trailing slash") << "Apps/Safari.app/"
                                    << "Apps/Safari.app";
    QTest::newRow("dot dot") << "Apps/Safari.app/Contents/.."
                             << "Apps/Safari.app";
    QTest::newRow("dot") << "Apps/./Safari.app"
                         << "Apps/Safari.app";
    QTest::newRow("through a link") << "link/Safari.app"
                                    << "Apps/Safari.app";
    QTest::newRow("missing below a link") << "link/Gone.app"
                                          << "Apps/Gone.app";
    QTest::newRow("letter case matters") << "Apps/safari.app"
                                         << "Apps/safari.app";
}

void TestDockItem::idForFileURLs()
{
    QFETCH(QString, path);
    QFETCH(QString, expected);
    QCOMPARE(DockItem::idFor(QUrl::fromLocalFile(u'/' + path), files()), u'/' + expected);
}

// Other URLs are kept as they are: a trailing slash or ".." may mean something to a server, so the
// clean-up done for file paths must not touch them.
void TestDockItem::idForOtherURLs_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("expected");

    QTest::newRow("web") << "https://example.com/news"
                         << "https://example.com/news";
    QTest::newRow("web trailing slash") << "https://example.com/news/"
                                        << "https://example.com/news/";
    QTest::newRow("web with dot dot kept") << "https://example.com/a/../b"
                                           << "https://example.com/a/../b";
    QTest::newRow("mail") << "mailto:someone@example.com"
                          << "mailto:someone@example.com";
}

void TestDockItem::idForOtherURLs()
{
    QFETCH(QString, url);
    QFETCH(QString, expected);
    QCOMPARE(DockItem::idFor(QUrl(url), files()), expected);
}

// The same visible name can be one character for the accented letter or a plain e with a combining
// accent. Both must count as equal, while a difference in case must not.
void TestDockItem::canonicalEquivalence()
{
    const QString composed = QStringLiteral("/Caf\u00e9.txt");
    const QString decomposed = QStringLiteral("/Cafe\u0301.txt");
    const QString a = DockItem::idFor(QUrl::fromLocalFile(composed), files());
    const QString b = DockItem::idFor(QUrl::fromLocalFile(decomposed), files());
    QVERIFY(TileText::equal(a, b));
    // Stricter than the check before it: the ids must match character by character, because a map
    // lookup does not apply the looser comparison.
    QCOMPARE(a, b); // kept composed, so maps keyed by ids agree

    DockItem x(QStringLiteral("Caf\u00e9"), DockItem::Kind::file(), QStringLiteral("Caf\u00e9"), std::nullopt);
    DockItem y(QStringLiteral("Cafe\u0301"), DockItem::Kind::file(), QStringLiteral("Cafe\u0301"), std::nullopt);
    QVERIFY(x == y);
    QVERIFY(!TileText::equal(QStringLiteral("Caf\u00e9"), QStringLiteral("CAF\u00c9")));
}

// Each row changes a single field, so a field left out of operator== makes exactly its own row
// fail.
void TestDockItem::equality_data()
{
    QTest::addColumn<DockItem>("changed");
    QTest::addColumn<bool>("equal");

    const DockItem base(QStringLiteral("/Apps/Safari.app"), DockItem::Kind::app(), QStringLiteral("Safari"),
        QUrl::fromLocalFile(QStringLiteral("/Apps/Safari.app")));
    QTest::newRow("same") << base << true;
    DockItem d = base;
    d.contentStamp = 1;
    QTest::newRow("content stamp") << d << false;
    // Starting from base again keeps the changes from adding up, which would let one difference
    // cover for another.
    d = base;
    // The process id is optional, so 0 is a value and differs from having none.
    d.processID = 0;
    QTest::newRow("process id 0 vs none") << d << false;
    d = base;
    d.url = std::nullopt;
    QTest::newRow("url absent") << d << false;
    d = base;
    d.isRunning = true;
    QTest::newRow("running") << d << false;
    d = base;
    d.stackSort = FolderSort::name;
    QTest::newRow("stack sort") << d << false;
    d = base;
    d.stackView = FolderView::grid;
    QTest::newRow("stack view") << d << false;
    d = base;
    d.showsAsStack = true;
    QTest::newRow("stack") << d << false;
    d = base;
    d.kind = DockItem::Kind::file();
    QTest::newRow("kind") << d << false;
    d = base;
    d.name = QStringLiteral("safari");
    QTest::newRow("name case") << d << false;
}

// Equality looks at the whole state, identity at the id alone. A tile that starts running is
// therefore unequal to its earlier self but still the same tile.
void TestDockItem::equality()
{
    QFETCH(DockItem, changed);
    QFETCH(bool, equal);
    const DockItem base(QStringLiteral("/Apps/Safari.app"), DockItem::Kind::app(), QStringLiteral("Safari"),
        QUrl::fromLocalFile(QStringLiteral("/Apps/Safari.app")));
    QCOMPARE(base == changed, equal);
    QCOMPARE(base.id, changed.id); // same identity either way

    // The Trash's full flag is part of its kind, so filling the Trash makes the tile unequal.
    // Kinds without the flag report false.
    QVERIFY(DockItem::Kind::trash(true) != DockItem::Kind::trash(false));
    QVERIFY(DockItem::Kind::trash(true) == DockItem::Kind::trash(true));
    QVERIFY(DockItem::Kind::app() != DockItem::Kind::folder());
    QVERIFY(!DockItem::Kind::folder().isFull());
}

// Two actions are equal if their case and what they carry agree. The last check uses one URL for
// both sides, so the case alone has to tell them apart.
void TestDockItem::dropActionEquality()
{
    using DropAction = DockModel::DropAction;
    const QUrl folder = QUrl::fromLocalFile(QStringLiteral("/Users/u/Downloads"));
    QVERIFY(DropAction::file(folder, true) != DropAction::file(folder, false));
    QVERIFY(DropAction::file(folder, true) == DropAction::file(folder, true));
    QVERIFY(DropAction::moveToTrash() == DropAction::moveToTrash());
    QVERIFY(DropAction::eject() != DropAction::ignore());
    QVERIFY(DropAction::open(QUrl(QStringLiteral("file:///A.app")))
        != DropAction::open(QUrl(QStringLiteral("file:///B.app"))));
    QVERIFY(DropAction::open(folder) != DropAction::file(folder, false));
}

// The codes 1 to 5 each have a sort, and their neighbours 0, 6 and -1 must give none instead of
// being forced into the range. The 0 in the last column of those rows is a filler that is not
// compared.
void TestDockItem::folderSortCodes_data()
{
    QTest::addColumn<qint64>("code");
    QTest::addColumn<bool>("present");
    QTest::addColumn<int>("sort");

    QTest::newRow("1") << qint64(1) << true << int(FolderSort::name);
    QTest::newRow("2") << qint64(2) << true << int(FolderSort::dateAdded);
    QTest::newRow("3") << qint64(3) << true << int(FolderSort::dateModified);
    QTest::newRow("4") << qint64(4) << true << int(FolderSort::dateCreated);
    QTest::newRow("5") << qint64(5) << true << int(FolderSort::kind);
    QTest::newRow("0") << qint64(0) << false << 0;
    QTest::newRow("6") << qint64(6) << false << 0;
    QTest::newRow("-1") << qint64(-1) << false << 0;
}

void TestDockItem::folderSortCodes()
{
    QFETCH(qint64, code);
    QFETCH(bool, present);
    QFETCH(int, sort);
    const auto got = FolderSort::fromSortCode(code);
    QCOMPARE(got.has_value(), present);
    if (present)
        QCOMPARE(int(*got), sort);
    QVERIFY(!FolderSort::fromSortCode(std::nullopt));
}

// Raw names must survive the way out and back for each case. Reading them is exact about letter
// case, so "DateAdded" and "Grid" give nothing, as does an empty string.
void TestDockItem::rawNames()
{
    for (FolderSort sort : FolderSort::allCases())
        QCOMPARE(FolderSort::fromRawValue(sort.rawValue()), sort);
    for (FolderView view : FolderView::allCases())
        QCOMPARE(FolderView::fromRawValue(view.rawValue()), view);
    QCOMPARE(FolderSort::fromRawValue(QStringLiteral("dateAdded")), FolderSort(FolderSort::dateAdded));
    QVERIFY(!FolderSort::fromRawValue(QStringLiteral("DateAdded")));
    QVERIFY(!FolderSort::fromRawValue(QString()));
    QCOMPARE(FolderView::fromRawValue(QStringLiteral("automatic")), FolderView(FolderView::automatic));
    QVERIFY(!FolderView::fromRawValue(QStringLiteral("Grid")));
    // Pins the defaults that a tile has when nothing else was set for it.
    QCOMPARE(DockItem().stackSort, FolderSort(FolderSort::dateAdded));
    QCOMPARE(DockItem().stackView, FolderView(FolderView::automatic));
}

void TestDockItem::folderContentsByName()
{
    const Folder dir = folder(QStringLiteral("byName"));
    for (const char* name : { "a10", "B1", "a2", ".hidden" })
        touch(dir.path(QString::fromLatin1(name)));
    // Hidden files are left out, numbers count by value and case is ignored. Plain character order
    // would give B1, a10, a2 instead.
    QCOMPARE(names(folderContents(dir.url(), FolderSort::name, 10, files())), (QStringList { "a2", "a10", "B1" }));
    // The limit cuts the list after sorting. Three names are visible, 2 returns two of them and 0
    // returns none.
    QCOMPARE(folderContents(dir.url(), FolderSort::name, 2, files()).size(), 2);
    QVERIFY(folderContents(dir.url(), FolderSort::name, 0, files()).isEmpty());
    // The entries are the Mac's.
    QCOMPARE(folderContents(dir.url(), FolderSort::name, 1, files()).value(0), dir.url(QStringLiteral("a2")));
}

// The expected results are exactly -1, 0 or 1. Case and leading zeros make no difference, so
// IMG_007.jpg equals img_7.JPG. Accents matter only when the base letters tie: École comes before
// Ecole 2 because the shorter name ends first, while été alone against ete comes after.
void TestDockItem::finderOrder_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("order");
    QTest::newRow("case level") << "readme"
                                << "README" << 0;
    QTest::newRow("digit runs by value") << "a2"
                                         << "a10" << -1;
    QTest::newRow("leading zeros") << "IMG_007.jpg"
                                   << "img_7.JPG" << 0;
    QTest::newRow("zeros alone") << "0"
                                 << "000" << 0;
    QTest::newRow("longer number") << "v9.9"
                                   << "v10.0" << -1;
    QTest::newRow("prefix first") << "Report"
                                  << "Report 2" << -1;
    QTest::newRow("empty first") << ""
                                 << "a" << -1;
    QTest::newRow("punctuation before digits") << "$"
                                               << "0" << -1;
    QTest::newRow("digits before letters") << "9"
                                           << "a" << -1;
    QTest::newRow("space before underscore") << "a b"
                                             << "a_b" << -1;
    QTest::newRow("not code order") << "a~"
                                    << "a(" << 1;
    QTest::newRow("accent") << QStringLiteral("\u00e9t\u00e9") << "ete" << 1;
    QTest::newRow("accent against plain") << QStringLiteral("\u00c9cole") << "Ecole 2" << -1;
    QTest::newRow("other script") << QStringLiteral("\u03b1") << "z" << 1;
}

void TestDockItem::finderOrder()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, order);
    QCOMPARE(finderCompare(a, b), order);
    // Swapping the sides must flip the sign, otherwise a sort using this comparison could give
    // inconsistent results.
    QCOMPARE(finderCompare(b, a), -order);
}

// Plain names skip the collator; they must come out in its order all the same.
void TestDockItem::finderOrderIsTheCollators()
{
    QCollator collator(QLocale(QLocale::English, QLocale::UnitedStates));
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setNumericMode(true);
    // Holds punctuation, digits and a few letters in both cases. The extra zeros make four of its
    // 30 characters a 0, so leading zeros come up often.
    const QString common = QStringLiteral(" _-.,()[]&'0123456789000aAbBzZ");
    // A fixed seed repeats the same names in each run, so a failure can be reproduced.
    QRandomGenerator random(13);
    auto name = [&] {
        QString s;
        // Gives 0 to 11 characters, so empty names occur too. About a third are drawn from the
        // printable ASCII range, 0x20 to 0x7e, as the upper bound is exclusive; the rest come from
        // common.
        for (int k = int(random.bounded(12)); k > 0; --k)
            s += random.bounded(3) == 0 ? QChar(char16_t(random.bounded(0x20, 0x7f)))
                                        : common.at(random.bounded(common.size()));
        return s;
    };
    for (int n = 0; n < 100000; ++n) {
        const QString a = name();
        QString b = name();
        // Two unrelated names mostly differ at the first character. Every fourth pair is therefore
        // a name and its copy with one character replaced, which pushes the comparison deeper into
        // the string.
        if (n % 4 == 0 && !a.isEmpty()) {
            b = a;
            b[random.bounded(b.size())] = common.at(random.bounded(common.size()));
        }
        const int expected = collator.compare(a, b);
        // QCollator promises just the sign of its result, so it is reduced to -1, 0 or 1 before
        // comparing.
        if (finderCompare(a, b) != (expected < 0 ? -1 : expected > 0 ? 1 : 0))
            QFAIL(qPrintable(QStringLiteral("[%1] against [%2]").arg(a, b)));
    }
}

void TestDockItem::folderContentsByKind()
{
    const Folder dir = folder(QStringLiteral("byKind"));
    touch(dir.path(QStringLiteral("apple.txt")));
    touch(dir.path(QStringLiteral("Zebra.txt")));
    touch(dir.path(QStringLiteral("mystery")));
    QVERIFY(QDir(dir.host).mkdir(QStringLiteral("Folder")));
    const QStringList got = names(folderContents(dir.url(), FolderSort::kind, 10, files()));
    // Same type: plain comparison, capitals first.
    QVERIFY(got.indexOf(QStringLiteral("Zebra.txt")) + 1 == got.indexOf(QStringLiteral("apple.txt")));
    QCOMPARE(got.size(), 4);
}

void TestDockItem::folderContentsByDate()
{
    const Folder dir = folder(QStringLiteral("byDate"));
    touch(dir.path(QStringLiteral("old")));
    touch(dir.path(QStringLiteral("new")));
    touch(dir.path(QStringLiteral("middle")));
    // The files were created within moments of each other, so their dates are set explicitly, 100
    // million seconds apart. The newest is expected first.
    setModified(dir.path(QStringLiteral("old")), 1000000000);
    setModified(dir.path(QStringLiteral("middle")), 1100000000);
    setModified(dir.path(QStringLiteral("new")), 1200000000);
    QCOMPARE(names(folderContents(dir.url(), FolderSort::dateModified, 3, files())),
        (QStringList { "new", "middle", "old" }));

    // Entries whose date cannot be read go last, in their incoming order.
    const QList<QUrl> mixed { dir.url(QStringLiteral("gone1")), dir.url(QStringLiteral("old")),
        dir.url(QStringLiteral("gone2")), dir.url(QStringLiteral("new")) };
    QCOMPARE(names(sortFolderEntries(mixed, FolderSort::dateModified, files())),
        (QStringList { "new", "old", "gone1", "gone2" }));
}

// A missing folder, a plain file and a path that leads out of the Mac must each give an empty
// list, whatever the sort.
void TestDockItem::folderContentsOfNothing()
{
    const Folder dir = folder(QStringLiteral("nothing"));
    touch(dir.path(QStringLiteral("file.txt")));
    touch(dir.path(QStringLiteral(".DS_Store")));
    for (FolderSort sort : FolderSort::allCases()) {
        QVERIFY(folderContents(dir.url(QStringLiteral("missing")), sort, 3, files()).isEmpty());
        QVERIFY(folderContents(dir.url(QStringLiteral("file.txt")), sort, 3, files()).isEmpty());
        // A folder outside the Mac is not listed, though it is there.
        QVERIFY(
            folderContents(QUrl::fromLocalFile(QStringLiteral("/../..") + m_dir.path()), sort, 3, files()).isEmpty());
    }
    // A folder with nothing but hidden files exists and can be read, yet lists as empty.
    const Folder hiddenOnly = folder(QStringLiteral("hiddenOnly"));
    touch(hiddenOnly.path(QStringLiteral(".secret")));
    QVERIFY(folderContents(hiddenOnly.url(), FolderSort::name, 3, files()).isEmpty());
}

VARNET_TEST_GUILESS_MAIN(TestDockItem)
#include "test_dock_item.moc"
