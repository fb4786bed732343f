#pragma once

#include "model/DockItem.h"
#include "ui/Toolkit.h"

#include <atomic>
#include <functional>
#include <optional>

class IconImage;

// The tile's SystemIcon over a shadow of its own outline: `color`, blurred by
// `radius` points, moved by (dx, dy). The shadow is a picture made once per
// drawn size and drawn scaled while the size changes from frame to frame (a
// magnifying dock), so a tile is never blurred again on every frame. What the
// icon covers wholly is left out of each draw.
ui::View ShadowedIcon(const DockItem& item, const ui::Color& color, qreal radius, qreal dx, qreal dy);

// Names the outline of a tile's picture (`key` names the picture): the same
// for bitmaps of one size and coverage, so that what follows from the outline
// alone (a shadow, a glow) is made once for the tiles that share it.
quint32 iconOutlineKey(const IconImage& image, quint32 key);

// The shadow alone of a view whose outline is `shape` filled solid, to put
// behind it: a picture of the blurred outline kept per drawn size in the same
// way. `shapeKey` names the outline.
ui::View BlurredShape(
    quint32 shapeKey, const ui::Shape& shape, const ui::Color& color, qreal radius, qreal dx, qreal dy);

// Draws into `p`, a DrawnImage's painter, what `draw` makes for the picture's
// frame `r`, made once per key and pixel size and kept among the last few
// megabytes of such pictures: the blurred shadows and sunken floors of tiles
// that a magnifying sweep takes through the same sizes again and again.
// A soft picture (`nearPixels` > 0) is drawn scaled from one kept that many
// pixels or fewer off its size, rather than made again. With a `mask` colour
// only the picture's coverage is kept, and drawn in that colour.
void drawKept(QPainter& p, const QRectF& r, quint64 key, const std::function<void(QPainter&, const QRectF&)>& draw,
    int nearPixels = 0, const std::optional<ui::Color>& mask = std::nullopt);
// Draws `outline` (drawn by the function in the box's points) blurred by `radius`
// and coloured into `p` over `box`, a DrawnImage's painter and frame. `inBands`
// draws the enlarged picture in bands of rows, the same pixels kept off Qt's
// painting threads, for a draw that wakes them more often than it is large.
void drawBlurred(QPainter& p, const QRectF& box, qreal radius, const ui::Color& color,
    const std::function<void(QPainter&)>& outline, bool inBands = false);
// How many pictures drawKept has made.
inline std::atomic<int> keptPictureCount { 0 };

// The shadow of an opaque rounded bar laid behind it, as BarShadow casts it,
// less what the bar covers: a bar that grows on every frame of a magnification
// draws no shadow under itself.
ui::View OpaqueBarShadow(qreal cornerRadius, const ui::Color& color, qreal radius, qreal dx, qreal dy);

// A StretchedImage of a hollow bar: a shadow less what the bar covers, a rim.
// The rows that are clear all along its middle are left out of each frame.
ui::View HollowBarImage(quint64 key, qreal ends, std::function<void(QPainter&, const QRectF&)> draw);

// The left `e` points of a rounded rectangle of `radius` and `height` (its
// right end is the mirror), kept for the few bar sizes in use.
QPainterPath roundedBarLeftEnd(qreal height, qreal radius, qreal e);
// Fills `end`, a bar's rounded end, with `brush` in bands of device rows, each
// band its own piece of the outline (cut once per shape and scale): a bar's end
// is tall enough for the raster engine to hand its fill to its painting threads,
// which costs more than the fill. The cut lays curves out in lines, so a few
// pixels of the curved edge differ from one fill by up to 13 levels.
void fillBarEnd(QPainter& p, const QPainterPath& end, const QBrush& brush);
// Draws a bar-wide picture clipped to a rounded rectangle of `radius` over
// (0, 0, size): the middle as a plain copy of `source` (in the picture's
// pixels, spanning the bar's full width), only the two rounded ends filled
// through the outline. Cheaper than a clip on every frame of a growing bar.
// `middle`, a picture of the same size, is copied instead over the device
// columns [middleFrom, middleTo) where the copy is a pixel to a pixel; says
// whether it was.
bool drawRoundedBoard(QPainter& p, QSizeF size, qreal radius, const QImage& picture, const QRectF& source,
    const QImage* middle = nullptr, int middleFrom = 0, int middleTo = 0);

// A board (drawRoundedBoard's: `board` gives the picture and its source for a
// size) under a hollow bar (HollowBarImage's: a rim, a gloss). Over an opaque
// board the hollow's middle is laid into a copy of the board's picture once,
// so each frame copies the middle instead of copying and blending it.
ui::View RimmedBoard(qreal cornerRadius, std::function<std::pair<const QImage*, QRectF>(QPainter&, QSizeF)> board,
    quint64 rimKey, qreal rimEnds, std::function<void(QPainter&, const QRectF&)> rim);
