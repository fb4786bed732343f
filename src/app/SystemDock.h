#pragma once

#include "app/PreferenceWatchdog.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <optional>

struct Platform;
class Preferences;
class Processes;

// Keeps the macOS Dock out of sight while we are the dock: saves the user's
// values of three of its preferences, writes values that make it auto-hide
// with a 1000 s delay, and puts the user's values back at a normal stop or,
// through a watchdog shell, after our process has died. One per delegate: it
// holds the watchdog and the values saved at hide. (What the model reads of
// the Dock's preferences is SystemDockPreferences.)
class SystemDock {
public:
    static inline const QString autohideKey = QStringLiteral("autohide");
    static inline const QString orientationKey = QStringLiteral("orientation");
    static inline const QString delayKey = QStringLiteral("autohide-delay");
    // Also the order of restoring.
    static inline const QStringList managedKeys = { autohideKey, orientationKey, delayKey };

    static inline const QString hiddenOrientation = QStringLiteral("bottom");
    static constexpr double hiddenDelay = 1000.0;

    // Own user defaults.
    static inline const QString manageKey = QStringLiteral("manageSystemDock");
    static inline const QString originalKey = QStringLiteral("systemDockOriginal");

    struct State {
        bool autohide = false;
        std::optional<QString> orientation;
        double delay = 0;
    };

    // The Dock counts as hidden when it auto-hides and either sits at the right
    // edge or waits at least 100 s before showing.
    static bool isHidden(const State& state);

    // Reads the Dock's state after re-reading its domain. Values of another type
    // read as autohide false, orientation absent, delay 0.
    static State currentState(Preferences& preferences);

    static bool isManaged(Preferences& preferences);

    // The services come from the Platform bundle; the two-argument forms let a
    // caller hand in its own process starter.
    void hide(const Platform& platform);
    void hide(Preferences& preferences, Processes& processes);
    void restore(const Platform& platform);
    void restore(Preferences& preferences, Processes& processes);

    // Type flag and value for a `defaults write` command, the value quoted for
    // /bin/sh. Nothing when the value cannot be written faithfully: a number that
    // is not finite, or text holding NUL.
    static std::optional<QString> defaultsArgument(const QVariant& value);

    // The keys to restore: the record's other keys in plain string order, then
    // the three managed keys, whether the record has them or not.
    static QStringList restoreKeys(const QVariantMap& original);

    // The watchdog's /bin/sh text: waits for `pid` to end, then writes the record
    // back and restarts the Dock. Nothing when a value or key cannot be quoted.
    static std::optional<QString> restoreCommand(const QVariantMap& original, qint64 pid);

    // Replaces the watchdog with a new one for this process. False (and no
    // watchdog) when the command could not be built or the shell not started.
    bool startWatchdog(Processes& processes, const QVariantMap& original);

    // Ends the running watchdog, if any, before it has run its commands, and
    // forgets the values saved with it.
    void stopWatchdog(Processes& processes);

    // The running watchdog's process id, if one was started.
    std::optional<qint64> watchdogProcessID() const { return m_watchdog.processID(); }

    static void applyHiddenState(Preferences& preferences, Processes& processes);
    static void relaunchDock(Preferences& preferences, Processes& processes);

private:
    PreferenceWatchdog m_watchdog { "SystemDock" };
    // The user's values as saved at hide, kept with the watchdog, so that a
    // damaged own preference file at the stop changes nothing.
    std::optional<QVariantMap> m_original;
};
