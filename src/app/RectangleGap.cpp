/*
 * Writes the dock's height into Rectangle's bottom gap and later puts the user's values back.
 * schedule() holds the latest request until the timer fires, then apply() saves the original
 * values, starts the watchdog, writes the gap and restarts Rectangle. The record and the gap last
 * written live in our own defaults, so they outlast the process and a later run can tell our gap
 * from the user's. restore() goes the other way, and the watchdog's shell text does the same work
 * when the process has ended without it.
 */
#include "app/RectangleGap.h"

#include "app/SystemDock.h"
#include "model/RunningApps.h"
#include "platform/Platform.h"
#include "platform/Preferences.h"
#include "platform/Processes.h"
#include "platform/Shell.h"
#include "platform/Workspace.h"

#include <QTimer>
#include <QtDebug>

#include <cmath>

namespace {

PreferenceDomain& rectangleDomain(Preferences& preferences)
{
    return preferences.domain(Preferences::rectangleDomain);
}

// Booleans and strings give nothing, so a value of the wrong type is treated like a missing gap.
std::optional<double> numberOf(const QVariant& value)
{
    const auto type = PreferenceValue::typeOf(value);
    if (type != PreferenceValue::Type::integer && type != PreferenceValue::Type::real)
        return std::nullopt;
    return PreferenceValue::asNumber(value);
}

} // namespace

RectangleGap::RectangleGap(const Platform& platform)
    : m_platform(platform)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(debounceMs);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { runPendingApply(); });
}

// Compares what Rectangle has now with what we wrote last; any difference means that someone else
// has set the gap since. Two missing values compare as equal.
bool RectangleGap::isStillOurs() const
{
    return currentGap(m_platform.preferences) == appliedGap(m_platform.preferences);
}

void RectangleGap::cancelPending()
{
    m_timer.stop();
    m_pending.reset();
}

bool RectangleGap::isManaged(Preferences& preferences)
{
    return PreferenceWatchdog::isManaged(preferences, manageKey);
}

std::optional<double> RectangleGap::currentGap(Preferences& preferences)
{
    PreferenceDomain& rectangle = rectangleDomain(preferences);
    rectangle.synchronize();
    return numberOf(rectangle.value(gapKey));
}

std::optional<double> RectangleGap::appliedGap(Preferences& preferences)
{
    return numberOf(preferences.standard().value(appliedKey));
}

double RectangleGap::gapFor(double height, double reserved, double base)
{
    // Rounded up so that the gap never falls short of the bar: height 82.5, reserved 4 and base 10
    // give ceil(78.5) + 10 = 89. A bar below the reserved edge adds nothing, and the base remains.
    double above = std::max(0.0, std::ceil(height - reserved));
    if (!std::isfinite(above))
        above = 0;
    return above + base;
}

void RectangleGap::schedule(std::optional<double> height, double reserved)
{
    if (!isManaged(m_platform.preferences))
        return;
    // Each call drops the request before it and starts the interval anew, so a burst ends in one
    // apply with the last values.
    cancelPending();
    m_pending.emplace(PendingApply { height, reserved });
    m_timer.start();
}

void RectangleGap::runPendingApply()
{
    if (!m_pending)
        return;
    // Copied first, because cancelPending() clears the stored request.
    const PendingApply pending = *m_pending;
    cancelPending();
    apply(pending.height, pending.reserved);
}

void RectangleGap::apply(std::optional<double> height, double reserved)
{
    const Platform& platform = m_platform;
    Preferences& preferences = platform.preferences;
    PreferenceDomain& own = preferences.standard();
    PreferenceDomain& rectangle = rectangleDomain(preferences);
    own.synchronize();

    std::optional<QVariantMap> record = own.dictionaryValue(originalKey);
    if (record && !isStillOurs()) {
        // Changed elsewhere: the value found now is the user's.
        own.remove(originalKey);
        own.remove(appliedKey);
        record.reset();
    }
    // The base comes from the record while our gap is in place; taking the current gap then would
    // add the dock's height again on every apply. A record without a gap means that the user had
    // none, hence 0.
    const double base = (record ? numberOf(record->value(gapKey)) : currentGap(preferences)).value_or(0);

    // No height means that the dock reserves no room. A record found stale above is already gone
    // here, so restore() then leaves Rectangle's values as they are.
    if (!height) {
        restore();
        return;
    }
    if (platform.workspace.urlForApplication(bundleIdentifier).isEmpty())
        return;

    if (!record) {
        rectangle.synchronize();
        record = QVariantMap();
        for (const QString& key : managedKeys) {
            // A key without a value stays out of the record, and restoring takes its absence as
            // the order to delete the key.
            const QVariant value = rectangle.value(key);
            if (value.isValid())
                record->insert(key, value);
        }
        // Stored before Rectangle's values are touched, so that the originals are on record by the
        // time they are overwritten.
        own.setValue(originalKey, *record);
    }

    // The watchdog runs before the gap is written, so no crash can leave our
    // gap behind; one holding an older record would put back values that are
    // no longer the user's.
    if (!m_watchdog.isRunningFor(platform.processes, *record))
        startWatchdog(*record);

    const double gap = gapFor(*height, reserved, base);
    const QVariant mainOnly = rectangle.value(mainScreenOnlyKey);
    const bool mainOnlyOn = PreferenceValue::typeOf(mainOnly) == PreferenceValue::Type::boolean && mainOnly.toBool();
    // Rectangle is restarted only for a real change; an apply with the same gap and the switch
    // already on writes nothing.
    if (!(currentGap(preferences) == gap && mainOnlyOn)) {
        rectangle.setValue(gapKey, gap);
        rectangle.setValue(mainScreenOnlyKey, true);
        own.setValue(appliedKey, gap);
        rectangle.synchronize();
        restartRectangle();
    }
}

