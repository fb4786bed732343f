#pragma once

// Nodes that change how their child is drawn: opacity, transforms, shadows,
// blurs, colour adjustments, clips and groups; and the wrapping of a view in one.

#include "ui/detail/LayoutNodes.h"

namespace ui {

class OpacityNode : public Node {
public:
    double o;
    explicit OpacityNode(double o)
        : o(o)
    {
    }
    void placeChildren(const QRectF& f) override
    {
        animated(Slot::opacity, o);
        Node::placeChildren(f);
    }
    void paint(QPainter& p) override
    {
        const double v = std::clamp(current(Slot::opacity, o), 0.0, 1.0);
        if (v <= 0.001)
            return;
        paintTransitioned(p, [&](QPainter& q) {
            if (v >= 0.999) {
                paintChildren(q);
            } else if (children.front()->isLeaf()) {
                q.save();
                q.setOpacity(q.opacity() * v);
                paintChildren(q);
                q.restore();
            } else {
                // Group opacity: overlapping parts must not show through each other.
                // Kept while the content holds, so a fade draws it only once.
                const CachedLayer cl = cachedLayer(q, this, children.front().get(), 0);
                q.save();
                q.setOpacity(q.opacity() * v);
                blit(q, cl.layer.bounds, cl.layer.image);
                q.restore();
            }
        });
    }
    Node* hitTest(QPointF pt) override { return current(Slot::opacity, o) <= 0.001 ? nullptr : Node::hitTest(pt); }
};

// A scale or rotation about an anchor, applied as the child is drawn, or an
// offset of the child. Live values are read before each frame is painted: a
// change repaints the old and new painted bounds, running no body and laying
// out nothing. A layout that places the node reads them too, and one where a
// live animation above changes re-places it, so the change moves with that
// animation. An offset read at layout moves the child's frame (geometry reports
// see it); one read between layouts moves only the drawing. Whatever changes
// such a value over time asks for the frames (`needsFramesUntil`, a timeline).
// With a least step, a live change that moves no corner of the frame that many
// device pixels is left undrawn until it adds up, so a slow sway repaints a few
// times a second rather than on every frame; a value back at rest is drawn at once.
class TransformNode : public Node {
public:
    enum class Kind { scale, rotation, offset };
    double sx = 1, sy = 1, degrees = 0, dx = 0, dy = 0;
    UnitPoint anchor;
    Kind kind;
    TransformNode(double sx, double sy, double deg, UnitPoint a, bool rot)
        : sx(sx)
        , sy(sy)
        , degrees(deg)
        , anchor(a)
        , kind(rot ? Kind::rotation : Kind::scale)
    {
        mapsPaint = true;
    }
    TransformNode(LiveValue x, LiveValue y)
        : kind(Kind::offset)
        , liveX(std::move(x))
        , liveY(std::move(y))
    {
        paintsLive = readsLive = true;
        mapsPaint = true;
    }
    std::optional<LiveValue> liveScale, liveDegrees, liveX, liveY;
    // An offset's value at the latest layout, and how far it has moved since.
    double laidDx = 0, laidDy = 0, paintedDx = 0, paintedDy = 0;
    double leastStep = 0; // device pixels
    double paintedScale = 0; // device pixels a point, at the latest paint

