#pragma once

#include "platform/UpdateFramework.h"

#include <functional>
#include <memory>

class ApplicationObject;

// The thin object around the update framework: starts its controller at
// launch, answers its delegate questions, keeps the result of the last
// check, lets the framework's windows come to the front, and gives the
// settings the version, the automatic-check switch and a silent check.
class Updater : public UpdaterDelegate, public UserDriverDelegate {
public:
    Updater(UpdateFramework& framework, ApplicationObject& application, bool underTestRun);
    ~Updater() override;

    void start();

    // The bundle's short version, "?" when it is missing or not a string.
    QString appVersion() const;

    bool automaticallyChecks() const;
    void setAutomaticallyChecks(bool checks);

    // A silent check: the callback gets true when up to date, false once
    // the framework's window has taken over. Answers whether it started.
    bool checkNow(std::function<void(bool)> onFinished);

    void noUpdateFound(const UpdateError& error) override;
    void updateCycleFinished(UpdateCheckKind kind, const std::optional<UpdateError>& error) override;
    bool allowsGentleReminders() const override { return true; }
    void willShowUpdate(const AppcastItem& update, const UpdateUserState& state) override;
    void willFinishUpdateSession() override;

    UpdaterController* controller() const { return m_controller.get(); }
    bool isUpToDate() const { return m_isUpToDate; }

    // The no-update reasons that mean the running version is the latest.
    static bool meansUpToDate(const QVariant& reason);

private:
    UpdateFramework& m_framework;
    ApplicationObject& m_application;
    bool m_underTestRun;
    std::unique_ptr<UpdaterController> m_controller;
    std::function<void(bool)> m_onCheckFinished;
    bool m_isUpToDate = false;
};
