#pragma once

#include "platform/BundleFixture.h"
#include "platform/sim/SimulatedMac.h"
#include "ui/Clock.h"

#include <QCoreApplication>
#include <QTemporaryDir>

// A simulated Mac with three plain applications, each launched without
// windows, and a clock that moves only when the test says so. Notices of the
// simulated world arrive on later turns of the event loop: settle() lets them
// in.
struct DesktopFixture {
    QTemporaryDir dir;
    SimulatedMac mac { dir.path() };
    ui::ManualClock clock;
    SimRunningApplicationPtr safari, notes, terminal;

    DesktopFixture()
    {
        const QString apps = mac.places().applicationsFolder();
        makeBundle(mac, apps, QStringLiteral("Safari.app"), QStringLiteral("com.apple.Safari"));
        makeBundle(mac, apps, QStringLiteral("Notes.app"), QStringLiteral("com.apple.Notes"));
        makeBundle(mac, apps, QStringLiteral("Terminal.app"), QStringLiteral("com.apple.Terminal"));
        mac.spaces().setTransitionDuration(-1);
        LaunchOptions bare;
        bare.windows = 0;
        safari = ws().launch(QStringLiteral("com.apple.Safari"), bare);
        notes = ws().launch(QStringLiteral("com.apple.Notes"), bare);
        terminal = ws().launch(QStringLiteral("com.apple.Terminal"), bare);
        settle();
    }

    SimWorkspace& ws() { return mac.workspace(); }
    SimAccessibility& ax() { return mac.accessibility(); }
    qint32 ownPID() const { return qint32(const_cast<SimulatedMac&>(mac).processes().currentProcessID()); }

    static void settle()
    {
        for (int i = 0; i < 4; ++i)
            QCoreApplication::processEvents();
    }
    // Lets notices in, then moves time on.
    void advance(double seconds)
    {
        settle();
        clock.advance(seconds);
        settle();
    }
    QRectF frame(quint32 window) { return ws().window(window).value_or(SimWindow()).frame; }
};
