// The glitter theme: one frame of the live dock with 20 tiles while glitter
// flies and settles, one at rest, and one step of a full particle field.

#include "catalog/Themes.h"
#include "dock/DockView.h"
#include "model/DockModel.h"
#include "model/DockPointer.h"
#include "platform/sim/SimulatedMac.h"
#include "themes/GlitterTheme.h"
#include "ui/Host.h"
#include "ui/Paint.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPainter>
#include <QPointer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// The real theme, with icons that hand the bench the field they found.
struct Watched : GlitterTheme {
    // Shared by the dock and the themes its catalog makes, so the bench can read it without
    // holding a theme. The QPointer inside reads as null until an icon finds a field, and again
    // once that field is destroyed.
    std::shared_ptr<QPointer<ParticleField>> field;
    Watched(Palette p, std::shared_ptr<QPointer<ParticleField>> f)
        : GlitterTheme(std::move(p))
        , field(std::move(f))
    {
    }
    // Calling this records nothing yet: the field is looked up in the environment when the
    // wrapper's body runs, and the base theme's icon is then returned unchanged.
    ui::View icon(const DockItem& item, bool isHovered) const override
    {
        // The body captures this copy rather than the theme, so it does not depend on the theme
        // still existing when it runs.
        auto f = field;
        const ui::View inner = GlitterTheme::icon(item, isHovered);
        return ui::Component([f, inner](ui::Context& ctx) {
            *f = ctx.object<ParticleField>();
            return inner;
        });
    }
};

// Members initialise in the order declared, and several are built from earlier ones: the Mac from
// the directory, the platform from the Mac, the model from the platform, the host from the clock.
// Keep that order.
struct Dock {
    QTemporaryDir dir;
    SimulatedMac mac { dir.path() };
    // The comma operator seeds the simulated Mac before its platform is taken.
    Platform platform = (mac.seedIfEmpty(), mac.platform());
    DockModel model { platform };
    DockPointer pointer;
    ui::ManualClock clock;
    ui::Host host { clock };
    ui::SeededRandom random { 1 };
    std::shared_ptr<QPointer<ParticleField>> field = std::make_shared<QPointer<ParticleField>>();
    // A copy of its own, so replacing makeTheme below leaves the shared catalog as it was.
    ThemeCatalog catalog = themeCatalog();

    explicit Dock(DockThemeID theme = DockThemeID::glitter)
    {
        model.setTheme(theme);
        model.setIconSize(48);
        model.setMagnification(false);
        model.setHoverEffect(true);
        QList<DockItem> apps;
        const QString system = QStringLiteral("/System/Applications");
        for (const QString& name : QDir(mac.hostPath(system)).entryList({ QStringLiteral("*.app") }, QDir::Dirs)) {
            const QString path = system + u'/' + name;
            DockItem item(path, DockItem::Kind::app(), name.chopped(4), QUrl::fromLocalFile(path));
            // The size is read before the append, so items 0, 3, 6 and so on run: 6 of a full 16.
            item.isRunning = apps.size() % 3 == 0;
            apps.append(item);
            if (apps.size() == 16)
                break;
        }
        QList<DockItem> others = model.others();
        // Files make up whatever is missing from 20 tiles. With 16 apps and one other item, doc1,
        // doc2 and doc3 are added; the growing count keeps their names distinct.
        while (apps.size() + others.size() < 20) {
            const QString path = QStringLiteral("/Users/me/doc%1.txt").arg(others.size());
            others.prepend(DockItem(path, DockItem::Kind::file(), path, QUrl::fromLocalFile(path)));
        }
        model.setApps(apps);
        model.setRecents({});
        model.setOthers(others);
        auto f = field;
        catalog.makeTheme
            = [f](const ThemeInputs& in) { return std::make_shared<Watched>(in.entry(GlitterTheme::palettes()), f); };
        host.setSizing(ui::Host::Sizing::ideal);
        // The environment is given the addresses of this dock's catalog and random source, and is
        // set before the view is shown so that the first build already finds them.
        host.setEnvironment(
            host.environment().withObject<const ThemeCatalog>(&catalog).withObject<ui::Random>(&random));
        const DockView view(model, {}, {}, {}, true);
        view.show(host, pointer);
        clock.drain();
        clock.advance(2);
    }

    QImage target() const
    {
        // Twice the host's size in pixels at a ratio of 2, so painting still uses the host's own
        // coordinates.
        QImage img(host.size() * 2, QImage::Format_ARGB32_Premultiplied);
        img.setDevicePixelRatio(2);
        return img;
    }
};

void glitterRestingFrame(benchmark::State& state)
{
    Dock dock;
    QImage img = dock.target();
    // Nothing advances the clock in here, so each pass paints the dock at the same moment.
    for (auto _ : state) {
        img.fill(Qt::transparent);
        QPainter p(&img);
        dock.host.paintTree(p);
    }
}
BENCHMARK(glitterRestingFrame)->Unit(benchmark::kMicrosecond);