void RectangleGap::restore()
{
    Preferences& preferences = m_platform.preferences;
    if (!isManaged(preferences))
        return;
    // A request still waiting would write the gap again after the values went back.
    cancelPending();
    stopWatchdog();

    PreferenceDomain& own = preferences.standard();
    own.synchronize();
    const std::optional<QVariantMap> record = own.dictionaryValue(originalKey);
    if (!record)
        return;
    // Must be read before the keys are removed, since it compares against appliedKey.
    const bool stillOurs = isStillOurs();
    own.remove(originalKey);
    own.remove(appliedKey);
    // The gap was changed by someone else, so that choice stays: the record is forgotten, but
    // neither key is written and Rectangle keeps running.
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
    restartRectangle();
}

void RectangleGap::restartRectangle()
{
    const Platform& platform = m_platform;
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
    // The shell is started after the request to quit and waits for that process to go before it
    // opens Rectangle again.
    app->terminate();
    if (!platform.processes.startDetached(*command))
        qWarning("RectangleGap: could not start the shell that restarts Rectangle");
}

std::optional<QString> RectangleGap::restartCommand(qint64 pid, qint64 ownPid)
{
    if (pid <= 0 || pid == ownPid)
        return std::nullopt;
    // kill -0 sends no signal and only tests that the process exists. The loop makes up to 50
    // checks 0.1 s apart, about 5 s, and the second kill is for a process still there after that.
    return QStringLiteral("for i in $(seq 50); do kill -0 %1 2>/dev/null || break; sleep 0.1; done; "
                          "kill %1 2>/dev/null; sleep 0.2; open -g -b com.knollsoft.Rectangle")
        .arg(pid);
}

std::optional<QString> RectangleGap::restoreCommand(const QVariantMap& saved, qint64 pid, const QString& bundleID)
{
    QStringList commands;
    for (const QString& key : managedKeys) {
        const auto it = saved.constFind(key);
        if (it != saved.constEnd()) {
            const auto argument = SystemDock::defaultsArgument(*it);
            // One value that cannot be expressed voids the whole command, so no shell runs that
            // would restore only a part.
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
    // Our own two keys go as well, so that the next start does not take the restored values for a
    // gap of ours.
    commands.append(
        QStringLiteral("defaults delete ") + *ownDomain + u' ' + originalKey + QStringLiteral(" 2>/dev/null"));
    commands.append(
        QStringLiteral("defaults delete ") + *ownDomain + u' ' + appliedKey + QStringLiteral(" 2>/dev/null"));
    // Rectangle is opened again only if pgrep found it running; otherwise the chain stops at the
    // &&.
    commands.append(
        QStringLiteral("p=$(pgrep -x Rectangle) && { kill $p; sleep 0.5; open -g -b com.knollsoft.Rectangle; }"));
    // The pid is filled into the loop text alone, before the commands are joined on, so a percent
    // sign in a saved value is not taken for a placeholder.
    return QStringLiteral("while kill -0 %1 2>/dev/null; do sleep 1; done; ").arg(pid)
        + commands.join(QStringLiteral("; "));
}

bool RectangleGap::startWatchdog(const QVariantMap& saved)
{
    const Platform& platform = m_platform;
    // The shell needs our defaults domain by name, because it clears the record after this process
    // has ended.
    QString bundleID;
    if (const RunningApplicationPtr self = platform.workspace.currentApplication())
        bundleID = self->bundleIdentifier();
    if (bundleID.isEmpty())
        bundleID = fallbackBundleIdentifier;
    return m_watchdog.start(
        platform.processes, restoreCommand(saved, platform.processes.currentProcessID(), bundleID), saved);
}

void RectangleGap::stopWatchdog()
{
    m_watchdog.stop(m_platform.processes);
}
