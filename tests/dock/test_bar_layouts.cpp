// The bar's centred and full-width layouts, and the divider as a control: its
// cursor while the pointer comes and goes, and its menu.

#include "DockViewFixture.h"

#include "ui/Host.h"

#include "TestMain.h"
#include <QApplication>
#include <QMenu>

using namespace ui;

namespace {

struct LayoutTheme : ProbeTheme {
    BarLayout layout = BarLayout::bottom;
    explicit LayoutTheme(BarLayout l)
        : layout(l)
    {
    }
    BarLayout barLayout() const override { return layout; }
};

QString appID(int i)
{
    return QStringLiteral("/Applications/App%1.app").arg(i);
}
QString fileID(int i)
{
    return QStringLiteral("/Users/me/file%1").arg(i);
}
QString recentID(int i)
{
    return QStringLiteral("/Applications/Recent%1.app").arg(i);
}

bool near(double a, double b)
{
    return std::abs(a - b) < 1e-6;
}

QMenu* openMenu()
{
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

} // namespace

class TestBarLayouts : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Tile size 48: a tile is 48 wide and 53.92 high, tiles 4.8 apart, grid
    // rows 0.08 x 48 = 3.84 apart.
    void centerGridRows_data()
    {
        QTest::addColumn<int>("apps");
        QTest::addColumn<int>("firstRow");
        QTest::newRow("5 slots: 3 and 2") << 5 << 3;
        QTest::newRow("4 slots: 2 and 2") << 4 << 2;
        QTest::newRow("1 slot: 1 and none") << 1 << 1;
    }
    void centerGridRows()
    {
        QFETCH(int, apps);
        QFETCH(int, firstRow);
        DockViewFixture f;
        f.tiles(apps, 1);
        f.show(std::make_shared<LayoutTheme>(BarLayout::center));
        const QRectF first = *f.frameOf(appID(0));
        for (int i = 0; i < apps; ++i) {
            const QRectF r = *f.frameOf(appID(i));
            const bool top = i < firstRow;
            QVERIFY2(near(r.top(), top ? first.top() : first.top() + 53.92 + 3.84), qPrintable(QString::number(i)));
            const int column = top ? i : i - firstRow;
            // The shorter second row is centred under the first.
            const int rowCount = top ? firstRow : apps - firstRow;
            const double indent = (firstRow - rowCount) * 52.8 / 2;
            QVERIFY2(near(r.left(), first.left() + indent + column * 52.8), qPrintable(QString::number(i)));
        }
        // One divider, between the two grids.
        QVERIFY(!f.frameOf(QStringLiteral("divider-recents")));
        const QRectF divider = *f.frameOf(QStringLiteral("divider-others"));
        QVERIFY(divider.left() > first.left() + (firstRow - 1) * 52.8 + 48);
        QVERIFY(f.frameOf(fileID(0))->left() > divider.right());
    }

    void centerGridsWithoutSlots()
    {
        DockViewFixture f;
        f.tiles(0, 0);
        f.show(std::make_shared<LayoutTheme>(BarLayout::center));
        QVERIFY(f.frameOf(QStringLiteral("divider-others")));
        QVERIFY(f.size.width() > 0);
    }

    void fullWidthSpansTheScreen()
    {
        DockViewFixture f;
        f.tiles(3, 2, 1);
        // A fitted size that the other layouts would obey: this one does not.
        f.model->setWidthPerPoint(1424 / 30.5);
        f.show(std::make_shared<LayoutTheme>(BarLayout::fullWidth));
        // The screen's visible frame is 1440 wide: 1440 - 0.8 x 48 - 0.3 x 48
        // for the row, plus the chrome's and the view's paddings.
        QCOMPARE(f.size.width(), 1440.0);
        QCOMPARE(f.frameOf(appID(0))->width(), 48.0);
        // The recents follow a divider; the others sit at the right end.
        QVERIFY(f.frameOf(QStringLiteral("divider-recents"))->right() < f.frameOf(recentID(0))->left());
        QVERIFY(near(f.frameOf(fileID(1))->right(), f.bar.right() - 0.15 * 48));
        QVERIFY(f.frameOf(QStringLiteral("divider-others"))->left() > f.frameOf(recentID(0))->right() + 4.8);
        // It is never measured.
        QCOMPARE(f.model->widthPerPoint(), 1424 / 30.5);
        f.tiles(5, 2, 1);
        f.settle();
        QCOMPARE(f.model->widthPerPoint(), 1424 / 30.5);
        QCOMPARE(f.size.width(), 1440.0);
    }

