/*
 * Stores the pointer's new place and signals its vertical travel, and prefers the X11 pointer when
 * one can be opened.
 */
#include "platform/sim/SimPointer.h"

#include "platform/sim/X11Pointer.h"

void SimPointer::moveTo(QPointF location, std::optional<double> deltaY)
{
    const double dy = deltaY.value_or(location.y() - m_location.y());
    m_location = location;
    Q_EMIT moved(dy);
}

std::unique_ptr<SimPointer> SimPointer::forDesktop()
{
    if (auto x11 = X11Pointer::open())
        return x11;
    return std::make_unique<SimPointer>();
}
