#include "model/DockItem.h"
#include "model/DockModel.h"
#include "model/FolderSort.h"

#include "TestMain.h"
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <utime.h>

namespace {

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
    void folderContentsByKind();
    void folderContentsByDate();
    void folderContentsOfNothing();

private:
    QTemporaryDir m_dir;
    QString m_real; // resolved path of the temporary folder
};

void TestDockItem::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_real = QFileInfo(m_dir.path()).canonicalFilePath();
    QVERIFY(QDir().mkpath(m_real + QStringLiteral("/Apps/Safari.app/Contents")));
    QVERIFY(QFile::link(m_real + QStringLiteral("/Apps"), m_real + QStringLiteral("/link")));
}

void TestDockItem::idForFileURLs_data()
{
    QTest::addColumn<QString>("path"); // relative to the temporary folder
    QTest::addColumn<QString>("expected"); // relative to its resolved path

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
    QCOMPARE(DockItem::idFor(QUrl::fromLocalFile(m_dir.path() + u'/' + path)), m_real + u'/' + expected);
}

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
    QCOMPARE(DockItem::idFor(QUrl(url)), expected);
}

void TestDockItem::canonicalEquivalence()
{
    const QString composed = m_real + QStringLiteral("/Caf\u00e9.txt");
    const QString decomposed = m_real + QStringLiteral("/Cafe\u0301.txt");
    const QString a = DockItem::idFor(QUrl::fromLocalFile(composed));
    const QString b = DockItem::idFor(QUrl::fromLocalFile(decomposed));
    QVERIFY(TileText::equal(a, b));
    QCOMPARE(a, b); // kept composed, so maps keyed by ids agree

    DockItem x(QStringLiteral("Caf\u00e9"), DockItem::Kind::file(), QStringLiteral("Caf\u00e9"), std::nullopt);
    DockItem y(QStringLiteral("Cafe\u0301"), DockItem::Kind::file(), QStringLiteral("Cafe\u0301"), std::nullopt);
    QVERIFY(x == y);
    QVERIFY(!TileText::equal(QStringLiteral("Caf\u00e9"), QStringLiteral("CAF\u00c9")));
}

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
    d = base;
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

void TestDockItem::equality()
{
    QFETCH(DockItem, changed);
    QFETCH(bool, equal);
    const DockItem base(QStringLiteral("/Apps/Safari.app"), DockItem::Kind::app(), QStringLiteral("Safari"),
        QUrl::fromLocalFile(QStringLiteral("/Apps/Safari.app")));
    QCOMPARE(base == changed, equal);
    QCOMPARE(base.id, changed.id); // same identity either way

    QVERIFY(DockItem::Kind::trash(true) != DockItem::Kind::trash(false));
    QVERIFY(DockItem::Kind::trash(true) == DockItem::Kind::trash(true));
    QVERIFY(DockItem::Kind::app() != DockItem::Kind::folder());
    QVERIFY(!DockItem::Kind::folder().isFull());
}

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
    QCOMPARE(DockItem().stackSort, FolderSort(FolderSort::dateAdded));
    QCOMPARE(DockItem().stackView, FolderView(FolderView::automatic));
}

void TestDockItem::folderContentsByName()
{
    QTemporaryDir dir;
    for (const char* name : { "a10", "B1", "a2", ".hidden" })
        touch(dir.filePath(QString::fromLatin1(name)));
    const QUrl folder = QUrl::fromLocalFile(dir.path());
    QCOMPARE(names(folderContents(folder, FolderSort::name, 10)), (QStringList { "a2", "a10", "B1" }));
    QCOMPARE(folderContents(folder, FolderSort::name, 2).size(), 2);
    QVERIFY(folderContents(folder, FolderSort::name, 0).isEmpty());
}

void TestDockItem::folderContentsByKind()
{
    QTemporaryDir dir;
    touch(dir.filePath(QStringLiteral("apple.txt")));
    touch(dir.filePath(QStringLiteral("Zebra.txt")));
    touch(dir.filePath(QStringLiteral("mystery")));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("Folder")));
    const QStringList got = names(folderContents(QUrl::fromLocalFile(dir.path()), FolderSort::kind, 10));
    // Same type: plain comparison, capitals first.
    QVERIFY(got.indexOf(QStringLiteral("Zebra.txt")) + 1 == got.indexOf(QStringLiteral("apple.txt")));
    QCOMPARE(got.size(), 4);
}

void TestDockItem::folderContentsByDate()
{
    QTemporaryDir dir;
    touch(dir.filePath(QStringLiteral("old")));
    touch(dir.filePath(QStringLiteral("new")));
    touch(dir.filePath(QStringLiteral("middle")));
    setModified(dir.filePath(QStringLiteral("old")), 1000000000);
    setModified(dir.filePath(QStringLiteral("middle")), 1100000000);
    setModified(dir.filePath(QStringLiteral("new")), 1200000000);
    QCOMPARE(names(folderContents(QUrl::fromLocalFile(dir.path()), FolderSort::dateModified, 3)),
        (QStringList { "new", "middle", "old" }));

    // Entries whose date cannot be read go last, in their incoming order.
    const QList<QUrl> mixed { QUrl::fromLocalFile(dir.filePath(QStringLiteral("gone1"))),
        QUrl::fromLocalFile(dir.filePath(QStringLiteral("old"))),
        QUrl::fromLocalFile(dir.filePath(QStringLiteral("gone2"))),
        QUrl::fromLocalFile(dir.filePath(QStringLiteral("new"))) };
    QCOMPARE(
        names(sortFolderEntries(mixed, FolderSort::dateModified)), (QStringList { "new", "old", "gone1", "gone2" }));
}

void TestDockItem::folderContentsOfNothing()
{
    QTemporaryDir dir;
    touch(dir.filePath(QStringLiteral("file.txt")));
    touch(dir.filePath(QStringLiteral(".DS_Store")));
    for (FolderSort sort : FolderSort::allCases()) {
        QVERIFY(folderContents(QUrl::fromLocalFile(dir.filePath(QStringLiteral("missing"))), sort, 3).isEmpty());
        QVERIFY(folderContents(QUrl::fromLocalFile(dir.filePath(QStringLiteral("file.txt"))), sort, 3).isEmpty());
    }
    QTemporaryDir hiddenOnly;
    touch(hiddenOnly.filePath(QStringLiteral(".secret")));
    QVERIFY(folderContents(QUrl::fromLocalFile(hiddenOnly.path()), FolderSort::name, 3).isEmpty());
}

VARNET_TEST_GUILESS_MAIN(TestDockItem)
#include "test_dock_item.moc"
