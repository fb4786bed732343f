// The catalogue's theme values and the simulation objects each themed view owns.

#include "../dock/DockViewFixture.h"
#include "catalog/Themes.h"
#include "simulations/AsciiTheme.h"
#include "simulations/LavaTheme.h"
#include "simulations/PetsTheme.h"
#include "simulations/PopcornTheme.h"
#include "simulations/RocksTheme.h"
#include "simulations/WaterSimulation.h"
#include "themes/LiveFire.h"
#include "themes/ParticleField.h"

#include "TestMain.h"

using namespace ui;

namespace {

// What a probe icon saw of the environment the last time it was built.
struct Seen {
    // The two raw pointers serve only as identities to compare. They do not notice when an object
    // is destroyed, unlike the QPointers in `all`.
    QObject* particles = nullptr;
    QObject* shots = nullptr;
    int objects = 0;
    // Each QPointer turns null once its object is deleted, so a copy taken before a change shows
    // afterwards which objects survived it.
    std::vector<QPointer<QObject>> all; // the eight, in the order the dock view provides them
};

// Glass, with icons that record the simulation objects they find.
struct ObjectProbe : GlassTheme {
    // One record is shared by the test, each theme the catalogue makes and the icons of those
    // themes, so a test reads the same record after the theme has been replaced.
    std::shared_ptr<Seen> seen;
    explicit ObjectProbe(std::shared_ptr<Seen> s)
        : seen(std::move(s))
    {
    }
    View icon(const DockItem&, bool) const override
    {
        // The closure takes its own copy of the shared pointer instead of `this`, so an icon can
        // still be built after the theme object that made it is gone.
        auto s = seen;
        return Component([s](Context& ctx) {
            // The lookup happens while the component is being built, in that icon's own
            // environment. Each build overwrites the record, so with several tiles it holds what
            // the last built icon saw.
            s->particles = ctx.object<ParticleField>();
            s->shots = ctx.object<ShotEffects>();
            // Every lookup that finds an object adds one. The sum is 8 only if none of the eight
            // types is missing from the environment.
            s->objects = int(ctx.object<WaterSimulation>() != nullptr) + int(ctx.object<AsciiRipples>() != nullptr)
                + int(ctx.object<PhysicsWorld>() != nullptr) + int(ctx.object<ShotEffects>() != nullptr)
                + int(ctx.object<PopcornSimulation>() != nullptr) + int(ctx.object<PetPack>() != nullptr)
                + int(ctx.object<ParticleField>() != nullptr) + int(ctx.object<LavaFlow>() != nullptr);
            // The tests compare two of these lists index by index, so the order must stay fixed
            // and the length must stay eight.
            s->all = { ctx.object<WaterSimulation>(), ctx.object<AsciiRipples>(), ctx.object<PhysicsWorld>(),
                ctx.object<ShotEffects>(), ctx.object<PopcornSimulation>(), ctx.object<PetPack>(),
                ctx.object<ParticleField>(), ctx.object<LavaFlow>() };
            return Rectangle().fill(Color::rgb(0, 0, 1, 1));
        });
    }
};

// The real catalogue's simulations with a theme of our own for every id.
struct ProbeCatalog {
    std::shared_ptr<Seen> seen = std::make_shared<Seen>();
    ThemeCatalog catalog;
    ProbeCatalog()
    {
        auto s = seen;
        // The inputs are ignored, so changing the theme id or colour set in the model always leads
        // back to a probe. Any difference a test sees in the objects then comes from how the view
        // keeps its simulations.
        catalog.makeTheme = [s](const ThemeInputs&) { return std::make_shared<ObjectProbe>(s); };
        // Only the theme maker is replaced. The simulations come from the real catalogue, which is
        // the part under test.
        catalog.makeSimulations = themeCatalog().makeSimulations;
    }
};

// The base fixture already has its model and host when this constructor runs, so only the tiles
// and the catalogue are set here. The host is given the address of `probe.catalog`, which ties the
// environment to this very fixture object. Tests call show() afterwards.
struct CatalogFixture : DockViewFixture {
    ProbeCatalog probe;
    CatalogFixture()
    {
        // Icons do the recording, so there must be tiles. With none, `seen` would keep its
        // defaults: null pointers and a count of 0.
        tiles(2, 1);
        h.host.setEnvironment(h.host.environment().withObject<const ThemeCatalog>(&probe.catalog));
    }
};

} // namespace

