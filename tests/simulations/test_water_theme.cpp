// The water theme's views in a real dock: the tank, the floating icons, the
// droplets and the calm swell, on stepped time.

#include "../dock/DockViewFixture.h"
#include "catalog/Themes.h"
#include "simulations/WaterAmbient.h"
#include "simulations/WaterSimulation.h"
#include "simulations/WaterTheme.h"

#include <QTest>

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
    WaterSimulation* water() const { return *made ? (*made)->provide(Environment()).object<WaterSimulation>() : nullptr; }
};

struct WaterDock : DockViewFixture {
    WaterCatalog catalog;
    SeededRandom random{7};
    explicit WaterDock(int apps = 4)
    {
        tiles(apps, 1);
        model->setTheme(DockThemeID::water);
        h.host.setEnvironment(h.host.environment()
                                  .withObject<const ThemeCatalog>(&catalog.catalog)
                                  .withObject<Random>(&random));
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
};

}  // namespace

class TestWaterTheme : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void restingDockIsCalmAndRunsNoFrames()
    {
        WaterDock d;
        QVERIFY(d.calmWithin(10));
        d.h.step(1);
        QVERIFY(!d.h.host.frameClock().isRunning());
        const int before = d.h.host.refreshCount();
        d.h.step(1);
        qDebug() << "refreshes a second" << d.h.host.refreshCount() - before;
    }
};

QTEST_MAIN(TestWaterTheme)
#include "test_water_theme.moc"
