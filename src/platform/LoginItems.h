#pragma once

#include <QString>

// The operating system's login items, as they concern our own application:
// whether it opens at login, registering and unregistering it, and the place
// in the system settings where the user approves it.
class LoginItems {
public:
    enum class Status { notRegistered, enabled, requiresApproval, notFound };

    virtual ~LoginItems() = default;

    virtual Status status() const = 0;
    // False, with the service's description of the failure, when refused.
    virtual bool registerApp(QString* error = nullptr) = 0;
    virtual bool unregisterApp(QString* error = nullptr) = 0;
    // Opens the system settings at the Login Items list.
    virtual void openSystemSettingsLoginItems() = 0;
};
