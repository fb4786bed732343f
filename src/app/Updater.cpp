/*
 * Runs the update framework's controller and turns its callbacks into one answer per silent check.
 * checkNow clears the verdict and stores the callback, noUpdateFound may set the verdict, and
 * updateCycleFinished hands it out. Until start has made a controller, the switch reads as off and
 * checks are refused. Around an update session the activation policy goes to regular, then to
 * accessory unless a titled window is still visible.
 */
#include "app/Updater.h"

#include "model/RunEnvironment.h"
#include "platform/ApplicationObject.h"
#include "platform/Preferences.h"

Updater::Updater(UpdateFramework& framework, ApplicationObject& application, bool underTestRun)
    : m_framework(framework)
    , m_application(application)
    , m_underTestRun(underTestRun)
{
}

Updater::~Updater() = default;

void Updater::start()
{
    if (m_controller || m_underTestRun)
        return;
    m_controller = m_framework.makeStandardController(true, this, this);
}

QString Updater::appVersion() const
{
    const QVariant version = m_application.bundleValue(QStringLiteral("CFBundleShortVersionString"));
    return version.typeId() == QMetaType::QString ? version.toString() : QStringLiteral("?");
}

bool Updater::automaticallyChecks() const
{
    return m_controller && m_controller->updater().automaticallyChecksForUpdates();
}

void Updater::setAutomaticallyChecks(bool checks)
{
    if (m_controller)
        m_controller->updater().setAutomaticallyChecksForUpdates(checks);
}

bool Updater::checkNow(std::function<void(bool)> onFinished)
{
    if (!m_controller)
        return false;
    // A session already under way is handed to the framework's own check; the new callback is
    // dropped uncalled.
    if (m_controller->updater().sessionInProgress()) {
        m_controller->checkForUpdates();
        return false;
    }
    // Cleared first, so a cycle that ends without noUpdateFound counts as not up to date.
    m_isUpToDate = false;
    m_onCheckFinished = std::move(onFinished);
    m_controller->updater().checkForUpdateInformation();
    return true;
}

bool Updater::meansUpToDate(const QVariant& reason)
{
    const PreferenceValue::Type type = PreferenceValue::typeOf(reason);
    if (type != PreferenceValue::Type::integer && type != PreferenceValue::Type::real)
        return false;
    // Integer and real reasons are both compared as doubles, so either number type matches.
    const double value = reason.toDouble();
    return value == double(NoUpdateReason::onLatestVersion)
        || value == double(NoUpdateReason::onNewerThanLatestVersion);
}

void Updater::noUpdateFound(const UpdateError& error)
{
    m_isUpToDate = meansUpToDate(error.userInfo.value(UpdateError::noUpdateReasonKey));
}

void Updater::updateCycleFinished(UpdateCheckKind kind, const std::optional<UpdateError>&)
{
    if (kind != UpdateCheckKind::updateInformation || !m_onCheckFinished)
        return;
    // Emptied before the call, so the callback may itself call checkNow and store a new one
    // without losing it here.
    const auto callback = std::move(m_onCheckFinished);
    m_onCheckFinished = nullptr;
    if (m_isUpToDate) {
        callback(true);
        return;
    }
    // A probe that failed lands here too, so the framework's window says why.
    if (m_controller)
        m_controller->checkForUpdates();
    callback(m_isUpToDate);
}

void Updater::willShowUpdate(const AppcastItem&, const UpdateUserState&)
{
    if (m_application.activationPolicy() != ActivationPolicy::regular)
        m_application.setActivationPolicy(ActivationPolicy::regular);
    m_application.activate();
}

void Updater::willFinishUpdateSession()
{
    if (m_application.hasVisibleTitledWindow())
        return;
    m_application.setActivationPolicy(ActivationPolicy::accessory);
}
