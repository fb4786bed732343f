#include "dock/DockTheme.h"

#include <algorithm>

double DockTheme::iconTilt(const DockItem&) const
{
    return 0;
}

ui::Shape DockTheme::barShape(double iconSize) const
{
    return ui::RoundedRectangle(0.31 * iconSize, true);
}

ui::View DockTheme::overlay(double) const
{
    return {};
}

double DockTheme::overlayHeight(double iconSize) const
{
    const double h = overlayHeadroom();
    return h > 0 ? std::max(80.0, iconSize * h) : 0;
}

ui::View RunningMarker(const ui::Color& color)
{
    return ui::Circle().fill(color).frame(5, 5);
}

std::optional<QPointF> ViewPlacement::local(QPointF p) const
{
    if (!(frame.width() > 0 && frame.height() > 0))
        return std::nullopt;
    if (p.x() < frame.left() || p.x() > frame.right() || p.y() < frame.top() || p.y() > frame.bottom())
        return std::nullopt;
    return QPointF((p.x() - frame.left()) * size.width() / frame.width(),
                   (p.y() - frame.top()) * size.height() / frame.height());
}
