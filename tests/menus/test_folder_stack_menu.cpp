// A folder tile's stack menu: list or grid, the cap, hidden entries, bundles,
// sub-folders read on every opening, and what choosing an entry opens.

#include "menus/FolderGridView.h"
#include "menus/FolderStackMenu.h"
#include "model/ModelFixture.h"

#include "TestMain.h"
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QPointer>
#include <QRandomGenerator>
#include <QWidgetAction>

#include <algorithm>
#include <numeric>

// Registers FolderView with Qt's meta-type system, because addColumn<FolderView>() and QFETCH pass
// each row's view through QTest's type-erased data table. It has to stand outside the unnamed
// namespace and ahead of the first such use.
Q_DECLARE_METATYPE(FolderView)

namespace {

// A folder "Stack" in the simulated Mac's home, filled by the test.
struct StackFixture : ModelFixture {
    // Built from mac, which belongs to the base class and so exists before this initialiser runs.
    // The constructor body can then create the directory at this path.
    QString folder = mac->places().homeFolder() + QStringLiteral("/Stack");

    StackFixture() { QDir().mkpath(folder); }

    QUrl url() const { return QUrl::fromLocalFile(folder); }
    // Creates an empty file, and empties one that is already there. QVERIFY returns from this
    // function only: a failed open marks the test as failed, but the caller carries on.
    static void touch(const QString& path)
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    // An empty `in` means the stack folder itself. Any other value must be the path of an existing
    // directory, since touch() creates no parents.
    QString file(const QString& name, const QString& in = {}) const
    {
        const QString path = (in.isEmpty() ? folder : in) + u'/' + name;
        touch(path);
        return path;
    }
    QString subFolder(const QString& name) const
    {
        const QString path = folder + u'/' + name;
        QDir().mkpath(path);
        return path;
    }
    // A bundle is a directory on disk, with Contents/Info.plist inside, so a menu that looked only
    // for directories would take it for a sub-folder.
    QString application(const QString& name) const
    {
        const QString path = folder + u'/' + name + QStringLiteral(".app");
        QDir().mkpath(path + QStringLiteral("/Contents"));
        touch(path + QStringLiteral("/Contents/Info.plist"));
        return path;
    }
    // "item 1" ... "item n", made in a shuffled order.
    void numbered(int n) const
    {
        // The list starts as n zeros and iota overwrites them with 1 to n. Shuffling makes the
        // creation order differ from the name order, so a menu that merely kept the order of
        // creation would not pass.
        QList<int> order(n);
        std::iota(order.begin(), order.end(), 1);
        std::shuffle(order.begin(), order.end(), *QRandomGenerator::global());
        for (int i : order)
            file(QStringLiteral("item %1").arg(i));
    }
    // The caller owns the menu. The tests declare it after the fixture, so it is destroyed first,
    // while platform and the folder's simulated Mac still exist.
    std::unique_ptr<QMenu> menu(FolderView view, FolderSort sort = FolderSort::name)
    {
        return folderStackMenu(url(), sort, view, platform);
    }
    // Copies the open requests in the order they were made and drops those of other kinds. The
    // result is a snapshot: call it again after a further trigger.
    QList<SimFileOperations::Request> opens() const
    {
        QList<SimFileOperations::Request> out;
        for (const auto& r : mac->fileOperations().requests())
            if (r.kind == SimFileOperations::Request::Kind::open)
                out.append(r);
        return out;
    }
};

// Separators become "---" so that they show up in comparisons. Texts are taken raw, with doubled
// ampersands left in, and a whole grid counts as one entry because it is one action.
QStringList titles(const QMenu& menu)
{
    QStringList out;
    for (const QAction* a : menu.actions())
        out.append(a->isSeparator() ? QStringLiteral("---") : a->text());
    return out;
}

// Looks only at the first action, where a grid has to sit. An empty menu, a plain first item or a
// widget of another type all give null, which the tests read as "this is a list". The grid stays
// owned by its action.
FolderGridView* gridOf(const QMenu& menu)
{
    if (menu.actions().isEmpty())
        return nullptr;
    const auto* item = qobject_cast<QWidgetAction*>(menu.actions().first());
    return item ? qobject_cast<FolderGridView*>(item->defaultWidget()) : nullptr;
}

QList<QUrl> gridURLs(const FolderGridView& grid)
{
    QList<FolderGridCell*> cells = grid.content()->findChildren<FolderGridCell*>(Qt::FindDirectChildrenOnly);
    // findChildren() returns cells in child order, which says nothing about where they appear.
    // Sorting by y and then x gives reading order: a cell at (90, 0) comes before one at (0, 90),
    // because its row is higher.
    std::stable_sort(cells.begin(), cells.end(),
        [](FolderGridCell* a, FolderGridCell* b) { return std::pair(a->y(), a->x()) < std::pair(b->y(), b->x()); });
    QList<QUrl> out;
    for (const FolderGridCell* c : cells)
        out.append(c->url());
    return out;
}

// Compares the raw action text, so an ampersand in the title has to be given doubled. The first
// match wins, and null means there is none.
QAction* itemTitled(const QMenu& menu, const QString& title)
{
    for (QAction* a : menu.actions())
        if (a->text() == title)
            return a;
    return nullptr;
}

// Shows the menu as it shows on screen and closes it again.
void openAndClose(QMenu& menu)
{
    // popup() returns at once, where exec() would block, so the menu can be closed from here. The
    // showing has to be real, because a sub-folder's menu stays empty until it opens.
    menu.popup(QPoint(10, 10));
    QCoreApplication::processEvents();
    menu.close();
    QCoreApplication::processEvents();
}

} // namespace

