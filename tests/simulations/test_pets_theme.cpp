// The dogs and cats themes: their values, the park, the tags, the drawn
// animals, and the pack layer and calling icons in a shown dock.

#include "../dock/DockViewFixture.h"
#include "ImageCompare.h"
#include "catalog/Themes.h"
#include "simulations/PetsTheme.h"

#include "TestMain.h"
#include <QPainter>

using namespace ui;
using Activity = PetPack::Activity;
using Species = PetPack::Species;

namespace {

// The options are looked up from the same id that goes into the inputs, so the two cannot
// disagree. The stored values go in unchecked, which lets the rows below pass counts and sets that
// lie out of range.
ThemeInputs inputs(DockThemeID id, qint64 colorSet, const ThemeOptionValues& stored)
{
    ThemeInputs in;
    in.id = id;
    in.colorSet = colorSet;
    in.stored = stored;
    in.options = ThemeOption::offeredBy(id);
    return in;
}

// One animal drawn on a transparent 200 x 120 canvas at 2x, its ground at y 100.
constexpr qreal groundY = 100;
// Offsets in an animal's own frame are fractions of this height, so a probe at 0.42 forward lies
// 0.42 * 40 = 16.8 points from the animal's x.
constexpr qreal unitHeight = 40;

// Puts the animal at x 100, the middle of the 200 point canvas, so that flipping the whole picture
// leaves it in place; the mirror test depends on that. Scale 1 matters to at(), which does not
// take scale into account, and the fixed wag keeps the tail still between pictures.
PetPack::Dog animal(Activity activity, int coat = 0, qreal facing = 1)
{
    PetPack::Dog d;
    d.x = 100;
    d.activity = activity;
    d.coat = coat;
    d.facing = facing;
    d.scale = 1;
    d.wag = 0;
    return d;
}

// The 400 x 240 pixels become 200 x 120 points through the device pixel ratio, which has to be set
// before the painter opens on the image. From then on the drawing and the probes both work in
// points.
QImage drawn(const PetPack::Dog& d, Species species)
{
    QImage img(400, 240, QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(2);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    if (species == Species::cat)
        CatArt::draw(d, p, groundY, unitHeight);
    else
        DogArt::draw(d, p, groundY, unitHeight);
    return img;
}

// A point of the animal's own frame (x forward, y up from the ground as negative).
QColor at(const QImage& img, const PetPack::Dog& d, qreal lx, qreal ly)
{
    // Multiplying by facing lets one lx name the same body part whichever way the animal looks,
    // and subtracting the hop follows it into the air. With facing 1 and no hop, (0.42, -0.05)
    // becomes (100 + 16.8, 100 - 2) = (116.8, 98).
    return test::probe(img, QPointF(d.x + d.facing * lx * unitHeight, groundY - d.hop + ly * unitHeight));
}

bool looksLike(const QColor& c, const Color& expected, int tolerance = 6)
{
    return test::near(c, expected.toQColor(), tolerance);
}

// Walks device pixels, not points, so on a picture at ratio 2 one square point counts as four. The
// thresholds of the callers are in those pixels.
int countPixels(const QImage& img, const std::function<bool(const QColor&)>& test)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            n += test(img.pixelColor(x, y));
    return n;
}

// The dogs theme with overlays that tell which pack they found.
struct PackSpy {
    // The shared pointer gives the catalog's lambda, the theme and its overlay one common slot to
    // write to. The QPointer inside it turns null when the pack is destroyed, so a test can check
    // it before use.
    std::shared_ptr<QPointer<PetPack>> pack = std::make_shared<QPointer<PetPack>>();
    ThemeCatalog catalog;
    PackSpy()
    {
        // A local copy lets the lambda capture the slot itself instead of this, so a theme that
        // outlives the spy still writes to valid memory.
        auto seen = pack;
        catalog.makeSimulations = themeCatalog().makeSimulations;
        // Builds a dogs theme whatever id the inputs carry, so this catalog suits only tests that
        // show the dogs. The cats test at the end takes the real catalog instead.
        catalog.makeTheme = [seen](const ThemeInputs& in) -> std::shared_ptr<const DockTheme> {
            struct Spying : DogsTheme {
                std::shared_ptr<QPointer<PetPack>> seen;
                Spying(const ThemeInputs& in, std::shared_ptr<QPointer<PetPack>> s)
                    : DogsTheme(in)
                    , seen(std::move(s))
                {
                }
                // Keeps the real overlay and adds a component behind it that looks up the pack
                // from its context. The slot is therefore filled when that component's body runs,
                // not when the theme is made.
                View overlay(double t) const override
                {
                    // Copied out of the member so that the component's closure shares the slot and
                    // holds no pointer to the theme.
                    auto s = seen;
                    return DogsTheme::overlay(t).background(Component([s](Context& ctx) {
                        *s = ctx.object<PetPack>();
                        // The component has to return some view; a clear one leaves the picture as
                        // the theme draws it.
                        return Rectangle().fill(Color::clear);
                    }));
                }
            };
            return std::make_shared<Spying>(in, seen);
        };
    }
};

// A dock showing the spied dogs theme. The catalog, the random source, the theme and the options
// are all set before show(), so the first pack is already built from them. Setting the options
// later would test a change to a living pack, which is what the count test does.
struct PetsDock : DockViewFixture {
    PackSpy spy;
    // A fixed seed repeats the same draws on each run, so the waits and distances the tests allow
    // meet the same animals each time.
    ui::SeededRandom random { 11 };
    explicit PetsDock(ThemeOptionValues options = {})
    {
        tiles(4, 1);
        // Extends the environment the host already has; building a new one would drop whatever the
        // fixture had put there.
        h.host.setEnvironment(
            h.host.environment().withObject<const ThemeCatalog>(&spy.catalog).withObject<ui::Random>(&random));
        model->setTheme(DockThemeID::dogs);
        for (auto it = options.begin(); it != options.end(); ++it)
            model->setOption(it.key(), it.value(), DockThemeID::dogs);
        show();
    }
    // Goes through the shared pointer and then the QPointer without a check, so it may be called
    // only after show() has run the overlay and while the pack lives.
    PetPack& pack() { return **spy.pack; }
    // Gives an empty rectangle when the tile has no frame, which is why the hover test checks for
    // that before it moves the pointer there.
    QRectF tile(int i) const { return frameOf(app(QStringLiteral("App%1").arg(i)).id).value_or(QRectF()); }
    // The tile's centre in the bar's coordinates, as the icons report it.
    qreal midXInBar(int i) const { return tile(i).center().x() - bar.left(); }
};

} // namespace

