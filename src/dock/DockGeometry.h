#pragma once

#include "dock/DockTheme.h"
#include "model/DockItem.h"

#include <QList>
#include <QPointF>
#include <QRectF>

#include <optional>

class DockModel;

// The bar's numbers, as pure rules over the model's values (t is the tile size).
namespace DockGeometry {

// Never below 20, and no larger than fits the screen except in the full-width layout.
double tileSize(BarLayout layout, double iconSize, double maxFittingIconSize);
// Room above the bar for grown icons.
double growRoom(bool magnification, bool hoverEffect, double magnificationAmount, double t);
// Room above that for hover labels or the theme's overlay band.
double labelRoom(double overlayHeight, double t);
// The bar rectangle grown by 4 on every side, its top raised by the grow room.
QRectF interactiveRect(const QRectF& bar, double growRoom);
// How far down the whole dock view moves while hidden.
double slideOffset(bool isPreview, bool autoHides, bool isOverFullScreenApp, bool isShown, double barHeight);
// The pointer's x while it is over the dock and nothing is dragged.
std::optional<double> pointerX(std::optional<QPointF> location, const QRectF& interactive, bool dragging);
// The width of the full-width row on a screen this wide (1440 without a screen).
double maxRowWidth(std::optional<double> screenWidth, double t);
// A stored width per point that is not positive or not finite is not a measurement.
bool isMeasured(double widthPerPoint);
// Whether a measured ratio replaces the stored one: changes of 1 % or less do not.
bool acceptsWidth(double stored, double ratio);

// The tiles a dock view shows: all of them live; in the preview the first six
// applications, no recents and the last two others.
struct ShownTiles {
    QList<DockItem> apps;
    QList<DockItem> recents;
    QList<DockItem> others;
};
ShownTiles shownTiles(const DockModel& model, bool fitsScreen);

} // namespace DockGeometry