// Each test builds its own StackFixture, so files and requests do not carry over between tests or
// rows. A slot ending in _data fills the table for the slot named before that suffix, which then
// runs once per row.
class TestFolderStackMenu : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void formFollowsViewAndCount_data();
    void formFollowsViewAndCount();
    void emptyOrMissingFolderSaysNoItems_data();
    void emptyOrMissingFolderSaysNoItems();
    void firstHundredInFinderOrder_data();
    void firstHundredInFinderOrder();
    void entriesAndWhichOfThemAreSubmenus();
    void subFolderIsReadOnEveryOpening();
    void refillingReleasesTheOldSubmenus();
    void choosingOpensThroughTheWorkspace();
    void gridCellClosesTheMenuBeforeOpening();
};

void TestFolderStackMenu::formFollowsViewAndCount_data()
{
    QTest::addColumn<FolderView>("view");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("grid");
    // 15 and 16 stand on either side of the automatic switch from list to grid. The last two rows
    // show that an explicit view ignores the count: one item still makes a grid, and 40 still make
    // a list.
    QTest::newRow("automatic, 15") << FolderView(FolderView::automatic) << 15 << false;
    QTest::newRow("automatic, 16") << FolderView(FolderView::automatic) << 16 << true;
    QTest::newRow("grid, 1") << FolderView(FolderView::grid) << 1 << true;
    QTest::newRow("list, 40") << FolderView(FolderView::list) << 40 << false;
}

void TestFolderStackMenu::formFollowsViewAndCount()
{
    QFETCH(FolderView, view);
    QFETCH(int, count);
    QFETCH(bool, grid);
    StackFixture f;
    f.numbered(count);
    const auto menu = f.menu(view);
    QVERIFY(menu);
    const QStringList t = titles(*menu);
    // Both forms end in the same two actions, so this is checked before the form is known.
    QCOMPARE(t.mid(t.size() - 2), (QStringList { QStringLiteral("---"), QStringLiteral("Open in Finder") }));
    if (grid) {
        const FolderGridView* g = gridOf(*menu);
        QVERIFY(g);
        QCOMPARE(gridURLs(*g).size(), count);
        // The grid, the separator and "Open in Finder" make three, however many cells the grid
        // holds.
        QCOMPARE(t.size(), 3);
    } else {
        QVERIFY(!gridOf(*menu));
        // A list has one action per file plus the two at the end, so 15 files give 17.
        QCOMPARE(t.size(), count + 2);
        QCOMPARE(t.first(), QStringLiteral("item 1"));
    }
}

void TestFolderStackMenu::emptyOrMissingFolderSaysNoItems_data()
{
    QTest::addColumn<FolderView>("view");
    QTest::addColumn<bool>("exists");
    // Every view is tried, since the placeholder has to replace the grid as well as the list.
    for (FolderView view : FolderView::allCases()) {
        QTest::addRow("%s, empty", qPrintable(view.rawValue())) << view << true;
        QTest::addRow("%s, missing", qPrintable(view.rawValue())) << view << false;
    }
}

void TestFolderStackMenu::emptyOrMissingFolderSaysNoItems()
{
    QFETCH(FolderView, view);
    QFETCH(bool, exists);
    StackFixture f;
    // A hidden file makes the "empty" rows stricter: the folder has something in it, yet nothing
    // to show. In the "missing" rows it is deleted together with the folder.
    f.file(QStringLiteral(".DS_Store"));
    if (!exists)
        QVERIFY(QDir(f.folder).removeRecursively());
    const auto menu = f.menu(view);
    QCOMPARE(titles(*menu),
        (QStringList { QStringLiteral("No Items"), QStringLiteral("---"), QStringLiteral("Open in Finder") }));
    // The placeholder cannot be chosen, while "Open in Finder" stays enabled even if the folder is
    // gone.
    QVERIFY(!menu->actions().first()->isEnabled());
    QVERIFY(menu->actions().last()->isEnabled());
}