    void readLive()
    {
        if (liveScale)
            sx = sy = (*liveScale)();
        if (liveDegrees)
            degrees = (*liveDegrees)();
        if (liveX)
            dx = (*liveX)();
        if (liveY)
            dy = (*liveY)();
    }
    // The painted values of a scale or a rotation and what they head for.
    int slotCount() const { return kind == Kind::rotation ? 1 : 2; }
    std::array<std::pair<Slot, double>, 2> targets() const
    {
        if (kind == Kind::rotation)
            return { { { Slot::rotation, degrees }, { Slot::rotation, degrees } } };
        return { { { Slot::scaleX, sx }, { Slot::scaleY, sy } } };
    }
    // Whether a value read now differs from what is drawn.
    bool differsFromShown()
    {
        readLive();
        if (kind == Kind::offset)
            return dx != laidDx + paintedDx || dy != laidDy + paintedDy;
        const auto t = targets();
        for (int i = 0; i < slotCount(); ++i) {
            const auto it = record->values.find(int(t[size_t(i)].first));
            if (it == record->values.end() || it->second.target() != t[size_t(i)].second)
                return true;
        }
        return false;
    }
    // Taken by a layout only where a live animation above changes in it, so the
    // change moves with that animation; otherwise the frame's repaint shows it.
    bool liveChanged() override
    {
        if (!record || !record->placed || !differsFromShown())
            return false;
        for (const Node* a = parent; a; a = a->parent)
            if (const auto& b = a->extras().liveBinding; b && b->first && a->record && a->record->extras
                && a->record->extras->hasBoundValue && a->record->extras->boundValue != QVariant(b->second()))
                return true;
        return false;
    }
    void placeChildren(const QRectF& f) override
    {
        readLive();
        if (kind == Kind::offset) {
            // What was drawn away from the laid-out place is repainted where it goes.
            const bool drawnAway = paintedDx != 0 || paintedDy != 0;
            if (drawnAway)
                host->damageNode(this);
            laidDx = dx;
            laidDy = dy;
            paintedDx = paintedDy = 0;
            Node::placeChildren(f.translated(dx, dy));
            if (drawnAway)
                host->damageNode(this);
            return;
        }
        const auto t = targets();
        for (int i = 0; i < slotCount(); ++i)
            animated(t[size_t(i)].first, t[size_t(i)].second);
        Node::placeChildren(f);
    }
    void repaintIfLiveChanged() override
    {
        if (!record || !host || !record->placed || !differsFromShown())
            return;
        const double now = host->now();
        if (kind != Kind::offset) {
            // In flight from a layout: painted as it moves, and aimed again at the next layout.
            for (int i = 0; i < slotCount(); ++i)
                if (record->values[int(targets()[size_t(i)].first)].isAnimating(now))
                    return;
        }
        if (heldBack())
            return;
        // Where it was and where it goes: the children's bounds are the same
        // under both transforms, so they are walked once.
        const QRectF inner = Node::paintBounds();
        host->addDamage(this, transform().mapRect(inner));
        if (kind == Kind::offset) {
            paintedDx = dx - laidDx;
            paintedDy = dy - laidDy;
        } else {
            const auto t = targets();
            for (int i = 0; i < slotCount(); ++i)
                record->values[int(t[size_t(i)].first)].set(t[size_t(i)].second, nullptr, now);
        }
        host->addDamage(this, transform().mapRect(inner));
    }
    QTransform transform() const
    {
        if (kind == Kind::offset)
            return QTransform::fromTranslate(paintedDx, paintedDy);
        if (kind == Kind::rotation)
            return transformFor(current(Slot::rotation, degrees), 1, 1);
        return transformFor(0, current(Slot::scaleX, sx), current(Slot::scaleY, sy));
    }
    QTransform transformFor(double turn, double scaleX, double scaleY) const
    {
        // None, as the moves about the anchor would cancel to: most tiles at
        // rest, whose bounds are asked for many times a frame.
        if (kind == Kind::rotation ? turn == 0 : scaleX == 1 && scaleY == 1)
            return {};
        const QPointF a = anchor.in(shown());
        QTransform t;
        t.translate(a.x(), a.y());
        if (kind == Kind::rotation)
            t.rotate(turn);
        else
            t.scale(scaleX, scaleY);
        t.translate(-a.x(), -a.y());
        return t;
    }
    // Whether the values read are those of no transform (an offset: those laid out).
    bool atRest() const
    {
        if (kind == Kind::offset)
            return dx == laidDx && dy == laidDy;
        return kind == Kind::rotation ? degrees == 0 : sx == 1 && sy == 1;
    }
    // Whether a change read is left undrawn for now. One of at least the
    // least step waits for an even frame, so that views swaying at once
    // repaint together rather than in turns, unless it is twice the step.
    bool heldBack() const
    {
        if (!(leastStep > 0) || !(paintedScale > 0) || atRest())
            return false;
        const double moved = stepFromShown() * paintedScale;
        // Counted on the clock, not in frames run: the same time is the same frame in every run.
        const bool evenFrame = std::llround(host->now() / FrameClock::interval) % 2 == 0;
        return moved < leastStep || (moved < 2 * leastStep && !evenFrame);
    }
    // The farthest a corner of the frame moves, in points, from where it is
    // drawn to where the values read put it.
    double stepFromShown() const
    {
        if (kind == Kind::offset)
            return std::hypot(dx - laidDx - paintedDx, dy - laidDy - paintedDy);
        const QTransform from = transform(), to = transformFor(degrees, sx, sy);
        const QRectF frame = shown();
        double most = 0;
        for (const QPointF& c : { frame.topLeft(), frame.topRight(), frame.bottomLeft(), frame.bottomRight() }) {
            const QPointF d = to.map(c) - from.map(c);
            most = std::max(most, std::hypot(d.x(), d.y()));
        }
        return most;
    }
    QRectF paintedInParent(const QRectF& r) const override { return transform().mapRect(r); }
    bool drawsFromFrame() const override { return true; }
    void paint(QPainter& p) override
    {
        if (leastStep > 0)
            paintedScale = deviceScale(p);
        paintTransitioned(p, [&](QPainter& q) {
            const QTransform t = transform();
            if (t.isIdentity()) {
                paintChildren(q);
                return;
            }
            if (!t.isInvertible())
                return;
            q.save();
            q.setTransform(t, true);
            paintChildren(q);
            q.restore();
        });
    }
    Node* hitTest(QPointF pt) override
    {
        bool ok = false;
        const QTransform inv = transform().inverted(&ok);
        return ok ? Node::hitTest(inv.map(pt)) : nullptr;
    }
    QRectF paintBounds() const override { return transform().mapRect(Node::paintBounds()); }
};

class ShadowNode : public Node {
public:
    Color color;
    qreal radius, dx, dy;
    ResizeWatch resizing;
    ShadowNode(Color c, qreal r, qreal x, qreal y)
        : color(c)
        , radius(r)
        , dx(x)
        , dy(y)
    {
        mapsPaint = true;
    }
    void paint(QPainter& p) override
    {
        paintTransitioned(p, [&](QPainter& q) {
            // While the content changes size from frame to frame (a magnified
            // icon), it is painted straight through over the kept silhouette
            // stretched to the new size; the blur is made again once the size holds.
            const QRectF b = children.front()->paintBoundsInPaint();
            const qreal scale = std::max<qreal>(0.01, deviceScale(q));
            const QSize px(int(std::ceil(b.width() * scale - 1e-4)), int(std::ceil(b.height() * scale - 1e-4)));
            if ((color.a <= 0 || !record->cache.isNull()) && stillResizing(*this, resizing, px)) {
                if (color.a > 0) {
                    const qreal r = (radius > 0 ? blurReach(blurSigma(radius) * scale) : 0) / scale;
                    drawScaled(q, b.adjusted(-r, -r, r, r).translated(dx, dy), record->cache, false);
                }
                paintChildren(q);
                return;
            }
            const CachedLayer cl = cachedLayer(q, this, children.front().get(), 0);
            const Layer& l = cl.layer;
            if (color.a <= 0) {
                // A shadow faded out (a glow off) blurs and draws nothing.
                blit(q, l.bounds, l.image);
                return;
            }
            const double sigma = blurSigma(radius) * l.scale;
            const int reach = radius > 0 ? blurReach(sigma) : 0;
            // The blurred silhouette is kept until the content itself changes, so a
            // still or merely moving group never blurs again. Content that cannot
            // name itself (a canvas) is compared by its pixels.
            if (cl.fresh || record->cache.isNull()) {
                QImage alpha = alphaOf(l.image);
                quint64 key = cl.key != uncacheable ? cl.key : imageHash(alpha, 7);
                key = mixHash(
                    mixHash(mixHash(mixHash(mixHash(key, radius), l.scale), color.r), color.g), color.b + 2 * color.a);
                const QSize blurred(alpha.width() + 2 * reach, alpha.height() + 2 * reach);
                if ((record->cacheKey != key || record->cache.isNull())
                    && !PictureBefore::takeBack(*record, key, blurred)) {
                    QImage padded(blurred, QImage::Format_Alpha8);
                    padded.fill(0);
                    for (int y = 0; y < alpha.height(); ++y)
                        std::copy_n(alpha.constScanLine(y), alpha.width(), padded.scanLine(y + reach) + reach);
                    blurAlpha(padded, sigma);
                    record->cache = tint(padded, color);
                    record->cacheKey = key;
                }
            }
            const qreal r = reach / l.scale;
            blit(q, l.bounds.adjusted(-r, -r, r, r).translated(dx, dy), record->cache);
            blit(q, l.bounds, l.image);
        });
    }
    QRectF paintBounds() const override { return paintedInParent(Node::paintBounds()); }
    QRectF paintedInParent(const QRectF& b) const override
    {
        const qreal r = 3 * radius + 1;
        return b.united(b.adjusted(-r, -r, r, r).translated(dx, dy));
    }
};

// While an effect's content changes size from frame to frame (a magnified
// icon), the effect drawn at the last size that held is stretched over the new
// bounds with plain scaling; it is made again once the size holds. Only for
// content that names itself: a live canvas would freeze. Returns false when
// there is nothing kept to stretch.
inline bool stretchWhileResizing(QPainter& q, Node& n, ResizeWatch& resizing, qreal extra)
{
    const QRectF b = n.children.front()->paintBoundsInPaint().adjusted(-extra, -extra, extra, extra);
    const qreal s = std::max<qreal>(0.01, deviceScale(q));
    const QSize px(int(std::ceil(b.width() * s - 1e-4)), int(std::ceil(b.height() * s - 1e-4)));
    if (n.record->cache.isNull() || !stillResizing(n, resizing, px))
        return false;
    drawScaled(q, b, n.record->cache, false);
    return true;
}

class BlurNode : public Node {
public:
    qreal radius;
    std::optional<std::pair<double, Color>> thresholdTo;
    ResizeWatch resizing;
    bool keptStatic = false; // the kept blur is of content that names itself
    explicit BlurNode(qreal r)
        : radius(r)
    {
        mapsPaint = true;
    }
    void paint(QPainter& p) override
    {
        paintTransitioned(p, [&](QPainter& q) {
            const qreal reachPts = 3 * blurSigma(radius);
            if (keptStatic && stretchWhileResizing(q, *this, resizing, reachPts))
                return;
            // Blurred once and kept while the content holds; content that cannot
            // name itself (a canvas) is blurred on every paint.
            const CachedLayer cl = cachedLayer(q, this, children.front().get(), reachPts);
            const Layer& l = cl.layer;
            quint64 key = mixHash(mixHash(cl.key, radius), thresholdTo ? thresholdTo->first : -1);
            if (thresholdTo)
                key = mixHash(
                    mixHash(mixHash(mixHash(key, thresholdTo->second.r), thresholdTo->second.g), thresholdTo->second.b),
                    thresholdTo->second.a);
            if (!cl.fresh && cl.key != uncacheable && record->cacheKey == key && !record->cache.isNull()) {
                blit(q, l.bounds, record->cache);
                return;
            }
            const double sigma = blurSigma(radius) * l.scale;
            QImage out(l.image.size(), QImage::Format_ARGB32_Premultiplied);
            if (!thresholdTo) {
                out = l.image.copy();
                blurARGB(out, sigma);
            } else {
                // One channel, and only around what was drawn.
                out.fill(Qt::transparent);
                QImage a = alphaOf(l.image);
                const QRect drawn = coverageBounds(a);
                if (!drawn.isEmpty()) {
                    const int reach = blurReach(sigma);
                    const QRect region = drawn.adjusted(-reach, -reach, reach, reach).intersected(a.rect());
                    QImage sub = a.copy(region);
                    blurAlpha(sub, sigma);
                    threshold(sub, thresholdTo->first);
                    const QImage solid = tint(sub, thresholdTo->second);
                    QPainter op(&out);
                    op.setCompositionMode(QPainter::CompositionMode_Source);
                    op.drawImage(region.topLeft(), solid);
                }
            }
            record->cache = out;
            record->cacheKey = key;
            keptStatic = cl.key != uncacheable;
            blit(q, l.bounds, record->cache);
        });
    }
    QRectF paintBounds() const override { return paintedInParent(Node::paintBounds()); }
    QRectF paintedInParent(const QRectF& b) const override
    {
        const qreal r = 3 * blurSigma(radius) + 1;
        return b.adjusted(-r, -r, r, r);
    }
};

class AdjustNode : public Node {
public:
    double brightness = 0, saturation = 1;
    ResizeWatch resizing;
    AdjustNode(double b, double s)
        : brightness(b)
        , saturation(s)
    {
    }
    void placeChildren(const QRectF& f) override
    {
        animated(Slot::brightness, brightness);
        animated(Slot::saturation, saturation);
        Node::placeChildren(f);
    }
    void paint(QPainter& p) override
    {
        const double b = current(Slot::brightness, brightness), s = current(Slot::saturation, saturation);
        paintTransitioned(p, [&](QPainter& q) {
            if (std::abs(b) < 1e-4 && std::abs(s - 1) < 1e-4) {
                paintChildren(q);
                return;
            }
            // The kept picture stands in only for the same look.
            if (keptStatic && std::abs(keptBrightness - b) < 1e-4 && std::abs(keptSaturation - s) < 1e-4
                && stretchWhileResizing(q, *this, resizing, 0))
                return;
            const CachedLayer cl = cachedLayer(q, this, children.front().get(), 0);
            const quint64 key = mixHash(mixHash(cl.key, b), s);
            if (cl.fresh || cl.key == uncacheable || record->cacheKey != key) {
                QImage img = cl.layer.image.copy();
                adjustBrightness(img, b);
                adjustSaturation(img, s);
                record->cache = img;
                record->cacheKey = key;
            }
            keptBrightness = b;
            keptSaturation = s;
            keptStatic = cl.key != uncacheable;
            blit(q, cl.layer.bounds, record->cache);
        });
    }

private:
    double keptBrightness = qQNaN(), keptSaturation = qQNaN();
    bool keptStatic = false; // a canvas that draws anew each frame is never stretched
};

class ClipNode : public Node {
public:
    std::optional<Shape> shape; // absent: the frame
    explicit ClipNode(std::optional<Shape> s)
        : shape(std::move(s))
    {
    }
    QPainterPath clip() const
    {
        if (shape)
            return shape->path(shown());
        QPainterPath p;
        p.addRect(shown());
        return p;
    }
    void paint(QPainter& p) override
    {
        paintTransitioned(p, [&](QPainter& q) {
            const QPainterPath path = clip();
            if (!paintKept(q, path))
                paintClipped(q, path);
        });
    }
    Node* hitTest(QPointF pt) override { return clip().contains(pt) ? Node::hitTest(pt) : nullptr; }

