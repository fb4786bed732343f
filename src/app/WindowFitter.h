#pragma once

#include "app/WhenSettled.h"
#include "platform/Accessibility.h"
#include "platform/Workspace.h"

#include <QHash>
#include <QMetaObject>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <functional>
#include <optional>

class ProcessTable;
class Screens;

// Keeps other applications' maximised and bottom-aligned windows clear of
// the dock: whenever a window is created, moved or resized it is moved up or
// shrunk to end at the dock's top edge. The same observers report windows
// that come, go, are minimised or restored, and resizes.
class WindowFitter : public QObject {
    Q_OBJECT
public:
    static constexpr double settleDelay = 0.35;

    struct Services {
        Accessibility& accessibility;
        Workspace& workspace;
        Screens& screens;
        ProcessTable& processes;
        ui::Clock& clock;
    };

    explicit WindowFitter(Services services, QObject* parent = nullptr);
    ~WindowFitter() override;

    // Windows of that process appeared, were minimised, restored or
    // destroyed, or the process ended.
    std::function<void(qint32 pid)> onWindowsChanged;
    // A window of that process was resized or created.
    std::function<void(qint32 pid)> onWindowResized;
    // Screen-space y (origin bottom-left, y up) of the bar's top edge; none
    // while no window is to be fitted.
    std::optional<double> dockTop;
    // The process id of a running application that may report -1.
    std::function<qint32(const RunningApplication&)> resolveProcessID;

    void start();
    void observe(const RunningApplicationPtr& app);
    void appTerminated(const RunningApplicationPtr& app);
    void handle(const AXElement& window, const QString& notification);
    void fit(const AXElement& window, bool immediately);
    std::optional<std::pair<double, double>> readValue(
        const QString& attribute, const AXElement& element, int type) const;

    bool isObserving(qint32 pid) const { return m_observers.contains(pid); }
    bool isStarted() const { return !m_workspaceObservers.isEmpty(); }
    const WhenSettled<AXElement>& pendingFits() const { return m_pendingFits; }

    // The decision of the fit rule, on window-server geometry.
    enum class Action { none, move, shrink };
    struct Geometry {
        double dockLine = 0; // the bar's top edge
        double usableTop = 0; // the menu bar's bottom
        double usableBottom = 0; // the visible frame's bottom
    };
    struct Decision {
        Action action = Action::none;
        QPointF position; // for a move
        QSizeF size; // for a shrink
        friend bool operator==(const Decision&, const Decision&) = default;
    };
    static Decision decide(QPointF pos, QSizeF size, bool fullScreen, const Geometry& geometry);
    // Whether a decision is carried out now: the immediate fit only shrinks
    // a window whose top is at the top of the usable area.
    static bool carriesOut(const Decision& decision, bool immediately, double posY, double usableTop);
    // Whether the window lies on the first of the screens (its centre there,
    // or, with the centre on no screen, most of it).
    static bool isOnMainScreen(const QRectF& window, const QList<QRectF>& screens);

private:
    qint32 processID(const RunningApplication& app) const;

    Services m_services;
    QHash<qint32, quint64> m_observers;
    WhenSettled<AXElement> m_pendingFits;
    QList<QMetaObject::Connection> m_workspaceObservers;
};
