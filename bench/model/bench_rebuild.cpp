// Time of one tile list rebuild with 40 tiles and 20 running apps: the
// seeded Mac's Dock, more kept apps and added others, every app launched.

#include "model/DockModel.h"
#include "platform/sim/SeedMac.h"
#include "platform/sim/SimulatedMac.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// Times DockModel::rebuildItems alone, on a simulated Mac kept in a temporary directory. The
// constructor seeds that disk, builds the model, gives it apps and others to keep, launches apps
// and ends with one untimed rebuild; the benchmark then repeats the rebuild on unchanged input.
// Members are declared in order of dependence, so the model is destroyed first and the directory
// last.
struct World {
    QTemporaryDir dir;
    SimulatedMac mac { dir.path() };
    Platform platform = mac.platform();
    std::unique_ptr<DockModel> model;

    World()
    {
        mac.seedIfEmpty();
        const QString apps = mac.places().applicationsFolder();
        // Seven more bundles so that 20 apps can run.
        for (int i = 0; i < 7; ++i) {
            const QString name = QStringLiteral("Tool %1").arg(i);
            SeedMac::writeBundle(mac.hostPath(apps + u'/' + name + QStringLiteral(".app")),
                { name, QStringLiteral("com.example.tool%1").arg(i), QStringLiteral("1.0"), name });
        }
        // Held by pointer so that construction can wait until the disk is seeded and the extra
        // bundles are written.
        model = std::make_unique<DockModel>(platform);

        QList<QUrl> kept;
        for (const SeedMac::Application& app : SeedMac::applications())
            kept.append(QUrl::fromLocalFile(SeedMac::bundleMacPath(app)));
        model->keepApps(kept, {});
        QList<QUrl> others;
        const QString home = mac.places().homeFolder();
        // Each round adds a folder and a file, 16 others in all; files are written through
        // hostPath, while the URLs keep the simulated Mac's paths.
        for (int i = 0; i < 8; ++i) {
            const QString folder = home + QStringLiteral("/Folder %1").arg(i);
            QDir().mkpath(mac.hostPath(folder));
            QFile(mac.hostPath(folder + QStringLiteral("/note.txt"))).open(QIODevice::WriteOnly);
            others.append(QUrl::fromLocalFile(folder));
            const QString file = home + QStringLiteral("/Documents/Paper %1.txt").arg(i);
            QFile(mac.hostPath(file)).open(QIODevice::WriteOnly);
            others.append(QUrl::fromLocalFile(file));
        }
        model->addOthers(others, {});

        int running = 0;
        for (const QString& bundle : QDir(mac.hostPath(apps)).entryList({ QStringLiteral("*.app") }, QDir::Dirs)) {
            // Only successful launches count: 18 here, plus the Finder and the separate Safari,
            // make 20.
            if (running == 18)
                break;
            if (mac.workspace().launch(QUrl::fromLocalFile(apps + u'/' + bundle)))
                ++running;
        }
        // The Finder runs already; one separate instance makes the twentieth.
        LaunchOptions separate;
        separate.separateInstance = true;
        mac.workspace().launch(QUrl::fromLocalFile(apps + QStringLiteral("/Safari.app")), separate);
        // Handles events queued during the setup now, so that they precede the final rebuild.
        QCoreApplication::processEvents();
        model->rebuildItems();
    }
};

void BM_RebuildTiles(benchmark::State& state)
{
    // Built outside the timed loop, and anew each time the library calls this function to settle
    // its iteration count.
    World world;
    const qsizetype tiles = world.model->apps().size() + world.model->recents().size() + world.model->others().size();
    for (auto _ : state)
        world.model->rebuildItems();
    state.counters["tiles"] = double(tiles);
}
BENCHMARK(BM_RebuildTiles)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    // Has to exist before a World is built, whose constructor processes events.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
