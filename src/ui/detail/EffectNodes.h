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

class TransformNode : public Node {
public:
    double sx = 1, sy = 1, degrees = 0;
    UnitPoint anchor;
    bool rotation;
    TransformNode(double sx, double sy, double deg, UnitPoint a, bool rot)
        : sx(sx)
        , sy(sy)
        , degrees(deg)
        , anchor(a)
        , rotation(rot)
    {
    }
    std::optional<LiveValue> liveScale;
    double lastScale = qQNaN();
    bool liveChanged() override { return liveScale && changedFrom(lastScale, (*liveScale)()); }
    void placeChildren(const QRectF& f) override
    {
        if (liveScale)
            sx = sy = (*liveScale)();
        if (rotation) {
            animated(Slot::rotation, degrees);
        } else {
            animated(Slot::scaleX, sx);
            animated(Slot::scaleY, sy);
        }
        Node::placeChildren(f);
    }
    QTransform transform() const
    {
        const QPointF a = anchor.in(shown());
        QTransform t;
        t.translate(a.x(), a.y());
        if (rotation)
            t.rotate(current(Slot::rotation, degrees));
        else
            t.scale(current(Slot::scaleX, sx), current(Slot::scaleY, sy));
        t.translate(-a.x(), -a.y());
        return t;
    }
    QRectF paintedInParent(const QRectF& r) const override { return transform().mapRect(r); }
    bool drawsFromFrame() const override { return true; }
    void paint(QPainter& p) override
    {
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
    ShadowNode(Color c, qreal r, qreal x, qreal y)
        : color(c)
        , radius(r)
        , dx(x)
        , dy(y)
    {
    }
    void paint(QPainter& p) override
    {
        paintTransitioned(p, [&](QPainter& q) {
            // While the content changes size from frame to frame (a magnified
            // icon), it is painted straight through over the kept silhouette
            // stretched to the new size; the blur is made again once the size holds.
            const QRectF b = children.front()->paintBounds();
            const qreal scale = std::max<qreal>(0.01, deviceScale(q));
            const QSize px(int(std::ceil(b.width() * scale - 1e-4)), int(std::ceil(b.height() * scale - 1e-4)));
            if (host->isResizing(*this, px) && (color.a <= 0 || !record->cache.isNull())) {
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
                if (record->cacheKey != key || record->cache.isNull()) {
                    QImage padded(alpha.width() + 2 * reach, alpha.height() + 2 * reach, QImage::Format_Alpha8);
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

class BlurNode : public Node {
public:
    qreal radius;
    std::optional<std::pair<double, Color>> thresholdTo;
    explicit BlurNode(qreal r)
        : radius(r)
    {
    }
    void paint(QPainter& p) override
    {
        paintTransitioned(p, [&](QPainter& q) {
            const qreal reachPts = 3 * blurSigma(radius);
            Layer l = renderLayer(q, children.front().get(), reachPts);
            const double sigma = blurSigma(radius) * l.scale;
            if (!thresholdTo) {
                blurARGB(l.image, sigma);
                blit(q, l.bounds, l.image);
                return;
            }
            // One channel, and only around what was drawn.
            QImage a = alphaOf(l.image);
            const QRect drawn = coverageBounds(a);
            if (drawn.isEmpty())
                return;
            const int reach = blurReach(sigma);
            const QRect region = drawn.adjusted(-reach, -reach, reach, reach).intersected(a.rect());
            QImage sub = a.copy(region);
            blurAlpha(sub, sigma);
            threshold(sub, thresholdTo->first);
            const QImage solid = tint(sub, thresholdTo->second);
            const QRectF target(l.bounds.left() + region.left() / l.scale, l.bounds.top() + region.top() / l.scale,
                region.width() / l.scale, region.height() / l.scale);
            blit(q, target, solid);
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
            const CachedLayer cl = cachedLayer(q, this, children.front().get(), 0);
            const quint64 key = mixHash(mixHash(cl.key, b), s);
            if (cl.fresh || cl.key == uncacheable || record->cacheKey != key) {
                QImage img = cl.layer.image.copy();
                adjustBrightness(img, b);
                adjustSaturation(img, s);
                record->cache = img;
                record->cacheKey = key;
            }
            blit(q, cl.layer.bounds, record->cache);
        });
    }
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
            q.save();
            q.setClipPath(clip(), Qt::IntersectClip);
            paintChildren(q);
            q.restore();
        });
    }
    Node* hitTest(QPointF pt) override { return clip().contains(pt) ? Node::hitTest(pt) : nullptr; }
    bool drawsFromFrame() const override { return true; }
    QRectF paintBounds() const override { return Node::paintBounds().intersected(clip().boundingRect()); }
};

class GroupNode : public Node {
public:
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
            // anew each time: painted straight through until the size holds.
            const QRectF b = only->paintBounds();
            const qreal s = deviceScale(q);
            if (host->isResizing(*this, QSize(int(std::ceil(b.width() * s)), int(std::ceil(b.height() * s))))) {
                paintChildren(q);
                return;
            }
            const CachedLayer cl = cachedLayer(q, this, children.front().get(), 0);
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
