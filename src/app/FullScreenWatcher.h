#pragma once

#include "platform/Spaces.h"
#include "ui/Clock.h"

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QRectF>
#include <QSizeF>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>

class Accessibility;
class RunningApplication;
class Screens;
class WindowServer;
class Workspace;

// Which full-screen Spaces the focused window was seen in, and which of
// them it has been seen to leave during a transition.
struct FullScreenSpaces {
    std::optional<quint64> confirmed;
    std::optional<quint64> left;

    // True when this Space has been left.
    bool update(quint64 space, std::optional<bool> focusedFullScreen, bool isTransitioning);
    friend bool operator==(const FullScreenSpaces&, const FullScreenSpaces&) = default;
};

// Decides, again and again, whether the dock sits over a full-screen
// application, and reports each change of that verdict. It also fades the
// panel out while a Space transition hides it, and tells the auto-hide how
// the bottom edge behaves over full-screen applications.
class FullScreenWatcher : public QObject {
    Q_OBJECT
public:
    // What the watcher needs of the dock panel.
    class Panel {
    public:
        virtual ~Panel() = default;
        virtual quint32 windowNumber() const = 0; // 0: none yet
        virtual QRectF frame() const = 0;
        virtual void setAlphaValue(double alpha) = 0;
    };

    struct Services {
        Workspace& workspace;
        Spaces& spaces;
        WindowServer& windowServer;
        Accessibility& accessibility;
        Screens& screens;
        ui::Clock& clock;
        qint32 ownPID;
    };

    struct EdgeRule {
        std::optional<double> revealDelay;
        bool normalEdge = true;
        std::optional<double> pushToReveal;
        friend bool operator==(const EdgeRule&, const EdgeRule&) = default;
    };

    static constexpr double checkDelays[] = { 0, 0.1, 0.4 };
    static constexpr double takeoverHold = 0.1;
    static constexpr double landingTolerance = 30;

    explicit FullScreenWatcher(Services services, QObject* parent = nullptr);
    ~FullScreenWatcher() override;

    std::function<void(bool)> onChange;
    // The process id of a running application that may report -1.
    std::function<qint32(const RunningApplication&)> resolveProcessID;

    void start(std::weak_ptr<Panel> panel);
    void scheduleChecks();
    bool update();
    bool isFullScreenNow();
    bool screenTakenOver() const;
    std::optional<bool> focusedWindowIsFullScreen() const;
    std::optional<double> landingDistance() const;
    void occlusionChanged();
    EdgeRule edgeRule() const;

    bool isStarted() const { return !m_observers.isEmpty(); }
    bool isFullScreen() const { return m_isFullScreen; }
    bool isTransitioning() const { return m_isTransitioning; }
    bool awaitsLanding() const { return m_awaitsLanding; }
    std::optional<double> takenOverSince() const { return m_takenOverSince; }
    const FullScreenSpaces& spaces() const { return m_spaces; }
    bool hasPendingChecks() const { return m_checks.isPending(); }
    bool hasPendingTransition() const { return m_transition.isPending(); }

    // The takeover test over one window-list snapshot, front to back.
    static bool coversScreen(const QVariantList& windows, qint32 frontPID, qint32 ownPID, QSizeF screen);

private:
    qint32 processID(const RunningApplication& app) const;
    bool onFullScreenSpace() const;
    void runCheck(int index);
    void transitionStep(double start, double deadline, bool visible);
    void finishTransition(bool visible);

    Services m_services;
    std::weak_ptr<Panel> m_panel;
    QList<QMetaObject::Connection> m_observers;
    ui::Task m_checks;
    ui::Task m_settleCheck;
    bool m_optionsObserved = false;
    ui::Task m_transition;
    bool m_isTransitioning = false;
    bool m_isFullScreen = false;
    FullScreenSpaces m_spaces;
    bool m_awaitsLanding = false;
    std::optional<double> m_takenOverSince;
    mutable std::optional<std::optional<Spaces::Functions>> m_functions; // looked up once
};