void TestFolderStackMenu::firstHundredInFinderOrder_data()
{
    QTest::addColumn<FolderView>("view");
    QTest::newRow("list") << FolderView(FolderView::list);
    QTest::newRow("grid") << FolderView(FolderView::grid);
}

void TestFolderStackMenu::firstHundredInFinderOrder()
{
    QFETCH(FolderView, view);
    StackFixture f;
    // 50 more than the cap. Cutting the list before sorting it would let names above "item 100"
    // in, as the files were created in random order.
    f.numbered(150);
    const auto menu = f.menu(view, FolderSort::name);
    QStringList expected;
    QList<QUrl> expectedURLs;
    // The expected order is numeric: "item 2" comes before "item 10". A plain string comparison
    // would put "item 10" and "item 100" ahead of "item 2".
    for (int i = 1; i <= 100; ++i) {
        expected.append(QStringLiteral("item %1").arg(i));
        expectedURLs.append(QUrl::fromLocalFile(f.folder + QStringLiteral("/item %1").arg(i)));
    }
    if (view == FolderView::grid) {
        const FolderGridView* g = gridOf(*menu);
        QVERIFY(g);
        QCOMPARE(gridURLs(*g), expectedURLs);
    } else {
        QCOMPARE(titles(*menu).mid(0, 100), expected);
        // 100 files, the separator and "Open in Finder". No further entry stands for the 50 left
        // out.
        QCOMPARE(menu->actions().size(), 102);
    }
}

void TestFolderStackMenu::entriesAndWhichOfThemAreSubmenus()
{
    StackFixture f;
    f.file(QStringLiteral(".hidden"));
    f.file(QStringLiteral("notes.txt"));
    // A single ampersand in an action's text marks a keyboard mnemonic and is not drawn. The title
    // is therefore expected as "R&&D.txt", which appears as "R&D.txt".
    f.file(QStringLiteral("R&D.txt"));
    f.application(QStringLiteral("Tool"));
    const QString sub = f.subFolder(QStringLiteral("Papers"));
    f.file(QStringLiteral("inside.txt"), sub);
    // The link points at a directory, yet it is expected as a plain entry without a submenu.
    QVERIFY(QFile::link(sub, f.folder + QStringLiteral("/shortcut")));

    // Case must not affect the order: a plain character comparison would put "Papers" and "Tool"
    // before "notes.txt".
    const auto menu = f.menu(FolderView::list);
    // Ordered by file name on disk, titled as the file manager names them.
    QCOMPARE(titles(*menu),
        (QStringList { QStringLiteral("notes.txt"), QStringLiteral("Papers"), QStringLiteral("R&&D.txt"),
            QStringLiteral("shortcut"), QStringLiteral("Tool"), QStringLiteral("---"),
            QStringLiteral("Open in Finder") }));
    for (QAction* a : menu->actions()) {
        // Checks both directions at once: Papers must have a submenu, and the link, the bundle,
        // the files and the separator must not.
        QCOMPARE(bool(a->menu()), a->text() == QStringLiteral("Papers"));
        if (!a->isSeparator() && a->text() != QStringLiteral("Open in Finder")) {
            QVERIFY2(!a->icon().isNull(), qPrintable(a->text()));
            QVERIFY(a->icon().availableSizes().contains(QSize(16, 16)));
        }
    }
    // Not read before it opens.
    QVERIFY(itemTitled(*menu, QStringLiteral("Papers"))->menu()->actions().isEmpty());
}

void TestFolderStackMenu::subFolderIsReadOnEveryOpening()
{
    StackFixture f;
    const QString sub = f.subFolder(QStringLiteral("Papers"));
    f.file(QStringLiteral("a.txt"), sub);
    const auto menu = f.menu(FolderView::list);
    // The same QMenu is held across both openings, so it has to be refilled in place, not
    // replaced.
    QMenu* papers = itemTitled(*menu, QStringLiteral("Papers"))->menu();
    QVERIFY(papers);

    openAndClose(*papers);
    QCOMPARE(titles(*papers),
        (QStringList { QStringLiteral("a.txt"), QStringLiteral("---"), QStringLiteral("Open in Finder") }));
    f.file(QStringLiteral("b.txt"), sub);
    // b.txt was created after the first reading, so only a fresh one can find it. That a.txt is
    // listed once shows that the old entries were cleared first.
    openAndClose(*papers);
    QCOMPARE(titles(*papers),
        (QStringList { QStringLiteral("a.txt"), QStringLiteral("b.txt"), QStringLiteral("---"),
            QStringLiteral("Open in Finder") }));

    // Its own "Open in Finder" opens the sub-folder, not the stack.
    itemTitled(*papers, QStringLiteral("Open in Finder"))->trigger();
    QCOMPARE(f.opens().size(), 1);
    QCOMPARE(f.opens().first().urls, QList<QUrl> { QUrl::fromLocalFile(sub) });
}

