#pragma once

#include "platform/PointerMonitor.h"

#include <functional>
#include <memory>
#include <optional>

// The simulated pointer: moved by tests and the control command. On X11 the
// system monitor stands in for it and follows the real pointer.
class SimPointerMonitor : public PointerMonitor {
    Q_OBJECT
public:
    using PointerMonitor::PointerMonitor;

    QPointF location() const override { return m_location; }
    Qt::MouseButtons pressedButtons() const override { return m_buttons; }
    QPointF movedTo() const override { return m_location; }

    // Moves the pointer and reports the move (deltaY from the last place
    // unless one is given, as a push against the edge would be).
    virtual void moveTo(QPointF location, std::optional<double> deltaY = std::nullopt);
    virtual void setPressedButtons(Qt::MouseButtons buttons) { m_buttons = buttons; }
    // Windows of this application that report the pointer's moves over them
    // themselves (by their window id): while the pointer is over one, the
    // monitor may leave those moves untold, as a Mac's global monitor does
    // over the application's own windows. The simulated pointer tells every move.
    virtual void setSelfReporting(std::function<bool(quintptr windowId)> isSelfReporting)
    {
        m_selfReporting = std::move(isSelfReporting);
    }

    // The real pointer on an X11 display (XInput2 raw motion, no polling),
    // or the plain simulated one when there is no such display.
    static std::unique_ptr<SimPointerMonitor> forDesktop();

protected:
    QPointF m_location;
    Qt::MouseButtons m_buttons;
    std::function<bool(quintptr)> m_selfReporting;
};
