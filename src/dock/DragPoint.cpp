/*
 * Keeps the floating icon's place and state, emitting changed() after the store; Qt compares
 * points and sizes approximately, so tiny moves are dropped too.
 */
#include "dock/DragPoint.h"

void DragPoint::setLocation(QPointF location)
{
    if (location == m_location)
        return;
    m_location = location;
    Q_EMIT changed();
}

void DragPoint::setGrabOffset(QSizeF offset)
{
    if (offset == m_grabOffset)
        return;
    m_grabOffset = offset;
    Q_EMIT changed();
}

void DragPoint::setVanishing(bool vanishing)
{
    if (vanishing == m_isVanishing)
        return;
    m_isVanishing = vanishing;
    Q_EMIT changed();
}
