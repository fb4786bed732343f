#include "app/RectangleGap.h"

#include "app/SystemDock.h"
#include "model/RunEnvironment.h"
#include "model/RunningApps.h"
#include "platform/Platform.h"
#include "platform/Preferences.h"
#include "platform/Processes.h"
#include "platform/Shell.h"
#include "platform/Workspace.h"

#include <QTimer>
#include <QtDebug>

#include <cmath>

namespace RectangleGap {

namespace {

struct PendingApply {
    Platform platform;
    std::optional<double> height;
    double reserved;
};

QTimer* g_timer = nullptr;
std::optional<PendingApply> g_pending;

// The running watchdog and the record it restores.
std::optional<qint64> g_watchdog;
QVariantMap g_watchdogRecord;

PreferenceDomain& rectangleDomain(Preferences& preferences)
{
    return preferences.domain(Preferences::rectangleDomain);
}

std::optional<double> numberOf(const QVariant& value)
{
    const auto type = PreferenceValue::typeOf(value);
    if (type != PreferenceValue::Type::integer && type != PreferenceValue::Type::real)
        return std::nullopt;
    return PreferenceValue::asNumber(value);
}

bool isStillOurs(Preferences& preferences)
{
    return currentGap(preferences) == appliedGap(preferences);
}

void cancelPending()
{
    if (g_timer)
        g_timer->stop();
    g_pending.reset();
}

} // namespace

bool isManaged(Preferences& preferences)
{
    if (isRunningTests())
        return false;
    const QVariant value = preferences.standard().value(manageKey);
    if (PreferenceValue::typeOf(value) != PreferenceValue::Type::boolean)
        return true;
    return value.toBool();
}

std::optional<double> currentGap(Preferences& preferences)
{
    PreferenceDomain& rectangle = rectangleDomain(preferences);
    rectangle.synchronize();
    return numberOf(rectangle.value(gapKey));
}

std::optional<double> appliedGap(Preferences& preferences)
{
    return numberOf(preferences.standard().value(appliedKey));
}

double gapFor(double height, double reserved, double base)
{
    double above = std::max(0.0, std::ceil(height - reserved));
    if (!std::isfinite(above))
        above = 0;
    return above + base;
}

void schedule(const Platform& platform, std::optional<double> height, double reserved)
{
    if (!isManaged(platform.preferences))
        return;
    cancelPending();
    g_pending.emplace(PendingApply { platform, height, reserved });
    if (!g_timer) {
        g_timer = new QTimer;
        g_timer->setSingleShot(true);
        g_timer->setInterval(debounceMs);
        QObject::connect(g_timer, &QTimer::timeout, [] { runPendingApply(); });
    }
    g_timer->start();
}

bool isApplyPending()
{
    return g_pending.has_value();
}

void runPendingApply()
{
    if (!g_pending)
        return;
    const PendingApply pending = *g_pending;
    cancelPending();
    apply(pending.platform, pending.height, pending.reserved);
}

void apply(const Platform& platform, std::optional<double> height, double reserved)
{
    Preferences& preferences = platform.preferences;
    PreferenceDomain& own = preferences.standard();
    PreferenceDomain& rectangle = rectangleDomain(preferences);
    own.synchronize();

    std::optional<QVariantMap> record = own.dictionaryValue(originalKey);
    if (record && !isStillOurs(preferences)) {
        // Changed elsewhere: the value found now is the user's.
        own.remove(originalKey);
        own.remove(appliedKey);
        record.reset();
    }
    const double base = (record ? numberOf(record->value(gapKey)) : currentGap(preferences)).value_or(0);

    if (!height) {
        restore(platform);
        return;
    }
    if (platform.workspace.urlForApplication(bundleIdentifier).isEmpty())
        return;

    if (!record) {
        rectangle.synchronize();
        record = QVariantMap();
        for (const QString& key : managedKeys) {
            const QVariant value = rectangle.value(key);
            if (value.isValid())
                record->insert(key, value);
        }
        own.setValue(originalKey, *record);
    }

    // The watchdog runs before the gap is written, so no crash can leave our
    // gap behind; one holding an older record would put back values that are
    // no longer the user's.
    if (!g_watchdog || !platform.processes.isRunning(*g_watchdog) || g_watchdogRecord != *record)
        startWatchdog(platform, *record);

    const double gap = gapFor(*height, reserved, base);
    const QVariant mainOnly = rectangle.value(mainScreenOnlyKey);
    const bool mainOnlyOn = PreferenceValue::typeOf(mainOnly) == PreferenceValue::Type::boolean && mainOnly.toBool();
    if (!(currentGap(preferences) == gap && mainOnlyOn)) {
        rectangle.setValue(gapKey, gap);
        rectangle.setValue(mainScreenOnlyKey, true);
        own.setValue(appliedKey, gap);
        rectangle.synchronize();
        restartRectangle(platform);
    }
}

void restore(const Platform& platform)
{
    Preferences& preferences = platform.preferences;
    if (!isManaged(preferences))
        return;
    cancelPending();
    stopWatchdog(platform);

    PreferenceDomain& own = preferences.standard();
    own.synchronize();
    const std::optional<QVariantMap> record = own.dictionaryValue(originalKey);
    if (!record)
        return;
    const bool stillOurs = isStillOurs(preferences);
    own.remove(originalKey);
    own.remove(appliedKey);
    if (!stillOurs)
        return;

    PreferenceDomain& rectangle = rectangleDomain(preferences);
    for (const QString& key : managedKeys) {
        const auto it = record->constFind(key);
        if (it != record->constEnd())
            rectangle.setValue(key, *it);
        else
            rectangle.remove(key);
    }
    rectangle.synchronize();
    restartRectangle(platform);
}

void restartRectangle(const Platform& platform)
{
    const auto running = platform.workspace.runningApplications(bundleIdentifier);
    if (running.isEmpty() || !running.first())
        return;
    const RunningApplicationPtr& app = running.first();
    // Checked before asking it to quit, so that a refused restart leaves it running.
    const qint32 pid = RunningApps::resolvedProcessID(*app, platform.workspace, platform.processTable);
    const auto command = restartCommand(pid, platform.processes.currentProcessID());
    if (!command) {
        qWarning("RectangleGap: Rectangle has no process id of its own; it is not restarted");
        return;
    }
    app->terminate();
    if (!platform.processes.startDetached(*command))
        qWarning("RectangleGap: could not start the shell that restarts Rectangle");
}

std::optional<QString> restartCommand(qint64 pid, qint64 ownPid)
{
    if (pid <= 0 || pid == ownPid)
        return std::nullopt;
    return QStringLiteral("for i in $(seq 50); do kill -0 %1 2>/dev/null || break; sleep 0.1; done; "
                          "kill %1 2>/dev/null; sleep 0.2; open -g -b com.knollsoft.Rectangle")
        .arg(pid);
}

std::optional<QString> restoreCommand(const QVariantMap& saved, qint64 pid, const QString& bundleID)
{
    QStringList commands;
    for (const QString& key : managedKeys) {
        const auto it = saved.constFind(key);
        if (it != saved.constEnd()) {
            const auto argument = SystemDock::defaultsArgument(*it);
            if (!argument)
                return std::nullopt;
            commands.append(QStringLiteral("defaults write com.knollsoft.Rectangle ") + key + u' ' + *argument);
        } else {
            commands.append(
                QStringLiteral("defaults delete com.knollsoft.Rectangle ") + key + QStringLiteral(" 2>/dev/null"));
        }
    }
    const auto ownDomain = shellQuote(bundleID);
    if (!ownDomain)
        return std::nullopt;
    commands.append(
        QStringLiteral("defaults delete ") + *ownDomain + u' ' + originalKey + QStringLiteral(" 2>/dev/null"));
    commands.append(
        QStringLiteral("defaults delete ") + *ownDomain + u' ' + appliedKey + QStringLiteral(" 2>/dev/null"));
    commands.append(
        QStringLiteral("p=$(pgrep -x Rectangle) && { kill $p; sleep 0.5; open -g -b com.knollsoft.Rectangle; }"));
    return QStringLiteral("while kill -0 %1 2>/dev/null; do sleep 1; done; ").arg(pid)
        + commands.join(QStringLiteral("; "));
}

bool startWatchdog(const Platform& platform, const QVariantMap& saved)
{
    stopWatchdog(platform);
    QString bundleID;
    if (const RunningApplicationPtr self = platform.workspace.currentApplication())
        bundleID = self->bundleIdentifier();
    if (bundleID.isEmpty())
        bundleID = fallbackBundleIdentifier;
    const auto command = restoreCommand(saved, platform.processes.currentProcessID(), bundleID);
    if (!command) {
        qWarning("RectangleGap: the saved values cannot be put into a shell command; no watchdog runs");
        return false;
    }
    g_watchdog = platform.processes.startDetached(*command);
    if (!g_watchdog) {
        qWarning("RectangleGap: the watchdog shell could not be started");
        return false;
    }
    g_watchdogRecord = saved;
    return true;
}

void stopWatchdog(const Platform& platform)
{
    if (g_watchdog)
        platform.processes.terminate(*g_watchdog);
    g_watchdog.reset();
    g_watchdogRecord.clear();
}

std::optional<qint64> watchdogProcessID()
{
    return g_watchdog;
}

} // namespace RectangleGap