// Bursts from tile after tile keep some 400 particles flying and settling:
// each frame steps the field, rebuilds what the timeline drives and paints.
void glitterAnimatingFrame(benchmark::State& state)
{
    Dock dock;
    QImage img = dock.target();
    // Taken once, after the constructor has shown the view and run the clock; it is null if no
    // icon's body found a field.
    ParticleField* field = *dock.field;
    if (!field) {
        state.SkipWithError("no particle field");
        return;
    }
    int frame = 0;
    double particles = 0;
    double stepping = 0;
    // These counts keep running outside this benchmark, so only the difference from here on
    // belongs to its frames.
    const int blursBefore = ui::blurCount();
    const int refreshesBefore = dock.host.refreshCount();
    for (auto _ : state) {
        if (frame++ % 20 == 0) {
            // The frame number is already one ahead: frames 1, 21 and 41 give x of 0, 60 and 120,
            // and after 18 bursts x returns to 0.
            const QRectF icon(60.0 * (frame / 20 % 18), 6, 48, 48);
            field->add(glitterBurst(field->random(), 5, icon));
        }
        // Times the clock's advance alone; adding a burst and painting count towards the
        // benchmark's time but not towards build_us.
        QElapsedTimer timer;
        timer.start();
        dock.clock.advance(ui::FrameClock::interval);
        stepping += double(timer.nsecsElapsed());
        img.fill(Qt::transparent);
        QPainter p(&img);
        dock.host.paintTree(p);
        particles += double(field->particles().size());
    }
    const double frames = double(state.iterations());
    state.counters["particles"] = particles / frames;
    // Nanoseconds summed over the run, to microseconds per frame.
    state.counters["build_us"] = stepping / frames / 1000;
    state.counters["blurs"] = (ui::blurCount() - blursBefore) / frames;
    state.counters["rebuilds"] = (dock.host.refreshCount() - refreshesBefore) / frames;
}
BENCHMARK(glitterAnimatingFrame)->Unit(benchmark::kMicrosecond);

// What a frame of the animating dock costs before it paints: one rebuild of
// the whole tree, for glitter and, to compare, for glass.
void dockRebuild(benchmark::State& state)
{
    Dock dock(DockThemeID::Value(state.range(0)));
    for (auto _ : state)
        dock.host.refresh();
}
BENCHMARK(dockRebuild)->Arg(DockThemeID::glitter)->Arg(DockThemeID::glass)->Unit(benchmark::kMicrosecond);

// Drawing alone: 450 particles, each as the glitter theme draws it, at 2x.
void glitterParticlesDraw(benchmark::State& state)
{
    ui::SeededRandom random(4);
    std::vector<ParticleField::Particle> particles;
    for (int i = 0; i < 8; ++i)
        for (ParticleField::Particle p : glitterBurst(random, 5, QRectF(60.0 * i, 100, 48, 48))) {
            p.position += QPointF(random.uniform(-200, 200), random.uniform(-90, 40));
            particles.push_back(p);
        }
    // Fixes the count at 450 whatever the bursts gave: extras are dropped, and a shortfall is
    // filled with value-initialised particles.
    particles.resize(450);
    const QList<ui::Color> colors = GlitterTheme::palettes().first().glitter;
    QImage img(QSize(1000, 200) * 2, QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(2);
    for (auto _ : state) {
        img.fill(Qt::transparent);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(0, 96);
        for (const auto& particle : particles) {
            // Keeps painter changes made for one particle from reaching the next; the save and
            // restore are part of the measured time.
            p.save();
            drawGlitter(p, particle, colors);
            p.restore();
        }
    }
}
BENCHMARK(glitterParticlesDraw)->Unit(benchmark::kMicrosecond);

// One step of a field at its cap of 450 particles with two sources running.
void particleFieldStep(benchmark::State& state)
{
    ui::SeededRandom random(2);
    ui::ManualClock clock;
    ParticleField field(random);
    field.setTaskClock(clock);
    field.setFloorY(60);
    const QRectF icon(100, 6, 48, 48);
    for (int i = 0; i < 8; ++i)
        field.add(glitterBurst(random, 5, icon));
    // The emitters hold the random source by reference, so it has to be declared before the field
    // and outlive it.
    for (const QString& key : { QStringLiteral("a"), QStringLiteral("b") })
        field.emit(key, 28, std::nullopt, [&random, icon] { return glitterGlint(random, 5, icon); });
    double now = 0;
    // An untimed step at 0 first, so the first timed one comes 1/60 s after an earlier step.
    field.step(now);
    int frame = 0;
    for (auto _ : state) {
        // Counting up before the test puts the first extra burst at the 60th step, then one each
        // simulated second.
        if (++frame % 60 == 0)
            field.add(glitterBurst(random, 5, icon));
        field.step(now += 1.0 / 60);
    }
    state.counters["particles"] = double(field.particles().size());
}
BENCHMARK(particleFieldStep)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    // Qt picks its platform plugin when the QApplication is constructed, so the default has to be
    // set before that. A non-empty value from the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
