// Stands in for the dock in the watchdog tests: on the simulated Mac at
// argv[1] it hides the macOS Dock ("dock") or applies Rectangle's gap for a
// bar top of 74 over a visible frame starting at 4 ("rectangle"), says
// "ready" (or "no watchdog"), then waits to be killed.
// "stop N" hides the Dock, says "ready", and on a line from its input runs
// the normal stop, killing itself just before the stop's step N (a write to
// the preferences, a process started or ended); it says "stopped" when the
// stop ran to its end.
#include "app/RectangleGap.h"
#include "app/SystemDock.h"
#include "platform/sim/SimulatedMac.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

#include <unistd.h>

namespace {

// Counts the stop's steps and dies at the chosen one.
struct Steps {
    int killAt = -1;
    int done = 0;
    void next()
    {
        if (done++ == killAt)
            ::raise(SIGKILL);
    }
};

class DyingDomain : public PreferenceDomain {
public:
    DyingDomain(PreferenceDomain& real, Steps& steps)
        : m_real(real)
        , m_steps(steps)
    {
    }
    QString name() const override { return m_real.name(); }
    QVariant value(const QString& key) const override { return m_real.value(key); }
    bool setValue(const QString& key, const QVariant& value) override
    {
        m_steps.next();
        return m_real.setValue(key, value);
    }
    bool remove(const QString& key) override
    {
        m_steps.next();
        return m_real.remove(key);
    }
    QVariantMap values() const override { return m_real.values(); }
    void synchronize() override { m_real.synchronize(); }

private:
    PreferenceDomain& m_real;
    Steps& m_steps;
};

class DyingPreferences : public Preferences {
public:
    DyingPreferences(Preferences& real, Steps& steps)
        : m_real(real)
        , m_steps(steps)
    {
    }
    PreferenceDomain& domain(const QString& name) override
    {
        auto& slot = m_domains[name];
        if (!slot)
            slot = std::make_unique<DyingDomain>(m_real.domain(name), m_steps);
        return *slot;
    }

private:
    Preferences& m_real;
    Steps& m_steps;
    std::map<QString, std::unique_ptr<DyingDomain>> m_domains;
};

class DyingProcesses : public Processes {
public:
    DyingProcesses(Processes& real, Steps& steps)
        : m_real(real)
        , m_steps(steps)
    {
    }
    std::optional<qint64> startDetached(const QString& command) override
    {
        m_steps.next();
        return m_real.startDetached(command);
    }
    void terminate(qint64 pid) override
    {
        m_steps.next();
        m_real.terminate(pid);
    }
    bool isRunning(qint64 pid) const override { return m_real.isRunning(pid); }
    qint64 currentProcessID() const override { return m_real.currentProcessID(); }

private:
    Processes& m_real;
    Steps& m_steps;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3)
        return 2;
    SimulatedMac mac(QString::fromLocal8Bit(argv[1]));
    SystemDock systemDock;
    RectangleGap rectangleGap(mac.platform());
    bool watching = false;
    if (std::strcmp(argv[2], "dock") == 0 || std::strcmp(argv[2], "stop") == 0) {
        systemDock.hide(mac.preferences(), mac.processes());
        watching = systemDock.watchdogProcessID().has_value();
    } else if (std::strcmp(argv[2], "rectangle") == 0) {
        rectangleGap.apply(74.0, 4.0);
        watching = rectangleGap.watchdogProcessID().has_value();
    }
    if (watching && std::strcmp(argv[2], "stop") == 0)
        std::printf("ready %lld\n", static_cast<long long>(*systemDock.watchdogProcessID()));
    else
        std::puts(watching ? "ready" : "no watchdog");
    std::fflush(stdout);
    if (std::strcmp(argv[2], "stop") == 0 && argc > 3) {
        char line[16];
        if (!std::fgets(line, sizeof line, stdin))
            return 2;
        Steps steps;
        steps.killAt = std::atoi(argv[3]);
        DyingPreferences preferences(mac.preferences(), steps);
        DyingProcesses processes(mac.processes(), steps);
        systemDock.restore(preferences, processes);
        std::printf("stopped after %d steps\n", steps.done);
        std::fflush(stdout);
    }
    for (;;)
        ::pause();
}
