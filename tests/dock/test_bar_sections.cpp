// Each section of the bar shows its own tiles, whatever the others hold, and
// the settings preview takes no files.
#include "DockViewFixture.h"

#include "TestMain.h"

namespace {

struct LayoutTheme : ProbeTheme {
    // Everything but the layout comes from ProbeTheme, so tiles look alike in all three runs and
    // only their arrangement differs.
    BarLayout layout;
    explicit LayoutTheme(BarLayout l)
        : layout(l)
    {
    }
    BarLayout barLayout() const override { return layout; }
};

} // namespace

class TestBarSections : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void eachSectionShowsItsOwnTiles_data()
    {
        QTest::addColumn<int>("layout");
        // The enum is stored as an int in the table and cast back where the theme is made.
        QTest::newRow("bottom") << int(BarLayout::bottom);
        QTest::newRow("center") << int(BarLayout::center);
        QTest::newRow("full width") << int(BarLayout::fullWidth);
    }
    void eachSectionShowsItsOwnTiles()
    {
        QFETCH(int, layout);
        // The recent must show both with an empty others section and with a filled one. Each round
        // gets a new fixture, so nothing carries over from the round before.
        for (const int others : { 0, 2 }) {
            DockViewFixture f;
            f.tiles(2, others, 1);
            f.show(std::make_shared<LayoutTheme>(BarLayout(layout)));
            // A tile's frame is keyed by its item id, which the fixture builds as the
            // application's path. Nothing is found if the section left the tile out.
            const auto recent = f.frameOf(QStringLiteral("/Applications/Recent0.app"));
            QVERIFY2(recent, "the recent is shown");
            const auto app = f.frameOf(QStringLiteral("/Applications/App1.app"));
            QVERIFY(app);
            // The recent comes after the kept apps.
            if (BarLayout(layout) != BarLayout::center)
                QVERIFY(recent->left() > app->right());
        }
    }

    // An empty others section adds no tiles: the bar only loses the others.
    void emptyOthersAddNothing()
    {
        // The two docks differ by a single file tile and share icon size and theme, so the
        // difference in bar width comes from the others section alone.
        DockViewFixture none;
        none.tiles(3, 0);
        none.show();
        DockViewFixture one;
        one.tiles(3, 1);
        one.show();
        QVERIFY2(none.bar.width() < one.bar.width(),
            qPrintable(QStringLiteral("%1 against %2").arg(none.bar.width()).arg(one.bar.width())));
    }

    void previewTakesNoFiles_data()
    {
        QTest::addColumn<bool>("fitsScreen");
        QTest::newRow("live dock") << true;
        QTest::newRow("settings preview") << false;
    }
    void previewTakesNoFiles()
    {
        QFETCH(bool, fitsScreen);
        DockViewFixture f;
        f.tiles(3, 2);
        f.show(fitsScreen);
        // The bar's rectangle is the one the view reported while show() settled, so its centre is
        // a point on the bar in both runs. The expected answer is the flag itself: the drag is
        // accepted with `fitsScreen` true and refused with it false. The file is named but never
        // created.
        QCOMPARE(f.h.dragFilesTo(f.bar.center(), { QUrl::fromLocalFile(f.dir.path() + QStringLiteral("/x.txt")) }),
            fitsScreen);
    }
};

VARNET_TEST_MAIN(TestBarSections)
#include "test_bar_sections.moc"
