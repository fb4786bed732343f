#include "dock/PatternPrint.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace PatternPrint {

std::vector<qreal> run(qreal from, qreal through, qreal by)
{
    std::vector<qreal> out;
    if (!(by > 0))
        return out;
    // Multiplied, not summed, so that rounding does not drift past an end.
    for (qint64 k = 0;; ++k) {
        const qreal v = from + qreal(k) * by;
        if (v > through)
            break;
        out.push_back(v);
    }
    return out;
}

Drawing shapes(BackgroundPattern pattern, QSizeF size)
{
    const qreal w = size.width();
    const qreal h = size.height();
    Drawing d;
    switch (pattern) {
    case BackgroundPattern::themeDefault:
    case BackgroundPattern::none:
        break;
    case BackgroundPattern::grid:
        d.opacity = 0.12;
        d.lineWidth = 1;
        for (qreal x : run(0, w, 12))
            d.lines.emplace_back(x, 0, x, h);
        for (qreal y : run(0, h, 12))
            d.lines.emplace_back(0, y, w, y);
        break;
    case BackgroundPattern::dots:
        d.opacity = 0.14;
        for (qreal y : run(6, h, 10))
            for (qreal x : run(6, w, 10))
                d.circles.emplace_back(x - 1.5, y - 1.5, 3, 3);
        break;
    case BackgroundPattern::stripes:
        d.opacity = 0.14;
        d.lineWidth = 5;
        for (qreal x : run(-h, w, 14))
            d.lines.emplace_back(x, h, x + h, 0);
        break;
    case BackgroundPattern::checker:
        d.opacity = 0.07;
        for (qint64 i = 0; i <= qint64(std::floor(h / 10)); ++i)
            for (qint64 j = 0; j <= qint64(std::floor(w / 10)); ++j)
                if ((i + j) % 2 == 0)
                    d.squares.emplace_back(10.0 * j, 10.0 * i, 10, 10);
        break;
    case BackgroundPattern::halftone:
        d.opacity = 0.22;
        // The runs are empty for a zero width or height, so nothing divides by it.
        for (qreal y : run(4, h, 7))
            for (qreal x : run(4, w, 7)) {
                const qreal r = 0.9 * (x / w + y / h) + 0.4;
                d.circles.emplace_back(x - r, y - r, 2 * r, 2 * r);
            }
        break;
    }
    return d;
}

qreal repeat(BackgroundPattern pattern)
{
    switch (pattern) {
    case BackgroundPattern::grid:
        return 12;
    case BackgroundPattern::dots:
        return 10;
    case BackgroundPattern::stripes:
        return 14;
    case BackgroundPattern::checker:
        return 20;
    default:
        return 0; // halftone grows along the width; the rest draw nothing
    }
}

namespace {

// Draws each dot as a copy of a small picture of a dot of its size, made once
// per size (to an eighth of a pixel) and place within its pixel (to a quarter):
// a thousand antialiased ellipses cost far more than a thousand small copies.
void stampDots(QPainter& p, const std::vector<QRectF>& circles, const QColor& color)
{
    const QTransform t = p.deviceTransform();
    const qreal s = t.m11();
    struct Stamp {
        QImage image;
        int reach = 0;
    };
    static QHash<quint64, Stamp> stamps;
    static QRgb stampsColor = 0;
    if (stampsColor != color.rgba() || stamps.size() > 4096) {
        stamps.clear();
        stampsColor = color.rgba();
    }
    p.save();
    p.resetTransform();
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    for (const QRectF& c : circles) {
        const QPointF centre = t.map(c.center());
        const int radius8 = int(std::lround(c.width() / 2 * s * 8));
        if (radius8 <= 0)
            continue;
        const int x = int(std::floor(centre.x())), y = int(std::floor(centre.y()));
        const int fx = std::min(3, int((centre.x() - x) * 4)), fy = std::min(3, int((centre.y() - y) * 4));
        const quint64 key = quint64(radius8) << 8 | quint64(fx) << 4 | quint64(fy);
        auto it = stamps.find(key);
        if (it == stamps.end()) {
            const qreal r = radius8 / 8.0;
            const int reach = int(std::ceil(r)) + 2;
            QImage img(2 * reach, 2 * reach, QImage::Format_ARGB32_Premultiplied);
            img.fill(Qt::transparent);
            QPainter ip(&img);
            ip.setRenderHint(QPainter::Antialiasing);
            ip.setPen(Qt::NoPen);
            ip.setBrush(color);
            ip.drawEllipse(QPointF(reach + (fx + 0.5) / 4, reach + (fy + 0.5) / 4), r, r);
            ip.end();
            it = stamps.insert(key, { img, reach });
        }
        p.drawImage(QPoint(x - it->reach, y - it->reach), it->image);
    }
    p.restore();
}

} // namespace

void draw(QPainter& p, BackgroundPattern pattern, const ui::Color& ink, QSizeF size)
{
    const Drawing d = shapes(pattern, size);
    if (d.isEmpty())
        return;
    const QColor color = ink.opacity(d.opacity).toQColor();
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    if (!d.lines.empty()) {
        QPainterPath path;
        for (const QLineF& l : d.lines) {
            path.moveTo(l.p1());
            path.lineTo(l.p2());
        }
        p.strokePath(path, QPen(color, d.lineWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    }
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    const QTransform t = p.deviceTransform();
    // A picture's whole pixels may scale its two sides a hair apart.
    if (t.type() <= QTransform::TxScale && t.m11() > 0 && std::abs(t.m11() / t.m22() - 1) < 0.01)
        stampDots(p, d.circles, color);
    else
        for (const QRectF& c : d.circles)
            p.drawEllipse(c);
    for (const QRectF& s : d.squares)
        p.drawRect(s);
    p.restore();
}

ui::View view(BackgroundPattern pattern, const ui::Color& ink)
{
    // Drawn once per size and ink, not on every frame.
    quint64 key = qHash(pattern.rawValue(), 0x9a77);
    for (double v : { ink.r, ink.g, ink.b, ink.a })
        key = key * 1099511628211ULL ^ qHash(v);
    const auto paint = [pattern, ink](QPainter& p, const QRectF& r) {
        p.save();
        p.setClipRect(r, Qt::IntersectClip);
        draw(p, pattern, ink, r.size());
        p.restore();
    };
    // The patterns that repeat along the bar from its left edge are drawn once
    // for a few periods, so a bar changing width draws nothing anew.
    if (const qreal period = repeat(pattern); period > 0)
        return ui::RepeatingImage(key, period, paint).allowsHitTesting(false);
    return ui::DrawnImage(key, paint).allowsHitTesting(false);
}

} // namespace PatternPrint
