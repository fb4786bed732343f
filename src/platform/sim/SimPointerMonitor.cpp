/*
 * Records where the pointer went and signals the vertical distance, taken against the old location
 * before that is overwritten; X11 is tried first.
 */
#include "platform/sim/SimPointerMonitor.h"

#include "platform/sim/X11PointerMonitor.h"

void SimPointerMonitor::moveTo(QPointF location, std::optional<double> deltaY)
{
    const double dy = deltaY.value_or(location.y() - m_location.y());
    m_location = location;
    Q_EMIT moved(dy);
}

std::unique_ptr<SimPointerMonitor> SimPointerMonitor::forDesktop()
{
    if (auto x11 = X11PointerMonitor::open())
        return x11;
    return std::make_unique<SimPointerMonitor>();
}
