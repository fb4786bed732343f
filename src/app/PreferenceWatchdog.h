#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>

class Preferences;
class Processes;

// Another application's preferences that we overwrite while we run: whether
// the user lets us, and the one shell at a time that waits for our process
// to end and then puts the saved values back.
class PreferenceWatchdog {
public:
    // `owner` names the feature in warnings.
    explicit PreferenceWatchdog(const char* owner);

    // The own Boolean at `manageKey`: on when unset or not a Boolean; never
    // while tests run.
    static bool isManaged(Preferences& preferences, const QString& manageKey);

    // Replaces the running shell with one running `command`, which restores
    // `record`. False (and none) when there is no command or the shell could
    // not be started.
    bool start(Processes& processes, const std::optional<QString>& command, const QVariantMap& record);
    // Ends the shell, if any, before it has run its commands.
    void stop(Processes& processes);

    std::optional<qint64> processID() const { return m_processID; }
    // A shell is running and restores exactly this record.
    bool isRunningFor(Processes& processes, const QVariantMap& record) const;

private:
    const char* m_owner;
    std::optional<qint64> m_processID;
    QVariantMap m_record;
};