void TestFolderStackMenu::refillingReleasesTheOldSubmenus()
{
    StackFixture f;
    const QString outer = f.subFolder(QStringLiteral("Outer"));
    QDir().mkpath(outer + QStringLiteral("/Inner"));
    const auto menu = f.menu(FolderView::list);
    QMenu* outerMenu = itemTitled(*menu, QStringLiteral("Outer"))->menu();
    openAndClose(*outerMenu);
    // A QPointer turns null when its object is destroyed. A raw pointer could not prove the
    // release, since a new submenu may be given the old one's address.
    const QPointer<QMenu> firstInner = itemTitled(*outerMenu, QStringLiteral("Inner"))->menu();
    QVERIFY(firstInner);
    openAndClose(*outerMenu);
    QVERIFY(!firstInner);
    QVERIFY(itemTitled(*outerMenu, QStringLiteral("Inner"))->menu());

    const QPointer<QMenu> kept = outerMenu;
    // Refilling the top menu must destroy Outer's submenu too. From here on outerMenu dangles, and
    // only the QPointer may be looked at.
    fillFolderMenu(*menu, f.url(), FolderSort::name, f.platform);
    QVERIFY(!kept);
}

void TestFolderStackMenu::choosingOpensThroughTheWorkspace()
{
    StackFixture f;
    const QString notes = f.file(QStringLiteral("notes.txt"));
    const QString tool = f.application(QStringLiteral("Tool"));
    const auto menu = f.menu(FolderView::list);

    // trigger() acts as a choice would, without the menu being shown.
    itemTitled(*menu, QStringLiteral("notes.txt"))->trigger();
    itemTitled(*menu, QStringLiteral("Tool"))->trigger();
    itemTitled(*menu, QStringLiteral("Open in Finder"))->trigger();
    const auto opens = f.opens();
    QCOMPARE(opens.size(), 3);
    QCOMPARE(opens.at(0).urls, QList<QUrl> { QUrl::fromLocalFile(notes) });
    // The bundle is opened as a whole, by its .app path, like a single file.
    QCOMPARE(opens.at(1).urls, QList<QUrl> { QUrl::fromLocalFile(tool) });
    QCOMPARE(opens.at(2).urls, QList<QUrl> { f.url() });
}

void TestFolderStackMenu::gridCellClosesTheMenuBeforeOpening()
{
    StackFixture f;
    f.numbered(3);
    const auto menu = f.menu(FolderView::grid);
    FolderGridView* grid = gridOf(*menu);
    QVERIFY(grid);
    // -1 means the menu never began to hide, which keeps that case apart from 0, "hidden before
    // anything was opened".
    int opensWhenHidden = -1;
    // Samples the number of requests at the moment the menu starts to hide. Opening first and
    // closing afterwards would leave 1 here.
    connect(menu.get(), &QMenu::aboutToHide, menu.get(), [&] { opensWhenHidden = int(f.opens().size()); });
    menu->popup(QPoint(20, 20));
    QVERIFY(QTest::qWaitForWindowExposed(menu.get()));

    FolderGridCell* second = nullptr;
    // Finds the cell by its URL, so the test does not depend on how the grid lays its cells out.
    for (FolderGridCell* c : grid->findChildren<FolderGridCell*>())
        if (c->url() == QUrl::fromLocalFile(f.folder + QStringLiteral("/item 2")))
            second = c;
    QVERIFY(second);
    // The point is in the cell's own coordinates, not the menu's.
    QTest::mouseClick(second, Qt::LeftButton, {}, QPoint(46, 46));
    QCoreApplication::processEvents();

    QVERIFY(!menu->isVisible());
    QCOMPARE(opensWhenHidden, 0);
    QCOMPARE(f.opens().size(), 1);
    QCOMPARE(f.opens().first().urls, QList<QUrl> { second->url() });
}

// The class uses Q_OBJECT inside a .cpp file, so the moc output has to be included after its
// definition.
VARNET_TEST_MAIN(TestFolderStackMenu)
#include "test_folder_stack_menu.moc"
