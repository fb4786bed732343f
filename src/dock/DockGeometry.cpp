/*
 * Arithmetic for the bar's sizes, its hidden offset and the area that reacts to the pointer.
 * Nothing here keeps state: each result follows from the arguments, and lengths that scale do so
 * with the tile size t. Only shownTiles reads the model, to pick what a dock view lists.
 */
#include "dock/DockGeometry.h"

#include "model/DockModel.h"

#include <algorithm>
#include <cmath>

namespace DockGeometry {

double tileSize(BarLayout layout, double iconSize, double maxFittingIconSize)
{
    if (layout == BarLayout::fullWidth)
        return iconSize;
    const double m = std::min(iconSize, maxFittingIconSize);
    // The floor comes after the fit, so a screen with room for only 15 still gets 20.
    return m > 20 ? m : 20;
}

double growRoom(bool magnification, bool hoverEffect, double magnificationAmount, double t)
{
    if (magnification)
        return (magnificationAmount - 1) * t;
    if (hoverEffect)
        return 0.15 * t;
    return 0;
}

double labelRoom(double overlayHeight, double t)
{
    // The last two terms meet at t = 80, where both give 60; smaller tiles use 0.3 * t + 36.
    return std::max({ overlayHeight, 0.75 * t, 0.3 * t + 36 });
}

QRectF interactiveRect(const QRectF& bar, double growRoom)
{
    QRectF i = bar.adjusted(-4, -4, 4, 4);
    i.setTop(i.top() - growRoom);
    return i;
}

double slideOffset(bool isPreview, bool autoHides, bool isOverFullScreenApp, bool isShown, double barHeight)
{
    if (isPreview || !(autoHides || isOverFullScreenApp) || isShown)
        return 0;
    return barHeight + 5 + 16;
}

std::optional<double> pointerX(std::optional<QPointF> location, const QRectF& r, bool dragging)
{
    if (dragging || !location)
        return std::nullopt;
    // Half-open, as rectangles contain points: the far edges are outside.
    const QPointF p = *location;
    if (!(p.x() >= r.left() && p.x() < r.right() && p.y() >= r.top() && p.y() < r.bottom()))
        return std::nullopt;
    return p.x();
}

double maxRowWidth(std::optional<double> screenWidth, double t)
{
    return screenWidth.value_or(1440) - 2 * 0.4 * t - 0.3 * t;
}

bool isMeasured(double widthPerPoint)
{
    return std::isfinite(widthPerPoint) && widthPerPoint > 0;
}

bool acceptsWidth(double stored, double ratio)
{
    if (!std::isfinite(ratio) || !(ratio > 0))
        return false;
    if (!isMeasured(stored))
        return true;
    // Dividing is possible because stored is known to be positive here. With 10 stored, 10.05 is
    // ignored and 10.2 is taken.
    return std::abs(ratio - stored) / stored > 0.01;
}

ShownTiles shownTiles(const DockModel& model, bool fitsScreen)
{
    if (fitsScreen)
        return { model.apps(), model.recents(), model.others() };
    ShownTiles s;
    s.apps = model.apps().mid(0, 6);
    const QList<DockItem>& others = model.others();
    // With fewer than two others the start would be negative, hence the clamp to 0.
    s.others = others.mid(std::max<qsizetype>(0, others.size() - 2));
    return s;
}

} // namespace DockGeometry
