// The water theme's views in a real dock: the tank, the floating icons, the
// droplets and the calm swell, on stepped time.

#include "../dock/DockViewFixture.h"
#include "catalog/Themes.h"
#include "simulations/WaterAmbient.h"
#include "simulations/WaterSimulation.h"
#include "simulations/WaterTheme.h"
#include "ui/TestKit.h"
#include "ui/detail/EffectNodes.h"
#include "ui/detail/LayoutNodes.h"

#include "TestMain.h"

#include <numbers>

Q_DECLARE_METATYPE(ui::Color)

using namespace ui;

namespace {

// The real catalogue, keeping hold of the simulation objects it makes.
struct WaterCatalog {
    std::shared_ptr<std::shared_ptr<ThemeSimulations>> made = std::make_shared<std::shared_ptr<ThemeSimulations>>();
    ThemeCatalog catalog;
    WaterCatalog()
    {
        auto slot = made;
        catalog.makeTheme = themeCatalog().makeTheme;
        catalog.makeSimulations = [slot](Random& r) {
            *slot = themeCatalog().makeSimulations(r);
            return *slot;
        };
    }
    WaterSimulation* water() const
    {
        return *made ? (*made)->provide(Environment()).object<WaterSimulation>() : nullptr;
    }
};

struct WaterDock : DockViewFixture {
    WaterCatalog catalog;
    SeededRandom random { 7 };
    explicit WaterDock(int apps = 4)
    {
        tiles(apps, 1);
        model->setTheme(DockThemeID::water);
        h.host.setEnvironment(
            h.host.environment().withObject<const ThemeCatalog>(&catalog.catalog).withObject<Random>(&random));
        show();
    }
    WaterSimulation& water() { return *catalog.water(); }
    // Steps until the water settles; false when it never does within `seconds`.
    bool calmWithin(double seconds)
    {
        for (double t = 0; t < seconds; t += 0.1) {
            h.step(0.1);
            h.clock.drain();
            if (water().isCalm())
                return true;
        }
        return false;
    }
    QRectF tank() const { return bar; }
    // The first transform under a tile's key that `is` picks.
    TransformNode* transform(const QString& id, bool (*is)(const TransformNode&)) const
    {
        std::function<TransformNode*(Node*)> find = [&](Node* n) -> TransformNode* {
            if (auto* t = dynamic_cast<TransformNode*>(n); t && is(*t))
                return t;
            for (const auto& c : n->children)
                if (TransformNode* t = find(c.get()))
                    return t;
            return nullptr;
        };
        Node* tile = h.host.findKey(id);
        return tile ? find(tile) : nullptr;
    }
    // The offset that carries a tile's icon on the surface.
    TransformNode* bob(const QString& id) const
    {
        return transform(id, [](const TransformNode& t) { return t.liveY.has_value(); });
    }
    // The turn that tilts a tile's icon with the surface.
    TransformNode* tilt(const QString& id) const
    {
        return transform(id, [](const TransformNode& t) { return t.liveDegrees.has_value(); });
    }
    // Wakes the water with every column at `height` and still, or on a slope of `slope` points a column.
    void raise(double height, double slope = 0)
    {
        water().addBubbles(1, -1000);
        for (int i = 0; i < WaterSimulation::columnCount; ++i)
            water().setColumn(i, height + slope * i, 0);
    }
};

} // namespace

