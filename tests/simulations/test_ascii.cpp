// The ASCII theme: its ripples on stepped time, the glyph grid, and the layers that draw them.

#include "simulations/AsciiTheme.h"

#include "../dock/DockViewFixture.h"
#include "catalog/Themes.h"

#include "TestMain.h"
#include <QPainter>
#include <QSignalSpy>

#include <cmath>

using namespace ui;

namespace {

// The simulation keeps references to its random source and clock, so both are declared first:
// members are built in this order and destroyed in reverse. The fixed seed makes the ember scatter
// the same on each run, and the manual clock holds deferred work, such as falling asleep, until a
// test calls drain().
struct Sim {
    ManualClock clock;
    SeededRandom random { 5 };
    AsciiRipples sim { random };
    Sim() { sim.setClock(clock); }
};

// A grid whose cell (r, c) centre is (c + 0.5) * 10, (r + 0.5) * 10.
AsciiGrid grid(int columns, int rows)
{
    return AsciiGrid { columns, rows, 0, 0, 10, 10 };
}

ThemeInputs inputs(qint64 colorSet, ThemeOptionValues stored = {})
{
    // The trailing 1 is the default value of each option. It is what optionsDefaultToOn relies on
    // when nothing is stored.
    static const QList<ThemeOption> options { { QStringLiteral("embers"), QStringLiteral("Ember Trail"), std::nullopt,
                                                  1 },
        { QStringLiteral("idleWaves"), QStringLiteral("Idle Waves"), std::nullopt, 1 } };
    ThemeInputs in;
    in.id = DockThemeID::ascii;
    in.colorSet = colorSet;
    in.stored = stored;
    in.options = options;
    return in;
}

const AsciiTheme& theme(const std::shared_ptr<const DockTheme>& t)
{
    // A cast to a reference throws std::bad_cast when the theme is of another type, so a wrong
    // result from make() ends the test at once. The returned reference lives only as long as the
    // caller's shared pointer.
    return dynamic_cast<const AsciiTheme&>(*t);
}

// Counts the pixels with any alpha at all, so it means something only for an image that was filled
// with transparent before drawing. Each comparison adds 0 or 1.
int inkedPixels(const QImage& img)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            n += qAlpha(img.pixel(x, y)) > 0;
    return n;
}

} // namespace

