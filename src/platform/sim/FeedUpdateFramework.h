#pragma once

#include "platform/sim/FeedUpdater.h"

#include <QPointer>

#include <memory>

// The simulated Mac's update framework: each controller it makes owns one
// feed updater.
class FeedUpdaterController : public UpdaterController {
public:
    explicit FeedUpdaterController(std::unique_ptr<FeedUpdater> updater)
        : m_updater(std::move(updater))
    {
    }
    SoftwareUpdater& updater() override { return *m_updater; }
    void checkForUpdates() override { m_updater->checkForUpdates(); }

private:
    std::unique_ptr<FeedUpdater> m_updater;
};

class FeedUpdateFramework : public UpdateFramework {
public:
    FeedUpdateFramework(
        PreferenceDomain& settings, const Places& places, ApplicationObject& application, Alerts& alerts);

    std::unique_ptr<UpdaterController> makeStandardController(
        bool startingUpdater, UpdaterDelegate* updaterDelegate, UserDriverDelegate* userDriverDelegate) override;

    // The updater of the last controller made, for tests and the control
    // channel; none before.
    FeedUpdater* lastUpdater() const { return m_last; }

private:
    PreferenceDomain& m_settings;
    const Places& m_places;
    ApplicationObject& m_application;
    Alerts& m_alerts;
    QPointer<FeedUpdater> m_last;
};
