#pragma once

#include "platform/Spaces.h"

#include <QHash>
#include <QList>
#include <QRectF>

class Screens;
class SimWorkspace;

// The simulated desktop's Spaces: one desktop Space, and one Space of its
// own for each window in full screen. Switching Spaces is a transition
// during which our own windows are occluded.
class SimSpaces : public Spaces {
    Q_OBJECT
public:
    static constexpr int desktopSpaceType = 0;

    struct Space {
        quint64 id = 0;
        int type = desktopSpaceType;
        quint32 window = 0; // the window a full-screen Space holds
    };

    SimSpaces(SimWorkspace& workspace, const Screens& screens, QObject* parent = nullptr);

    std::optional<Functions> lookUpFunctions() const override;
    quint32 currentSystemPresentationOptions() const override { return m_options; }
    bool isWindowVisible(quint32 windowNumber) const override;

    QList<Space> spaces() const { return m_spaces; }
    quint64 activeSpace() const { return m_active; }
    std::optional<Space> space(quint64 id) const;

    // The window takes the main screen in a new Space, which becomes active,
    // and its application comes to the front; leaving takes the Space away
    // and goes back to the desktop. False for a window that is not there, or
    // already in that state.
    bool enterFullScreen(quint32 window);
    bool leaveFullScreen(quint32 window);
    bool switchToSpace(quint64 id);

    // Whether the window shows on the active Space: a full-screen window
    // only on its own, other windows on the desktop, ours on every Space.
    bool isOnActiveSpace(quint32 window) const;
    // The menu bar is up on the desktop unless the options hide it.
    bool isMenuBarShown() const;

    void setPresentationOptions(quint32 options);
    // A system without the private entry points.
    void setFunctionsAvailable(bool available) { m_functionsAvailable = available; }

    // How long a switch keeps our windows occluded; below 0, until
    // finishTransition().
    void setTransitionDuration(double seconds) { m_transitionSeconds = seconds; }
    bool isTransitioning() const { return m_transitioning; }
    void finishTransition();

private:
    bool isOwnWindow(quint32 window) const;
    void beginTransition();
    void postOcclusionChanges();
    void windowGone(quint32 window);

    SimWorkspace& m_workspace;
    const Screens& m_screens;
    QList<Space> m_spaces;
    quint64 m_active = 1;
    quint64 m_nextSpace = 2;
    quint32 m_options = 0;
    bool m_functionsAvailable = true;
    bool m_transitioning = false;
    quint64 m_transitionGeneration = 0;
    double m_transitionSeconds = 0.35;
    QHash<quint32, QRectF> m_framesBefore;
};