// Qt Test runs a slot once for each row of the slot with the same name and _data added. The tests
// go from plain values, through pictures probed at single points, to a whole dock stepped by hand.
// A failed QVERIFY or QCOMPARE leaves the slot at once, so checks that guard a dereference or an
// index must stand before it.
class TestPetsTheme : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void themeValuesFromTheStoredChoices_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<qint64>("colorSet");
        QTest::addColumn<ThemeOptionValues>("stored");
        QTest::addColumn<QString>("palette");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("naps");
        // Held as int because the column is declared int, and QTest insists that the type streamed
        // into a row is exactly the column's.
        const int dogs = DockThemeID::dogs, cats = DockThemeID::cats;
        using V = ThemeOptionValues;
        QTest::newRow("dogs, nothing stored") << dogs << qint64(0) << V {} << "Park" << 4 << true;
        // A colour set out of range falls back to the first palette and is not clamped to the
        // nearest: 3 gives Park, although 2 is Snow. The negative set of the cats row ends at the
        // first palette too.
        QTest::newRow("dogs, set past the end") << dogs << qint64(3) << V {} << "Park" << 4 << true;
        QTest::newRow("dogs, snow") << dogs << qint64(2) << V {} << "Snow" << 4 << true;
        QTest::newRow("cats, negative set") << cats << qint64(-1) << V {} << "Garden" << 4 << true;
        QTest::newRow("cats, rooftop") << cats << qint64(2) << V {} << "Rooftop" << 4 << true;
        // The stored number is the index of a choice, not a count: 0 means two animals and 2 means
        // six, with four when nothing is stored.
        QTest::newRow("two dogs") << dogs << qint64(0) << V { { "dogs", 0 } } << "Park" << 2 << true;
        QTest::newRow("six dogs") << dogs << qint64(1) << V { { "dogs", 2 } } << "Home" << 6 << true;
        // Unlike colour sets, counts are clamped to the nearest choice: 7 gives the largest, six,
        // and -3 in the next row the smallest, two.
        QTest::newRow("count above the choices") << dogs << qint64(0) << V { { "dogs", 7 } } << "Park" << 6 << true;
        QTest::newRow("count below the choices") << dogs << qint64(0) << V { { "dogs", -3 } } << "Park" << 2 << true;
        // Both keys are stored with different meanings, two cats and six dogs, so a theme that
        // read the wrong key would report 6 here.
        QTest::newRow("cats read their own count")
            << cats << qint64(0) << V { { "cats", 0 }, { "dogs", 2 } } << "Garden" << 2 << true;
        QTest::newRow("naps off") << dogs << qint64(0) << V { { "naps", 0 } } << "Park" << 4 << false;
        // Only a stored 0 turns naps off; 5 still counts as on.
        QTest::newRow("naps any other value") << cats << qint64(1) << V { { "naps", 5 } } << "Home" << 4 << true;
    }
    void themeValuesFromTheStoredChoices()
    {
        QFETCH(int, id);
        QFETCH(qint64, colorSet);
        QFETCH(ThemeOptionValues, stored);
        QFETCH(QString, palette);
        QFETCH(int, count);
        QFETCH(bool, naps);
        // Made through the real catalog and not by a constructor, so the row also checks that the
        // id leads to the right class. The cast below gives null for any theme that is not a pets
        // theme.
        const auto theme = themeCatalog().makeTheme(inputs(DockThemeID::Value(id), colorSet, stored));
        const auto* pets = dynamic_cast<const PetsTheme*>(theme.get());
        QVERIFY(pets);
        QCOMPARE(pets->palette().name, palette);
        QCOMPARE(pets->count(), count);
        QCOMPARE(pets->naps(), naps);
        QCOMPARE(pets->species(), id == DockThemeID::cats ? Species::cat : Species::dog);
    }

    void colourSetsAndInk()
    {
        // The names exist in three places, the theme class, the shared list and the id, and must
        // agree; a set added to one alone fails here.
        QCOMPARE(DogsTheme::colorSetNames(), ThemeColorSets::dogs);
        QCOMPARE(CatsTheme::colorSetNames(), ThemeColorSets::cats);
        QCOMPARE(DockThemeID(DockThemeID::dogs).colorSetNames(), DogsTheme::colorSetNames());
        const ThemeInputs in = inputs(DockThemeID::cats, 0, {});
        const CatsTheme theme(in);
        QCOMPARE(theme.patternColor(), Color::rgb(0.42, 0.27, 0.16));
        QCOMPARE(theme.indicatorColor(), DogsTheme::brown());
        QCOMPARE(theme.hoverScale(), 1.08);
        QCOMPARE(theme.hoverLift(), 0.06);
        QCOMPARE(theme.overlayHeadroom(), 0.0);
        // Both indoor floors grow no grass.
        QCOMPARE(DogsTheme::palettes()[1].tuft.a, 0.0);
        QCOMPARE(CatsTheme::palettes()[1].tuft.a, 0.0);
        // The drawing tests index coats from 0 to 4, so a shorter list would have them read past
        // its end.
        QCOMPARE(int(DogArt::coats().size()), 5);
        QCOMPARE(int(CatArt::coats().size()), 5);
    }

    void tuftsStandAlongTheBand()
    {
        // The gaps run 5, 6, 7, 8 and then repeat, so the pattern starts again every 26 points: 3,
        // 29, 55, 81. The next place after 99 would be 107, beyond the width. The width itself is
        // excluded, which is why a band 3 wide has no tuft at 3.
        const std::vector<qreal> expected { 3, 8, 14, 21, 29, 34, 40, 47, 55, 60, 66, 73, 81, 86, 92, 99 };
        QCOMPARE(tuftPositions(100), expected);
        QVERIFY(tuftPositions(3).empty());
        // The tips rise above the band, the tallest 3.4 points.
        const QRectF tips = tuftPath(100).boundingRect();
        QVERIFY(std::abs(tips.top() - (1.5 - 4.9)) < 1e-9);
    }

    void indoorFloorsDrawNoTufts_data()
    {
        // Here 0 stands for the dogs theme and 1 for the cats theme; these are not DockThemeID
        // values. Set 1 is the indoor floor in both.
        QTest::addColumn<int>("theme");
        QTest::addColumn<int>("set");
        QTest::addColumn<bool>("tufts");
        QTest::newRow("park") << 0 << 0 << true;
        QTest::newRow("dogs home") << 0 << 1 << false;
        QTest::newRow("snow") << 0 << 2 << true;
        QTest::newRow("cats home") << 1 << 1 << false;
        QTest::newRow("rooftop") << 1 << 2 << true;
    }
    void indoorFloorsDrawNoTufts()
    {
        QFETCH(int, theme);
        QFETCH(int, set);
        QFETCH(bool, tufts);
        const PetPalette& palette = (theme == 0 ? DogsTheme::palettes() : CatsTheme::palettes())[size_t(set)];
        // 100 x 20 points at ratio 2. The band is moved down by 10 points and is 10 high, so it
        // fills the lower half and leaves the upper half empty for whatever stands above its edge.
        QImage img(200, 40, QImage::Format_ARGB32_Premultiplied);
        img.setDevicePixelRatio(2);
        img.fill(Qt::transparent);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(0, 10);
        drawGroundBand(p, 100, 10, palette);
        p.end();
        // Only tufts reach above the band's top edge.
        int above = 0;
        // Rows 0 to 19 are device pixels, the 10 points above the band.
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 200; ++x)
                above += img.pixelColor(x, y).alpha() > 0;
        QCOMPARE(above > 0, tufts);
        // The two probes lie 0.2 points inside the band's top and bottom edges, where the shading
        // should be almost at its end colours. At x 50 they fall between the tufts at 47 and 55.
        QVERIFY(looksLike(test::probe(img, QPointF(50, 10.2)), palette.ground, 8));
        QVERIFY(looksLike(test::probe(img, QPointF(50, 19.8)), palette.groundShade, 8));
    }

    void boneIsAShaftWithFourKnobs()
    {
        const QRectF r(0, 0, 100, 30);
        const QPainterPath bone = bonePath(r);
        // The knob centres lie 0.36 of the height in from the edges: 10.8 for a height of 30, so
        // the left pair is at (10.8, 10.8) and (10.8, 19.2).
        const qreal k = 0.36 * 30;
        for (const QPointF c : { QPointF(k, k), QPointF(k, 30 - k), QPointF(100 - k, k), QPointF(100 - k, 30 - k) })
            QVERIFY(bone.contains(c));
        QVERIFY(bone.contains(QPointF(50, 15)));
        // Where a knob overlaps the shaft the outline stays filled.
        QVERIFY(bone.contains(QPointF(1.2 * k, 15)));
        QVERIFY(!bone.contains(QPointF(50, 2))); // the shaft is narrower than the knobs
        // The corner stays empty because the knobs are round; a plain rectangle would contain this
        // point.
        QVERIFY(!bone.contains(QPointF(0.5, 0.5)));
    }

    void tagsAreABoneAndACapsule_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<bool>("waisted");
        QTest::newRow("dog") << int(DockThemeID::dogs) << true;
        QTest::newRow("cat") << int(DockThemeID::cats) << false;
    }
    void tagsAreABoneAndACapsule()
    {
        QFETCH(int, id);
        QFETCH(bool, waisted);
        const auto theme = themeCatalog().makeTheme(inputs(DockThemeID::Value(id), 0, {}));
        // A cast to a reference throws when the type is wrong, so no null check is needed. The
        // palette is reached through the theme, which the test holds until its end.
        const PetPalette& palette = dynamic_cast<const PetsTheme&>(*theme).palette();
        test::Harness h(QSize(300, 80));
        h.show([theme] {
            return ZStack(align::center, { theme->label(QStringLiteral("Calendar")).id(QStringLiteral("tag")) });
        });
        // Lets the first layout happen, since the tag's frame is read right after it.
        h.step(0.1);
        const QRectF tag = h.host.frameOf(QStringLiteral("tag")).value();
        QVERIFY(tag.width() > 60);
        const QImage img = h.grab(2);
        // Tag colour behind the words' ends and brown words in the middle.
        QVERIFY(looksLike(test::probe(img, QPointF(tag.left() + 7, tag.center().y())), palette.tag, 10));
        // Cuts 30 pixels, 15 points at this ratio, off each end, so the count covers the middle of
        // the words. The width check above guarantees that more than half of the tag is left.
        const int ink = countPixels(img.copy(QRect(int(2 * tag.left() + 30), int(2 * tag.top()),
                                        int(2 * tag.width() - 60), int(2 * tag.height()))),
            [](const QColor& c) { return test::near(c, DogsTheme::brown().toQColor(), 30); });
        QVERIFY(ink > 20);
        // Near the top edge between the ends a bone narrows, a capsule does not.
        const QColor top = test::probe(img, QPointF(tag.center().x(), tag.top() + 0.08 * tag.height()));
        // For the dog the probe must miss the tag's colour, since the bone's shaft starts lower;
        // for the cat it must hit it.
        QCOMPARE(looksLike(top, palette.tag, 10), !waisted);
    }

    // Compares one picture of each pose. Spots that a swinging leg must cover are also checked to
    // be empty on the standing dog, so a leg drawn too wide cannot pass for a moving one.
    void standingAndWalkingDog()
    {
        const PetPack::Dog standing = animal(Activity::standing);
        PetPack::Dog walking = animal(Activity::walking);
        walking.stride = 0.25;
        const QImage still = drawn(standing, Species::dog);
        const QImage moving = drawn(walking, Species::dog);
        const Color legs = DogArt::coats()[0].body.mix(Color::black, 0.15);
        // Standing: the first leg hangs straight down to the ground.
        QVERIFY(looksLike(at(still, standing, 0.42, -0.05), legs));
        // Nearly the spot where the walking dog's first leg is found below, at 0.42 + 0.10 forward
        // and 0.28 up. Empty here, it shows that the standing leg is straight.
        QVERIFY(at(still, standing, 0.52, -0.28).alpha() == 0);
        // Walking at a quarter stride: the first leg swings 0.5 rad forward, the second back.
        const qreal reach = 0.42 * std::sin(0.5) / 2;
        QVERIFY(looksLike(at(moving, walking, 0.42 + reach, -0.05 - 0.42 / 2 - 0.02), legs, 12));
        QVERIFY(looksLike(at(moving, walking, 0.3 - reach, -0.05 - 0.42 / 2 - 0.02), legs, 12));
        QVERIFY(at(still, standing, 0.3 - reach, -0.28).alpha() == 0);
        // The body rides 0.05 h higher.
        const auto topOfBody = [](const QImage& img, const PetPack::Dog& d) {
            // Scans down one column in steps of 0.2 points until a pixel is more than half opaque.
            // Finding none gives 0, which fails both checks below.
            for (qreal y = -1.2; y < 0; y += 0.005)
                if (at(img, d, -0.1, y).alpha() > 128)
                    return y;
            return 0.0;
        };
        QVERIFY(std::abs(topOfBody(still, standing) - -0.84) < 0.02);
        // The tolerance of 0.02 is 0.8 points, well under the 2 points between the two heights, so
        // one value cannot satisfy both checks.
        QVERIFY(std::abs(topOfBody(moving, walking) - -0.89) < 0.02);
    }

    void facingLeftIsTheMirrorImage_data()
    {
        QTest::addColumn<int>("species");
        QTest::addColumn<int>("activity");
        QTest::newRow("dog walking") << int(Species::dog) << int(Activity::walking);
        QTest::newRow("dog sitting") << int(Species::dog) << int(Activity::sitting);
        QTest::newRow("cat grooming") << int(Species::cat) << int(Activity::grooming);
        QTest::newRow("cat sleeping") << int(Species::cat) << int(Activity::sleeping);
    }
    void facingLeftIsTheMirrorImage()
    {
        QFETCH(int, species);
        QFETCH(int, activity);
        // A stride and a wag away from zero make the pose uneven, so a part that ignored facing
        // would land on the wrong side and show in the comparison.
        PetPack::Dog right = animal(Activity(activity), 4);
        right.stride = 0.3;
        right.wag = 1.2;
        PetPack::Dog left = right;
        left.facing = -1;
        const QImage a = drawn(right, Species(species)).mirrored(true, false);
        const QImage b = drawn(left, Species(species));
        int differ = 0, covered = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) {
                differ += !test::near(a.pixelColor(x, y), b.pixelColor(x, y), 40);
                covered += b.pixelColor(x, y).alpha() > 0;
            }
        // Antialiasing may round a few edge pixels the other way.
        QVERIFY2(differ * 100 < covered, qPrintable(QStringLiteral("%1 of %2").arg(differ).arg(covered)));
    }

    void shadowShrinksAsTheDogHops()
    {
        PetPack::Dog ground = animal(Activity::standing);
        PetPack::Dog air = ground;
        air.hop = 15;
        const QImage low = drawn(ground, Species::dog);
        const QImage high = drawn(air, Species::dog);
        const auto shadowAt
            = [](const QImage& img, qreal dx) { return test::probe(img, QPointF(100 + dx, groundY)).alpha(); };
        // 1.3 h wide on the ground, half that from a hop of 15 points up.
        QVERIFY(shadowAt(low, -0.6 * unitHeight) > 20);
        QCOMPARE(shadowAt(high, -0.6 * unitHeight), 0);
        // In the air the half width is 13 points: the probe at 12 is inside and the one at 14
        // outside, which pins the size from both sides.
        QVERIFY(shadowAt(high, -0.3 * unitHeight) > 20);
        QCOMPARE(shadowAt(high, -0.35 * unitHeight), 0);
        // The figure itself is lifted.
        QVERIFY(looksLike(test::probe(high, QPointF(100 + 0.42 * unitHeight, groundY - 15 - 2)),
            DogArt::coats()[0].body.mix(Color::black, 0.15)));
    }

    void sleepersHaveNoEyes_data()
    {
        QTest::addColumn<int>("species");
        QTest::addColumn<int>("activity");
        QTest::addColumn<bool>("eyes");
        QTest::newRow("dog standing") << int(Species::dog) << int(Activity::standing) << true;
        QTest::newRow("dog sleeping") << int(Species::dog) << int(Activity::sleeping) << false;
        QTest::newRow("cat loafing") << int(Species::cat) << int(Activity::loafing) << true;
        QTest::newRow("cat sleeping") << int(Species::cat) << int(Activity::sleeping) << false;
    }
    void sleepersHaveNoEyes()
    {
        QFETCH(int, species);
        QFETCH(int, activity);
        QFETCH(bool, eyes);
        // White coats: only eyes and nose are near black and opaque.
        const PetPack::Dog d = animal(Activity(activity), species == int(Species::dog) ? 1 : 3);
        // The alpha bound leaves out translucent pixels, whose colour says little about what was
        // painted there.
        const int dark = countPixels(drawn(d, Species(species)),
            [](const QColor& c) { return c.alpha() > 200 && c.red() < 70 && c.green() < 70 && c.blue() < 70; });
        QCOMPARE(dark > 0, eyes);
    }

    void catMarkingsByCoat_data()
    {
        QTest::addColumn<int>("coat");
        QTest::addColumn<int>("activity");
        QTest::addColumn<bool>("striped");
        QTest::newRow("tabby standing") << 0 << int(Activity::standing) << true;
        QTest::newRow("tabby sitting") << 0 << int(Activity::sitting) << true;
        QTest::newRow("tabby loafing") << 0 << int(Activity::loafing) << false;
        QTest::newRow("grey tabby") << 2 << int(Activity::standing) << true;
    }
    void catMarkingsByCoat()
    {
        QFETCH(int, coat);
        QFETCH(int, activity);
        QFETCH(bool, striped);
        // Dereferenced without a check, so the rows may name only coats that have stripes.
        const Color stripes = *CatArt::coats()[size_t(coat)].stripes;
        const int n = countPixels(drawn(animal(Activity(activity), coat), Species::cat),
            [&](const QColor& c) { return test::near(c, stripes.toQColor(), 3); });
        // A limit of 8 pixels instead of none allows for a few blended edge pixels that happen to
        // match the stripe colour. The loafing tabby has a striped coat too but must stay under
        // it.
        QCOMPARE(n > 8, striped);
    }

    void calicoAndPlainCats()
    {
        const PetPack::Dog calico = animal(Activity::standing, 4);
        const QImage img = drawn(calico, Species::cat);
        const CatArt::Coat& coat = CatArt::coats()[4];
        const qreal b = 0.22;
        // The first colour on the head and the rear of the body, the second in the middle.
        QVERIFY(looksLike(at(img, calico, 0.52 - 0.5 * b, -0.82 - 0.4 * b), coat.patches[0]));
        // The body's two probes share the height -0.72 + 0.108 = -0.612 and lie at -0.225 and
        // 0.225, one on each side of the animal's middle.
        QVERIFY(looksLike(at(img, calico, -0.5 + 0.275, -0.72 + 0.3 * 0.36), coat.patches[0]));
        QVERIFY(looksLike(at(img, calico, -0.5 + 0.725, -0.72 + 0.3 * 0.36), coat.patches[1]));
        // These coats must show the bare body colour where marked cats are marked; the last two
        // columns, -0.225 and 0.225, are those of the calico's patches above.
        for (const int plain : { 1, 3 }) {
            const PetPack::Dog cat = animal(Activity::standing, plain);
            const QImage pic = drawn(cat, Species::cat);
            for (const qreal x : { -0.5 + 0.285, -0.5 + 0.485, -0.5 + 0.1 + 0.175, -0.5 + 0.725 })
                QVERIFY(looksLike(at(pic, cat, x, -0.72 + 0.1 * 0.36), CatArt::coats()[size_t(plain)].body));
        }
    }

    void largerAnimalsAreDrawnLarger()
    {
        PetPack::Dog small = animal(Activity::standing, 2);
        PetPack::Dog large = small;
        large.scale = 1.1;
        const auto width = [](const QImage& img) {
            // Starting with left at the far edge and right at -1 lets the first solid pixel set
            // both. The rows stop 2 points above the ground to keep the shadow out of the width,
            // and the alpha bound does the same for soft edges.
            int left = img.width(), right = -1;
            for (int y = 0; y < int(2 * (groundY - 2)); ++y)
                for (int x = 0; x < img.width(); ++x)
                    if (img.pixelColor(x, y).alpha() > 128) {
                        left = std::min(left, x);
                        right = std::max(right, x);
                    }
            return right - left + 1;
        };
        const double ratio = double(width(drawn(large, Species::dog))) / width(drawn(small, Species::dog));
        QVERIFY2(std::abs(ratio - 1.1) < 0.02, qPrintable(QString::number(ratio)));
    }

    // A resting animal's still part comes from a kept picture: it must look as drawn
    // straight, facing either way, at any fraction of a pixel and device ratio, and a
    // frame that only wags the tail must not draw it again.
    void restingPosesAreStampedAsDrawn_data()
    {
        QTest::addColumn<int>("species");
        QTest::addColumn<int>("activity");
        QTest::addColumn<qreal>("facing");
        QTest::addColumn<qreal>("ratio");
        // Two species, five poses, two directions and two ratios make 40 rows. Both species go
        // through all five poses, since the kept picture has to hold for any of them.
        for (const Species species : { Species::dog, Species::cat })
            for (const Activity a :
                { Activity::standing, Activity::sitting, Activity::sleeping, Activity::loafing, Activity::grooming })
                for (const qreal facing : { 1.0, -1.0 })
                    for (const qreal ratio : { 1.0, 2.0 })
                        QTest::addRow(
                            "%s %d facing %g at %gx", species == Species::cat ? "cat" : "dog", int(a), facing, ratio)
                            << int(species) << int(a) << facing << ratio;
    }
    void restingPosesAreStampedAsDrawn()
    {
        QFETCH(int, species);
        QFETCH(int, activity);
        QFETCH(qreal, facing);
        QFETCH(qreal, ratio);
        PetPack::Dog d = animal(Activity(activity), 4, facing);
        // Together with the painter's shift of 0.25 this puts the animal between pixels, at 100.62
        // for ratio 1, where a stamp rounded to whole pixels would differ from the straight
        // drawing.
        d.x = 100.37;
        d.scale = 0.93;
        // Takes d by reference, so the changes to wag and x further down reach the next call.
        // Without sprites the pack is drawn straight, which gives the picture to compare with and
        // leaves the render count alone.
        const auto paint = [&](PackSprites* sprites) {
            QImage img = transparentCanvas(QSize(200, 120), ratio);
            QPainter p(&img);
            p.setRenderHint(QPainter::Antialiasing);
            p.translate(0.25, 0);
            drawPack(p, { d }, Species(species), groundY + 3, unitHeight, sprites);
            return img;
        };
        PackSprites sprites;
        const QImage straight = paint(nullptr);
        QVERIFY(largestDifference(paint(&sprites), straight) <= 2);
        // One picture was made for the one animal; the later counts build on this.
        QCOMPARE(sprites.renderCount(), 1);
        // The tail wags on: the kept picture serves, and the tail is where it now is.
        d.wag = 1.3;
        const QImage wagged = paint(&sprites);
        QCOMPARE(sprites.renderCount(), 1);
        QVERIFY(largestDifference(wagged, paint(nullptr)) <= 2);
        // Moved by a fraction of a pixel it is drawn anew, not shifted.
        d.x += 0.3;
        QVERIFY(largestDifference(paint(&sprites), paint(nullptr)) <= 2);
        // Exactly one more than before: the new position needed its own picture, once.
        QCOMPARE(sprites.renderCount(), 2);
    }

    void packIsDrawnSmallestFirst()
    {
        // Two dogs in one place: the larger one covers the smaller.
        PetPack::Dog big = animal(Activity::standing, 2);
        big.scale = 1.1;
        PetPack::Dog little = animal(Activity::standing, 1);
        little.scale = 0.9;
        QImage img(400, 240, QImage::Format_ARGB32_Premultiplied);
        img.setDevicePixelRatio(2);
        img.fill(Qt::transparent);
        QPainter p(&img);
        // The larger dog is passed first, so painting in the order of the list would leave the
        // little one on top. Only sorting by scale puts the coat probed below in front.
        drawPack(p, { big, little }, Species::dog, groundY + 3, unitHeight);
        p.end();
        QVERIFY(looksLike(
            test::probe(img, QPointF(100 - 0.1 * unitHeight, groundY - 0.6 * unitHeight)), DogArt::coats()[2].body));
    }

    void aTileGoneWhileHoveredEndsOnlyItsOwnCall_data()
    {
        QTest::addColumn<bool>("calledSince");
        QTest::newRow("its own call") << false;
        QTest::newRow("another tile called since") << true;
    }
    // Runs one calling icon without a dock, with a pack put straight into the environment. The
    // icon goes away while hovered is still true, so it gets no ordinary end of the hover and must
    // withdraw its call by itself, but only if that call is still the current one.
    void aTileGoneWhileHoveredEndsOnlyItsOwnCall()
    {
        QFETCH(bool, calledSince);
        test::Harness h(QSize(200, 100));
        SeededRandom random(2);
        PetPack pack(random);
        // The pack shares the harness's clock, so draining that clock below also runs work the
        // pack has queued on it.
        pack.setClock(h.clock);
        pack.width = 200;
        pack.populate();
        h.host.setEnvironment(h.host.environment().withObject<PetPack>(&pack));
        bool hovered = false, shown = true;
        const DockItem item = DockViewFixture::app(QStringLiteral("Mail"));
        // The closure reads shown and hovered by reference, so changing one and refreshing the
        // host is enough to hover the icon or take it away.
        h.show([&] { return shown ? DogCallingIcon(item, hovered).frame(40, 40) : Rectangle().fill(Color::clear); });
        h.step(0.1);
        hovered = true;
        h.host.refresh();
        QVERIFY(pack.gatherPoint);
        if (calledSince)
            pack.gather(150);
        shown = false;
        h.host.refresh();
        h.clock.drain();
        // With no later call the point is cleared; with one it must survive the icon's going.
        QCOMPARE(bool(pack.gatherPoint), calledSince);
    }

    // --- In a shown dock ---

    void firstGeometryFillsThePack()
    {
        PetsDock f;
        QVERIFY(*f.spy.pack);
        PetPack& pack = f.pack();
        QCOMPARE(int(pack.dogs.size()), 4);
        QCOMPARE(pack.species, Species::dog);
        QVERIFY(std::abs(pack.width - f.bar.width()) < 1);
        // A copy, since the pack's own list may change as the dock gets wider.
        const std::vector<PetPack::Dog> before = pack.dogs;
        // Another width keeps the animals.
        f.tiles(6, 1);
        f.settle(0.05);
        QVERIFY(std::abs(pack.width - f.bar.width()) < 1);
        // Compared before the loop, which indexes the pack by the old size. The scales then serve
        // as the animals' identity, as a refilled pack is expected to get others; see the count
        // test below.
        QCOMPARE(pack.dogs.size(), before.size());
        for (size_t i = 0; i < before.size(); ++i)
            QCOMPARE(pack.dogs[i].scale, before[i].scale);
    }

    void hoverCallsAndPressScatters()
    {
        PetsDock f;
        PetPack& pack = f.pack();
        const QRectF tile = f.tile(1);
        QVERIFY(!tile.isEmpty());
        f.h.move(tile.center());
        f.settle(0.1);
        QVERIFY(pack.gatherPoint);
        QVERIFY2(std::abs(*pack.gatherPoint - f.midXInBar(1)) < 1,
            qPrintable(QStringLiteral("%1 vs %2").arg(*pack.gatherPoint).arg(f.midXInBar(1))));
        // Gives the dogs time to walk over; 60 points leave room for them to stand beside each
        // other around the tile.
        f.settle(4);
        for (const PetPack::Dog& d : pack.dogs)
            QVERIFY2(std::abs(d.x - *pack.gatherPoint) < 60, qPrintable(QString::number(d.x)));
        // A press sends everyone away from the tile; the release does nothing.
        f.h.press(tile.center());
        // A single short step, not a longer wait, so the dogs are still on their way and their
        // targets can be read.
        f.h.step(0.05);
        QVERIFY(!pack.gatherPoint);
        const qreal mid = f.midXInBar(1);
        std::vector<qreal> targets;
        for (const PetPack::Dog& d : pack.dogs) {
            QVERIFY(d.target);
            const qreal away = d.x < mid ? -1 : 1;
            // The target must lie farther from the tile than the dog does, or be the limit on that
            // side for a dog that has no room left. Clamping a position 1e9 away yields that
            // limit: a dog already at the left end keeps it as its target and still passes.
            QVERIFY((*d.target - d.x) * away > 0 || *d.target == pack.clampTarget(d.x + away * 1e9));
            targets.push_back(*d.target);
        }
        f.h.release(tile.center());
        f.h.step(0.05);
        for (size_t i = 0; i < targets.size(); ++i)
            QCOMPARE(*pack.dogs[i].target, targets[i]);
        // Leaving the tile ends a call.
        f.h.move(f.tile(2).center());
        f.settle(0.1);
        QVERIFY(pack.gatherPoint);
        f.h.leave();
        f.settle(0.1);
        QVERIFY(!pack.gatherPoint);
    }

    void sleepingPackPausesAndThePointerWakesIt()
    {
        PetsDock f;
        PetPack& pack = f.pack();
        f.settle(40); // long past the nap time
        QVERIFY(!pack.isAwake());
        for (const PetPack::Dog& d : pack.dogs)
            QCOMPARE(d.activity, Activity::sleeping);
        QVERIFY2(!f.h.host.frameClock().isRunning(), "a sleeping pack costs no frames");
        // Taken once the pack sleeps, so five more seconds must add no repaint at all.
        const int repaints = f.h.host.repaintCount();
        f.settle(5);
        QCOMPARE(f.h.host.repaintCount(), repaints);

        // Outside the bar, or off the dock: no poke.
        f.pointer.setLocation(QPointF(f.bar.right() + 40, f.bar.top() - 40));
        f.settle(0.2);
        f.pointer.setLocation(std::nullopt);
        f.settle(0.2);
        QVERIFY(!pack.isAwake());
        // Over the park: the sleepers stand up and the timeline runs again.
        f.pointer.setLocation(f.bar.center());
        // Only drains the clock and does not settle, so the wake has to come from work already
        // queued by the pointer's move.
        f.h.clock.drain();
        QVERIFY(pack.isAwake());
        f.settle(0.5);
        QVERIFY(pack.lastStep);
        QVERIFY(f.h.host.repaintCount() > repaints);
        for (const PetPack::Dog& d : pack.dogs)
            QVERIFY(d.activity != Activity::sleeping);
    }

    void countOptionReplacesTheAnimalsNapsKeepsThem()
    {
        PetsDock f;
        PetPack& pack = f.pack();
        const std::vector<PetPack::Dog> before = pack.dogs;
        // Changing naps must reach the living pack without refilling it; the first scale shows
        // that the animals are the same.
        f.model->setOption(QStringLiteral("naps"), 0, DockThemeID::dogs);
        f.settle(0.05);
        QVERIFY(!pack.naps);
        QCOMPARE(pack.dogs.size(), before.size());
        QCOMPARE(pack.dogs[0].scale, before[0].scale);
        // Index 2 is the choice of six, and a new count does refill the pack, so the first scale
        // has to differ.
        f.model->setOption(QStringLiteral("dogs"), 2, DockThemeID::dogs);
        f.settle(0.05);
        QCOMPARE(pack.dogCount, 6);
        QCOMPARE(int(pack.dogs.size()), 6);
        QVERIFY(pack.dogs[0].scale != before[0].scale);
    }

    void theTimelineFollowsTheFlags()
    {
        // Naps are off because the calm pack below would otherwise fall asleep, and a sleeping
        // pack is not stepped at all.
        PetsDock f({ { QStringLiteral("naps"), 0 } });
        PetPack& pack = f.pack();
        // How often the pack is stepped over `seconds`, sampled at every frame.
        const auto stepsDuring = [&](double seconds) {
            // Counts the changes of lastStep, looking once after each frame of 1/60 second. Three
            // seconds are 180 looks, plenty for the six or twenty steps a second expected here.
            int steps = 0;
            std::optional<double> last = pack.lastStep;
            for (int i = 0; i < int(std::lround(seconds * 60)); ++i) {
                f.h.step(1.0 / 60);
                if (pack.lastStep != last)
                    ++steps;
                last = pack.lastStep;
            }
            return steps;
        };
        // Makes each dog sit with nowhere to go and an end time far out of reach, so none starts
        // to move by itself during the count. The second that follows lets the timeline change to
        // the calm rate before the counters are read.
        for (PetPack::Dog& d : pack.dogs) {
            d.target.reset();
            d.velocity = 0;
            d.activity = Activity::sitting;
            d.activityUntil = 1e9;
        }
        f.settle(1);
        QVERIFY(!pack.isBusy());
        QVERIFY(pack.isAwake());
        const int framesBefore = f.h.host.frameClock().frameCount();
        const int bodiesBefore = f.h.host.bodyEvaluationCount() + f.h.host.timelineUpdateCount();
        const int calm = stepsDuring(3);
        // Six a second over three seconds is 18; the range allows for where the first step falls
        // and for rounding.
        QVERIFY2(calm >= 16 && calm <= 19, qPrintable(QString::number(calm))); // six a second
        // The calm rate is a timer of its own that only repaints: a frame for each
        // step, not frames at 60 Hz that mostly do nothing, and no body runs.
        QVERIFY2(f.h.host.frameClock().frameCount() - framesBefore <= calm + 1,
            qPrintable(QString::number(f.h.host.frameClock().frameCount() - framesBefore)));
        QCOMPARE(f.h.host.bodyEvaluationCount() + f.h.host.timelineUpdateCount(), bodiesBefore);
        const int rebuilds = f.h.host.refreshCount();
        // Startling from the middle sends the dogs running, so the pack turns busy and the
        // timeline must change to its faster rate by itself.
        pack.startle(pack.width / 2);
        f.settle(0.1);
        QVERIFY(pack.isBusy());
        QCOMPARE(f.h.host.refreshCount(), rebuilds); // only the layer ran again
        const int busy = stepsDuring(1);
        QVERIFY2(busy >= 18 && busy <= 21, qPrintable(QString::number(busy))); // twenty a second
    }

    void catsThemeShowsCats()
    {
        // Uses the plain fixture with the real catalog, as the spy's catalog makes only dogs and
        // this test looks at nothing but the picture.
        DockViewFixture f;
        f.tiles(3, 0);
        f.h.host.setEnvironment(f.h.host.environment().withObject<const ThemeCatalog>(&themeCatalog()));
        f.model->setTheme(DockThemeID::cats);
        // Index 0 is the choice of two, so few cats stand in front of the ground that is sampled
        // below.
        f.model->setOption(QStringLiteral("cats"), 0, DockThemeID::cats);
        f.show();
        const QImage img = f.h.grab(1);
        // The garden's sky at the top of the bar, its ground at the bottom.
        const PetPalette& garden = CatsTheme::palettes()[0];
        QVERIFY(looksLike(test::probe(img, QPointF(f.bar.left() + 30, f.bar.top() + 3)), garden.sky[0], 12));
        int ground = 0, columns = 0;
        // Samples every 4 points, 3 above the bottom edge and 20 in from either end. Cats may
        // cover some of the samples, so more than half matching is enough.
        for (qreal x = f.bar.left() + 20; x < f.bar.right() - 20; x += 4, ++columns)
            ground += looksLike(test::probe(img, QPointF(x, f.bar.bottom() - 3)), garden.groundShade, 16);
        QVERIFY2(ground * 2 > columns, "mostly ground where no cat stands");
    }
};

// The test class has Q_OBJECT and is defined in a source file, so its moc output has to be
// included here as well.
VARNET_TEST_MAIN(TestPetsTheme)
#include "test_pets_theme.moc"
