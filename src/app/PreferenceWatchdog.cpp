/*
 * Decides whether a feature may overwrite another application's preferences and holds the process
 * id and record of the shell that restores them. start() ends the former shell first, so one
 * object tracks at most one, and the record is kept only after a launch succeeded.
 */
#include "app/PreferenceWatchdog.h"

#include "model/RunEnvironment.h"
#include "platform/Preferences.h"
#include "platform/Processes.h"

#include <QtDebug>

PreferenceWatchdog::PreferenceWatchdog(const char* owner)
    : m_owner(owner)
{
}

bool PreferenceWatchdog::isManaged(Preferences& preferences, const QString& manageKey)
{
    if (isRunningTests())
        return false;
    const QVariant value = preferences.standard().value(manageKey);
    // An unset key has no Boolean type either, so it counts as on; only a stored false turns the
    // feature off.
    if (PreferenceValue::typeOf(value) != PreferenceValue::Type::boolean)
        return true;
    return value.toBool();
}

bool PreferenceWatchdog::start(Processes& processes, const std::optional<QString>& command, const QVariantMap& record)
{
    stop(processes);
    if (!command) {
        qWarning("%s: the saved values cannot be put into a shell command; no watchdog runs", m_owner);
        return false;
    }
    m_processID = processes.startDetached(*command);
    if (!m_processID) {
        qWarning("%s: the watchdog shell could not be started", m_owner);
        return false;
    }
    m_record = record;
    return true;
}

void PreferenceWatchdog::stop(Processes& processes)
{
    // A launch that failed leaves nothing to end.
    if (m_processID)
        processes.terminate(*m_processID);
    m_processID.reset();
    m_record.clear();
}

bool PreferenceWatchdog::isRunningFor(Processes& processes, const QVariantMap& record) const
{
    // The id alone is not enough: the shell may have ended by itself, or carry an older record in
    // its command text.
    return m_processID && processes.isRunning(*m_processID) && m_record == record;
}
