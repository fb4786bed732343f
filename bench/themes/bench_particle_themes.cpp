// One frame of the live dock with 20 tiles in the particle themes (glitter,
// balloon, fart) and the shooter themes (FPS, Live Fire): at rest, while tiles
// are pressed one after another, and while the pointer sweeps over the bar
// with magnification on. Then the glitter theme's own parts: a frame while
// some 400 particles fly, a rebuild of the tree, the particles' drawing and
// one step of a full field.

#include "BenchDock.h"

#include "themes/GlitterTheme.h"
#include "ui/Paint.h"
#include "ui/detail/TurnedImage.h"

#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

namespace {

using Dock = BenchDock;

// Glass last, as the yardstick: what a frame costs the toolkit alone.
const DockThemeID themes[] = { DockThemeID::glitter, DockThemeID::balloon, DockThemeID::fart, DockThemeID::fps,
    DockThemeID::liveFire, DockThemeID::glass };

// What the toolkit did per frame: blurs, whole rebuilds and view bodies run.
struct Counters {
    const Dock& dock;
    int blurs = ui::blurCount();
    int rebuilds = dock.host.refreshCount();
    int bodies = dock.host.bodyEvaluationCount();
    void report(benchmark::State& state) const
    {
        const double frames = double(std::max<benchmark::IterationCount>(1, state.iterations()));
        state.counters["blurs"] = (ui::blurCount() - blurs) / frames;
        state.counters["rebuilds"] = (dock.host.refreshCount() - rebuilds) / frames;
        state.counters["bodies"] = (dock.host.bodyEvaluationCount() - bodies) / frames;
    }
};

void paint(Dock& dock, QImage& img)
{
    img.fill(Qt::transparent);
    QPainter p(&img);
    dock.host.paintTree(p);
}

void restingFrame(benchmark::State& state)
{
    const DockThemeID theme = themes[state.range(0)];
    state.SetLabel(theme.rawValue().toStdString());
    Dock dock(theme, false);
    QImage img = dock.target();
    const Counters counters { dock };
    for (auto _ : state)
        paint(dock, img);
    counters.report(state);
}
BENCHMARK(restingFrame)->DenseRange(0, 5)->Unit(benchmark::kMicrosecond);

// A tile pressed every half second, held for a quarter: the icons' keyframes,
// the particles and the shots move.
void animatingFrame(benchmark::State& state)
{
    const DockThemeID theme = themes[state.range(0)];
    state.SetLabel(theme.rawValue().toStdString());
    Dock dock(theme, false);
    QImage img = dock.target();
    int frame = 0;
    bool down = false;
    const Counters counters { dock };
    for (auto _ : state) {
        if (frame++ % 15 == 0) {
            const QList<DockItem> apps = dock.model.apps();
            const auto tile = dock.host.frameOf(apps[(frame / 15) % int(apps.size())].id);
            if (tile) {
                const QPointF c = tile->center();
                QMouseEvent e(down ? QEvent::MouseButtonRelease : QEvent::MouseButtonPress, c, dock.host.mapToGlobal(c),
                    Qt::LeftButton, down ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
                QCoreApplication::sendEvent(&dock.host, &e);
                down = !down;
            }
        }
        dock.clock.drain();
        dock.clock.advance(ui::FrameClock::interval);
        paint(dock, img);
    }
    counters.report(state);
}
BENCHMARK(animatingFrame)->DenseRange(0, 5)->Unit(benchmark::kMicrosecond);
// Fixed numbers of frames, the same ones each run, for a profiler that counts
// instructions: the difference of two counts is the frames' own, with the work
// the painter hands to other threads.
BENCHMARK(animatingFrame)->Name("countedAnimatingFrame")->DenseRange(0, 5)->Iterations(60);
BENCHMARK(animatingFrame)->Name("countedAnimatingFrame")->DenseRange(0, 5)->Iterations(180);

// The pointer moving 7 points a frame along the bar with magnification on:
// every tile it crosses is hovered, so the glitter icons shed glints.
void magnifyingFrame(benchmark::State& state)
{
    const DockThemeID theme = themes[state.range(0)];
    state.SetLabel(theme.rawValue().toStdString());
    Dock dock(theme, true);
    QImage img = dock.target();
    double x = dock.interactive.left() + 10;
    const Counters counters { dock };
    for (auto _ : state) {
        // The window hears the move too, so hover follows the pointer.
        const QPointF at(x + 7 > dock.interactive.right() - 10 ? dock.interactive.left() + 10 : x + 7,
            dock.interactive.center().y());
        QMouseEvent e(QEvent::MouseMove, at, dock.host.mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&dock.host, &e);
        dock.sweepStep(x);
        paint(dock, img);
    }
    counters.report(state);
}
BENCHMARK(magnifyingFrame)->DenseRange(0, 5)->Unit(benchmark::kMicrosecond);
BENCHMARK(magnifyingFrame)->Name("countedMagnifyingFrame")->DenseRange(0, 5)->Iterations(60);
BENCHMARK(magnifyingFrame)->Name("countedMagnifyingFrame")->DenseRange(0, 5)->Iterations(180);

// The live glitter sweep: the dock held in a wider window as the panel holds
// it, at 1x, the pointer moving 8 points a frame along the middle of the bar
// and back, hovering every tile it crosses (so the icons shed glints), each
// frame painted only where it is damaged, as the window keeps its pixels.
// Counters: points repainted per frame, frames taken whole.
void glitterSweepPanelFrame(benchmark::State& state)
{
    // The same glints on every run, so that two counts of instructions compare.
    ui::SeededRandom random(7);
    Dock dock(DockThemeID::glitter, true, BackgroundPattern::themeDefault, 18, nullptr, nullptr, &random);
    dock.model.setHoverEffect(true);
    dock.holdInPanel();
    QImage img(dock.host.size(), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    {
        QPainter p(&img);
        dock.host.paintDamage(p);
    }
    const QRectF area = dock.interactive;
    const double left = area.left() + 0.2 * area.width(), right = area.right() - 0.2 * area.width();
    double x = left, dir = 8;
    const ui::HostCounters before = dock.host.counters();
    const int clipsBefore = glitterSpeckClips;
    double painted = 0;
    for (auto _ : state) {
        x += dir;
        if (x > right || x < left)
            dir = -dir;
        const QPointF at(x, area.center().y());
        QMouseEvent e(QEvent::MouseMove, at, dock.host.mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&dock.host, &e);
        dock.pointer.setLocation(at);
        dock.clock.drain();
        dock.clock.advance(ui::FrameClock::interval);
        QPainter p(&img);
        const QRectF r = dock.host.paintDamage(p);
        if (!r.isEmpty())
            for (const QRectF& d : dock.host.lastDamageRects())
                painted += d.width() * d.height();
    }
    const double frames = double(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["area"] = painted / frames;
    state.counters["whole"] = (dock.host.counters().framesTakenWhole - before.framesTakenWhole) / frames;
    // Specks cut by the bar's outline per frame: the ones at its ends, drawn as the width changes.
    state.counters["speckClips"] = (glitterSpeckClips - clipsBefore) / frames;
}
BENCHMARK(glitterSweepPanelFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(glitterSweepPanelFrame)->Name("countedGlitterSweepPanelFrame")->Iterations(60);
BENCHMARK(glitterSweepPanelFrame)->Name("countedGlitterSweepPanelFrame")->Iterations(180);

// The balloon's breezes: each iteration the next frame while the balloons
// sway, painted as the widget paints; between breezes time moves on to the next.
void breezeFrame(benchmark::State& state)
{
    // 1: the raster engine's own turned draw, to compare.
    const bool before = ui::turnedByRasterEngine;
    ui::turnedByRasterEngine = state.range(0) == 1;
    Dock dock(DockThemeID::balloon, false);
    QImage img = dock.target();
    paint(dock, img);
    const Counters counters { dock };
    const qint64 turnedBefore = ui::turnedPixelCount();
    runSwayFrames(state, dock, img);
    counters.report(state);
    state.counters["turnedPixels"] = double(ui::turnedPixelCount() - turnedBefore)
        / double(std::max<benchmark::IterationCount>(1, state.iterations()));
    ui::turnedByRasterEngine = before;
}
BENCHMARK(breezeFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(breezeFrame)->Name("countedBreezeFrame")->Arg(0)->Arg(1)->Iterations(60);
BENCHMARK(breezeFrame)->Name("countedBreezeFrame")->Arg(0)->Arg(1)->Iterations(180);

// The real glitter theme, with icons that hand the bench the field they found.
struct Watched : GlitterTheme {
    std::shared_ptr<QPointer<ParticleField>> field;
    Watched(Palette p, std::shared_ptr<QPointer<ParticleField>> f)
        : GlitterTheme(std::move(p))
        , field(std::move(f))
    {
    }
    ui::View icon(const DockItem& item, bool isHovered) const override
    {
        auto f = field;
        const ui::View inner = GlitterTheme::icon(item, isHovered);
        return ui::Component([f, inner](ui::Context& ctx) {
            *f = ctx.object<ParticleField>();
            return inner;
        });
    }
};

struct WatchedCatalog {
    std::shared_ptr<QPointer<ParticleField>> field = std::make_shared<QPointer<ParticleField>>();
    ThemeCatalog catalog = themeCatalog();
    WatchedCatalog()
    {
        auto f = field;
        catalog.makeTheme
            = [f](const ThemeInputs& in) { return std::make_shared<Watched>(in.entry(GlitterTheme::palettes()), f); };
    }
};

// Bursts from tile after tile keep some 400 particles flying and settling:
// each frame steps the field, rebuilds what the timeline drives and paints.
void glitterParticlesFrame(benchmark::State& state)
{
    WatchedCatalog watched;
    Dock dock(DockThemeID::glitter, false, BackgroundPattern::themeDefault, 20, &watched.catalog);
    QImage img = dock.target();
    ParticleField* field = *watched.field;
    if (!field) {
        state.SkipWithError("no particle field");
        return;
    }
    int frame = 0;
    double particles = 0;
    double stepping = 0;
    const Counters counters { dock };
    for (auto _ : state) {
        if (frame++ % 20 == 0) {
            const QRectF icon(60.0 * (frame / 20 % 18), 6, 48, 48);
            field->add(glitterBurst(field->random(), 5, icon));
        }
        QElapsedTimer timer;
        timer.start();
        dock.clock.advance(ui::FrameClock::interval);
        stepping += double(timer.nsecsElapsed());
        paint(dock, img);
        particles += double(field->particles().size());
    }
    const double frames = double(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["particles"] = particles / frames;
    state.counters["build_us"] = stepping / frames / 1000;
    counters.report(state);
}
BENCHMARK(glitterParticlesFrame)->Unit(benchmark::kMicrosecond);

// What a frame of the animating dock costs before it paints: one rebuild of
// the whole tree, for glitter and, to compare, for glass.
void dockRebuild(benchmark::State& state)
{
    const DockThemeID theme = themes[state.range(0)];
    state.SetLabel(theme.rawValue().toStdString());
    Dock dock(theme, false);
    for (auto _ : state)
        dock.host.refresh();
}
BENCHMARK(dockRebuild)->Arg(0)->Arg(5)->Unit(benchmark::kMicrosecond);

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
    for (const QString& key : { QStringLiteral("a"), QStringLiteral("b") })
        field.emit(key, 28, std::nullopt, [&random, icon] { return glitterGlint(random, 5, icon); });
    double now = 0;
    field.step(now);
    int frame = 0;
    for (auto _ : state) {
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
    // Every frame with the raster engine's turned draw, to compare.
    ui::turnedByRasterEngine = qEnvironmentVariableIsSet("VARNET_TURNED_BY_QT");
    return runBenchmarks(argc, argv);
}