    void fullWidthKeepsSmallIcons()
    {
        DockViewFixture f;
        f.tiles(2, 1);
        f.model->setIconSize(16); // below the floor of 20 the other layouts keep
        f.show(std::make_shared<LayoutTheme>(BarLayout::fullWidth));
        QCOMPARE(f.frameOf(appID(0))->width(), 16.0);
    }

    void dividerCursor()
    {
        DockViewFixture f;
        f.tiles(3, 2);
        f.show();
        const QPointF at = f.frameOf(QStringLiteral("divider-others"))->center();
        const QPointF away(f.bar.left() + 2, 5);

        // Over it and off again, no drag: the arrow comes back.
        f.h.move(at);
        QVERIFY(f.pointer.isOverControl());
        QCOMPARE(f.h.host.currentCursor().shape, Cursor::Shape::frameResizeTop);
        f.h.move(away);
        QVERIFY(!f.pointer.isOverControl());
        QCOMPARE(f.h.host.currentCursor().shape, Cursor::arrow().shape);

        // Leaving during a drag: no longer over a control, but the resize cursor
        // stays, also once the drag ends.
        f.h.move(at);
        f.h.press(at);
        f.h.move(at + QPointF(0, 1));
        f.h.move(away);
        QVERIFY(!f.pointer.isOverControl());
        QCOMPARE(f.h.host.currentCursor().shape, Cursor::Shape::frameResizeTop);
        f.h.release(away);
        f.settle();
        QCOMPARE(f.h.host.currentCursor().shape, Cursor::Shape::frameResizeTop);
    }

    void dividerDragSnapsWithOption_data()
    {
        QTest::addColumn<Qt::KeyboardModifiers>("keys");
        QTest::addColumn<double>("size");
        // From 48 up by 10: 58, or with Option the nearest standard size, 64.
        QTest::newRow("plain") << Qt::KeyboardModifiers {} << 58.0;
        QTest::newRow("option") << Qt::KeyboardModifiers { Qt::AltModifier } << 64.0;
        QTest::newRow("command is no option") << Qt::KeyboardModifiers { Qt::ControlModifier } << 58.0;
    }
    void dividerDragSnapsWithOption()
    {
        QFETCH(Qt::KeyboardModifiers, keys);
        QFETCH(double, size);
        DockViewFixture f;
        f.tiles(3, 2);
        f.show();
        const QPointF at = f.frameOf(QStringLiteral("divider-others"))->center();
        f.h.move(at, keys);
        f.h.press(at, Qt::LeftButton, keys);
        f.h.move(at - QPointF(0, 10), keys);
        f.h.release(at - QPointF(0, 10), Qt::LeftButton, keys);
        f.settle();
        QCOMPARE(f.model->iconSize(), size);
    }

    void dividerMenu_data()
    {
        QTest::addColumn<Qt::MouseButton>("button");
        QTest::addColumn<Qt::KeyboardModifiers>("keys");
        QTest::addColumn<bool>("preview");
        // Qt names the Control key of a Mac MetaModifier.
        QTest::newRow("right click") << Qt::RightButton << Qt::KeyboardModifiers {} << false;
        QTest::newRow("control click") << Qt::LeftButton << Qt::KeyboardModifiers { Qt::MetaModifier } << false;
        QTest::newRow("right click in the preview") << Qt::RightButton << Qt::KeyboardModifiers {} << true;
    }
    void dividerMenu()
    {
        QFETCH(Qt::MouseButton, button);
        QFETCH(Qt::KeyboardModifiers, keys);
        QFETCH(bool, preview);
        DockViewFixture f;
        f.tiles(3, 2);
        f.model->setAutoHides(false);
        f.show(!preview);
        const double size = f.model->iconSize();
        const QPointF at = f.frameOf(QStringLiteral("divider-others"))->center();
        f.h.press(at, button, keys);
        f.h.release(at, button, keys);
        QApplication::processEvents();
        QMenu* menu = openMenu();
        if (preview) {
            QVERIFY(!menu);
            return;
        }
        QVERIFY(menu);
        QStringList titles;
        for (QAction* a : menu->actions())
            titles.append(a->isSeparator() ? QStringLiteral("-") : a->text());
        QCOMPARE(titles,
            (QStringList { QStringLiteral("Turn Hiding On"), QStringLiteral("-"), QStringLiteral("Dock Settings\u2026"),
                QStringLiteral("Quit") }));
        menu->actions().first()->trigger();
        menu->close();
        QApplication::processEvents();
        QVERIFY(f.model->autoHides());
        // Opening the menu is no resize.
        QCOMPARE(f.model->iconSize(), size);
    }
};

VARNET_TEST_MAIN(TestBarLayouts)
#include "test_bar_layouts.moc"
