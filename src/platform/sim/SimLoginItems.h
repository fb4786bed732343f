#pragma once

#include "platform/LoginItems.h"

#include <optional>

class FileOperations;
class PreferenceDomain;

// Login items of the simulated Mac. The registration is kept in a domain of
// the system's own, so it lasts from one run to the next. A test (or the
// control command) can make the system ask for approval of new registrations
// and make the next change fail.
class SimLoginItems : public LoginItems {
public:
    SimLoginItems(PreferenceDomain& store, FileOperations& files);

    Status status() const override;
    bool registerApp(QString* error = nullptr) override;
    bool unregisterApp(QString* error = nullptr) override;
    void openSystemSettingsLoginItems() override;

    // A new registration waits for the user's approval.
    void setRequiresApproval(bool required) { m_requiresApproval = required; }
    // The user allows (or takes back) a registration that waits.
    void setApproved(bool approved);
    // Every later change fails with this description, until cleared.
    void setFailure(std::optional<QString> description) { m_failure = std::move(description); }
    int registrationCount() const { return m_registrations; }

    // The Login Items list of the system settings.
    static inline const QString settingsPane = QStringLiteral("com.apple.LoginItems-Settings.extension");

private:
    void setStatus(Status status);

    PreferenceDomain& m_store;
    FileOperations& m_files;
    bool m_requiresApproval = false;
    std::optional<QString> m_failure;
    int m_registrations = 0;
};
