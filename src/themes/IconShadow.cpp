#include "themes/IconShadow.h"

#include "dock/DockTheme.h"
#include "dock/GlassTheme.h"
#include "model/DockIcons.h"
#include "model/DockModel.h"
#include "themes/ParticleField.h"
#include "ui/RowBands.h"

#include <QHash>
#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>

using namespace ui;

namespace {

// Copies rows of `img` to `target` in a painter working in device pixels, a few
// dozen rows at a time: the raster engine hands a taller draw to other threads,
// which costs more than it saves on the strips a dock draws.
void drawBands(QPainter& p, const QRect& target, const QImage& img, const QRectF& source)
{
    constexpr int band = 64;
    const qreal ky = source.height() / target.height();
    for (int y = 0; y < target.height(); y += band) {
        const int h = std::min(band, target.height() - y);
        p.drawImage(QRectF(target.left(), target.top() + y, target.width(), h), img,
            QRectF(source.left(), source.top() + y * ky, source.width(), h * ky));
    }
}

} // namespace

namespace {

// The picture drawKept draws, `px` pixels for the frame size `logical`.
QImage keptPicture(QSize px, QSizeF logical, quint64 key, const std::function<void(QPainter&, const QRectF&)>& draw,
    int nearPixels, const std::optional<Color>& mask)
{
    struct Entry {
        quint64 key;
        QSize px;
        QImage image;
    };
    // Newest first, within a few megabytes.
    static std::vector<Entry> kept;
    static qsizetype bytes = 0;
    constexpr qsizetype most = 4 << 20;
    auto it = std::find_if(kept.begin(), kept.end(), [&](const Entry& e) { return e.key == key && e.px == px; });
    if (it == kept.end() && nearPixels > 0) {
        // A tile at rest lands on either side of a pixel as the tiles beside it
        // move: a soft picture a pixel or two off its size, scaled, looks the
        // same, and costs a fraction of making it again.
        const auto near = std::find_if(kept.begin(), kept.end(), [&](const Entry& e) {
            return e.key == key && std::abs(e.px.width() - px.width()) <= nearPixels
                && std::abs(e.px.height() - px.height()) <= nearPixels;
        });
        if (near != kept.end()) {
            QImage out(px, QImage::Format_ARGB32_Premultiplied);
            out.fill(Qt::transparent);
            QPainter op(&out);
            op.setRenderHint(QPainter::SmoothPixmapTransform);
            op.drawImage(QRectF(QPointF(0, 0), QSizeF(px)), mask ? tint(near->image, *mask) : near->image);
            return out;
        }
    }
    if (it == kept.end()) {
        ++keptPictureCount;
        QImage img(px, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        {
            QPainter ip(&img);
            ip.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
            ip.scale(px.width() / logical.width(), px.height() / logical.height());
            draw(ip, QRectF(QPointF(0, 0), logical));
        }
        // A shadow's colour is the same all over: its coverage alone is kept,
        // a quarter of the bytes, so the pictures of every tile's sizes fit.
        if (mask)
            img = alphaOf(img);
        bytes += img.sizeInBytes();
        kept.insert(kept.begin(), Entry { key, px, std::move(img) });
        while (bytes > most && kept.size() > 1) {
            bytes -= kept.back().image.sizeInBytes();
            kept.pop_back();
        }
    } else if (it != kept.begin()) {
        std::rotate(kept.begin(), it, it + 1);
    }
    return mask ? tint(kept.front().image, *mask) : kept.front().image;
}

} // namespace

void drawKept(QPainter& p, const QRectF& r, quint64 key, const std::function<void(QPainter&, const QRectF&)>& draw,
    int nearPixels, const std::optional<Color>& mask)
{
    const QTransform t = p.transform();
    const QSize px(
        std::max(1, int(std::lround(r.width() * t.m11()))), std::max(1, int(std::lround(r.height() * t.m22()))));
    const QImage img = keptPicture(px, r.size(), key, draw, nearPixels, mask);
    p.save();
    p.resetTransform();
    p.drawImage(QPointF(0, 0), img);
    p.restore();
}

namespace {

qreal marginFor(qreal radius, qreal dx, qreal dy)
{
    return std::ceil(3 * blurSigma(radius) + std::max(std::abs(dx), std::abs(dy)) + 1);
}

quint32 shadowKey(quint32 key, const Color& color, qreal radius, qreal dx, qreal dy)
{
    for (const double v : { color.r, color.g, color.b, color.a, radius, dx, dy })
        key = key * 16777619u ^ quint32(qHash(v));
    return key;
}

} // namespace

// A wide blur keeps nothing finer than a few of its pixels: it is made at a
// fraction of the size, a fraction of the work, and drawn enlarged smoothly.
void drawBlurred(QPainter& p, const QRectF& box, qreal radius, const Color& color,
    const std::function<void(QPainter&)>& outline, bool inBands)
{
    const qreal scale = p.transform().m22();
    const double sigma = blurSigma(radius) * scale;
    const int f = std::clamp(int(sigma / 2.5), 1, 8);
    const qreal s = scale / f;
    const QSize px(std::max(1, int(std::ceil(box.width() * s))), std::max(1, int(std::ceil(box.height() * s))));
    QImage shape(px, QImage::Format_ARGB32_Premultiplied);
    shape.fill(Qt::transparent);
    {
        QPainter sp(&shape);
        sp.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        sp.scale(s, s);
        outline(sp);
    }
    QImage alpha = alphaOf(shape);
    if (radius > 0)
        blurAlpha(alpha, sigma / f);
    const QImage coloured = tint(alpha, color);
    p.save();
    if (f == 1) {
        p.resetTransform();
        p.drawImage(QPointF(0, 0), coloured);
    } else {
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRectF target(box.topLeft(), QSizeF(px.width() / s, px.height() / s));
        if (inBands)
            paintInBands(p, target, [&](QPainter& q) { q.drawImage(target, coloured); });
        else
            p.drawImage(target, coloured);
    }
    p.restore();
}

namespace {

// A picture of `outline` (drawn into the box less the margin, moved by the
// offset) blurred and coloured, the box being the shadow's whole frame.
View ShadowPicture(quint32 key, std::function<void(QPainter&, const QRectF&)> outline, const Color& color, qreal radius,
    qreal dx, qreal dy)
{
    const qreal margin = marginFor(radius, dx, dy);
    const quint32 k = shadowKey(key, color, radius, dx, dy);
    // The coverage, blurred, kept; coloured as it is drawn.
    auto blurred = [outline = std::move(outline), radius, dx, dy, margin](QPainter& p, const QRectF& box) {
        drawBlurred(p, box, radius, Color::rgb(0, 0, 0),
            [&](QPainter& sp) { outline(sp, box.adjusted(margin, margin, -margin, -margin).translated(dx, dy)); });
    };
    return DrawnImage(k,
        [k, blurred, color](
            QPainter& p, const QRectF& box) { drawKept(p, box, 0x5ad0000000000000ull ^ k, blurred, 2, color); })
        .padding(-margin)
        .allowsHitTesting(false);
}

} // namespace

namespace {

// What an icon's shadow depends on: its outline. `core` is the largest centred
// square the icon covers wholly, in unit points of its square, less a pixel of
// 128 (empty when there is hardly any); `key` names the outline, the same for
// bitmaps of one size and coverage (most app icons share one shape), so their
// tiles share one shadow picture per size.
struct IconOutline {
    QRectF core;
    quint32 key = 0;
};

IconOutline outlineOf(const IconImage& image, quint32 key)
{
    static QHash<quint32, IconOutline> found;
    if (const auto it = found.constFind(key); it != found.constEnd())
        return *it;
    constexpr int n = 128;
    const QImage img = image.render(n).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    auto opaque = [&](int x, int y) { return qAlpha(reinterpret_cast<const QRgb*>(img.constScanLine(y))[x]) == 255; };
    // A centred square grown a ring at a time while the ring is opaque.
    int k = n / 2;
    while (k > 0) {
        const int a = k - 1, b = n - k;
        bool ring = true;
        for (int i = a; i <= b && ring; ++i)
            ring = opaque(i, a) && opaque(i, b) && opaque(a, i) && opaque(b, i);
        if (!ring)
            break;
        k = a;
    }
    // A pixel in from the last opaque ring, for the edge's smoothing at other sizes.
    const QRectF core = n - 2 * (k + 1) >= 8 ? QRectF(k + 1, k + 1, n - 2 * (k + 1), n - 2 * (k + 1)) : QRectF();
    IconOutline out;
    out.core = core.isEmpty() ? QRectF() : QRectF(core.x() / n, core.y() / n, core.width() / n, core.height() / n);
    out.key = key;
    // A bitmap's coverage at any drawn size follows from its own coverage alone;
    // a drawing is named by itself.
    const QImage bitmap = image.bitmap();
    if (!bitmap.isNull()) {
        const QImage alpha = alphaOf(bitmap.convertToFormat(QImage::Format_ARGB32_Premultiplied));
        size_t h = qHash(alpha.size().width(), 0x0a17) ^ (qHash(alpha.size().height()) << 1);
        for (int y = 0; y < alpha.height(); ++y)
            h = qHashBits(alpha.constScanLine(y), size_t(alpha.width()), h);
        out.key = quint32(h ^ (h >> 32)) ^ 0x0a170000u;
    }
    found.insert(key, out);
    return out;
}

} // namespace

quint32 iconOutlineKey(const IconImage& image, quint32 key)
{
    return outlineOf(image, key).key;
}

namespace {

// The shadow of one tile's icon as last drawn, kept by its canvas.
struct IconShadowState {
    QImage picture; // coloured, for `pictureFor` pixels
    QSize pictureFor;
    QRect inked; // of the picture, where it has some coverage
    QSize paintedPx;
    double paintedAt = -1;
};

// Draws the parts of `img` (for `from` pixels) that lie around `hole` (in the
// target's pixels, from its corner), stretched over `target` with no smoothing.
// Only what falls in `inked` (the picture's pixels with some coverage) is drawn:
// a soft shadow's outer rows and columns are clear.
void drawAround(QPainter& p, const QRect& target, const QImage& img, QSize from, const QRect& hole, const QRect& inked)
{
    const qreal kx = qreal(from.width()) / target.width(), ky = qreal(from.height()) / target.height();
    // In the target's pixels, a pixel wider than the nearest pixels of the inked ones.
    const QRect reach = inked.isEmpty()
        ? QRect(0, 0, target.width(), target.height())
        : QRect(QPoint(int(std::floor(inked.left() / kx)) - 1, int(std::floor(inked.top() / ky)) - 1),
            QPoint(int(std::ceil((inked.right() + 1) / kx)) + 1, int(std::ceil((inked.bottom() + 1) / ky)) + 1));
    auto piece = [&](QRect r) {
        r = r.intersected(reach);
        if (r.width() <= 0 || r.height() <= 0)
            return;
        drawBands(
            p, r.translated(target.topLeft()), img, QRectF(r.x() * kx, r.y() * ky, r.width() * kx, r.height() * ky));
    };
    const int w = target.width(), h = target.height();
    if (hole.isEmpty()) {
        piece(QRect(0, 0, w, h));
        return;
    }
    piece(QRect(0, 0, w, hole.top()));
    piece(QRect(0, hole.bottom() + 1, w, h - hole.bottom() - 1));
    piece(QRect(0, hole.top(), hole.left(), hole.height()));
    piece(QRect(hole.right() + 1, hole.top(), w - hole.right() - 1, hole.height()));
}

} // namespace

View ShadowedIcon(const DockItem& item, const Color& color, qreal radius, qreal dx, qreal dy)
{
    if (color.a <= 0)
        return SystemIcon(item);
    return Component([item, color, radius, dx, dy](Context& ctx) -> View {
        const View icon = SystemIcon(item);
        DockModel* model = ctx.object<DockModel>();
        if (!model)
            return icon;
        const IconImage image = DockIcons::icon(item, DockIcons::sources(model->platform()));
        if (image.isNull())
            return icon;
        // Names the tile's picture.
        const quint32 key = quint32(qHash(DockIcons::cacheKey(item).value_or(item.id), 0x5a0d));
        const IconOutline outline = outlineOf(image, key);
        const qreal r = std::max<qreal>(0, radius);
        const qreal margin = marginFor(r, dx, dy);
        const quint64 k = 0x5ad0000000000000ull ^ shadowKey(outline.key, color, r, dx, dy);
        auto blurred = [image, r, dx, dy, margin](QPainter& p, const QRectF& box) {
            drawBlurred(p, box, r, Color::rgb(0, 0, 0), [&](QPainter& sp) {
                image.draw(sp, box.adjusted(margin, margin, -margin, -margin).translated(dx, dy));
            });
        };
        const QRectF core = outline.core;
        const auto st = std::make_shared<IconShadowState>();
        Host* host = &ctx.host();
        const std::function<void()> display = ctx.displayer();
        const View shadow = Canvas([st, host, display, k, blurred, color, core, margin](QPainter& p, QSizeF size) {
            if (size.isEmpty())
                return;
            const QTransform t = p.deviceTransform();
            const QRectF d = t.mapRect(QRectF(QPointF(0, 0), size));
            const QSize px(std::max(1, int(std::lround(d.width()))), std::max(1, int(std::lround(d.height()))));
            if (t.type() > QTransform::TxScale) {
                // Turned: drawn whole, smoothly.
                p.save();
                p.setRenderHint(QPainter::SmoothPixmapTransform);
                p.drawImage(QRectF(QPointF(0, 0), size), keptPicture(px, size, k, blurred, 2, color));
                p.restore();
                return;
            }
            // While its size changes from frame to frame the kept picture is
            // stretched, and made at the size once it holds, as a drawn image is.
            const double now = host->now();
            const double since = now - st->paintedAt;
            const bool resizing = st->paintedAt >= 0 && st->paintedPx != px && since > 0
                && since < 2.5 * FrameClock::interval && !st->picture.isNull();
            st->paintedPx = px;
            st->paintedAt = now;
            if (resizing) {
                if (display)
                    display();
            } else if (st->pictureFor != px || st->picture.isNull()) {
                st->picture = keptPicture(px, size, k, blurred, 2, color);
                st->pictureFor = px;
                st->inked = coverageBounds(alphaOf(st->picture));
            }
            // What the icon covers wholly (a pixel and a half in from its opaque
            // part, for the snapping of either to whole pixels) is never seen.
            QRect hole;
            const qreal sx = px.width() / size.width(), sy = px.height() / size.height();
            const qreal side = size.width() - 2 * margin;
            if (!core.isEmpty() && std::abs(side - (size.height() - 2 * margin)) < 0.5) {
                const int l = int(std::ceil((margin + core.left() * side) * sx + 1.5));
                const int tp = int(std::ceil((margin + core.top() * side) * sy + 1.5));
                const int rt = int(std::floor((margin + core.right() * side) * sx - 1.5));
                const int b = int(std::floor((margin + core.bottom() * side) * sy - 1.5));
                if (rt - l >= 4 && b - tp >= 4)
                    hole = QRect(QPoint(l, tp), QPoint(rt - 1, b - 1));
            }
            const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1;
            p.save();
            p.setWorldTransform(QTransform::fromScale(1 / dpr, 1 / dpr));
            p.setRenderHint(QPainter::SmoothPixmapTransform, false);
            drawAround(p, QRect(QPoint(int(std::round(d.left())), int(std::round(d.top()))), px), st->picture,
                st->pictureFor, hole, st->inked);
            p.restore();
        });
        return icon.background(shadow.padding(-margin).allowsHitTesting(false));
    });
}

View BlurredShape(quint32 shapeKey, const Shape& shape, const Color& color, qreal radius, qreal dx, qreal dy)
{
    return ShadowPicture(
        shapeKey, [shape](QPainter& p, const QRectF& r) { p.fillPath(shape.path(r), Qt::black); }, color,
        std::max<qreal>(0, radius), dx, dy);
}

namespace {

// A picture of a hollow bar's drawing at one height: two ends and a middle
// piece, with the rows that are clear all along the middle.
struct HollowPicture {
    quint64 key = 0;
    QImage image;
    int cap = 0;
    int clearTop = 0, clearBottom = 0; // rows clear in the middle, [top, bottom)
    int leftSolid = 0, rightSolid = 0; // columns of either end drawn whole
    int inkTop = 0, inkBottom = 0; // rows with something in them, [top, bottom)
};

HollowPicture makeHollow(const std::function<void(QPainter&, const QRectF&)>& draw, int cap, int middle, int height,
    qreal scale, qreal logicalHeight)
{
    HollowPicture h;
    h.cap = cap;
    const int width = 2 * cap + middle;
    h.image = QImage(QSize(width, height), QImage::Format_ARGB32_Premultiplied);
    h.image.fill(Qt::transparent);
    {
        QPainter ip(&h.image);
        ip.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
        ip.scale(scale, height / logicalHeight);
        draw(ip, QRectF(0, 0, width / scale, logicalHeight));
    }
    auto clear = [&](int y, int from, int to) {
        const auto* row = reinterpret_cast<const QRgb*>(h.image.constScanLine(y));
        return std::all_of(row + from, row + to, [](QRgb c) { return c == 0; });
    };
    // A soft shadow's outer rows are clear all along.
    h.inkTop = 0;
    while (h.inkTop < height && clear(h.inkTop, 0, width))
        ++h.inkTop;
    h.inkBottom = height;
    while (h.inkBottom > h.inkTop && clear(h.inkBottom - 1, 0, width))
        --h.inkBottom;
    // The longest run of rows clear across the middle.
    int best = 0, bestTop = 0;
    for (int y = 0; y < height;) {
        if (!clear(y, cap, cap + middle)) {
            ++y;
            continue;
        }
        int e = y;
        while (e < height && clear(e, cap, cap + middle))
            ++e;
        if (e - y > best)
            best = e - y, bestTop = y;
        y = e;
    }
    h.clearTop = bestTop;
    h.clearBottom = bestTop + best;
    // How far into each end that run stays clear.
    auto clearColumn = [&](int x) {
        for (int y = h.clearTop; y < h.clearBottom; ++y)
            if (reinterpret_cast<const QRgb*>(h.image.constScanLine(y))[x] != 0)
                return false;
        return true;
    };
    h.leftSolid = cap;
    while (h.leftSolid > 0 && clearColumn(h.leftSolid - 1))
        --h.leftSolid;
    h.rightSolid = cap;
    while (h.rightSolid > 0 && clearColumn(width - h.rightSolid))
        --h.rightSolid;
    return h;
}

} // namespace

namespace {

// Where a hollow bar's kept picture lands: device columns [x0, x1) from row
// y0; with no picture, the bar is drawn whole under the key `whole`.
struct HollowPlace {
    const HollowPicture* picture = nullptr;
    int x0 = 0, x1 = 0, y0 = 0;
    quint64 whole = 0;
};

// Draws a hollow bar whole, kept per pixel width: too short for a middle (a
// label's plaque), or turned.
void drawHollowWhole(QPainter& p, QSizeF size, quint64 k, const std::function<void(QPainter&, const QRectF&)>& draw)
{
    const QTransform t = p.deviceTransform();
    const qreal s = t.m22();
    const QRectF d = t.mapRect(QRectF(QPointF(0, 0), size));
    const int height = std::max(1, int(std::lround(size.height() * s)));
    const QSize px(std::max(1, int(std::lround(size.width() * s))), height);
    const quint64 kw = (k * 1099511628211ULL ^ quint64(px.width())) ^ 1;
    static std::vector<std::pair<quint64, QImage>> whole;
    auto it = std::find_if(whole.begin(), whole.end(), [&](const auto& e) { return e.first == kw; });
    if (it == whole.end()) {
        QImage img(px, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        {
            QPainter ip(&img);
            ip.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
            ip.scale(img.width() / size.width(), img.height() / size.height());
            draw(ip, QRectF(QPointF(0, 0), size));
        }
        whole.insert(whole.begin(), { kw, std::move(img) });
        if (whole.size() > 8)
            whole.pop_back();
        it = whole.begin();
    }
    const QImage& img = it->second;
    if (t.type() <= QTransform::TxScale && std::abs(d.width() - img.width()) < 0.51
        && std::abs(d.height() - img.height()) < 0.51) {
        // In whole device pixels, copied as it stands.
        const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1;
        p.save();
        p.setWorldTransform(QTransform::fromScale(1 / dpr, 1 / dpr));
        drawBands(p, QRect(int(std::round(d.left())), int(std::round(d.top())), img.width(), img.height()), img,
            QRectF(img.rect()));
        p.restore();
    } else {
        p.drawImage(QRectF(QPointF(0, 0), size), img);
    }
}

// The kept picture of a hollow bar over (0, 0, size) and where it lands.
HollowPlace placeHollow(
    QPainter& p, QSizeF size, quint64 key, qreal ends, const std::function<void(QPainter&, const QRectF&)>& draw)
{
    const QTransform t = p.deviceTransform();
    const qreal s = t.m22();
    const int height = std::max(1, int(std::lround(size.height() * s)));
    // Ends of at least half the height, the middle laid in unscaled pieces,
    // as a stretched picture is.
    const int cap = std::max(int(std::ceil(std::max<qreal>(0, ends) * s)), (height + 1) / 2) + 2;
    const int middle = 256;
    const QRectF d = t.mapRect(QRectF(QPointF(0, 0), size));
    const int x0 = int(std::lround(d.left())), x1 = int(std::lround(d.right()));
    quint64 k = key;
    for (const double v : { double(height), s, ends, size.height() })
        k = k * 1099511628211ULL ^ qHash(v);
    if (t.type() > QTransform::TxScale || !(s > 0) || x1 - x0 < 2 * cap)
        return HollowPlace { nullptr, 0, 0, 0, k };
    static std::vector<HollowPicture> kept;
    auto it = std::find_if(kept.begin(), kept.end(), [&](const HollowPicture& h) { return h.key == k; });
    if (it == kept.end()) {
        kept.insert(kept.begin(), makeHollow(draw, cap, middle, height, s, size.height()));
        kept.front().key = k;
        if (kept.size() > 8)
            kept.pop_back();
        it = kept.begin();
    }
    return HollowPlace { &*it, x0, x1, int(std::lround(d.top())), k };
}

// Draws a placed hollow bar: its ends, and its middle unless `middle` is false.
void drawHollow(QPainter& p, QSizeF size, const HollowPlace& at, bool middle,
    const std::function<void(QPainter&, const QRectF&)>& whole)
{
    if (!at.picture) {
        drawHollowWhole(p, size, at.whole, whole);
        return;
    }
    const HollowPicture& h = *at.picture;
    const QImage& img = h.image;
    const int width = img.width(), height = img.height(), cap = h.cap, piece = width - 2 * cap;
    const int x0 = at.x0, x1 = at.x1, y0 = at.y0;
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1;
    p.save();
    p.setWorldTransform(QTransform::fromScale(1 / dpr, 1 / dpr));
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    // Rows [a, b) of a piece of the picture, less those clear all along.
    auto rows = [&](int x, int from, int w, int a, int b) {
        a = std::max(a, h.inkTop);
        b = std::min(b, h.inkBottom);
        if (b > a)
            drawBands(p, QRect(x, y0 + a, w, b - a), img, QRectF(from, a, w, b - a));
    };
    // A piece of the picture, whole or less the clear rows.
    auto draw = [&](int x, int from, int w, bool whole) {
        if (w <= 0)
            return;
        if (whole || h.clearBottom <= h.clearTop) {
            rows(x, from, w, 0, height);
            return;
        }
        rows(x, from, w, 0, h.clearTop);
        rows(x, from, w, h.clearBottom, height);
    };
    draw(x0, 0, h.leftSolid, true);
    draw(x0 + h.leftSolid, h.leftSolid, cap - h.leftSolid, false);
    if (middle)
        for (int x = x0 + cap; x < x1 - cap; x += piece)
            draw(x, cap, std::min(piece, x1 - cap - x), false);
    draw(x1 - cap, width - cap, cap - h.rightSolid, false);
    draw(x1 - h.rightSolid, width - h.rightSolid, h.rightSolid, true);
    p.restore();
}

} // namespace

View HollowBarImage(quint64 key, qreal ends, std::function<void(QPainter&, const QRectF&)> draw)
{
    return Canvas([key, ends, draw = std::move(draw)](QPainter& p, QSizeF size) {
        if (!size.isEmpty())
            drawHollow(p, size, placeHollow(p, size, key, ends, draw), true, draw);
    }).allowsHitTesting(false);
}

namespace {

// A board picture with a hollow bar's middle laid over every column, made once:
// the middle of a rimmed board is then one copy, not a copy and a blend.
const QImage& rimmedPicture(const QImage& board, const HollowPicture& rim)
{
    struct Entry {
        qint64 board;
        quint64 rim;
        QImage image;
    };
    static std::vector<Entry> kept;
    for (auto it = kept.begin(); it != kept.end(); ++it)
        if (it->board == board.cacheKey() && it->rim == rim.key) {
            std::rotate(kept.begin(), it, it + 1);
            return kept.front().image;
        }
    QImage img = board.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    {
        QPainter ip(&img);
        const int piece = rim.image.width() - 2 * rim.cap;
        for (int x = 0; x < img.width(); x += piece)
            ip.drawImage(
                QPoint(x, 0), rim.image, QRect(rim.cap, 0, std::min(piece, img.width() - x), rim.image.height()));
    }
    img = std::move(img).convertToFormat(board.format());
    kept.insert(kept.begin(), Entry { board.cacheKey(), rim.key, std::move(img) });
    if (kept.size() > 2)
        kept.pop_back();
    return kept.front().image;
}

} // namespace

View RimmedBoard(qreal cornerRadius, std::function<std::pair<const QImage*, QRectF>(QPainter&, QSizeF)> board,
    quint64 rimKey, qreal rimEnds, std::function<void(QPainter&, const QRectF&)> rim)
{
    return Canvas([=](QPainter& p, QSizeF size) {
        if (size.isEmpty())
            return;
        const auto [picture, source] = board(p, size);
        if (!picture || picture->isNull())
            return;
        const HollowPlace at = placeHollow(p, size, rimKey, rimEnds, rim);
        // Where the board is opaque and the rim lies within the rows it copies
        // whole, the rim's middle is in a copy of the board's picture.
        const QRectF d = p.deviceTransform().mapRect(QRectF(QPointF(0, 0), size));
        const int full = int(std::floor(d.bottom() - std::lround(d.top()) + 1e-3));
        const bool folds = at.picture && !picture->hasAlphaChannel() && at.y0 == int(std::lround(d.top()))
            && at.picture->image.height() <= full && source.top() == 0 && std::abs(source.height() - d.height()) < 1;
        const QImage* rimmed = folds ? &rimmedPicture(*picture, *at.picture) : nullptr;
        const bool folded = drawRoundedBoard(p, size, cornerRadius, *picture, source, rimmed,
            at.x0 + (at.picture ? at.picture->cap : 0), at.x1 - (at.picture ? at.picture->cap : 0));
        drawHollow(p, size, at, !folded, rim);
    }).allowsHitTesting(false);
}

View OpaqueBarShadow(qreal cornerRadius, const Color& color, qreal radius, qreal dx, qreal dy)
{
    radius = std::max<qreal>(0, radius);
    const qreal margin = marginFor(radius, dx, dy);
    quint64 key = 0x0bad5 ^ quint64(qHash(cornerRadius)) << 20;
    for (const double v : { color.r, color.g, color.b, color.a, radius, dx, dy })
        key = key * 1099511628211ULL ^ qHash(v);
    return HollowBarImage(key, 1.6 * cornerRadius + 2 * margin + 2,
        [=](QPainter& p, const QRectF& r) {
            const qreal scale = p.transform().m22();
            const QRectF bar = r.adjusted(margin, margin, -margin, -margin);
            const Shape shape = RoundedRectangle(cornerRadius, true);
            QImage shadow = barShadowPicture(p, r, shape.path(bar.translated(dx, dy)), radius, color);
            {
                // A pixel in from the bar's edge the bar covers it wholly: what
                // lies there is never seen, and a clear pixel costs nothing to draw.
                QPainter sp(&shadow);
                sp.setCompositionMode(QPainter::CompositionMode_Clear);
                sp.scale(scale, scale);
                sp.fillPath(shape.path(bar.adjusted(1, 1, -1, -1)), Qt::black);
            }
            p.save();
            p.resetTransform();
            p.drawImage(QPointF(0, 0), shadow);
            p.restore();
        })
        .padding(-margin)
        .allowsHitTesting(false);
}

QPainterPath roundedBarLeftEnd(qreal height, qreal radius, qreal e)
{
    struct End {
        qreal h, radius, e;
        QPainterPath path;
    };
    // A few bar sizes at a time: the outline is the same at every width.
    static std::vector<End> cache;
    auto it = std::find_if(
        cache.begin(), cache.end(), [&](const End& c) { return c.h == height && c.radius == radius && c.e == e; });
    if (it == cache.end()) {
        QPainterPath box;
        box.addRect(QRectF(0, 0, e, height));
        const QPainterPath left = RoundedRectangle(radius, true).path(QRectF(0, 0, 2 * e + 2, height)).intersected(box);
        if (cache.size() >= 8)
            cache.erase(cache.begin());
        cache.push_back({ height, radius, e, left });
        it = cache.end() - 1;
    }
    return it->path;
}

namespace {

// An end's outline cut into the bands of device rows it is filled in, each
// piece from the outline's corner: the same for an end at every width, so cut
// once per shape, scale and place of the bands on the device's rows.
const std::vector<std::pair<QRectF, QPainterPath>>& bandPieces(
    const QPainterPath& end, const QRectF& bounds, const QTransform& t, int band)
{
    struct Entry {
        quint64 key;
        std::vector<std::pair<QRectF, QPainterPath>> pieces;
    };
    static std::vector<Entry> kept;
    const qreal top = t.map(QPointF(0, bounds.top())).y();
    quint64 key = 0x6e7d;
    for (const double v : { t.m11(), t.m22(), top - std::floor(top), bounds.width(), bounds.height() })
        key = key * 1099511628211ULL ^ qHash(v);
    for (int i = 0; i < end.elementCount(); ++i) {
        const QPainterPath::Element e = end.elementAt(i);
        key = key * 1099511628211ULL ^ qHash(e.x - bounds.left()) ^ qHash(e.y - bounds.top()) << 1 ^ quint64(e.type);
    }
    for (auto it = kept.begin(); it != kept.end(); ++it)
        if (it->key == key) {
            std::rotate(kept.begin(), it, it + 1);
            return kept.front().pieces;
        }
    // Band edges in points from the outline's top, a device row wider either
    // way: the band's clip cuts the piece exactly where the whole would be cut.
    const QPainterPath from = end.translated(-bounds.topLeft());
    const qreal rows = t.m22(), first = std::floor(top) - top;
    std::vector<std::pair<QRectF, QPainterPath>> pieces;
    for (qreal y = first; y < bounds.height() * rows; y += band) {
        const QRectF clip(-1, y / rows, bounds.width() + 2, band / rows);
        QPainterPath box;
        box.addRect(clip.adjusted(0, -1 / rows, 0, 1 / rows));
        pieces.emplace_back(clip, from.intersected(box));
    }
    kept.insert(kept.begin(), Entry { key, std::move(pieces) });
    if (kept.size() > 8)
        kept.pop_back();
    return kept.front().pieces;
}

} // namespace

void fillBarEnd(QPainter& p, const QPainterPath& end, const QBrush& brush)
{
    constexpr int band = 16;
    const QTransform t = p.deviceTransform();
    const QRectF bounds = end.boundingRect();
    const qreal height = bounds.height() * t.m22();
    if (t.type() > QTransform::TxScale || !(t.m11() > 0) || !(t.m22() > 0) || !std::isfinite(height) || height <= band
        || height > 4096) {
        ui::paintInRowBands(
            p, bounds, [&] { p.fillPath(end, brush); }, band);
        return;
    }
    // Each band fills its piece alone: the whole outline, filled in every
    // band, would be worked out as often as there are bands.
    for (const auto& [clip, piece] : bandPieces(end, bounds, t, band)) {
        p.save();
        p.setClipRect(clip.translated(bounds.topLeft()), Qt::IntersectClip);
        p.fillPath(piece.translated(bounds.topLeft()), brush);
        p.restore();
    }
}

bool drawRoundedBoard(QPainter& p, QSizeF size, qreal radius, const QImage& picture, const QRectF& source,
    const QImage* middle, int middleFrom, int middleTo)
{
    const qreal w = size.width(), h = size.height();
    if (!(w > 0) || !(h > 0) || picture.isNull() || source.isEmpty())
        return false;
    bool laid = false;
    // Picture pixels to points.
    const qreal sx = w / source.width(), sy = h / source.height();
    QBrush brush(picture);
    brush.setTransform(QTransform(sx, 0, 0, sy, -source.left() * sx, -source.top() * sy));
    // A continuous corner reaches about 1.53 of its radius in from the side.
    const qreal e = std::ceil(std::min(1.6 * std::min(radius, h / 2), w / 2) + 1);
    if (!(w > 2 * e + 2)) {
        p.fillPath(RoundedRectangle(radius, true).path(QRectF(QPointF(0, 0), size)), brush);
        return false;
    }
    // The middle reaches a point under either end, so their edges leave no seam.
    const qreal m = e - 1;
    const QTransform t = p.deviceTransform();
    const QRectF d = t.mapRect(QRectF(m, 0, w - 2 * m, h));
    // The picture's rows are the bar's device rows (its height made at this scale).
    const bool rowsAsTheyStand = t.type() <= QTransform::TxScale && t.m11() > 0 && t.m22() > 0
        && std::abs(source.height() - d.height()) < 1 && source.top() + std::ceil(d.height()) <= picture.height();
    if (rowsAsTheyStand) {
        // In whole device pixels, from the bar's top: rows copied as they stand
        // (a column stretch without smoothing where the picture is a soft
        // gradient made narrower than the bar), and the bottom's part of a row
        // at its coverage.
        const int x0 = int(std::lround(d.left())), x1 = int(std::lround(d.right()));
        const int y0 = int(std::lround(d.top()));
        const qreal rows = d.bottom() - y0;
        const int full = std::clamp(int(std::floor(rows + 1e-3)), 0, int(picture.height() - source.top()));
        auto column = [&](int x) { return source.left() + ((x - t.dx()) / t.m11()) / sx; };
        QRectF from(column(x0), source.top(), column(x1) - column(x0), full);
        if (std::abs(from.width() - (x1 - x0)) < 1)
            from = QRectF(std::round(from.left()), from.top(), x1 - x0, full);
        const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1;
        p.save();
        p.setWorldTransform(QTransform::fromScale(1 / dpr, 1 / dpr));
        p.setRenderHint(QPainter::SmoothPixmapTransform, false);
        p.setRenderHint(QPainter::Antialiasing, false);
        const qreal part = rows - full;
        // The other picture laid a pixel to a pixel over its columns, in the whole rows.
        laid = middle && middle->size() == picture.size() && from.width() == x1 - x0 && x0 <= middleFrom
            && middleFrom < middleTo && middleTo <= x1;
        if (laid) {
            auto band = [&](const QImage& img, int a, int b) {
                if (b > a && full > 0)
                    drawBands(
                        p, QRect(a, y0, b - a, full), img, QRectF(from.left() + (a - x0), from.top(), b - a, full));
            };
            band(picture, x0, middleFrom);
            band(*middle, middleFrom, middleTo);
            band(picture, middleTo, x1);
        } else if (x1 > x0 && full > 0) {
            drawBands(p, QRect(x0, y0, x1 - x0, full), picture, from);
        }
        if (x1 > x0 && part > 1e-3 && source.top() + full < picture.height()) {
            p.setOpacity(p.opacity() * part);
            p.drawImage(
                QRectF(x0, y0 + full, x1 - x0, 1), picture, QRectF(from.left(), from.top() + full, from.width(), 1));
        }
        p.restore();
    } else {
        p.drawImage(QRectF(m, 0, w - 2 * m, h), picture,
            QRectF(source.left() + m / sx, source.top(), (w - 2 * m) / sx, source.height()));
    }
    // The left end is the same at every width, the right end its mirror.
    const QPainterPath end = roundedBarLeftEnd(h, radius, e);
    // A picture laid a pixel to a pixel on the bar needs no filtering: its
    // nearest pixel is the one under the end's.
    const QTransform onDevice = brush.transform() * t;
    const bool asItStands = onDevice.type() <= QTransform::TxScale && std::abs(onDevice.m11() - 1) < 0.01
        && std::abs(onDevice.m22() - 1) < 0.01;
    p.save();
    if (asItStands)
        p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    const QPainterPath right = QTransform(-1, 0, 0, 1, w, 0).map(end);
    fillBarEnd(p, end, brush);
    fillBarEnd(p, right, brush);
    p.restore();
    return laid;
}