    void paintClipped(QPainter& q, const QPainterPath& path)
    {
        if (paintInPieces(q, path))
            return;
        q.save();
        q.setClipPath(path, Qt::IntersectClip);
        const PathClipScope scope(q);
        paintChildren(q);
        q.restore();
    }

    // Content that names itself (a pattern's picture), clipped by a shape that
    // holds still, is kept clipped as one picture and copied.
    bool paintKept(QPainter& q, const QPainterPath& path)
    {
        const QTransform t = q.deviceTransform();
        if (t.type() > QTransform::TxScale
            || std::find(pathClipped.begin(), pathClipped.end(), &q) != pathClipped.end())
            return false;
        const QRectF d = t.mapRect(path.controlPointRect());
        const QPoint origin(int(std::floor(d.left())), int(std::floor(d.top())));
        const QSize px(int(std::ceil(d.right())) - origin.x(), int(std::ceil(d.bottom())) - origin.y());
        if (px.isEmpty() || px.width() > 8192 || px.height() > 8192)
            return false;
        const QPointF at = shown().topLeft();
        quint64 key = children.front()->subtreeKey(at);
        if (key == uncacheable)
            return false;
        key = mixHash(key, double(pathKey(path.translated(-at))));
        for (double v : { t.m11(), t.m22(), d.left() - origin.x(), d.top() - origin.y() })
            key = mixHash(key, std::round(v * 1024));
        key = mixHash(mixHash(key, px.width()), px.height());
        if (key == uncacheable)
            --key;
        if (!record->layerFor(key)) {
            // Kept only once the same picture comes twice running: a bar that
            // changes by a fraction of a pixel on every frame is drawn straight.
            if (record->cacheKey != key) {
                record->cacheKey = key;
                return false;
            }
            ++layerRenders;
            QImage img(px, QImage::Format_ARGB32_Premultiplied);
            img.fill(Qt::transparent);
            QPainter lp(&img);
            lp.setRenderHints(q.renderHints());
            lp.setTransform(t * QTransform::fromTranslate(-origin.x(), -origin.y()));
            paintClipped(lp, path);
            lp.end();
            record->keepLayer(img, key);
        }
        const qreal dpr = q.device() ? q.device()->devicePixelRatioF() : 1;
        q.save();
        q.setWorldTransform(QTransform::fromScale(1 / dpr, 1 / dpr));
        q.setRenderHint(QPainter::SmoothPixmapTransform, false);
        const QImage& kept = record->layer->image;
        drawRows(q, QRectF(origin, px), kept, QRectF(kept.rect()));
        q.restore();
        return true;
    }

