#pragma once

// What node kinds share: the axes and alignment of layouts, keys of paths and
// images, plain copies of pictures, and the flattened layers a node keeps of a child.

#include "ui/Host.h"
#include "ui/detail/Node.h"

#include <QHash>
#include <QImage>
#include <QPaintDevice>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>

namespace ui {

// Whether `v` is new since `last`, taking it as the latest either way.
inline bool changedFrom(double& last, double v)
{
    const bool changed = !(last == v);
    last = v;
    return changed;
}

inline quint64 pathKey(const QPainterPath& p)
{
    quint64 h = quint64(p.elementCount());
    for (int i = 0; i < p.elementCount(); ++i) {
        const auto e = p.elementAt(i);
        h = h * 1099511628211ULL ^ qHash(e.x) ^ (qHash(e.y) << 1) ^ quint64(e.type);
    }
    return h;
}

inline qreal along(QSizeF s, Axis a)
{
    return a == Axis::horizontal ? s.width() : s.height();
}
inline qreal across(QSizeF s, Axis a)
{
    return a == Axis::horizontal ? s.height() : s.width();
}

inline Proposal make(Axis a, std::optional<qreal> al, std::optional<qreal> ac)
{
    return a == Axis::horizontal ? Proposal { al, ac } : Proposal { ac, al };
}

inline QPointF alignIn(const Node* child, QSizeF childSize, QSizeF container, Alignment a)
{
    const qreal cx = a.h == HAlign::leading ? 0 : a.h == HAlign::center ? container.width() / 2 : container.width();
    const qreal cy = a.v == VAlign::top ? 0 : a.v == VAlign::center ? container.height() / 2 : container.height();
    return { cx - child->guide(a.h, childSize), cy - child->guide(a.v, childSize) };
}

inline qreal deviceScale(QPainter& p)
{
    const QTransform t = p.worldTransform();
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1;
    return dpr * std::sqrt(std::abs(t.m11() * t.m22() - t.m12() * t.m21()));
}

// Copies rows of `img` (from `source`) to `target` in a painter working in device
// pixels, a few dozen rows at a time: the raster engine hands a taller draw to
// other threads, and waking them costs more than the small copies a dock makes.
inline void drawRows(QPainter& p, const QRectF& target, const QImage& img, const QRectF& source)
{
    constexpr int band = 64;
    if (target.height() <= band) {
        p.drawImage(target, img, source);
        return;
    }
    const qreal ky = source.height() / target.height();
    for (qreal y = 0; y < target.height(); y += band) {
        const qreal h = std::min<qreal>(band, target.height() - y);
        p.drawImage(QRectF(target.left(), target.top() + y, target.width(), h), img,
            QRectF(source.left(), source.top() + y * ky, source.width(), h * ky));
    }
}

// Draws an image at `bounds` scaled smoothly, snapped to whole device pixels when
// the painter only scales and moves.
inline void drawScaled(QPainter& p, const QRectF& bounds, const QImage& img, bool smooth = true)
{
    const QTransform t = p.deviceTransform();
    if (t.type() > QTransform::TxScale) {
        p.save();
        p.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
        p.drawImage(bounds, img);
        p.restore();
        return;
    }
    const QRectF d = t.mapRect(bounds);
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1;
    p.save();
    p.setWorldTransform(QTransform::fromScale(1 / dpr, 1 / dpr));
    p.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
    p.setRenderHint(QPainter::Antialiasing, false);
    const QRectF snapped(
        QPointF(std::round(d.left()), std::round(d.top())), QPointF(std::round(d.right()), std::round(d.bottom())));
    drawRows(p, snapped, img, QRectF(img.rect()));
    p.restore();
}

// Draws an image made at device resolution for `bounds`. When the painter only
// scales and moves, it is copied to whole device pixels without resampling, which
// is both sharper and much cheaper than a transformed draw.
inline void blit(QPainter& p, const QRectF& bounds, const QImage& img)
{
    // The device transform, so that a high-density target counts too.
    const QTransform t = p.deviceTransform();
    if (t.type() <= QTransform::TxScale) {
        const QRectF d = t.mapRect(bounds);
        if (std::abs(d.width() - img.width()) < 0.51 && std::abs(d.height() - img.height()) < 0.51) {
            // Painting in device pixels lets the raster engine blend the rows
            // directly, without resampling or handing spans to other threads.
            const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1;
            p.save();
            p.setWorldTransform(QTransform::fromScale(1 / dpr, 1 / dpr));
            p.setRenderHint(QPainter::SmoothPixmapTransform, false);
            drawRows(p, QRectF(std::round(d.left()), std::round(d.top()), img.width(), img.height()), img,
                QRectF(img.rect()));
            p.restore();
            return;
        }
    }
    p.drawImage(bounds, img);
}

struct Layer {
    QImage image;
    QRectF bounds;
    qreal scale = 1;
};

inline std::atomic<int> layerRenders { 0 };

inline Layer renderLayer(QPainter& p, Node* n, qreal extra)
{
    ++layerRenders;
    Layer l;
    l.scale = std::max<qreal>(0.01, deviceScale(p));
    const QRectF b = n->paintBounds().adjusted(-extra, -extra, extra, extra);
    const qreal s = l.scale;
    // Rounding noise in an animated frame must not change the layer's size.
    const QSize px(std::clamp(int(std::ceil(b.width() * s - 1e-4)), 1, 8192),
        std::clamp(int(std::ceil(b.height() * s - 1e-4)), 1, 8192));
    l.bounds = QRectF(b.topLeft(), QSizeF(px.width() / s, px.height() / s));
    l.image = QImage(px, QImage::Format_ARGB32_Premultiplied);
    l.image.fill(Qt::transparent);
    QPainter lp(&l.image);
    lp.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
    lp.scale(s, s);
    lp.translate(-l.bounds.topLeft());
    n->paint(lp);
    return l;
}

// The child flattened into the owner's record, redrawn only when the subtree's key
// changes; `fresh` tells whether it was redrawn now.
struct CachedLayer {
    Layer layer;
    bool fresh = true;
    quint64 key = Node::uncacheable;
};

inline CachedLayer cachedLayer(QPainter& p, Node* owner, Node* child, qreal extra)
{
    CachedLayer out;
    const qreal s = std::max<qreal>(0.01, deviceScale(p));
    const QRectF b = child->paintBounds().adjusted(-extra, -extra, extra, extra);
    quint64 key = child->subtreeKey(b.topLeft());
    if (key != Node::uncacheable) {
        for (double v : { s, b.width(), b.height(), extra })
            key = key * 1099511628211ULL ^ qHash(std::round(v * 256));
        if (key == Node::uncacheable)
            --key;
    }
    Record& r = *owner->record;
    if (key != Node::uncacheable && key == r.layerKey && !r.layer.isNull()) {
        out.layer.image = r.layer;
        out.layer.scale = s;
        out.layer.bounds = QRectF(b.topLeft(), QSizeF(r.layer.width() / s, r.layer.height() / s));
        out.fresh = false;
        out.key = key;
        return out;
    }
    out.layer = renderLayer(p, child, extra);
    out.key = key;
    r.layer = key == Node::uncacheable ? QImage() : out.layer.image;
    r.layerKey = key;
    return out;
}

inline quint64 imageHash(const QImage& img, quint64 seed)
{
    // Row by row: the padding at the end of each row is not part of the picture.
    const qsizetype rowBytes = qsizetype(img.width()) * img.depth() / 8;
    size_t h = size_t(seed) ^ (size_t(img.width()) << 20) ^ size_t(img.height());
    for (int y = 0; y < img.height(); ++y)
        h = qHash(QByteArrayView(reinterpret_cast<const char*>(img.constScanLine(y)), rowBytes), h);
    return h;
}

inline quint64 mixHash(quint64 h, double v)
{
    return h * 1099511628211ULL ^ qHash(v);
}

// A drawing in logical points, rendered into a transparent picture of px pixels.
inline QImage renderDrawing(
    const std::function<void(QPainter&, const QRectF&)>& draw, const QSize& px, const QSizeF& logical)
{
    QImage img(px, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter ip(&img);
    ip.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
    ip.scale(px.width() / logical.width(), px.height() / logical.height());
    draw(ip, QRectF(QPointF(0, 0), logical));
    return img;
}

} // namespace ui
