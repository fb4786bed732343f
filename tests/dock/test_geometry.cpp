// The bar's rules: tile size, rooms above the bar, the interactive rectangle,
// the slide, the pointer and the width measurement's threshold.

#include "dock/DockGeometry.h"
#include "model/DockModel.h"
#include "platform/sim/SimulatedMac.h"

#include "TestMain.h"
#include <QTemporaryDir>

#include <limits>

using namespace DockGeometry;

namespace {
// Checks the bar's arithmetic against numbers worked out by hand, then the choice of tiles against
// a model on a simulated platform. The rules are called as plain functions: values go in, and the
// result is compared at once. Where a rule has many cases, a data function supplies rows and the
// test of the same name runs once per row. Infinity here means a fitting size that was not
// measured, or a stored width that is unusable.
constexpr double inf = std::numeric_limits<double>::infinity();
// Ordered comparisons with this value are false, so a check such as "stored <= 0" alone would not
// catch it; a row of the width threshold covers that.
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

DockItem tile(const QString& id)
{
    return DockItem(id, DockItem::Kind::file(), id, QUrl::fromLocalFile(QStringLiteral("/tmp/") + id));
}
// Ids are the prefix plus a number from 0, so five tiles with prefix "o" run from o0 to o4 and a
// test can name a tile by its position.
QList<DockItem> tiles(const QString& prefix, int n)
{
    QList<DockItem> out;
    for (int i = 0; i < n; ++i)
        out.append(tile(prefix + QString::number(i)));
    return out;
}
// Reducing tiles to ids lets a comparison check both which tiles came back and their order.
QStringList ids(const QList<DockItem>& items)
{
    QStringList out;
    for (const auto& i : items)
        out.append(i.id);
    return out;
}
} // namespace

