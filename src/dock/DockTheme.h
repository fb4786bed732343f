#pragma once

#include "model/DockItem.h"
#include "ui/View.h"

#include <QImage>
#include <QPainterPath>
#include <QRectF>
#include <QSizeF>

#include <optional>

class QPainter;

// How the tile row sits in the bar.
enum class BarLayout : quint8 {
    bottom = 0, // the sections with their dividers in one bottom-aligned row
    center = 1, // two two-row grids, vertically centred
    fullWidth = 2, // as wide as the screen, the others at the right end
};

// What every theme tells the dock view. The size argument of the view-making
// operations is the icon size the dock uses for its tiles. Theme values are
// immutable and cheap; the dock view makes a new one on every change of the
// theme, its colour set or its options.
class DockTheme {
public:
    virtual ~DockTheme() = default;

    virtual BarLayout barLayout() const { return BarLayout::bottom; }
    // Scale and lift of a hovered icon while the hover effect is on.
    virtual double hoverScale() const = 0;
    virtual double hoverLift() const = 0;
    virtual ui::Animation hoverAnimation() const { return ui::Animation::spring(0.3, 0.6, 0); }
    // Height of the overlay band above the bar in icon sizes; 0 for none.
    virtual double overlayHeadroom() const { return 0; }
    // Ink of the user's background pattern.
    virtual ui::Color patternColor() const = 0;
    // The running marker under a tile.
    virtual ui::Color indicatorColor() const = 0;
    // Resting rotation of an icon in degrees, asked only while not hovered.
    virtual double iconTilt(const DockItem& item) const;
    virtual ui::View background(double iconSize) const = 0;
    // Whether the background draws something new on frames where nothing else changed
    // (moving water), or is drawn from kept pictures already: such a bar is not
    // flattened into a kept layer it would spoil each frame, or a sweep make again.
    virtual bool backgroundMoves() const { return false; }
    // The bar's outline; the printed pattern is clipped to it.
    virtual ui::Shape barShape(double iconSize) const;
    virtual ui::View icon(const DockItem& item, bool isHovered) const = 0;
    virtual ui::View separator(double iconSize) const = 0;
    virtual ui::View label(const QString& text) const = 0;
    // Laid over the bar with hit testing off.
    virtual ui::View overlay(double iconSize) const;

    // The band above the bar that holds the overlay.
    double overlayHeight(double iconSize) const;
};

// The running-application marker: a 5 x 5 circle.
ui::View RunningMarker(const ui::Color& color);

// The soft shadow a rounded bar casts, laid behind it at its size: blurred once
// per height and widened along its middle, so a bar whose width changes on
// every frame of a magnification never blurs again. Hard (radius 0) is allowed.
ui::View BarShadow(qreal cornerRadius, const ui::Color& color, qreal radius, qreal dx, qreal dy);
// The same for a bar of another outline, the same all along its middle;
// `shapeKey` names the outline and `ends` is how far in from either side it
// may differ from its middle.
ui::View BarShadow(
    quint64 shapeKey, const ui::Shape& shape, qreal ends, const ui::Color& color, qreal radius, qreal dx, qreal dy);
// A bar's shadow and the opaque bar (drawn by `bar` into its rectangle) in one
// stretched picture: the shadow's rows the bar hides are never blended, and
// the bar's middle rows are copied as they stand.
ui::View ShadowedBar(quint64 key, qreal ends, const ui::Shape& shape, const ui::Color& color, qreal radius, qreal dx,
    qreal dy, std::function<void(QPainter&, const QRectF&)> bar);
// The picture of such a shadow inside a drawing of `r` on `p`: `path` (in the
// drawing's points) filled, blurred by `radius` and tinted, in device pixels.
QImage barShadowPicture(
    const QPainter& p, const QRectF& r, const QPainterPath& path, qreal radius, const ui::Color& color);

// Where a theme's view sits: its frame in window coordinates and its own size.
struct ViewPlacement {
    QRectF frame;
    QSizeF size;

    bool operator==(const ViewPlacement& o) const { return frame == o.frame && size == o.size; }
    // A window point in the view's own coordinates; only points inside the
    // frame, and only while the frame has an area.
    std::optional<QPointF> local(QPointF windowPoint) const;
};

// Environment values the dock view sets for the themes' views.
struct IsDockIconPressed {
    using Value = bool;
    static bool defaultValue() { return false; }
};
struct WasDockIconJustClicked {
    using Value = bool;
    static bool defaultValue() { return false; }
};
struct IsDockPreview {
    using Value = bool;
    static bool defaultValue() { return false; }
};
