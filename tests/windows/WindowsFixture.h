/*
 * Stands up a simulated Mac in a temporary folder and builds a platform and a dock model on it.
 * The settings form gets closures that record its requests in the fixture's fields, where a test
 * can read or steer them.
 */
#pragma once

#include "model/DockModel.h"
#include "model/DockPointer.h"
#include "platform/Preferences.h"
#include "platform/sim/SimulatedMac.h"
#include "ui/Clock.h"
#include "windows/SettingsView.h"

#include <QApplication>
#include <QTemporaryDir>

#include <memory>

// A seeded simulated Mac with its model, stepped time, and what the form
// asks of the updater recorded.
struct WindowsFixture {
    // Members are destroyed in reverse order, so the model goes before the platform, the platform
    // before the Mac, and the folder last.
    QTemporaryDir dir;
    std::unique_ptr<SimulatedMac> mac;
    std::unique_ptr<Platform> platform;
    std::unique_ptr<DockModel> model;
    ui::ManualClock clock;
    DockPointer pointer;
    int checks = 0;
    std::function<void(bool)> pendingCheck;
    bool checkStarts = true;
    std::optional<bool> automaticChecks;

    // The hook runs after seeding and before the model is built, so the model starts from whatever
    // it changed.
    explicit WindowsFixture(const std::function<void(SimulatedMac&)>& prepare = {})
    {
        mac = std::make_unique<SimulatedMac>(dir.path());
        mac->seedIfEmpty();
        if (prepare)
            prepare(*mac);
        platform = std::make_unique<Platform>(mac->platform());
        model = std::make_unique<DockModel>(*platform);
    }

    // The closures capture this, so the fixture must outlive the returned services.
    SettingsServices services()
    {
        SettingsServices s;
        s.appVersion = [] { return QStringLiteral("1.4.2"); };
        s.automaticallyChecks = [this] { return automaticChecks.value_or(false); };
        s.setAutomaticallyChecks = [this](bool on) { automaticChecks = on; };
        s.checkNow = [this](std::function<void(bool)> done) {
            // Refused checks are counted too, but their callback is dropped; an accepted one waits
            // in pendingCheck until the test calls it.
            ++checks;
            if (!checkStarts)
                return false;
            pendingCheck = std::move(done);
            return true;
        };
        s.isSystemDockManaged = [] { return true; };
        return s;
    }

    PreferenceDomain& defaults() { return mac->preferences().standard(); }

    void settle()
    {
        // Events and clock work can queue each other, hence several rounds.
        for (int i = 0; i < 3; ++i) {
            QApplication::processEvents();
            clock.drain();
        }
    }
};
