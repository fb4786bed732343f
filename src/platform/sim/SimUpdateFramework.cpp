/*
 * Builds each feed updater from the references given to the constructor and hands it to a
 * controller that owns it, while the framework keeps a guarded pointer for lastUpdater().
 */
#include "platform/sim/SimUpdateFramework.h"

SimUpdateFramework::SimUpdateFramework(
    PreferenceDomain& settings, const SimPlaces& places, ApplicationObject& application, Alerts& alerts)
    : m_settings(settings)
    , m_places(places)
    , m_application(application)
    , m_alerts(alerts)
{
}

std::unique_ptr<UpdaterController> SimUpdateFramework::makeStandardController(
    bool startingUpdater, UpdaterDelegate* updaterDelegate, UserDriverDelegate* userDriverDelegate)
{
    auto updater = std::make_unique<SimSoftwareUpdater>(
        m_settings, m_places, m_application, m_alerts, updaterDelegate, userDriverDelegate);
    // Taken before std::move() empties the unique_ptr; the QPointer turns null when the controller
    // and its updater go.
    m_last = updater.get();
    if (startingUpdater)
        updater->startUpdater();
    return std::make_unique<SimUpdaterController>(std::move(updater));
}
