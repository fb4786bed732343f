// The icon grid of a folder stack: its size and cell places, scrolling, names
// cut to two lines, the hover highlight and what a click hands on.

#include "menus/FolderGridView.h"
#include "model/ModelFixture.h"

#include "TestMain.h"
#include <QDir>
#include <QFile>
#include <QFontMetricsF>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextLayout>

namespace {

struct GridFixture : ModelFixture {
    // The base class is built first, so `mac` is ready when this path is made.
    QString folder = mac->places().homeFolder() + QStringLiteral("/Grid");
    // Every URL the grid hands on, in order. A repeated click adds the same URL again.
    QList<QUrl> chosen;

    GridFixture() { QDir().mkpath(folder); }

    // Creates n empty files named by the stem and a number from 0, and returns their URLs in that
    // order. Each file is closed at the end of its round, when the QFile goes out of scope.
    QList<QUrl> entries(int n, const QString& stem = QStringLiteral("entry")) const
    {
        QList<QUrl> out;
        for (int i = 0; i < n; ++i) {
            const QString path = folder + u'/' + stem + QString::number(i);
            QFile f(path);
            f.open(QIODevice::WriteOnly);
            out.append(QUrl::fromLocalFile(path));
        }
        return out;
    }
    // The callback holds `this`, so the fixture must outlive the grid. Each test declares the
    // fixture first, and it is therefore destroyed last.
    std::unique_ptr<FolderGridView> grid(const QList<QUrl>& urls)
    {
        return std::make_unique<FolderGridView>(
            urls, [this](const QUrl& url) { chosen.append(url); }, platform.fileOperations, platform.icons);
    }
};

// Looks at direct children only, so widgets nested inside a cell are not searched.
QList<FolderGridCell*> cellsOf(const FolderGridView& grid)
{
    return grid.content()->findChildren<FolderGridCell*>(Qt::FindDirectChildrenOnly);
}

// Returns null when no cell has the URL. Tests that use the result without a check rely on having
// passed that URL to the grid.
FolderGridCell* cellFor(const FolderGridView& grid, const QUrl& url)
{
    for (FolderGridCell* c : cellsOf(grid))
        if (c->url() == url)
            return c;
    return nullptr;
}

} // namespace

class TestFolderGrid : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void layout_data();
    void layout();
    void cellShowsPathAndCutName();
    void namesWrapAtWords_data();
    void namesWrapAtWords();
    void middleElisionKeepsBothEnds_data();
    void middleElisionKeepsBothEnds();
    void highlightFollowsThePointer();
    void clickHandsOnThatCellsURL();
};

void TestFolderGrid::layout_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("contentHeight");
    QTest::addColumn<bool>("scroller");
    // A side is 92 for each cell plus 8 at both ends: one cell gives 92 + 16 = 108, three give 292
    // and five give 476. The width stops growing there.
    QTest::newRow("1") << 1 << QSize(108, 108) << 108 << false;
    QTest::newRow("3") << 3 << QSize(292, 108) << 108 << false;
    QTest::newRow("5") << 5 << QSize(476, 108) << 108 << false;
    // The sixth entry starts a second row, so the height becomes 2 * 92 + 16 = 200.
    QTest::newRow("6") << 6 << QSize(476, 200) << 200 << false;
    QTest::newRow("12") << 12 << QSize(476, 292) << 292 << false;
    QTest::newRow("20") << 20 << QSize(476, 384) << 384 << false;
    // Four rows, 4 * 92 + 16 = 384, are the most that show at once. The 21st entry makes a fifth
    // row: the content grows to 476, the view stays at 384 and the scroller appears.
    QTest::newRow("21") << 21 << QSize(476, 384) << 476 << true;
    // Twenty rows give 20 * 92 + 16 = 1856.
    QTest::newRow("100") << 100 << QSize(476, 384) << 1856 << true;
}