class TestGeometry : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void tileSizeRule_data()
    {
        // The layout travels as an int and is turned back into a BarLayout at the call.
        QTest::addColumn<int>("layout");
        QTest::addColumn<double>("iconSize");
        QTest::addColumn<double>("maxFitting");
        QTest::addColumn<double>("tile");
        // The smaller of 48 and 14 is 14, which the floor lifts to 20.
        QTest::newRow("a very full dock gets 20") << int(BarLayout::bottom) << 48.0 << 14.0 << 20.0;
        QTest::newRow("unmeasured: the icon size") << int(BarLayout::bottom) << 48.0 << inf << 48.0;
        QTest::newRow("fitted below the icon size") << int(BarLayout::bottom) << 120.0 << 90.0 << 90.0;
        QTest::newRow("exactly 20") << int(BarLayout::center) << 20.0 << inf << 20.0;
        QTest::newRow("full width ignores fitting") << int(BarLayout::fullWidth) << 48.0 << 14.0 << 48.0;
        // The icon size of 16 stays as it is, though it lies under the floor of 20 used in the
        // first row.
        QTest::newRow("full width ignores the floor") << int(BarLayout::fullWidth) << 16.0 << inf << 16.0;
    }
    void tileSizeRule()
    {
        QFETCH(int, layout);
        QFETCH(double, iconSize);
        QFETCH(double, maxFitting);
        QFETCH(double, tile);
        QCOMPARE(tileSize(BarLayout(layout), iconSize, maxFitting), tile);
    }

    void rooms()
    {
        // Magnification 1.75 at 48: (1.75 - 1) x 48 = 36; the hover effect 0.15 x 48 = 7.2.
        QCOMPARE(growRoom(true, false, 1.75, 48), 36.0);
        // With both effects on, the larger room counts, not the sum: 36 rather than 43.2.
        QCOMPARE(growRoom(true, true, 1.75, 48), 36.0);
        QCOMPARE(growRoom(false, true, 1.75, 48), 7.2);
        QCOMPARE(growRoom(false, false, 1.75, 48), 0.0);
        // A magnification of 1.0 enlarges nothing, so being switched on reserves no room: (1 - 1)
        // x 48 = 0.
        QCOMPARE(growRoom(true, false, 1.0, 48), 0.0);
        // Labels: 0.3 x 48 + 36 = 50.4; at 100, 0.75 x 100 = 75 beats 66; a band of 96 beats both.
        QCOMPARE(labelRoom(0, 48), 50.4);
        QCOMPARE(labelRoom(0, 100), 75.0);
        QCOMPARE(labelRoom(96, 48), 96.0);
        // At 80 the two label rules meet: 0.3 x 80 + 36 and 0.75 x 80 are both 60. Below that size
        // the first is larger, above it the second.
        QCOMPARE(labelRoom(0, 80), 60.0);
    }

    void interactiveRectangle()
    {
        // Grown by 4, then the top raised by the grow room of 36.
        const QRectF i = interactiveRect(QRectF(100, 60, 600, 70), 36);
        // Left 100 - 4 = 96, top 60 - 4 - 36 = 20, width 600 + 8 = 608, height 70 + 8 + 36 = 114.
        // Only the top takes the grow room; the bottom edge moves from 130 to 134.
        QCOMPARE(i, QRectF(96, 20, 608, 114));
        // The magnified case reaches 40 above the bar.
        QCOMPARE(QRectF(100, 60, 600, 70).top() - i.top(), 40.0);
    }

    void slide_data()
    {
        QTest::addColumn<bool>("preview");
        QTest::addColumn<bool>("autoHides");
        QTest::addColumn<bool>("fullScreen");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<double>("offset");
        // Bar 70 high: 70 + 5 + 16 puts its top 16 below the view's bottom.
        QTest::newRow("hidden by auto-hide") << false << true << false << false << 91.0;
        QTest::newRow("hidden over full screen") << false << false << true << false << 91.0;
        QTest::newRow("shown") << false << true << false << true << 0.0;
        QTest::newRow("no auto-hide, not shown") << false << false << false << false << 0.0;
        // Preview wins even when both reasons to hide are set.
        QTest::newRow("preview never slides") << true << true << true << false << 0.0;
    }
    void slide()
    {
        QFETCH(bool, preview);
        QFETCH(bool, autoHides);
        QFETCH(bool, fullScreen);
        QFETCH(bool, shown);
        QFETCH(double, offset);
        // Each row runs with a bar 70 high. Rows that slide run again at 100, which shows that the
        // offset follows the height: 100 + 5 + 16.
        QCOMPARE(slideOffset(preview, autoHides, fullScreen, shown, 70), offset);
        // Before the first report the bar counts as 100 high: 121.
        if (offset > 0)
            QCOMPARE(slideOffset(preview, autoHides, fullScreen, shown, 100), 121.0);
    }

    void pointerRule()
    {
        const QRectF r(10, 10, 100, 50);
        QCOMPARE(pointerX(QPointF(20, 20), r, false), std::optional<double>(20));
        // The near corner belongs to the rectangle, so x runs from 10 inclusive to 110 exclusive.
        QCOMPARE(pointerX(QPointF(10, 10), r, false), std::optional<double>(10));
        // QRectF::contains counts a point on the far edge as inside, so that call alone would not
        // satisfy this case.
        QCOMPARE(pointerX(QPointF(110, 20), r, false), std::nullopt); // the far edge is outside
        QCOMPARE(pointerX(QPointF(20, 5), r, false), std::nullopt);
        // The same point gave 20 above; the flag alone suppresses it.
        QCOMPARE(pointerX(QPointF(20, 20), r, true), std::nullopt);
        QCOMPARE(pointerX(std::nullopt, r, false), std::nullopt);
        QCOMPARE(pointerX(QPointF(0, 0), QRectF(), false), std::nullopt); // nothing reported yet
    }

    void widthThreshold_data()
    {
        QTest::addColumn<double>("stored");
        QTest::addColumn<double>("ratio");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("within 1 %") << 100.0 << 100.9 << false;
        // The change must exceed 1 %: |101 - 100| / 100 is exactly the limit and is refused.
        QTest::newRow("exactly 1 %") << 100.0 << 101.0 << false;
        QTest::newRow("beyond 1 %") << 100.0 << 101.1 << true;
        QTest::newRow("beyond 1 % down") << 100.0 << 98.9 << true;
        // A stored 0 gives no base for a relative change, so a usable ratio is taken outright.
        QTest::newRow("unmeasured") << 0.0 << 6.8 << true;
        QTest::newRow("negative counts as unmeasured") << -5.0 << 6.8 << true;
        QTest::newRow("infinite counts as unmeasured") << inf << 6.8 << true;
        QTest::newRow("not a number counts as unmeasured") << notANumber << 6.8 << true;
        // A ratio of 0 is refused even with nothing stored.
        QTest::newRow("no ratio from nothing") << 0.0 << 0.0 << false;
    }
    void widthThreshold()
    {
        QFETCH(double, stored);
        QFETCH(double, ratio);
        QFETCH(bool, accepted);
        QCOMPARE(acceptsWidth(stored, ratio), accepted);
    }

    void fullWidthRow()
    {
        // W - 2 x 0.4 t - 0.3 t: the dock view is then exactly W wide.
        QCOMPARE(maxRowWidth(1000.0, 40), 1000.0 - 32 - 12);
        // With no width given, 1440 stands in: 1440 - 32 - 12 = 1396.
        QCOMPARE(maxRowWidth(std::nullopt, 40), 1440.0 - 44);
    }

    void previewShowsATrimmedList()
    {
        // Locals are destroyed in reverse order, so the directory outlives the simulated Mac and
        // the model built on it.
        QTemporaryDir dir;
        SimulatedMac mac(dir.path());
        Platform platform = mac.platform();
        DockModel model(platform);
        model.setApps(tiles(QStringLiteral("a"), 8));
        model.setRecents(tiles(QStringLiteral("r"), 3));
        model.setOthers(tiles(QStringLiteral("o"), 5));

        // Passing false trims the lists: the first six of eight apps, no recents, and the last two
        // of five others, hence o3 and o4 rather than o0 and o1.
        const ShownTiles preview = shownTiles(model, false);
        QCOMPARE(ids(preview.apps), ids(model.apps().mid(0, 6)));
        QVERIFY(preview.recents.isEmpty());
        QCOMPARE(ids(preview.others), (QStringList { QStringLiteral("o3"), QStringLiteral("o4") }));

        const ShownTiles live = shownTiles(model, true);
        QCOMPARE(live.apps.size(), 8);
        QCOMPARE(live.recents.size(), 3);
        QCOMPARE(live.others.size(), 5);

        // The setters replace the earlier lists. Lists shorter than the limits come back whole:
        // one other where two are allowed, two apps where six are.
        model.setOthers(tiles(QStringLiteral("o"), 1));
        model.setApps(tiles(QStringLiteral("a"), 2));
        QCOMPARE(shownTiles(model, false).others.size(), 1);
        QCOMPARE(shownTiles(model, false).apps.size(), 2);
    }
};

VARNET_TEST_MAIN(TestGeometry)
#include "test_geometry.moc"
