#pragma once

#include "model/DockThemeID.h"
#include "ui/View.h"

#include <QLineF>
#include <QRectF>
#include <QSizeF>

#include <vector>

class QPainter;

// Prints a background pattern in one ink over whatever lies below it. The
// view is one canvas that takes no clicks.
namespace PatternPrint {

// What one pattern draws over a rectangle of a size: stroked lines (one path)
// or filled shapes, each in the ink at the pattern's opacity.
struct Drawing {
    std::vector<QLineF> lines; // stroked together with `lineWidth`
    qreal lineWidth = 0;
    std::vector<QRectF> circles; // bounding squares of filled circles
    std::vector<QRectF> squares; // filled squares
    double opacity = 0;
    bool isEmpty() const { return lines.empty() && circles.empty() && squares.empty(); }
};

// a, a + d, a + 2d, ... while not above b (b included when reached exactly).
std::vector<qreal> run(qreal from, qreal through, qreal by);

Drawing shapes(BackgroundPattern pattern, QSizeF size);
// Draws over (0, 0, width, height) of the painter, y growing downwards.
void draw(QPainter& p, BackgroundPattern pattern, const ui::Color& ink, QSizeF size);
// The distance in points after which the pattern repeats along its width from
// its left edge; 0 for one that does not.
qreal repeat(BackgroundPattern pattern);
ui::View view(BackgroundPattern pattern, const ui::Color& ink);

} // namespace PatternPrint