    // A clip path made anew on every frame (a bar changing width) is costly, and
    // every draw inside it goes the slow way. A shape with straight top and bottom
    // edges (a rounded rectangle, a capsule) is cut instead: its middle, which it
    // covers whole, with a plain rectangle, and each end (and a row it covers in
    // part) drawn into a small picture masked with the shape there, the mask kept
    // while that part of the shape holds.
    struct End {
        QImage mask;
        quint64 key = 0;
    };
    std::array<End, 4> ends; // left, right, the top row and the bottom row

    bool paintInPieces(QPainter& q, const QPainterPath& path)
    {
        const QTransform t = q.deviceTransform();
        if (t.type() > QTransform::TxScale || t.m11() <= 0 || t.m22() <= 0
            || std::find(pathClipped.begin(), pathClipped.end(), &q) != pathClipped.end())
            return false;
        const QRectF r = path.controlPointRect();
        const QRectF d = t.mapRect(r);
        // Rows the shape covers partly (a bar at a fractional height) are pieces too.
        const int top = int(std::floor(d.top() + 1e-3)), bottom = int(std::ceil(d.bottom() - 1e-3));
        const int innerTop = int(std::ceil(d.top() - 1e-3)), innerBottom = int(std::floor(d.bottom() + 1e-3));
        if (innerBottom - innerTop < 1)
            return false;
        // The longest straight stretch along the top and along the bottom.
        const qreal eps = 1e-6 * std::max<qreal>(1, r.height());
        qreal topFrom = 0, topTo = 0, bottomFrom = 0, bottomTo = 0;
        for (int i = 1; i < path.elementCount(); ++i) {
            const auto a = path.elementAt(i - 1), b = path.elementAt(i);
            if (!b.isLineTo() || std::abs(a.y - b.y) > eps)
                continue;
            const qreal from = std::min(a.x, b.x), to = std::max(a.x, b.x);
            if (std::abs(a.y - r.top()) <= eps && to - from > topTo - topFrom)
                std::tie(topFrom, topTo) = std::pair(from, to);
            else if (std::abs(a.y - r.bottom()) <= eps && to - from > bottomTo - bottomFrom)
                std::tie(bottomFrom, bottomTo) = std::pair(from, to);
        }
        const qreal from = std::max(topFrom, bottomFrom), to = std::min(topTo, bottomTo);
        const int m0 = int(std::ceil(t.map(QPointF(from, 0)).x() - 1e-4));
        const int m1 = int(std::floor(t.map(QPointF(to, 0)).x() + 1e-4));
        // Only where the middle is most of it (a bar): on a squarer shape the
        // pieces cost more than the clip.
        if (m1 - m0 < 2 || m1 - m0 < 2 * (d.width() - (m1 - m0)))
            return false;
        // Nothing else of the outline may cross the middle.
        for (int i = 0; i < path.elementCount(); ++i) {
            const auto e = path.elementAt(i);
            if (e.x > from + eps && e.x < to - eps && std::abs(e.y - r.top()) > eps && std::abs(e.y - r.bottom()) > eps)
                return false;
        }
        const int left = int(std::floor(d.left())), right = int(std::ceil(d.right()));
        const int rows = bottom - top;
        const qreal dpr = q.device() ? q.device()->devicePixelRatioF() : 1;
        const QTransform world = q.worldTransform();
        q.save();
        q.setWorldTransform(QTransform::fromScale(1 / dpr, 1 / dpr));
        q.setClipRect(QRect(m0, innerTop, m1 - m0, innerBottom - innerTop), Qt::IntersectClip);
        q.setWorldTransform(world);
        paintChildren(q);
        q.restore();
        paintEnd(q, path, t, QRect(left, top, m0 - left, rows), ends[0]);
        paintEnd(q, path, t, QRect(m1, top, right - m1, rows), ends[1]);
        paintEnd(q, path, t, QRect(m0, top, m1 - m0, innerTop - top), ends[2]);
        paintEnd(q, path, t, QRect(m0, innerBottom, m1 - m0, bottom - innerBottom), ends[3]);
        return true;
    }