void TestFolderGrid::layout()
{
    QFETCH(int, count);
    QFETCH(QSize, size);
    QFETCH(int, contentHeight);
    QFETCH(bool, scroller);
    GridFixture f;
    const QList<QUrl> urls = f.entries(count);
    const auto grid = f.grid(urls);
    QCOMPARE(grid->size(), size);
    QCOMPARE(grid->sizeHint(), size);
    // Equal minimum and maximum sizes keep a layout or the user from resizing the grid.
    QCOMPARE(grid->minimumSize(), size);
    QCOMPARE(grid->maximumSize(), size);
    // The content is as wide as the grid itself, so the scroller takes no width away from the
    // cells.
    QCOMPARE(grid->content()->size(), QSize(size.width(), contentHeight));
    QCOMPARE(grid->scrollArea()->geometry(), QRect(QPoint(0, 0), size));
    QCOMPARE(grid->scrollArea()->verticalScrollBarPolicy(), scroller ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    QCOMPARE(grid->scrollArea()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);

    // Rows fill left to right, top to bottom, in the order given.
    QCOMPARE(cellsOf(*grid).size(), count);
    // Entry 6, for example, is in column 1 of row 1, so its corner is at (1 * 92 + 8, 1 * 92 + 8)
    // = (100, 100).
    for (int i = 0; i < count; ++i) {
        const FolderGridCell* cell = cellFor(*grid, urls.at(i));
        QVERIFY(cell);
        QCOMPARE(cell->geometry(), QRect((i % 5) * 92 + 8, (i / 5) * 92 + 8, 92, 92));
    }
}

void TestFolderGrid::cellShowsPathAndCutName()
{
    GridFixture f;
    QList<QUrl> urls = f.entries(1);
    const QString longName = QStringLiteral("A very long file name that cannot possibly fit in two short lines.txt");
    const QString longPath = f.folder + u'/' + longName;
    // Opening for writing creates the empty file, and the temporary closes it at the end of the
    // statement.
    QFile(longPath).open(QIODevice::WriteOnly);
    const QString app = f.folder + QStringLiteral("/Tool.app");
    // A folder ending in .app with Contents inside stands for an application, whose shown name
    // leaves out the extension.
    QDir().mkpath(app + QStringLiteral("/Contents"));
    urls << QUrl::fromLocalFile(longPath) << QUrl::fromLocalFile(app);
    const auto grid = f.grid(urls);

    const FolderGridCell* plain = cellFor(*grid, urls.at(0));
    const FolderGridCell* cut = cellFor(*grid, urls.at(1));
    const FolderGridCell* tool = cellFor(*grid, urls.at(2));
    QCOMPARE(plain->toolTip(), urls.at(0).toLocalFile());
    // The tool tip keeps the whole path, so a name cut in the cell can still be read in full.
    QCOMPARE(cut->toolTip(), longPath);
    QCOMPARE(plain->shownName(), QStringLiteral("entry0"));
    QCOMPARE(tool->shownName(), QStringLiteral("Tool"));
    // U+2026 is the ellipsis. The cut is in the middle, so both the start of the name and its
    // extension survive.
    QVERIFY(cut->shownName().contains(QChar(0x2026)));
    QVERIFY(cut->shownName().startsWith(QStringLiteral("A very")));
    QVERIFY(cut->shownName().endsWith(QStringLiteral(".txt")));
    QCOMPARE(FolderGridCell::nameFont().pixelSize(), 11);
}

// Names wrap at word boundaries and keep both lines inside the label.
void TestFolderGrid::namesWrapAtWords_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("one word fits") << QStringLiteral("Welcome.txt") << QStringList { QStringLiteral("Welcome.txt") };
    // The space at the break belongs to the first line, which is why "Budget " ends with one.
    QTest::newRow("wraps between words") << QStringLiteral("Budget 2026.csv")
                                         << QStringList { QStringLiteral("Budget "), QStringLiteral("2026.csv") };
}

void TestFolderGrid::namesWrapAtWords()
{
    QFETCH(QString, name);
    QFETCH(QStringList, lines);
    const QFont font = FolderGridCell::nameFont();
    // 92 is the side of a cell, so this is the label's real room.
    const QRect box = FolderGridCell::labelRect(92);
    // A name that fits must come back unchanged, and the lines below are then laid out from the
    // whole name.
    QCOMPARE(middleElided(name, font, box.width(), 2), name);
    QTextLayout layout(name, font);
    QTextOption option(Qt::AlignHCenter);
    // Breaks between words where it can, and inside a word only when that word is wider than the
    // line.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList shown;
    qreal height = 0;
    // createLine gives an invalid line once the text is used up. The width has to be set before
    // the length and height are read, because it decides how much text the line takes.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(box.width());
        shown << name.mid(line.textStart(), line.textLength());
        height += line.height();
    }
    layout.endLayout();
    QCOMPARE(shown, lines);
    QVERIFY(height <= box.height());
}

void TestFolderGrid::middleElisionKeepsBothEnds_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("cut");
    QTest::newRow("short") << QStringLiteral("Notes") << false;
    QTest::newRow("two words wrap") << QStringLiteral("Quarterly report") << false;
    QTest::newRow("long with spaces") << QStringLiteral("one two three four five six seven eight nine ten eleven")
                                      << true;
    QTest::newRow("long without spaces") << QStringLiteral(
        "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz0123456789")
                                         << true;
    // Forty symbols, three emoji of two UTF-16 units each and forty symbols make 86 units. The
    // middle, 43, falls among the emoji, where a careless cut would split one.
    QTest::newRow("emoji at the cut") << QString(40, QChar(0x263A)) + QStringLiteral("\U0001F600\U0001F600\U0001F600")
            + QString(40, QChar(0x263A))
                                      << true;
}

