/*
 * Keeps the pointer state and signals real changes: the new value is stored before the signal, so
 * slots read it through the getters, and an equal value emits nothing.
 */
#include "model/DockPointer.h"

void DockPointer::setLocation(std::optional<QPointF> location)
{
    // Exact comparison: QPointF's own == is fuzzy, and any move counts.
    const bool same = location.has_value() == m_location.has_value()
        && (!location || (location->x() == m_location->x() && location->y() == m_location->y()));
    m_location = location;
    if (!same)
        Q_EMIT locationChanged();
}

void DockPointer::setIsOverControl(bool over)
{
    if (over == m_isOverControl)
        return;
    m_isOverControl = over;
    Q_EMIT isOverControlChanged();
}