    void paintEnd(QPainter& q, const QPainterPath& path, const QTransform& t, const QRect& area, End& end)
    {
        if (area.width() <= 0 || area.height() <= 0)
            return;
        // The shape as it lies over this end, in the end's own pixels.
        const QTransform local = t * QTransform::fromTranslate(-area.left(), -area.top());
        quint64 key = quint64(area.width()) << 32 | quint64(area.height());
        for (int i = 0; i < path.elementCount(); ++i) {
            const auto e = path.elementAt(i);
            const QPointF pt = local.map(QPointF(e.x, e.y));
            if (pt.x() > -2 && pt.x() < area.width() + 2)
                key = mixHash(mixHash(key, std::round(pt.x() * 1024)), std::round(pt.y() * 1024));
        }
        if (end.mask.isNull() || end.key != key) {
            end.mask = QImage(area.size(), QImage::Format_ARGB32_Premultiplied);
            end.mask.fill(Qt::transparent);
            QPainter mp(&end.mask);
            mp.setRenderHint(QPainter::Antialiasing);
            mp.setTransform(local);
            fillInBands(mp, path, Qt::white);
            end.key = key;
        }
        QImage piece(area.size(), QImage::Format_ARGB32_Premultiplied);
        piece.fill(Qt::transparent);
        {
            QPainter pp(&piece);
            pp.setRenderHints(q.renderHints());
            pp.setOpacity(q.opacity());
            pp.setTransform(local);
            paintChildren(pp);
            pp.setWorldTransform(QTransform());
            pp.setOpacity(1);
            pp.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            drawRows(pp, QRectF(QPointF(0, 0), area.size()), end.mask, QRectF(end.mask.rect()));
        }
        const qreal dpr = q.device() ? q.device()->devicePixelRatioF() : 1;
        q.save();
        q.setWorldTransform(QTransform::fromScale(1 / dpr, 1 / dpr));
        q.setOpacity(1);
        q.setRenderHint(QPainter::SmoothPixmapTransform, false);
        drawRows(q, QRectF(area), piece, QRectF(piece.rect()));
        q.restore();
    }
    bool drawsFromFrame() const override { return true; }
    QRectF paintBounds() const override { return Node::paintBounds().intersected(clip().boundingRect()); }
};

class GroupNode : public Node {
public:
    ResizeWatch resizing;
    void paint(QPainter& p) override
    {
        // A picture that keeps its own pixels gains nothing from another layer.
        Node* only = children.front().get();
        while (typeid(*only) == typeid(Node) && only->children.size() == 1)
            only = only->children.front().get();
        if (dynamic_cast<ImageNode*>(only) || dynamic_cast<DrawnImageNode*>(only)
            || dynamic_cast<StretchedImageNode*>(only)) {
            paintTransitioned(p, [&](QPainter& q) { paintChildren(q); });
            return;
        }
        paintTransitioned(p, [&](QPainter& q) {
            // While its size changes from frame to frame a layer would be drawn
            // anew each time: painted straight through until the size settles,
            // and then painted again, as a layer.
            const QRectF b = only->paintBoundsInPaint();
            const qreal s = deviceScale(q);
            const bool settled
                = !stillResizing(*this, resizing, QSize(int(std::ceil(b.width() * s)), int(std::ceil(b.height() * s))));
            CachedLayer cl = settled ? cachedLayer(q, this, children.front().get(), 0, false) : CachedLayer();
            // A layer of what cannot be kept (a canvas) would be drawn anew each
            // frame only to be copied: drawn straight, unless the group as a
            // whole is faded or blended.
            const bool plain = q.opacity() >= 1 && q.compositionMode() == QPainter::CompositionMode_SourceOver;
            if (settled && cl.layer.image.isNull() && (cl.key != Node::uncacheable || !plain))
                cl = cachedLayer(q, this, children.front().get(), 0);
            if (cl.layer.image.isNull()) {
                paintChildren(q);
                return;
            }
            blit(q, cl.layer.bounds, cl.layer.image);
        });
    }
};

// Wraps `inner` in `outer`, moving an identity key outwards so the pair keeps it.
inline View wrap(const View& inner, std::shared_ptr<Node> outer)
{
    NodePtr child = inner.isEmpty() ? std::make_shared<EmptyNode>() : inner.node();
    if (child->key) {
        outer->key = child->key;
        child->key.reset();
    }
    outer->children = { child };
    return View(std::move(outer));
}

inline View modified(const View& v, const std::function<void(Node&)>& change)
{
    if (v.isEmpty())
        return v;
    change(*v.node());
    return v;
}

} // namespace ui
