/*
 * Keeps the registration as one text value in the preference store, which status reads afresh on
 * each call, so no copy in memory can go stale. Registering, unregistering and approving all work
 * out the next state from the stored one and write it through setStatus. An injected failure stops
 * the first two before they touch anything.
 */
#include "platform/sim/SimLoginItems.h"

#include "platform/FileOperations.h"
#include "platform/Preferences.h"

#include <QUrl>

namespace {
const QString statusKey = QStringLiteral("com.corvane.varnet");

// The texts must match those status compares with, or a stored state would read back as
// notRegistered.
QString rawStatus(LoginItems::Status status)
{
    switch (status) {
    case LoginItems::Status::enabled:
        return QStringLiteral("enabled");
    case LoginItems::Status::requiresApproval:
        return QStringLiteral("requiresApproval");
    case LoginItems::Status::notFound:
        return QStringLiteral("notFound");
    case LoginItems::Status::notRegistered:
        break;
    }
    return QStringLiteral("notRegistered");
}
} // namespace

SimLoginItems::SimLoginItems(PreferenceDomain& store, FileOperations& files)
    : m_store(store)
    , m_files(files)
{
}

LoginItems::Status SimLoginItems::status() const
{
    const QString raw = m_store.stringValue(statusKey).value_or(QString());
    if (raw == u"enabled")
        return Status::enabled;
    if (raw == u"requiresApproval")
        return Status::requiresApproval;
    if (raw == u"notFound")
        return Status::notFound;
    // A missing value and an unknown text both end here.
    return Status::notRegistered;
}

void SimLoginItems::setStatus(Status status)
{
    // Not registered is stored as no value at all, which status reads back the same way.
    if (status == Status::notRegistered)
        m_store.remove(statusKey);
    else
        m_store.setValue(statusKey, rawStatus(status));
}

bool SimLoginItems::registerApp(QString* error)
{
    // Checked before the count goes up, so registrationCount leaves out failed attempts but
    // includes repeated successful ones.
    if (m_failure) {
        if (error)
            *error = *m_failure;
        return false;
    }
    ++m_registrations;
    // Registering again keeps a pending approval pending.
    if (status() == Status::requiresApproval || m_requiresApproval)
        setStatus(Status::requiresApproval);
    else
        setStatus(Status::enabled);
    return true;
}

bool SimLoginItems::unregisterApp(QString* error)
{
    if (m_failure) {
        if (error)
            *error = *m_failure;
        return false;
    }
    // Unregistering twice fails the second time; a stored notFound, by contrast, is cleared and
    // counts as success.
    if (status() == Status::notRegistered) {
        if (error)
            *error = QStringLiteral("The operation couldn't be completed. (Login item not registered.)");
        return false;
    }
    setStatus(Status::notRegistered);
    return true;
}

void SimLoginItems::setApproved(bool approved)
{
    // Approval only moves between enabled and requiresApproval; in the other states the call
    // changes nothing, so it cannot create a registration.
    const Status now = status();
    if (approved && now == Status::requiresApproval)
        setStatus(Status::enabled);
    else if (!approved && now == Status::enabled)
        setStatus(Status::requiresApproval);
}

void SimLoginItems::openSystemSettingsLoginItems()
{
    m_files.open(QUrl(QStringLiteral("x-apple.systempreferences:") + settingsPane));
}