// Each private slot is one test, and a slot with the suffix _data fills the table that the slot of
// the same name reads row by row with QFETCH. The fetched names and types must match the columns.
// Because Q_OBJECT stands in a .cpp file, the generated .moc has to be included at the end.
class TestAscii : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // --- the theme value ---

    void colourSetsAndTheirFallback_data()
    {
        QTest::addColumn<qint64>("index");
        QTest::addColumn<double>("red");
        QTest::addColumn<double>("green");
        QTest::addColumn<double>("blue");
        QTest::newRow("green") << qint64(0) << 0.36 << 0.82 << 0.50;
        QTest::newRow("amber") << qint64(1) << 0.98 << 0.70 << 0.30;
        QTest::newRow("ice") << qint64(2) << 0.50 << 0.82 << 1.0;
        QTest::newRow("rose") << qint64(3) << 1.0 << 0.48 << 0.68;
        // There are four colour sets, so 7 and -1 are both outside 0 to 3. Either one must give
        // the first set, green, and not index past the list.
        QTest::newRow("past the end") << qint64(7) << 0.36 << 0.82 << 0.50;
        QTest::newRow("negative") << qint64(-1) << 0.36 << 0.82 << 0.50;
    }
    void colourSetsAndTheirFallback()
    {
        QFETCH(qint64, index);
        QFETCH(double, red);
        QFETCH(double, green);
        QFETCH(double, blue);
        const auto t = AsciiTheme::make(inputs(index));
        QCOMPARE(theme(t).phosphor, Color::rgb(red, green, blue));
        QCOMPARE(t->patternColor(), theme(t).phosphor);
        QCOMPARE(t->indicatorColor(), theme(t).phosphor);
        QCOMPARE(AsciiTheme::colorSetNames(), (QStringList { "Green", "Amber", "Ice", "Rose" }));
    }

    void optionsDefaultToOn_data()
    {
        QTest::addColumn<ThemeOptionValues>("stored");
        QTest::addColumn<bool>("embers");
        QTest::addColumn<bool>("waves");
        QTest::newRow("nothing stored") << ThemeOptionValues {} << true << true;
        // A stored 0 turns an option off and leaves the other at its default of on.
        QTest::newRow("embers off") << ThemeOptionValues { { QStringLiteral("embers"), 0 } } << false << true;
        QTest::newRow("waves off") << ThemeOptionValues { { QStringLiteral("idleWaves"), 0 } } << true << false;
    }
    void optionsDefaultToOn()
    {
        QFETCH(ThemeOptionValues, stored);
        QFETCH(bool, embers);
        QFETCH(bool, waves);
        const auto t = AsciiTheme::make(inputs(0, stored));
        QCOMPARE(theme(t).showsEmbers, embers);
        QCOMPARE(theme(t).showsIdleWaves, waves);
    }

    void glyphScaleIsClamped_data()
    {
        QTest::addColumn<double>("iconSize");
        QTest::addColumn<double>("scale");
        // Size 48 is the reference with scale 1. In proportion to it, 20 would give about 0.42 and
        // 96 would give 2, which is why these two rows land on the limits 0.45 and 1.6.
        QTest::newRow("48") << 48.0 << 1.0;
        QTest::newRow("20 stops at the floor") << 20.0 << 0.45;
        QTest::newRow("96 stops at the ceiling") << 96.0 << 1.6;
    }
    void glyphScaleIsClamped()
    {
        QFETCH(double, iconSize);
        QFETCH(double, scale);
        QCOMPARE(Ascii::glyphScale(iconSize), scale);
    }

    // --- grid, hash and glyphs ---

    void gridIsCentredAndNeedsThreeByThree()
    {
        const auto g = asciiGrid(QSizeF(400, 60), 1);
        QVERIFY(g);
        // At scale 1 a cell is 5.6 by 9.5. 400 / 5.6 gives 71 whole columns and 60 / 9.5 gives 6
        // rows. The 2.4 and 3 points left over are halved into the origins 1.2 and 1.5, which
        // centres the grid.
        QCOMPARE(g->columns, 71);
        QCOMPARE(g->rows, 6);
        QVERIFY(qAbs(g->originX - 1.2) < 1e-9);
        QVERIFY(qAbs(g->originY - 1.5) < 1e-9);
        // Three columns need 16.8 points and three rows need 28.5, so a width of 16 or a height of
        // 28 is just too small and yields no grid.
        QVERIFY(!asciiGrid(QSizeF(16, 60), 1));
        QVERIFY(!asciiGrid(QSizeF(400, 28), 1));
        // An exact fit counts as three by three. 16.8 and 5.6 have no exact binary form, so
        // rounding in the division must not lose the third column.
        QVERIFY(asciiGrid(QSizeF(16.8, 28.5), 1));
        // A scale of zero would make cells of no size; the answer is an empty optional.
        QVERIFY(!asciiGrid(QSizeF(400, 60), 0));
    }

    void cellHashAndDots_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("mod100");
        QTest::addColumn<QString>("dot");
        // The hash modulo 100 decides both whether a cell has a dot and which one: 3 gives a
        // colon, 13 a full stop, while 17 and 94 stay blank. Changing the hash moves the whole
        // pattern, so these rows pin it.
        QTest::newRow("(1, 1)") << 1 << 1 << 94 << "";
        QTest::newRow("(1, 2)") << 1 << 2 << 13 << ".";
        QTest::newRow("(2, 13)") << 2 << 13 << 3 << ":";
        QTest::newRow("(1, 6)") << 1 << 6 << 17 << "";
    }
    void cellHashAndDots()
    {
        QFETCH(int, row);
        QFETCH(int, column);
        QFETCH(int, mod100);
        QFETCH(QString, dot);
        QCOMPARE(int(Ascii::cellHash(row, column) % 100), mod100);
        const auto g = asciiGrid(QSizeF(400, 60), 1).value();
        const auto glyph = Ascii::dotGlyph(g, row, column);
        // A cell without a dot becomes an empty string here, which is how the table marks it.
        QCOMPARE(glyph ? QString::fromUcs4(&*glyph, 1) : QString(), dot);
    }

    void bordersNeverShowADot()
    {
        const auto g = asciiGrid(QSizeF(400, 60), 1).value();
        int dots = 0;
        for (int r = 0; r < g.rows; ++r)
            for (int c = 0; c < g.columns; ++c) {
                // The outermost row and column on each side stay blank. In this 71 by 6 grid that
                // leaves an interior of 69 by 4, or 276 cells.
                const bool border = r == 0 || c == 0 || r == g.rows - 1 || c == g.columns - 1;
                if (border)
                    QVERIFY(!Ascii::dotGlyph(g, r, c));
                else
                    dots += bool(Ascii::dotGlyph(g, r, c));
            }
        // About 14 % of the interior.
        const int interior = (g.rows - 2) * (g.columns - 2);
        // With 276 interior cells the integer bounds are 27 and 55, and 14 % is about 39. The
        // range is wide enough for an uneven hash but still catches a pattern that is nearly empty
        // or too dense.
        QVERIFY(dots > interior / 10 && dots < interior / 5);
    }

    void heatBecomesLevelsAndGlyphs_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("threshold");
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("glyph"); // empty for a spark
        QTest::newRow("0.5") << 0.5 << 0.95 << 2 << "+";
        QTest::newRow("0.9") << 0.9 << 0.95 << 3 << "@";
        // The comparison with the threshold is strict: a value equal to it still draws an ordinary
        // glyph, here and in the 0.35 row below.
        QTest::newRow("0.95 is not a spark") << 0.95 << 0.95 << 3 << "@";
        QTest::newRow("just above 0.08") << 0.0801 << 0.95 << 1 << ",";
        QTest::newRow("1.2 sparks") << 1.2 << 0.95 << 4 << "";
        QTest::newRow("0.35 in the ring layer") << 0.35 << 0.35 << 2 << "-";
        // The level depends on the value alone, the spark on the threshold too. 0.4 stays at level
        // 2 but becomes a spark here, because this layer's threshold is 0.35 and not 0.95.
        QTest::newRow("0.4 sparks in the ring layer") << 0.4 << 0.35 << 2 << "";
    }
    void heatBecomesLevelsAndGlyphs()
    {
        QFETCH(double, value);
        QFETCH(double, threshold);
        QFETCH(int, level);
        QFETCH(QString, glyph);
        QCOMPARE(Ascii::glyphLevel(value), level);
        const char32_t g = Ascii::layerGlyph(value, threshold, 12345, 7);
        if (glyph.isEmpty())
            QCOMPARE(g, AsciiGlyphs::sparks()[(12345 + 31 * 7) % 20]);
        else
            QCOMPARE(QString::fromUcs4(&g, 1), glyph);
    }

    void sparksAdvanceTwelveTimesASecond()
    {
        const QDateTime t0 = QDateTime(QDate(2026, 3, 1), QTime(10, 0), QTimeZone::utc());
        const qint64 k = Ascii::sparkTick(t0);
        // A tick lasts 1000 / 12 = 83.3 ms, and a whole second starts one, so 84 ms later is just
        // inside the next tick.
        QCOMPARE(Ascii::sparkTick(t0.addMSecs(84)), k + 1);
        const quint64 h = Ascii::cellHash(2, 5);
        // Finds the position of a spark by its character. This works only while the sparks differ
        // from one another, since the search stops at the first match.
        const auto index = [](char32_t g) {
            const auto& s = AsciiGlyphs::sparks();
            return int(std::find(s.begin(), s.end(), g) - s.begin());
        };
        // Heat 2 is far above the threshold, so both calls return a spark and not a level glyph.
        const int a = index(Ascii::layerGlyph(2, 0.95, h, k));
        const int b = index(Ascii::layerGlyph(2, 0.95, h, k + 1));
        // One tick adds 31 to the index, which is 11 modulo 20. Adding 20 before the remainder
        // keeps it positive when the index wraps: from 15 to 6 gives 6 - 15 + 20 = 11. As 31 and
        // 20 share no factor, a cell goes through all 20 places before repeating.
        QCOMPARE((b - a + 20) % 20, 11);
    }

    void levelColours()
    {
        const Color p = Color::rgb(0.36, 0.82, 0.5);
        // The lower levels keep the phosphor colour and differ in alpha, from 0.28 at level 0 to
        // 0.85 at level 3. Level 4 is instead mixed 45 % towards white.
        QCOMPARE(Ascii::levelColor(p, 0).a, 0.28);
        QCOMPARE(Ascii::levelColor(p, 3).a, 0.85);
        QCOMPARE(Ascii::levelColor(p, 4), p.mix(Color::white(1), 0.45));
    }

    void layersDrawnAtTwiceThePointsKeepSharpGlyphs()
    {
        // A view may paint into a layer of ratio 1 under a 2x transform: the glyphs
        // must come out as on a 2x screen, not as 1x sprites blown up.
        const auto& green = AsciiTheme::phosphors()[0].color;
        // Both images have 120 by 80 device pixels, which is 60 by 40 points at a factor of 2. One
        // gets the factor from its pixel ratio, the other from the painter's transform, so the
        // device positions agree.
        QImage screen(QSize(120, 80), QImage::Format_ARGB32_Premultiplied);
        screen.setDevicePixelRatio(2);
        QImage layer(QSize(120, 80), QImage::Format_ARGB32_Premultiplied);
        for (QImage* img : { &screen, &layer }) {
            img->fill(Qt::transparent);
            QPainter p(img);
            if (img == &layer)
                p.scale(2, 2);
            // With smooth scaling on, a sprite that was enlarged or placed between pixels would
            // come out blurred and differ between the two images.
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            AsciiGlyphs& glyphs = AsciiGlyphs::lookup(green, 1);
            AsciiGlyphs::DeviceGrid grid(p);
            glyphs.draw(grid, QPointF(15, 20), U'#', 4);
            glyphs.drawShadow(grid, QPointF(40, 20), U'@', 3);
        }
        // Only the pixels are to be compared, so both images are given the same ratio first.
        screen.setDevicePixelRatio(1);
        QCOMPARE(layer, screen);
        // Whole device pixels: the glyph has hard edges, some of it at full coverage.
        int opaque = 0;
        // The glyph at point (15, 20) lies around device pixel (30, 40) and the shadow around (80,
        // 40). Stopping at x = 50 counts the glyph alone.
        for (int y = 0; y < 80; ++y)
            for (int x = 0; x < 50; ++x)
                opaque += qAlpha(layer.pixel(x, y)) == 255;
        QVERIFY(opaque > 10);
    }

    void glyphCachesAreSharedPerStyle()
    {
        // A cache is keyed by colour and scale together. Addresses are compared because equal
        // style must give the very same object, and a reference must stay valid while later
        // lookups add other styles.
        AsciiGlyphs& a = AsciiGlyphs::lookup(Color::rgb(0.1, 0.2, 0.3), 1);
        AsciiGlyphs& b = AsciiGlyphs::lookup(Color::rgb(0.1, 0.2, 0.3), 1);
        AsciiGlyphs& c = AsciiGlyphs::lookup(Color::rgb(0.1, 0.2, 0.3), 0.5);
        QCOMPARE(&a, &b);
        QVERIFY(&a != &c);
        QCOMPARE(&AsciiGlyphs::lookup(Color::rgb(0.1, 0.2, 0.3), 0.5), &c);
        // A glyph is rasterised once, however often it is drawn.
        QImage img(40, 40, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QPainter p(&img);
        a.draw(p, QPointF(10, 10), U'#', 2);
        // The caches are shared between callers, so the checks count from this value and not from
        // zero. The same glyph at another position adds nothing; the same glyph at another level
        // adds one.
        const int once = a.resolvedCount();
        a.draw(p, QPointF(20, 20), U'#', 2);
        QCOMPARE(a.resolvedCount(), once);
        a.draw(p, QPointF(20, 20), U'#', 3);
        QCOMPARE(a.resolvedCount(), once + 1);
    }

    // --- embers ---

    void movesDropOneEmberPerFivePoints_data()
    {
        QTest::addColumn<double>("distance");
        QTest::addColumn<int>("count");
        // The count is the distance divided by 5 and rounded down, but at least 1: 3 points give
        // 1, 12 give 2 and 1000 give 200.
        QTest::newRow("3 pt") << 3.0 << 1;
        QTest::newRow("12 pt") << 12.0 << 2;
        QTest::newRow("1000 pt") << 1000.0 << 200;
    }
    void movesDropOneEmberPerFivePoints()
    {
        QFETCH(double, distance);
        QFETCH(int, count);
        Sim s;
        s.sim.pointerMoved(QPointF(10, 20), 0, true);
        QVERIFY(s.sim.embers().empty()); // the first move only sets the cursor
        s.sim.pointerMoved(QPointF(10 + distance, 20), 0.05, true);
        QCOMPARE(int(s.sim.embers().size()), count);
        // Births spread back over the time since the last move, the newest now.
        QCOMPARE(s.sim.embers().back().birth, 0.05);
        // Ember i of n is born (1 - (i + 1) / n) of the interval before now. With two embers over
        // 0.05 s the older one is born at 0.025, with one it is born at the move itself.
        const double first = s.sim.embers().front().birth;
        QVERIFY(qAbs(first - (0.05 - (1 - 1.0 / count) * 0.05)) < 1e-12);
        for (const auto& e : s.sim.embers()) {
            QVERIFY(e.life >= 0.3 && e.life <= 0.55);
            QVERIFY(e.heat >= 0.75 && e.heat <= 1.05);
            // Upward is negative y, so each ember rises at 18 to 50 points a second.
            QVERIFY(e.velocity.y() >= -50 && e.velocity.y() <= -18);
            // Sideways an ember carries 0.4 of the distance moved, give or take 14. A 12-point
            // move gives 4.8, so the range is -9.2 to 18.8.
            QVERIFY(qAbs(e.velocity.x() - 0.4 * distance) <= 14);
        }
        QCOMPARE(s.sim.cursor(), QPointF(10 + distance, 20));
    }

    void emberCapKeepsTheNewest()
    {
        Sim s;
        s.sim.pointerMoved(QPointF(0, 20), 0, true);
        // 1000 points drop 200 embers, and the way back of 500 drops 100 more. That makes 300
        // against a cap of 240, so the oldest 60 go and 140 of the first path remain at indices 0
        // to 139.
        s.sim.pointerMoved(QPointF(1000, 20), 0.01, true);
        QCOMPARE(int(s.sim.embers().size()), 200);
        s.sim.pointerMoved(QPointF(500, 20), 0.02, true);
        QCOMPARE(int(s.sim.embers().size()), 240);
        // The last 100 are the new path, ending at the pointer.
        QCOMPARE(s.sim.embers().back().birth, 0.02);
        QVERIFY(qAbs(s.sim.embers().back().origin.x() - 500) <= 2);
        // The first ember of the second path is born at 0.02 - 0.99 * 0.01 = 0.0101, just after
        // the last one of the first path at 0.01. The boundary between indices 139 and 140 is
        // therefore sharp.
        QCOMPARE(s.sim.embers()[140].birth > 0.01, true);
        QCOMPARE(s.sim.embers()[139].birth <= 0.01, true);
    }

    void embersOffStillMovesTheCursor()
    {
        Sim s;
        // The last argument says whether to drop embers. The cursor, the time of the last move and
        // the waking must not depend on it, since the glow needs them.
        s.sim.pointerMoved(QPointF(0, 20), 0, false);
        s.sim.pointerMoved(QPointF(100, 20), 0.1, false);
        QVERIFY(s.sim.embers().empty());
        QVERIFY(s.sim.isActive());
        QCOMPARE(s.sim.lastMove(), 0.1);
        QCOMPARE(s.sim.cursor(), QPointF(100, 20));
    }

    // --- heat from birth times ---

    void cursorGlowFadesToASteadyLevel_data()
    {
        QTest::addColumn<double>("since");
        QTest::addColumn<double>("amplitude");
        // The glow is 0.42 plus an extra 0.25 that fades linearly over half a second. At 0.25 s
        // half of the extra is left: 0.42 + 0.125 = 0.545.
        QTest::newRow("just moved") << 0.0 << 0.67;
        QTest::newRow("0.25 s") << 0.25 << 0.545;
        QTest::newRow("0.5 s") << 0.5 << 0.42;
        QTest::newRow("long after") << 30.0 << 0.42;
    }
    void cursorGlowFadesToASteadyLevel()
    {
        QFETCH(double, since);
        QFETCH(double, amplitude);
        Sim s;
        s.sim.pointerMoved(QPointF(25, 35), 1, true); // the centre of cell (3, 2)
        const auto g = grid(8, 8);
        const auto heat = s.sim.heat(g, 1 + since);
        // Heat is stored row by row, so cell (r, c) is at r * columns + c; cell (3, 2) of eight
        // columns is entry 26.
        QVERIFY(qAbs(heat[3 * 8 + 2] - amplitude) < 1e-12);
        // A neighbour 10 pt away gets the Gaussian of radius 29.
        QVERIFY(qAbs(heat[3 * 8 + 3] - amplitude * std::exp(-100.0 / (29 * 29))) < 1e-12);
        QCOMPARE(s.sim.ringHeat(g, 1 + since), heat); // no embers: the glow is all
    }

    void clickRingsAndFlashFollowTheirAges()
    {
        Sim s;
        const double T = 0;
        s.sim.ripple(QPointF(45, 45), T);
        QCOMPARE(int(s.sim.rings().size()), 2);
        QCOMPARE(s.sim.rings()[0].speed, 150.0);
        // One click makes two rings, and the weak one is dated 0.12 s back. It is therefore
        // already spreading at the moment of the click, ahead of the strong one.
        QCOMPARE(s.sim.rings()[1].birth, T - 0.12);
        const auto g = grid(10, 10);
        // At T the strong ring has radius 0; the flash adds 1.3 at its centre.
        const auto ring = s.sim.ringHeat(g, T);
        // A ring starts at its speed and slows to a stop over its life of 0.85 s, so its radius is
        // speed * 0.85 / 2 * (1 - (1 - age / 0.85)^2). For the weak ring at age 0.12 that is about
        // 12.3 points.
        const double weakRho = (1 - std::pow(1 - 0.12 / 0.85, 2)) * 0.85 * 110 * 0.5;
        // The strong ring gives its full 0.9 at the centre. The weak one has faded to about 0.40
        // and its line, 5.5 wide, is 12.3 points away, so it adds only about 0.003.
        const double expected = 0.9 + 0.45 * std::pow(1 - 0.12 / 0.85, 0.75) * std::exp(-std::pow(weakRho / 5.5, 2));
        QVERIFY(qAbs(ring[4 * 10 + 4] - expected) < 1e-12);
        // Cell (4, 4) is entry 44 and its centre is the click point. Only the full heat holds the
        // flash; the ring heat leaves it out.
        QVERIFY(qAbs(s.sim.heat(g, T)[44] - ring[44] - 1.3) < 1e-12);
        // The flash is gone from 0.25 s on.
        QVERIFY(qAbs(s.sim.heat(g, T + 0.25)[44] - s.sim.ringHeat(g, T + 0.25)[44]) < 1e-12);
        // The weak ring ends at T + 0.73, the strong one at T + 0.85.
        s.sim.prune(T + 0.7301);
        QCOMPARE(int(s.sim.rings().size()), 1);
        QCOMPARE(s.sim.rings()[0].strength, 0.9);
        QVERIFY(s.sim.flashes().empty());
        s.sim.prune(T + 0.85);
        QCOMPARE(int(s.sim.rings().size()), 1); // strictly older only
        s.sim.prune(T + 0.8501);
        QVERIFY(s.sim.rings().empty());
        // With no rings and no cursor the ring heat is an empty vector, not a grid of zeros, so a
        // caller must check the size before indexing.
        QVERIFY(s.sim.ringHeat(g, T + 0.9).empty());
    }

    void emberHeatFollowsItsAge()
    {
        Sim s;
        s.sim.pointerMoved(QPointF(40, 40), 0, true);
        s.sim.pointerMoved(QPointF(43, 40), 1, true);
        QCOMPARE(int(s.sim.embers().size()), 1);
        // A copy, because the expected values below are worked out from the ember's own random
        // life, heat and velocity.
        const auto e = s.sim.embers()[0];
        const auto g = grid(12, 12);
        // The ring heat already holds the cursor glow, so subtracting it from the full heat leaves
        // the embers alone. No click was made, so there is no flash to disturb this.
        auto embersOnly = [&](double now) {
            const auto h = s.sim.heat(g, now);
            const auto r = s.sim.ringHeat(g, now);
            std::vector<double> out(h.size());
            // Both vectors have the same size only because the cursor is set; without cursor or
            // rings the second would be empty.
            for (size_t i = 0; i < h.size(); ++i)
                out[i] = h[i] - r[i];
            return out;
        };
        const double a = 0.5 * e.life;
        const auto h = embersOnly(1 + a);
        // Cell (3, 4): centre (45, 35).
        const double x = e.velocity.x() * a + e.origin.x() + 2 * std::sin(18 * a + e.origin.x());
        const double y = e.velocity.y() * a + e.origin.y();
        const double r = 14 * a + 4;
        // At half its life the fade leaves 0.25 of the heat, and 0.55 scales the result.
        const double A = e.heat * 0.25 * 0.55;
        const double D2 = (45 - x) * (45 - x) + (35 - y) * (35 - y);
        // Beyond 2.2 radii plus 10 points an ember adds exactly nothing. With a life of 0.4 s the
        // age is 0.2, the radius 6.8 and the cut-off about 25 points.
        const double want = D2 <= std::pow(2.2 * r + 10, 2) ? A * std::exp(-D2 / (r * r)) : 0;
        QVERIFY(qAbs(h[3 * 12 + 4] - want) < 1e-9);
        // The heat has reached zero at the very end of the life, even though no prune has removed
        // the ember. The second loop checks that it adds nothing before its birth.
        for (double v : embersOnly(1 + e.life))
            QVERIFY(qAbs(v) < 1e-12);
        for (double v : embersOnly(0.999))
            QVERIFY(qAbs(v) < 1e-12);
    }

    void emptyGridsAndFarSources()
    {
        Sim s;
        s.sim.ripple(QPointF(5, 5), 0);
        QVERIFY(s.sim.heat(AsciiGrid { 0, 0, 0, 0, 10, 10 }, 0).empty());
        QCOMPARE(int(s.sim.heat(grid(5, 4), 0).size()), 20);
        Sim far;
        far.sim.pointerMoved(QPointF(-1000, -1000), 0, false);
        // A cursor far away still yields a full grid, all zeros. The tolerance of QCOMPARE is
        // relative and so vanishes at 0, which makes this an exact check.
        for (double v : far.sim.heat(grid(5, 4), 0))
            QCOMPARE(v, 0.0);
        Sim none;
        QVERIFY(none.sim.ringHeat(grid(5, 4), 0).empty());
    }

    void heatIsComputedOncePerFrame()
    {
        Sim s;
        s.sim.pointerMoved(QPointF(25, 25), 0, true);
        const auto g = grid(6, 6);
        // Copied, so that a later recomputation cannot change the value it is compared with.
        const std::vector<double> first = s.sim.sharedHeat(g, 0.1);
        // A click does not drop the cached full heat. At 0.1015 the old field is still returned,
        // and the click shows only once the time is more than 2 ms away, at 0.103.
        s.sim.ripple(QPointF(25, 25), 0.1);
        QCOMPARE(s.sim.sharedHeat(g, 0.1015), first); // within 2 ms: the cached field
        QVERIFY(s.sim.sharedHeat(g, 0.103) != first);
        QCOMPARE(s.sim.cachedHeat()->time, 0.103);
        // Another grid misses the cache even at the same time: 7 by 6 must give 42 values, not the
        // 36 of the earlier grid.
        QVERIFY(s.sim.sharedHeat(grid(7, 6), 0.103).size() == 42);
    }

    // The glyph layers share one frame's rings; anything that changes the rings or
    // the cursor makes them anew, even at the same frame time.
    void ringsAreSharedUntilTheyChange_data()
    {
        QTest::addColumn<int>("change");
        QTest::addRow("a click") << 0;
        QTest::addRow("a move") << 1;
        QTest::addRow("the pointer leaving") << 2;
        QTest::addRow("another scale") << 3;
    }
    void ringsAreSharedUntilTheyChange()
    {
        QFETCH(int, change);
        Sim s;
        const auto g = grid(12, 8);
        s.sim.pointerMoved(QPointF(25, 25), 0, false);
        s.sim.ripple(QPointF(60, 40), 0);
        const double now = 0.3;
        const std::vector<double> first = s.sim.sharedRingHeat(g, now);
        QCOMPARE(first, s.sim.ringHeat(g, now));
        // Equal addresses show that the second call returned the stored field and did not build
        // another.
        QCOMPARE(&s.sim.sharedRingHeat(g, now), &s.sim.sharedRingHeat(g, now));
        switch (change) {
        case 0:
            // Dated back by 0.1 s, so its rings have already spread at the frame time.
            s.sim.ripple(QPointF(90, 20), now - 0.1);
            break;
        case 1:
            s.sim.pointerMoved(QPointF(95, 55), now, false);
            break;
        case 2:
            s.sim.pointerLeft();
            break;
        case 3:
            s.sim.setScale(1.5);
            break;
        }
        QCOMPARE(s.sim.sharedRingHeat(g, now), s.sim.ringHeat(g, now));
        // The change must really alter the field. Without this, the comparison above would also
        // pass for a stale cache whenever a change made no difference.
        QVERIFY(s.sim.sharedRingHeat(g, now) != first);
    }

    // --- sleep ---

    void sleepsHalfASecondAfterTheLastMove()
    {
        Sim s;
        // The spy is set up before the first move so that it counts the waking as well. Waking and
        // falling asleep make the two signals expected below.
        QSignalSpy spy(&s.sim, &AsciiRipples::isActiveChanged);
        s.sim.pointerMoved(QPointF(20, 20), 0, true);
        QVERIFY(s.sim.isActive());
        s.sim.prune(0.49);
        QVERIFY(!s.sim.isSettling());
        // The limit is inclusive: exactly 0.5 s of quiet is enough. Prune only schedules the
        // sleep, and the simulation counts as settling but still active until the clock runs the
        // task.
        s.sim.prune(0.5);
        QVERIFY(s.sim.isSettling());
        s.sim.prune(0.52); // a second quiet frame starts no second task
        s.clock.drain();
        QVERIFY(!s.sim.isActive());
        QCOMPARE(spy.count(), 2);
        // The glow under a resting pointer does not keep it awake.
        QVERIFY(s.sim.cursor());
        s.sim.prune(1);
        s.clock.drain();
        QCOMPARE(spy.count(), 2);
    }

    void inputBeforeTheTaskKeepsItAwake_data()
    {
        QTest::addColumn<int>("input");
        QTest::newRow("move") << 0;
        QTest::newRow("click") << 1;
        QTest::newRow("pointer leaves") << 2;
    }
    void inputBeforeTheTaskKeepsItAwake()
    {
        QFETCH(int, input);
        Sim s;
        s.sim.pointerMoved(QPointF(20, 20), 0, true);
        s.sim.prune(0.6);
        QVERIFY(s.sim.isSettling());
        // Each input comes after the sleep was scheduled and before it runs. Each must call it
        // off, or the simulation would stop in the middle of the new effect; leaving counts too,
        // because the glow has to be cleared.
        if (input == 0)
            s.sim.pointerMoved(QPointF(21, 20), 0.6, true);
        else if (input == 1)
            s.sim.ripple(QPointF(21, 20), 0.6);
        else
            s.sim.pointerLeft();
        s.clock.drain();
        QVERIFY(s.sim.isActive());
        QVERIFY(!s.sim.isSettling());
    }

    void embersAndRingsKeepItAwake()
    {
        Sim s;
        s.sim.ripple(QPointF(20, 20), 0);
        // No move was made, but the strong ring lives until 0.85 s and blocks the sleep at 0.6. At
        // 0.86 it is gone and the sleep may begin.
        s.sim.prune(0.6);
        QVERIFY(!s.sim.isSettling());
        s.sim.prune(0.86);
        QVERIFY(s.sim.isSettling());
        s.clock.drain();
        QVERIFY(!s.sim.isActive());
    }

    // --- layers ---

    void layersDrawOnlyWhileAwakeOrUnderTheCursor()
    {
        Sim s;
        const Color green = AsciiTheme::phosphors()[0].color;
        const QDateTime date = QDateTime(QDate(2026, 3, 1), QTime(10, 0), QTimeZone::utc());
        auto draw = [&](Ascii::Layer layer, QSize size, double now) {
            QImage img(size, QImage::Format_ARGB32_Premultiplied);
            img.fill(Qt::transparent);
            QPainter p(&img);
            Ascii::drawLayer(p, QSizeF(size), layer, s.sim, green, 1, now, date);
            return img;
        };
        s.sim.ripple(QPointF(100, 30), 0);
        QVERIFY(inkedPixels(draw(Ascii::Layer::embers, { 200, 60 }, 0.05)) > 0);
        QVERIFY(inkedPixels(draw(Ascii::Layer::around, { 200, 60 }, 0.05)) > 0);
        // Too small a grid: nothing.
        QCOMPARE(inkedPixels(draw(Ascii::Layer::around, { 16, 60 }, 0.05)), 0);
        // A 3 x 3 grid: the embers layer draws only the centre cell.
        const QImage small = draw(Ascii::Layer::embers, { 17, 29 }, 0.0);
        for (int y = 0; y < small.height(); ++y)
            for (int x = 0; x < small.width(); ++x)
                if (qAlpha(small.pixel(x, y)) > 0)
                    QVERIFY(x >= 5 && x <= 12 && y >= 8 && y <= 20);
        s.sim.prune(1);
        s.clock.drain();
        QVERIFY(!s.sim.isActive());
        // No pointer was ever over this simulation, so once it sleeps there is no glow left to
        // draw either.
        QCOMPARE(inkedPixels(draw(Ascii::Layer::embers, { 200, 60 }, 1)), 0);
        QCOMPARE(inkedPixels(draw(Ascii::Layer::around, { 200, 60 }, 1)), 0);
    }

    void fieldErasesHotDotsAndRunsTheWave()
    {
        Sim s;
        const Color green = AsciiTheme::phosphors()[0].color;
        const QSize size(400, 60);
        auto draw = [&](double now, std::optional<double> wave) {
            QImage img(size, QImage::Format_ARGB32_Premultiplied);
            img.fill(Qt::transparent);
            QPainter p(&img);
            Ascii::drawField(p, QSizeF(size), s.sim, green, 1, true, now, wave);
            return img;
        };
        // Asleep and no wave: the static dots are all there is.
        QCOMPARE(inkedPixels(draw(0, std::nullopt)), 0);
        // Mid-wave the band brightens dots near its line.
        QVERIFY(inkedPixels(draw(2.25, 0.0)) > 0);
        const auto g = asciiGrid(QSizeF(size), 1).value();
        // A click over dot cell (2, 13) paints the screen over it.
        const QPointF c = g.center(2, 13);
        s.sim.ripple(c, 5);
        const QImage hot = draw(5.01, std::nullopt);
        // The field covers a hot dot with the opaque screen colour, so the still dot below does
        // not show through the glyphs. rgb() ignores alpha, so the next line checks it separately.
        QCOMPARE(hot.pixelColor(c.toPoint()).rgb(), AsciiTheme::screen().toQColor().rgb());
        QVERIFY(qAlpha(hot.pixel(c.toPoint())) == 255);
    }

    void waveCrossesInFourAndAHalfSeconds()
    {
        // The line starts 80 points left of the area and ends 80 points right of it, so the band
        // enters and leaves out of sight: 460 points in 4.5 s for a width of 300.
        QCOMPARE(Ascii::wavePosition(300, 0), -80.0);
        QCOMPARE(Ascii::wavePosition(300, 4.5), 380.0);
        // The band lies along x + 0.6 y = W, give or take its 6-pt waver.
        QVERIFY(Ascii::waveValue(QPointF(100, 0), 100 + 6 * std::sin(2.0)) > 0.99);
        // 40 + 0.6 * 100 = 100, so this point lies on the slanted line itself; the last point is
        // 60 away and gets almost nothing.
        QVERIFY(Ascii::waveValue(QPointF(40, 100), 100) > 0.9);
        QVERIFY(Ascii::waveValue(QPointF(160, 0), 100) < 0.01);
    }

    void cursorBlinksEveryHalfSecond()
    {
        const QDateTime t = QDateTime(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
        QVERIFY(Ascii::isCursorVisible(t));
        QVERIFY(Ascii::isCursorVisible(t.addMSecs(499)));
        // The cursor is shown in the first half of each second and hidden in the second half, with
        // the switch exactly at 500 ms.
        QVERIFY(!Ascii::isCursorVisible(t.addMSecs(500)));
        QVERIFY(Ascii::isCursorVisible(t.addMSecs(1000)));
    }

    // --- in the dock ---

    void pointerSweepWakesThenTheDockGoesIdle()
    {
        DockViewFixture f;
        f.tiles(3, 1);
        f.model->setTheme(DockThemeID::ascii);
        // Idle waves are off because one passing by would change the picture and make the
        // comparisons with the resting image fail.
        f.model->setOption(QStringLiteral("idleWaves"), 0, DockThemeID::ascii);
        f.h.host.setEnvironment(f.h.host.environment().withObject<const ThemeCatalog>(&themeCatalog()));
        f.show();
        f.settle(4);
        const QImage rest = f.h.grab(1);
        const QRectF bar = f.bar;
        for (int i = 0; i <= 10; ++i) {
            // Each step moves 15 points, enough for three embers, at 45 steps a second.
            f.pointer.setLocation(QPointF(bar.left() + 20 + i * 15, bar.center().y()));
            f.h.step(1.0 / 45);
        }
        const QImage sweeping = f.h.grab(1);
        QVERIFY(sweeping != rest);
        f.pointer.setLocation(std::nullopt);
        // Three seconds outlast the embers, which live at most 0.55 s, and the half second of
        // quiet before sleep.
        f.settle(3);
        QCOMPARE(f.h.grab(1), rest);
        // The number of waiting timers must not grow over 30 idle seconds, and the picture must
        // match the resting one pixel for pixel.
        const int timers = f.h.clock.pendingTimers();
        f.h.step(30);
        QCOMPARE(f.h.clock.pendingTimers(), timers);
        QCOMPARE(f.h.grab(1), rest);
    }

    void aSweepNeverDrawsTheStillBarAgain()
    {
        DockViewFixture f;
        f.tiles(3, 1);
        f.model->setTheme(DockThemeID::ascii);
        f.model->setOption(QStringLiteral("idleWaves"), 0, DockThemeID::ascii);
        f.h.host.setEnvironment(f.h.host.environment().withObject<const ThemeCatalog>(&themeCatalog()));
        f.show();
        f.settle(4);
        // Back and forth over one tile: what a change of hovered tile draws is not at issue.
        const QRectF tile = *f.frameOf(f.model->apps().at(1).id);
        auto sweep = [&] {
            for (int i = 0; i <= 12; ++i) {
                // The 13 positions stay 4 points inside the tile at both ends, so the hovered tile
                // does not change during a sweep.
                f.pointer.setLocation(QPointF(tile.left() + 4 + i * (tile.width() - 8) / 12, tile.center().y()));
                f.h.step(1.0 / 45);
                f.h.grab(1);
            }
        };
        // The first sweep takes the change of hover and whatever it draws, so that the counted
        // sweep starts with the pointer already on the tile.
        sweep();
        f.h.step(2); // the tile's hover lift comes to rest
        const QImage before = f.h.grab(1);
        const int layers = layerRenderCount();
        sweep();
        QCOMPARE(layerRenderCount(), layers);
        // This shows that the second sweep did draw its ripples, so the unchanged layer count is
        // not merely the result of nothing happening.
        QVERIFY(f.h.grab(1) != before);
    }

    void idleWavesComeBackEveryTenToTwentySeconds()
    {
        DockViewFixture f;
        f.tiles(3, 1);
        f.model->setTheme(DockThemeID::ascii);
        // Pinned, so the first wave's random start always falls in the sample.
        SeededRandom random { 5 };
        f.h.host.setEnvironment(
            f.h.host.environment().withObject<const ThemeCatalog>(&themeCatalog()).withObject<ui::Random>(&random));
        f.show();
        const QImage rest = f.h.grab(1);
        const int frames = f.h.host.frameClock().frameCount();
        const int rebuilds = f.h.host.refreshCount();
        int waving = 0;
        // 80 steps of 0.25 s make 20 s. One wave covers about 18 samples and two about 36; the
        // lower limit of 10 allows for the times when the band is outside the bar.
        for (int i = 0; i < 80; ++i) {
            f.h.step(0.25);
            waving += f.h.grab(1) != rest;
        }
        // One wave of 4.5 s (perhaps two) in 20 s, sampled every quarter second.
        QVERIFY2(waving >= 10 && waving <= 40, qPrintable(QString::number(waving)));
        // Drawn at 12 Hz by a timer of its own, not by frames at 60 Hz.
        QVERIFY2(f.h.host.frameClock().frameCount() - frames <= 10,
            qPrintable(QString::number(f.h.host.frameClock().frameCount() - frames)));
        QCOMPARE(f.h.host.refreshCount(), rebuilds); // a wave runs only the field again
        // Turning the option off ends the waves.
        f.model->setOption(QStringLiteral("idleWaves"), 0, DockThemeID::ascii);
        f.settle(1);
        // Twenty seconds cover the longest pause between waves, so a wave still scheduled would
        // show up here.
        for (int i = 0; i < 20; ++i) {
            f.h.step(1);
            QCOMPARE(f.h.grab(1), rest);
        }
    }
};

VARNET_TEST_MAIN(TestAscii)
#include "test_ascii.moc"
