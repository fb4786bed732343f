#pragma once

// SystemDock::originalValue, the user's value of a Dock preference, lives
// with the model that reads it.
#include "model/SystemDockOriginal.h"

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
// through a watchdog shell, after our process has died.
namespace SystemDock {

inline const QString autohideKey = QStringLiteral("autohide");
inline const QString orientationKey = QStringLiteral("orientation");
inline const QString delayKey = QStringLiteral("autohide-delay");
// Also the order of restoring.
inline const QStringList managedKeys = { autohideKey, orientationKey, delayKey };

inline const QString hiddenOrientation = QStringLiteral("bottom");
inline constexpr double hiddenDelay = 1000.0;

// Own user defaults.
inline const QString manageKey = QStringLiteral("manageSystemDock");
inline const QString originalKey = QStringLiteral("systemDockOriginal");

struct State {
    bool autohide = false;
    std::optional<QString> orientation;
    double delay = 0;
};

// The Dock counts as hidden when it auto-hides and either sits at the right
// edge or waits at least 100 s before showing.
bool isHidden(const State& state);

// Reads the Dock's state after re-reading its domain. Values of another type
// read as autohide false, orientation absent, delay 0.
State currentState(Preferences& preferences);

bool isManaged(Preferences& preferences);

// The services come from the Platform bundle; the two-argument forms let a
// caller hand in its own process starter.
void hide(const Platform& platform);
void hide(Preferences& preferences, Processes& processes);
void restore(const Platform& platform);
void restore(Preferences& preferences, Processes& processes);

// Type flag and value for a `defaults write` command, the value quoted for
// /bin/sh. Nothing when the value cannot be written faithfully: a number that
// is not finite, or text holding NUL.
std::optional<QString> defaultsArgument(const QVariant& value);

// The keys to restore: the record's other keys in plain string order, then
// the three managed keys, whether the record has them or not.
QStringList restoreKeys(const QVariantMap& original);

// The watchdog's /bin/sh text: waits for `pid` to end, then writes the record
// back and restarts the Dock. Nothing when a value or key cannot be quoted.
std::optional<QString> restoreCommand(const QVariantMap& original, qint64 pid);

// Replaces the watchdog with a new one for this process. False (and no
// watchdog) when the command could not be built or the shell not started.
bool startWatchdog(Processes& processes, const QVariantMap& original);

// Ends the running watchdog, if any, before it has run its commands, and
// forgets the values saved with it.
void stopWatchdog(Processes& processes);

// The running watchdog's process id, if one was started.
std::optional<qint64> watchdogProcessID();

void applyHiddenState(Preferences& preferences, Processes& processes);
void relaunchDock(Preferences& preferences, Processes& processes);

} // namespace SystemDock