class TestWaterTheme : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void stylesAreTheColourSets_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("id");
        QTest::addColumn<double>("level");
        QTest::addColumn<Color>("deep");
        QTest::newRow("Lagoon") << 0 << "Lagoon-false-true" << 0.32 << Color::rgb(0.04, 0.33, 0.75);
        QTest::newRow("Tropical") << 1 << "Tropical-false-true" << 0.38 << Color::rgb(0, 0.48, 0.68);
        QTest::newRow("Night") << 2 << "Night-false-true" << 0.35 << Color::rgb(0.02, 0.06, 0.28);
    }
    void stylesAreTheColourSets()
    {
        QFETCH(int, index);
        QFETCH(QString, id);
        QFETCH(double, level);
        QFETCH(Color, deep);
        const auto& styles = WaterTheme::styles();
        QCOMPARE(styles.size(), ThemeColorSets::water.size());
        QCOMPARE(styles[index].name, ThemeColorSets::water[index]);
        QCOMPARE(styles[index].id(), id);
        QCOMPARE(styles[index].level, level);
        QVERIFY(styles[index].deep == deep);
        QVERIFY(!styles[index].showsCreatures);
    }

    void themeTakesItsStyleAndSeaweed_data()
    {
        QTest::addColumn<qint64>("colorSet");
        QTest::addColumn<int>("seaweed"); // -1: nothing stored
        QTest::addColumn<QString>("id");
        QTest::newRow("Tropical, nothing stored") << qint64(1) << -1 << "Tropical-false-true";
        QTest::newRow("Night without seaweed") << qint64(2) << 0 << "Night-false-false";
        QTest::newRow("any other value is on") << qint64(0) << 5 << "Lagoon-false-true";
        QTest::newRow("past the end") << qint64(7) << -1 << "Lagoon-false-true";
        QTest::newRow("negative") << qint64(-1) << -1 << "Lagoon-false-true";
    }
    void themeTakesItsStyleAndSeaweed()
    {
        QFETCH(qint64, colorSet);
        QFETCH(int, seaweed);
        QFETCH(QString, id);
        QTemporaryDir dir;
        SimulatedMac mac(dir.path());
        Platform platform = mac.platform();
        DockModel model(platform);
        ThemeInputs in;
        in.id = DockThemeID::water;
        in.colorSet = colorSet;
        if (seaweed >= 0)
            in.stored.insert(QStringLiteral("seaweed"), seaweed);
        in.stored.insert(QStringLiteral("embers"), 0); // another theme's option changes nothing
        in.options = model.options(DockThemeID::water).second;
        const auto theme = std::dynamic_pointer_cast<const WaterTheme>(WaterTheme::make(in));
        QVERIFY(theme);
        QCOMPARE(theme->style().id(), id);
    }

    void theOverlayBandFollowsTheIconSize_data()
    {
        QTest::addColumn<double>("iconSize");
        QTest::addColumn<double>("band");
        QTest::newRow("48: the least band") << 48.0 << 80.0;
        QTest::newRow("64") << 64.0 << 102.4;
    }
    void theOverlayBandFollowsTheIconSize()
    {
        QFETCH(double, iconSize);
        QFETCH(double, band);
        const WaterTheme theme(WaterTheme::styles().front());
        QVERIFY(std::abs(theme.overlayHeight(iconSize) - band) < 1e-9);
    }

    void viewsOutsideTheThemeSeeLagoon()
    {
        QCOMPARE(WaterStyleKey::defaultValue().id(), QStringLiteral("Lagoon-false-true"));
        QCOMPARE(Environment().value<WaterStyleKey>().name, QStringLiteral("Lagoon"));
    }

    void pointerWakesTheTank_data()
    {
        QTest::addColumn<double>("from");
        QTest::addColumn<double>("to");
        QTest::addColumn<double>("strength"); // 0: no disturbance
        QTest::newRow("ten points") << 100.0 << 110.0 << 0.8;
        QTest::newRow("fast, capped") << 100.0 << 150.0 << 1.4;
        QTest::newRow("under two points") << 100.0 << 101.5 << 0.0;
        QTest::newRow("backwards") << 150.0 << 110.0 << 1.4;
    }
    void pointerWakesTheTank()
    {
        QFETCH(double, from);
        QFETCH(double, to);
        QFETCH(double, strength);
        ManualClock clock;
        SeededRandom random;
        WaterSimulation water(random);
        water.setClock(clock);
        water.setWidth(475); // a column every 5 points
        water.setTankHeight(60);
        // The tank drawn at twice its size in the window.
        const ViewPlacement placement { QRectF(100, 200, 950, 120), QSizeF(475, 60) };
        WaterWake wake;
        wake.pointerMoved(QPointF(100 + 2 * from, 230), placement, water);
        QVERIFY2(water.isCalm(), "the first event over the tank never stirs it");
        QCOMPARE(*wake.lastPointerX, from);
        wake.pointerMoved(QPointF(100 + 2 * to, 230), placement, water);
        QCOMPARE(*wake.lastPointerX, to);
        QCOMPARE(water.isCalm(), strength == 0);
        if (strength > 0)
            QVERIFY(std::abs(water.velocities()[size_t(std::lround(to / 5))] + strength) < 1e-12);
        // Leaving forgets where it was, so coming back does not stir.
        wake.pointerMoved(std::nullopt, placement, water);
        QVERIFY(!wake.lastPointerX);
        wake.pointerMoved(QPointF(100, 400), placement, water); // below the tank
        QVERIFY(!wake.lastPointerX);
    }

    void pressSideFromThePointer_data()
    {
        QTest::addColumn<QPointF>("pointer");
        QTest::addColumn<bool>("known");
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("side");
        QTest::newRow("centre") << QPointF(124, 0) << true << 48.0 << 0.0;
        QTest::newRow("right edge") << QPointF(148, 0) << true << 48.0 << 1.0;
        QTest::newRow("beyond the right") << QPointF(190, 0) << true << 48.0 << 1.0;
        QTest::newRow("left edge") << QPointF(100, 0) << true << 48.0 << -1.0;
        QTest::newRow("quarter") << QPointF(136, 0) << true << 48.0 << 0.5;
        QTest::newRow("no pointer") << QPointF() << false << 48.0 << 0.0;
        QTest::newRow("not measured") << QPointF(148, 0) << true << 0.0 << 0.0;
    }
    void pressSideFromThePointer()
    {
        QFETCH(QPointF, pointer);
        QFETCH(bool, known);
        QFETCH(double, width);
        QFETCH(double, side);
        const QRectF frame(100, 10, width, 48);
        QCOMPARE(waterPressSide(known ? std::optional(pointer) : std::nullopt, frame), side);
    }

    void restingDockIsCalmAndRebuildsNothing()
    {
        WaterDock d;
        QVERIFY(d.calmWithin(10));
        d.h.step(0.5);
        QVERIFY(!d.h.host.frameClock().isRunning());
        const int before = d.h.host.refreshCount();
        d.h.step(2);
        QCOMPARE(d.h.host.refreshCount(), before);
    }

    void theTankMeasuresTheWater()
    {
        WaterDock d;
        QVERIFY(d.water().width() > 100);
        QCOMPARE(d.water().tankHeight(), d.tank().height());
        QCOMPARE(d.water().level(), 0.32);
    }

    // The level used to change only with the tank's size.
    void anotherStyleTakesItsLevelAtOnce()
    {
        WaterDock d;
        const double width = d.water().width();
        d.model->setColorSet(1, DockThemeID::water);
        d.settle();
        QCOMPARE(d.water().width(), width);
        QCOMPARE(d.water().level(), 0.38);
        d.model->setColorSet(2, DockThemeID::water);
        d.settle();
        QCOMPARE(d.water().level(), 0.35);
    }

    void aTapOnTheWaterSplashes()
    {
        WaterDock d;
        QVERIFY(d.calmWithin(10));
        // Just inside the bar's top padding, above every tile.
        const QPointF at(d.tank().left() + 0.5 * d.tank().width(), d.tank().top() + 1.5);
        d.h.click(at);
        QCOMPARE(d.water().splashes(), 1);
        QVERIFY(std::abs(d.water().lastSplashX() - 0.5 * d.tank().width()) < 1);
        QCOMPARE(d.water().crowns().front().strength, 1.0);
        QVERIFY(!d.water().isCalm());
        QVERIFY(d.calmWithin(30));
    }

    void aPressDunksTheIconAndSplashesUnderIt()
    {
        WaterDock d;
        QVERIFY(d.calmWithin(10));
        const QRectF icon = *d.frameOf(d.model->apps()[1].id);
        d.h.press(icon.center());
        d.h.step(0.05);
        QCOMPARE(d.water().splashes(), 1);
        QCOMPARE(d.water().crowns().front().strength, 1.2);
        // No pointer location known: straight down at the icon's middle.
        QVERIFY(std::abs(d.water().lastSplashX() - (icon.center().x() - d.tank().left())) < 1);
        d.h.release(icon.center());
        d.h.step(0.05);
        QCOMPARE(d.water().splashes(), 1); // the release does nothing
    }

    void aLaunchFromElsewhereStirsAndBubbles_data()
    {
        QTest::addColumn<bool>("clickedFirst");
        QTest::newRow("from elsewhere") << false;
        QTest::newRow("clicked in the dock") << true;
    }
    void aLaunchFromElsewhereStirsAndBubbles()
    {
        QFETCH(bool, clickedFirst);
        WaterDock d;
        QVERIFY(d.calmWithin(10));
        if (clickedFirst) {
            const QRectF icon = *d.frameOf(d.model->apps()[2].id);
            d.h.press(icon.center());
            d.h.release(icon.center());
            d.h.step(0.02);
        }
        const int bubbles = int(d.water().bubbles().size());
        QList<DockItem> apps = d.model->apps();
        apps[2].isRunning = true;
        d.model->setApps(apps);
        d.h.step(0.02);
        QCOMPARE(int(d.water().bubbles().size()) - bubbles, clickedFirst ? 0 : 4);
        QVERIFY(!d.water().isCalm());
    }

    // The icons ride the surface as it is laid out; only a change of tilt the
    // eye could see runs an icon's body, so level water costs no view run per icon.
    void iconsRideTheSurfaceAndRunOnlyToTilt()
    {
        WaterDock d(8);
        QVERIFY(d.calmWithin(10));
        const QString id = d.model->apps()[3].id;
        QVERIFY(d.bob(id));
        QCOMPARE(d.bob(id)->dy, 0.0);
        d.raise(6);
        d.h.step(1.0 / 60);
        const double midX = d.frameOf(id)->center().x() - d.tank().left();
        QVERIFY(d.water().height(midX) > 5);
        // Half the surface's height, in quarter points.
        QVERIFY(std::abs(d.bob(id)->dy + 0.5 * d.water().height(midX)) <= 0.125);

        const int level = d.h.host.bodyEvaluationCount();
        for (int i = 0; i < 10; ++i)
            d.h.step(1.0 / 60);
        const int levelBodies = d.h.host.bodyEvaluationCount() - level;
        // The surfaces and the droplets, not the icons.
        QVERIFY2(levelBodies <= 10 * 4, qPrintable(QString::number(levelBodies)));
        // Half the surface's height, in quarter points.
        QVERIFY(std::abs(d.bob(id)->dy + 0.5 * d.water().height(midX)) <= 0.125);

        // On a slope every icon leans with the water, and still no icon runs again.
        QVERIFY(d.tilt(id));
        QCOMPARE(d.tilt(id)->degrees, 0.0);
        d.raise(0, 0.1);
        const int sloped = d.h.host.bodyEvaluationCount();
        d.h.step(2.0 / 60);
        const int slopedBodies = d.h.host.bodyEvaluationCount() - sloped;
        QVERIFY2(slopedBodies <= 2 * 4, qPrintable(QString::number(slopedBodies)));
        const double slope = d.water().height(midX + 8) - d.water().height(midX - 8);
        QVERIFY(std::abs(slope) > 0.2);
        // Seven tenths of the surface's angle, in tenths of a degree.
        QVERIFY(std::abs(d.tilt(id)->degrees + 0.7 * std::atan2(slope, 16) * 180 / std::numbers::pi) <= 0.05);
    }

    // The moving water is drawn in two pieces, the band the surface moves in and
    // the still water kept below it: no seam where they meet, and the kept piece
    // takes another style's colours at once.
    void movingWaterHasNoSeamAndFollowsTheStyle()
    {
        SeededRandom random(3);
        WaterSimulation water(random);
        int style = 0;
        test::Harness h(QSize(600, 142));
        h.host.setEnvironment(h.host.environment().withObject<WaterSimulation>(&water));
        h.show([&] {
            const WaterTheme theme(WaterTheme::styles()[style]);
            return ZStack(align::center, { theme.background(48), theme.overlay(48) })
                .frame(600, 62)
                .padding(Edges { 80, 0, 0, 0 });
        });
        h.step(0.1);
        // Twice: the still water is kept once the tank's size comes twice running.
        const auto raise = [&] {
            QImage img;
            for (int frame = 0; frame < 2; ++frame) {
                water.addBubbles(1, -1000);
                // Level, but for a dip at the left wall that reaches below the rest.
                for (int i = 0; i < WaterSimulation::columnCount; ++i)
                    water.setColumn(i, i == 0 ? -8 : 0, 0);
                h.step(1.0 / 60);
                img = h.grab(2);
            }
            return img;
        };
        // Pixel rows down the water at a few places, from under the lowest line to the bottom.
        const auto seams = [&](const QImage& img) {
            int worst = 0;
            for (const int x : { 150, 300, 450 }) {
                QRgb last = img.pixel(2 * x, 2 * (80 + 49));
                for (int y = 2 * (80 + 49) + 1; y < 2 * (80 + 60); ++y) {
                    const QRgb c = img.pixel(2 * x, y);
                    worst = std::max({ worst, std::abs(qAlpha(c) - qAlpha(last)), std::abs(qBlue(c) - qBlue(last)),
                        std::abs(qRed(c) - qRed(last)) });
                    last = c;
                }
            }
            return worst;
        };
        const QImage lagoon = raise();
        QVERIFY(!water.isCalm());
        QVERIFY2(seams(lagoon) <= 3, qPrintable(QString::number(seams(lagoon))));

        style = 2;
        h.host.refresh();
        const QImage night = raise();
        QVERIFY2(seams(night) <= 3, qPrintable(QString::number(seams(night))));
        // Night's deep water is far darker than Lagoon's near the bottom.
        const QPointF deep(300, 80 + 58);
        QVERIFY2(test::probe(night, deep).lightness() + 30 < test::probe(lagoon, deep).lightness(),
            qPrintable(test::probe(night, deep).name() + u' ' + test::probe(lagoon, deep).name()));
    }

    void calmWaterShowsTheSwellAndSplashesThrowDroplets()
    {
        WaterDock d;
        QVERIFY(d.calmWithin(10));
        d.h.step(0.5);
        const QRectF tank = d.tank();
        QImage calm = d.h.grab();
        // The water below the rest line, drawn by the swell, in the style's blue.
        const QColor water = ui::test::probe(calm, QPointF(tank.left() + 5, tank.bottom() - 10));
        const QColor air = ui::test::probe(calm, QPointF(tank.left() + 5, tank.top() + 10));
        QVERIFY2(water.blue() - water.red() > air.blue() - air.red() + 40,
            qPrintable(water.name(QColor::HexArgb) + u' ' + air.name(QColor::HexArgb)));
        // Above the tank, the overlay band is empty.
        const QPointF above(tank.left() + 0.5 * tank.width(), tank.top() - 30);
        QCOMPARE(ui::test::probe(calm, above).alpha(), 0);

        d.h.click(QPointF(above.x(), tank.top() + 1.5));
        d.h.step(0.1);
        QImage splashing = d.h.grab();
        int drawnAbove = 0;
        for (int y = int(tank.top() - 60); y < int(tank.top()); ++y)
            for (int x = int(above.x() - 30); x < int(above.x() + 30); ++x)
                drawnAbove += ui::test::probe(splashing, QPointF(x, y)).alpha() > 0;
        QVERIFY2(drawnAbove > 10, "droplets fly in the band above the tank");
    }

    // A frame of moving water repaints the tank and what is in flight, not the
    // whole band above it; every droplet lies within what it repaints.
    void aMovingFrameRepaintsOnlyWhatIsInFlight()
    {
        WaterDock d;
        QVERIFY(d.calmWithin(10));
        const QRectF tank = d.tank();
        d.h.click(QPointF(tank.left() + 0.5 * tank.width(), tank.top() + 1.5));
        for (int frame = 0; frame < 6; ++frame) {
            d.h.step(1.0 / 60);
            const QRectF damage = d.h.host.lastDamage();
            QVERIFY(!d.water().droplets().empty());
            for (const auto& drop : d.water().droplets())
                QVERIFY2(
                    damage.contains(tank.topLeft() + drop.position), qPrintable(QStringLiteral("frame %1").arg(frame)));
            QVERIFY2(damage.top() > tank.top() - 40, qPrintable(QString::number(damage.top() - tank.top())));
        }
    }
};

VARNET_TEST_MAIN(TestWaterTheme)
#include "test_water_theme.moc"