class TestThemedView : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void everyIdHasATheme()
    {
        for (DockThemeID id : DockThemeID::allCases()) {
            ThemeInputs in;
            in.id = id;
            in.colorSet = 7; // outside every list
            const auto theme = themeCatalog().makeTheme(in);
            QVERIFY2(theme, qPrintable(id.rawValue()));
            QCOMPARE(theme->barLayout(), BarLayout::bottom);
        }
    }

    void entryOutsideTheListIsTheFirst_data()
    {
        QTest::addColumn<qint64>("index");
        QTest::addColumn<QString>("expected");
        QTest::newRow("first") << qint64(0) << "Party";
        QTest::newRow("last") << qint64(2) << "Rose";
        // The glitter list has three entries, so index 3 is the first one past its end.
        QTest::newRow("past the end") << qint64(3) << "Party";
        // A negative index does not count back from the end: -1 gives "Party", not "Rose".
        QTest::newRow("negative") << qint64(-1) << "Party";
    }
    void entryOutsideTheListIsTheFirst()
    {
        QFETCH(qint64, index);
        QFETCH(QString, expected);
        ThemeInputs in;
        in.colorSet = index;
        QCOMPARE(in.entry(ThemeColorSets::glitter), expected);
    }

    void everyViewFindsAllEightObjects()
    {
        CatalogFixture f;
        f.show();
        QCOMPARE(f.probe.seen->objects, 8);
    }

    void colourSetChangeKeepsTheObjects()
    {
        CatalogFixture f;
        f.model->setTheme(DockThemeID::glitter);
        f.show();
        // Copied out now because the rebuild after the colour change writes to the same record.
        QObject* before = f.probe.seen->particles;
        QVERIFY(before);
        f.model->setColorSet(1, DockThemeID::glitter);
        f.settle();
        QCOMPARE(f.probe.seen->particles, before);
    }

    void newThemeIdMakesNewObjects_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        // The ids travel through the data table as plain ints and are turned back with
        // DockThemeID::Value in the test.
        QTest::newRow("glitter to balloon") << int(DockThemeID::glitter) << int(DockThemeID::balloon);
        QTest::newRow("fps to liveFire") << int(DockThemeID::fps) << int(DockThemeID::liveFire);
        QTest::newRow("liveFire to fps") << int(DockThemeID::liveFire) << int(DockThemeID::fps);
    }
    void newThemeIdMakesNewObjects()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        CatalogFixture f;
        f.model->setTheme(DockThemeID::Value(from));
        f.show();
        // A QPointer, because this test also has to see the old object being destroyed, not just
        // replaced.
        QPointer<QObject> before = f.probe.seen->shots;
        QVERIFY(before);
        f.model->setTheme(DockThemeID::Value(to));
        // The change reaches the view through posted work. settle() drains that and then steps two
        // seconds, so the old view has time to leave and release its objects.
        f.settle();
        QVERIFY(f.probe.seen->shots);
        QVERIFY(f.probe.seen->shots != before.data());
        QVERIFY2(!before, "the old theme's objects are released with its view");
    }

    void anIdChangeRenewsAllEight()
    {
        CatalogFixture f;
        f.model->setTheme(DockThemeID::fps);
        f.show();
        const std::vector<QPointer<QObject>> before = f.probe.seen->all;
        // Guards the indexing below: the list would be empty if no icon had been built.
        QCOMPARE(int(before.size()), 8);
        f.model->setTheme(DockThemeID::liveFire);
        f.settle();
        QCOMPARE(f.probe.seen->objects, 8);
        for (int i = 0; i < 8; ++i) {
            QVERIFY2(!before[size_t(i)], qPrintable(QStringLiteral("object %1 outlived its view").arg(i)));
            QVERIFY(f.probe.seen->all[size_t(i)]);
        }
    }

    void otherChangesKeepAllEight_data()
    {
        QTest::addColumn<int>("change");
        QTest::newRow("colour set") << 0;
        QTest::newRow("an option") << 1;
        QTest::newRow("background pattern") << 2;
        QTest::newRow("icon size") << 3;
        QTest::newRow("tiles") << 4;
    }
    void otherChangesKeepAllEight()
    {
        QFETCH(int, change);
        CatalogFixture f;
        f.model->setTheme(DockThemeID::glitter);
        f.show();
        const std::vector<QPointer<QObject>> before = f.probe.seen->all;
        switch (change) {
        case 0:
            f.model->setColorSet(2, DockThemeID::glitter);
            break;
        case 1:
            // The option belongs to water while glitter is on show, so this covers a write to
            // another theme's settings.
            f.model->setOption(QStringLiteral("seaweed"), 0, DockThemeID::water);
            break;
        case 2:
            f.model->setBackgroundPattern(BackgroundPattern::dots);
            break;
        case 3:
            f.model->setIconSize(64);
            break;
        case 4:
            // Going from 2 apps and 1 file to 4 and 2 adds icons, which must find the objects the
            // first ones found.
            f.tiles(4, 2);
            break;
        }
        f.settle();
        QCOMPARE(int(f.probe.seen->all.size()), 8);
        for (int i = 0; i < 8; ++i) {
            // Checked before the comparison, since two null pointers would count as equal.
            QVERIFY(before[size_t(i)]);
            QCOMPARE(f.probe.seen->all[size_t(i)].data(), before[size_t(i)].data());
        }
    }

    void previewAndLiveDockHaveTheirOwn()
    {
        CatalogFixture live;
        live.show(true);
        ui::test::Harness preview(QSize(900, 300));
        preview.host.setEnvironment(preview.host.environment().withObject<const ThemeCatalog>(&live.probe.catalog));
        preview.host.setSizing(ui::Host::Sizing::ideal);
        // The preview's icons write to the same record through the shared catalogue, so the live
        // dock's pointer has to be saved first.
        QObject* liveParticles = live.probe.seen->particles;
        live.view(false).show(preview.host, live.pointer);
        // The preview has a clock of its own, which the fixture's settle() does not drive.
        preview.clock.drain();
        preview.step(1);
        QVERIFY(live.probe.seen->particles);
        // The live dock is still shown here, so both objects exist at once and different addresses
        // mean different objects.
        QVERIFY(live.probe.seen->particles != liveParticles);
    }
};

VARNET_TEST_MAIN(TestThemedView)
#include "test_themed_view.moc"
