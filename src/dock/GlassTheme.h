#pragma once

#include "dock/DockTheme.h"

#include <QDateTime>

// The plain theme: a translucent bar, the applications' own icons, a thin
// separator and a small material label. No colour sets, options or overlay.
class GlassTheme : public DockTheme {
public:
    double hoverScale() const override { return 1.12; }
    double hoverLift() const override { return 0.15; }
    ui::Color patternColor() const override;
    ui::Color indicatorColor() const override;
    ui::View background(double iconSize) const override;
    ui::View icon(const DockItem& item, bool isHovered) const override;
    ui::View separator(double iconSize) const override;
    ui::View label(const QString& text) const override;
};

// Before the system's glass effect: an ultra-thin material in a continuous
// rounded rectangle with a white hairline inside its edge.
ui::View GlassBackground(double cornerRadius);

// A tile's picture from the icon provider, stretched to the space it is
// given; the Calendar application gets a live date face over it. Reads the
// dock model from the environment.
ui::View SystemIcon(const DockItem& item);
bool showsCalendarFace(const DockItem& item);

// Today's weekday and date, turning over at the start of every minute.
ui::View CalendarIconFace();
void drawCalendarFace(QPainter& p, QSizeF space, const QDateTime& date);

// The system's icon outline: a centred square of 0.805 x the shorter side,
// corners of 0.225 x that side.
ui::Shape IconTileShape();
QPainterPath iconTilePath(const QRectF& r);
