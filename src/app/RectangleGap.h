#pragma once

#include "app/PreferenceWatchdog.h"
#include "platform/Platform.h"

#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>

#include <optional>

// Keeps the window manager Rectangle's bottom screen-edge gap in step with
// the room the dock reserves: Rectangle's own values are saved once, the gap
// (the dock's height above the usable area plus the user's own gap) is
// written with the main-screen-only switch on, and the saved values go back
// when the dock stops reserving room, at a normal stop, or through a
// watchdog shell after our process has died. One per delegate: it holds the
// pending apply and the watchdog of its Mac.
class RectangleGap {
public:
    static inline const QString bundleIdentifier = QStringLiteral("com.knollsoft.Rectangle");
    static inline const QString gapKey = QStringLiteral("screenEdgeGapBottom");
    static inline const QString mainScreenOnlyKey = QStringLiteral("screenEdgeGapsOnMainScreenOnly");
    static inline const QStringList managedKeys = { gapKey, mainScreenOnlyKey };

    // Own user defaults.
    static inline const QString manageKey = QStringLiteral("manageRectangle");
    static inline const QString originalKey = QStringLiteral("rectangleOriginal");
    static inline const QString appliedKey = QStringLiteral("rectangleGapApplied");

    // Used for our own domain in the watchdog when the bundle has no identifier.
    static inline const QString fallbackBundleIdentifier = QStringLiteral("com.corvane.varnet");

    static constexpr int debounceMs = 1000;

    explicit RectangleGap(const Platform& platform);

    static bool isManaged(Preferences& preferences);

    // Rectangle's gap now (after re-reading its domain) and the gap we last wrote.
    static std::optional<double> currentGap(Preferences& preferences);
    static std::optional<double> appliedGap(Preferences& preferences);

    // max(0, ceil(height - reserved)) + base; a first part that is not a finite
    // number counts as 0.
    static double gapFor(double height, double reserved, double base);

    // height: screen y of the bar's top edge, absent while the dock reserves no
    // room; reserved: the bottom of the main screen's visible frame. Applies once,
    // a second after the last of a burst of calls.
    void schedule(std::optional<double> height, double reserved);
    void apply(std::optional<double> height, double reserved);
    void restore();
    void restartRectangle();

    // The pending apply of schedule(), for stepping time in tests.
    bool isApplyPending() const { return m_pending.has_value(); }
    void runPendingApply();

    // Restarts Rectangle once process `pid` has ended. Nothing for a pid that
    // names no single other process: -1 and other negatives (process groups,
    // every process), 0 (our own group) and `ownPid`.
    static std::optional<QString> restartCommand(qint64 pid, qint64 ownPid);

    // The watchdog's /bin/sh text: waits for `pid` to end, then writes the saved
    // values back, forgets our record and restarts a running Rectangle. Nothing
    // when a value cannot be quoted.
    static std::optional<QString> restoreCommand(const QVariantMap& saved, qint64 pid, const QString& bundleID);

    // Replaces the watchdog with one for `saved`; false (and none) when it could
    // not be started.
    bool startWatchdog(const QVariantMap& saved);
    void stopWatchdog();
    std::optional<qint64> watchdogProcessID() const { return m_watchdog.processID(); }

private:
    struct PendingApply {
        std::optional<double> height;
        double reserved;
    };

    bool isStillOurs() const;
    void cancelPending();

    Platform m_platform;
    QTimer m_timer;
    std::optional<PendingApply> m_pending;
    PreferenceWatchdog m_watchdog { "RectangleGap" };
};
