// Every built theme draws a look of its own in every colour set: not blank,
// not glass, and no two colour sets alike.

#include "../dock/DockViewFixture.h"
#include "catalog/Themes.h"

#include "TestMain.h"

using namespace ui;

namespace {

// Builds a new fixture for each picture, so no theme, colour set or animation state carries over
// between the images compared.
QImage picture(DockThemeID id, qint64 colorSet)
{
    DockViewFixture f;
    f.tiles(3, 1);
    f.model->setTheme(id);
    f.model->setColorSet(colorSet, id);
    f.h.host.setEnvironment(f.h.host.environment().withObject<const ThemeCatalog>(&themeCatalog()));
    f.show();
    return f.h.grab(1);
}

// Counts the pixels that differ by more than a tolerance of 6, so slight shading does not count.
// Images of different sizes count as differing in each pixel of a.
int differing(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return a.width() * a.height();
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (!test::near(a.pixelColor(x, y), b.pixelColor(x, y), 6))
                ++n;
    return n;
}

// Counts the pixels that are more than half opaque; faint shadows and glassy areas are left out.
int painted(const QImage& a)
{
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixelColor(x, y).alpha() > 128)
                ++n;
    return n;
}

} // namespace

class TestThemeLooks : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void everyColourSetHasItsOwnLook_data()
    {
        QTest::addColumn<int>("id");
        for (DockThemeID id : { DockThemeID::glitter, DockThemeID::balloon, DockThemeID::fart, DockThemeID::fps,
                 DockThemeID::liveFire, DockThemeID::rocks, DockThemeID::popcorn, DockThemeID::ascii })
            QTest::newRow(qPrintable(id.rawValue())) << int(id);
    }
    void everyColourSetHasItsOwnLook()
    {
        QFETCH(int, id);
        const DockThemeID theme = DockThemeID::Value(id);
        // Glass in its first colour set is the one reference for all sets of the theme.
        const QImage glass = picture(DockThemeID::glass, 0);
        std::vector<QImage> sets;
        for (qint64 i = 0; i < qint64(theme.colorSetNames().size()); ++i) {
            const QImage img = picture(theme, i);
            QVERIFY2(
                painted(img) > img.width() * img.height() / 8, qPrintable(QStringLiteral("set %1 is blank").arg(i)));
            QVERIFY2(differing(img, glass) > 500, qPrintable(QStringLiteral("set %1 looks like glass").arg(i)));
            // Each set is compared with those before it and stored only afterwards, so each pair
            // is compared once and none with itself: three sets give 0 + 1 + 2 = 3 comparisons.
            for (const QImage& other : sets)
                QVERIFY2(differing(img, other) > 100, qPrintable(QStringLiteral("set %1 looks like another").arg(i)));
            sets.push_back(img);
        }
    }
};

VARNET_TEST_MAIN(TestThemeLooks)
#include "test_theme_looks.moc"
