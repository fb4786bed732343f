#pragma once

#include <memory>

#include "platform/WindowServer.h"

class Screens;
class SimSpaces;
class SimWorkspace;

// The window server's view of the simulated applications' windows, with the
// Finder's desktop as the one desktop element.
class SimWindowServer : public WindowServer {
public:
    static constexpr int desktopLayer = -2147483623; // the desktop icon window's level

    explicit SimWindowServer(const SimWorkspace& workspace)
        : m_workspace(workspace)
    {
    }

    std::optional<QVariantList> windowList(quint32 options, quint32 relativeToWindow = 0) const override;

    DockNotification lookUpDockNotification() const override;
    struct SentNotification {
        QString name;
        int argument = 0;
        QString frontmost; // bundle identifier of the frontmost application then
    };
    // What was sent to the Dock, oldest first.
    QList<SentNotification> dockNotifications() const { return *m_sent; }
    // A Dock without the function.
    void setDockNotificationAvailable(bool available) { m_dockNotification = available; }

    // A failing server, for the callers' fallbacks.
    void setAvailable(bool available) { m_available = available; }

    // With Spaces, the list shows what the active Space shows, and the
    // menu bar while it is up.
    void setSpaces(const SimSpaces* spaces, const Screens* screens)
    {
        m_spaces = spaces;
        m_screens = screens;
    }

private:
    const SimWorkspace& m_workspace;
    bool m_available = true;
    bool m_dockNotification = true;
    std::shared_ptr<QList<SentNotification>> m_sent = std::make_shared<QList<SentNotification>>();
    const SimSpaces* m_spaces = nullptr;
    const Screens* m_screens = nullptr;

    std::optional<QVariantList> listOnMainThread(quint32 options, quint32 relativeToWindow) const;
};
