/*
 * Makes shapes from a function that maps a rectangle to a path, usually paired with one that maps
 * it to bounds, and turns them into views. The factories supply the functions; inset and offset
 * wrap them in closures that change the incoming rectangle, so they chain and compute no path
 * until called. Each view maker hands the shape to a new ShapeNode and sets only the fields for
 * its kind of painting.
 */
#include "ui/View.h"

#include "ui/detail/EffectNodes.h"

namespace ui {

Shape Shape::inset(qreal a) const
{
    // Copied to locals so that the closures own the functions and do not depend on this Shape
    // staying alive.
    auto fn = m_fn;
    auto bounds = m_bounds;
    return Shape([fn, a](const QRectF& r) { return fn(r.adjusted(a, a, -a, -a)); },
        bounds ? [bounds, fn, a](const QRectF& r) {
            const QRectF in = r.adjusted(a, a, -a, -a);
            // With a = 6, a rectangle 10 wide becomes -2 wide. The bounds function is then
            // bypassed and the box of the real path is used.
            return in.width() > 0 && in.height() > 0 ? bounds(in) : fn(in).boundingRect();
        } : std::function<QRectF(const QRectF&)>());
}

// Moves the rectangle, not the finished path, so a path function that ignores the rectangle's
// position is not shifted.
Shape Shape::offset(qreal dx, qreal dy) const
{
    auto fn = m_fn;
    auto bounds = m_bounds;
    return Shape([fn, dx, dy](const QRectF& r) { return fn(r.translated(dx, dy)); },
        bounds ? [bounds, dx, dy](const QRectF& r) { return bounds(r.translated(dx, dy)); }
               : std::function<QRectF(const QRectF&)>());
}

View Shape::fill(const Paint& paint) const
{
    auto n = std::make_shared<ShapeNode>(*this);
    n->fill = paint;
    return View(n);
}

View Shape::stroke(const Paint& paint, const StrokeStyle& style) const
{
    auto n = std::make_shared<ShapeNode>(*this);
    n->stroke = std::make_pair(paint, style);
    return View(n);
}

View Shape::strokeBorder(const Paint& paint, const StrokeStyle& style) const
{
    auto n = std::make_shared<ShapeNode>(*this);
    n->stroke = std::make_pair(paint, style);
    n->inner = true;
    return View(n);
}

View Shape::fillAndStroke(const Paint& fill, const Paint& stroke, const StrokeStyle& style) const
{
    auto n = std::make_shared<ShapeNode>(*this);
    n->fill = fill;
    n->stroke = std::make_pair(stroke, style);
    return View(n);
}

View Shape::material(const Material& m) const
{
    auto n = std::make_shared<ShapeNode>(*this);
    n->material = m;
    return View(n);
}

Shape::operator View() const
{
    auto n = std::make_shared<ShapeNode>(*this);
    n->useForeground = true;
    return View(n);
}

Shape Rectangle()
{
    return Shape(
        [](const QRectF& r) {
            QPainterPath p;
            p.addRect(r);
            return p;
        },
        [](const QRectF& r) { return r; });
}

Shape RoundedRectangle(qreal radius, bool continuous)
{
    return Shape(
        [radius, continuous](
            const QRectF& r) { return continuous ? continuousRoundedRect(r, radius) : circularRoundedRect(r, radius); },
        [](const QRectF& r) { return r; });
}

Shape Capsule()
{
    return Shape([](const QRectF& r) { return capsulePath(r); }, [](const QRectF& r) { return r; });
}

Shape Circle()
{
    return Shape(
        [](const QRectF& r) {
            // The shorter side sets the diameter: a 100 by 40 rectangle at the origin gives a
            // circle of 40 starting at x = 30.
            const qreal d = std::min(r.width(), r.height());
            QPainterPath p;
            p.addEllipse(QRectF(r.center().x() - d / 2, r.center().y() - d / 2, d, d));
            return p;
        },
        [](const QRectF& r) {
            // Must repeat the path's arithmetic, or the bounds would no longer match the circle.
            const qreal d = std::min(r.width(), r.height());
            return QRectF(r.center().x() - d / 2, r.center().y() - d / 2, d, d);
        });
}

Shape Ellipse()
{
    return Shape(
        [](const QRectF& r) {
            QPainterPath p;
            p.addEllipse(r);
            return p;
        },
        [](const QRectF& r) { return r; });
}

Shape PathShape(PathFunction fn)
{
    return Shape(std::move(fn));
}

} // namespace ui