void TestFolderGrid::middleElisionKeepsBothEnds()
{
    QFETCH(QString, text);
    QFETCH(bool, cut);
    const QFont font = FolderGridCell::nameFont();
    const qreal width = FolderGridCell::labelRect(92).width();
    const QString shown = middleElided(text, font, width, 2);
    // A text that fits has no ellipsis to examine, so the row ends here.
    if (!cut) {
        QCOMPARE(shown, text);
        return;
    }
    const qsizetype mark = shown.indexOf(QChar(0x2026));
    // Also makes sure that there is a character before the ellipsis for the surrogate check below.
    QVERIFY(mark > 0);
    // The part before the ellipsis must be a true beginning of the text and the part after it a
    // true end, so only the middle is missing.
    QVERIFY(text.startsWith(shown.left(mark)));
    QVERIFY(text.endsWith(shown.mid(mark + 1)));
    QVERIFY(shown.size() < text.size());
    // Both halves are nearly the same length, and no surrogate pair is split.
    QVERIFY(qAbs(mark - (shown.size() - mark - 1)) <= 2);
    // A high surrogate just before the ellipsis, or a low one just after it, would be half of a
    // character whose other half was cut away.
    QVERIFY(!shown.at(mark - 1).isHighSurrogate());
    QVERIFY(!shown.at(mark + 1).isLowSurrogate());
    // What is drawn fits in the two lines' height.
    const QFontMetricsF metrics(font);
    // The height of 1000 leaves room for more than two lines, so a text that is too long shows up
    // as a taller rectangle.
    const QRectF drawn
        = metrics.boundingRect(QRectF(0, 0, width, 1000), Qt::AlignHCenter | Qt::TextWrapAnywhere, shown);
    // The extra 1 leaves room for rounding in the font's measures, but a third line would still
    // fail.
    QVERIFY2(drawn.height() <= 2 * metrics.lineSpacing() + 1, qPrintable(shown));
}

void TestFolderGrid::highlightFollowsThePointer()
{
    GridFixture f;
    const QList<QUrl> urls = f.entries(3);
    const auto grid = f.grid(urls);
    grid->show();
    // Mouse moves are sent only after the window is on screen.
    QVERIFY(QTest::qWaitForWindowExposed(grid.get()));
    FolderGridCell* first = cellFor(*grid, urls.at(0));
    FolderGridCell* second = cellFor(*grid, urls.at(1));
    // Collects every hovered cell in the order of the entries, so a highlight left behind on the
    // old cell would show up beside the new one.
    auto hovered = [&] {
        QList<QUrl> out;
        for (const QUrl& url : urls)
            if (cellFor(*grid, url)->isHovered())
                out.append(url);
        return out;
    };
    // The centre is in the content's coordinates. They match the grid's here, because the content
    // starts at (0, 0) and three entries don't scroll.
    const QPoint firstCentre = first->geometry().center();
    QTest::mouseMove(grid.get(), firstCentre);
    QTRY_COMPARE(hovered(), QList<QUrl> { urls.at(0) });

    // The highlight is drawn only under the pointer, inside the cell's inset.
    const QImage image = grid->grab().toImage();
    // The point is counted from the cell's own corner, so the same spot can be compared in two
    // cells.
    auto at = [&](const FolderGridCell* c, QPoint p) { return image.pixelColor(c->geometry().topLeft() + p); };
    QVERIFY(at(first, QPoint(10, 88)) != at(second, QPoint(10, 88)));
    // One pixel from the left edge is outside the inset, so the hovered cell looks like the other
    // one there.
    QCOMPARE(at(first, QPoint(1, 45)), at(second, QPoint(1, 45)));

    QTest::mouseMove(grid.get(), second->geometry().center());
    QTRY_COMPARE(hovered(), QList<QUrl> { urls.at(1) });
    // With three entries the grid is 292 wide, so this is (290, 2), in the 8 point margin above
    // and beside the cells.
    QTest::mouseMove(grid.get(), QPoint(grid->width() - 2, 2));
    QTRY_COMPARE(hovered(), QList<QUrl> {});
}

void TestFolderGrid::clickHandsOnThatCellsURL()
{
    GridFixture f;
    const QList<QUrl> urls = f.entries(7);
    const auto grid = f.grid(urls);
    grid->show();
    QVERIFY(QTest::qWaitForWindowExposed(grid.get()));
    // Index 5 is the first cell of the second row, so a mix-up of rows and columns would hand on
    // another URL.
    FolderGridCell* sixth = cellFor(*grid, urls.at(5));
    // The points are in the cell's own coordinates. One click lands in the upper part and the next
    // near the bottom, and both must count for the whole cell.
    QTest::mouseClick(sixth, Qt::LeftButton, {}, QPoint(46, 30));
    QCOMPARE(f.chosen, QList<QUrl> { urls.at(5) });
    QTest::mouseClick(sixth, Qt::LeftButton, {}, QPoint(46, 80));
    QCOMPARE(f.chosen, (QList<QUrl> { urls.at(5), urls.at(5) }));

    // A press that leaves the cell before the release chooses nothing.
    f.chosen.clear();
    QTest::mousePress(sixth, Qt::LeftButton, {}, QPoint(46, 46));
    // The cell is 92 wide, so x = 200 is well outside it although the cell still receives the
    // release.
    QTest::mouseRelease(sixth, Qt::LeftButton, {}, QPoint(200, 46));
    QCOMPARE(f.chosen, QList<QUrl> {});
}

VARNET_TEST_MAIN(TestFolderGrid)
#include "test_folder_grid.moc"
