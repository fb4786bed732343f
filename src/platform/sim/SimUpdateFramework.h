#pragma once

#include "platform/sim/SimSoftwareUpdater.h"

#include <QPointer>

#include <memory>

// The simulated Mac's update framework: each controller it makes owns one
// feed updater.
class SimUpdaterController : public UpdaterController {
public:
    explicit SimUpdaterController(std::unique_ptr<SimSoftwareUpdater> updater)
        : m_updater(std::move(updater))
    {
    }
    SoftwareUpdater& updater() override { return *m_updater; }
    void checkForUpdates() override { m_updater->checkForUpdates(); }

private:
    std::unique_ptr<SimSoftwareUpdater> m_updater;
};

class SimUpdateFramework : public UpdateFramework {
public:
    SimUpdateFramework(
        PreferenceDomain& settings, const SimPlaces& places, ApplicationObject& application, Alerts& alerts);

    std::unique_ptr<UpdaterController> makeStandardController(
        bool startingUpdater, UpdaterDelegate* updaterDelegate, UserDriverDelegate* userDriverDelegate) override;

    // The updater of the last controller made, for tests and the control
    // channel; none before.
    SimSoftwareUpdater* lastUpdater() const { return m_last; }

private:
    PreferenceDomain& m_settings;
    const SimPlaces& m_places;
    ApplicationObject& m_application;
    Alerts& m_alerts;
    QPointer<SimSoftwareUpdater> m_last;
};
