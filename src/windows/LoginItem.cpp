/*
 * Maps the system's login item status to three states and passes changes on to the LoginItems
 * service. setUpIfNeeded() keeps one flag in the preferences, so the registration at startup is
 * attempted once.
 */
#include "windows/LoginItem.h"

#include "platform/Preferences.h"

namespace LoginItem {

State state(const LoginItems& items)
{
    switch (items.status()) {
    case LoginItems::Status::enabled:
        return State::on;
    case LoginItems::Status::requiresApproval:
        return State::needsApproval;
    case LoginItems::Status::notRegistered:
    case LoginItems::Status::notFound:
        break;
    }
    return State::off;
}

bool setEnabled(LoginItems& items, bool enabled, QString* error)
{
    return enabled ? items.registerApp(error) : items.unregisterApp(error);
}

void setUpIfNeeded(PreferenceDomain& defaults, const QString& bundlePath, bool underTestRun, LoginItems& items)
{
    if (defaults.boolForKey(setUpKey))
        return;
    if (bundlePath.startsWith(QLatin1String("/Volumes/")) || bundlePath.contains(QLatin1String("/AppTranslocation/")))
        return;
    // Set before registering and whatever registerApp() returns, so a failed attempt isn't
    // repeated.
    defaults.setValue(setUpKey, true);
    // Once only: a user who switches it off later keeps it off.
    if (!underTestRun)
        items.registerApp();
}

} // namespace LoginItem
