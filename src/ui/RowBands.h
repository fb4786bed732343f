#pragma once

#include "ui/Paint.h"

#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QRegion>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <cwchar>
#include <functional>
#include <vector>

namespace ui {

// Runs `draw` once per band of `band` device rows it covers, each clipped to
// its band. The raster engine hands an antialiased draw of about 96 spans or
// more to its thread pool, and waking the pool costs more than such a small
// draw; clipped bands stay on this thread and give the same pixels. Drawn
// straight where the painter rotates or shears, or the area is one band or
// implausibly tall.
template <class Draw> void paintInRowBands(QPainter& p, const QRectF& target, Draw&& draw, int band = 16)
{
    const QTransform t = p.deviceTransform();
    const QRectF device = t.mapRect(target);
    bool invertible = false;
    const QTransform back = t.inverted(&invertible);
    if (t.type() > QTransform::TxScale || !invertible || !device.isValid() || !std::isfinite(device.height())
        || device.height() <= band || device.height() > 4096) {
        draw();
        return;
    }
    const double left = std::floor(device.left()) - 1, width = std::ceil(device.width()) + 3;
    for (double y = std::floor(device.top()); y < device.bottom(); y += band) {
        p.save();
        p.setClipRect(back.mapRect(QRectF(left, y, width, band)), Qt::IntersectClip);
        draw();
        p.restore();
    }
}

// Painters that clip to a path at the moment: a plain rectangle clip on top of
// one is no longer cheap, so fills there are not cut into bands, and sprites
// are not stamped past it.
inline thread_local std::vector<const QPainter*> pathClipped;

struct PathClipScope {
    explicit PathClipScope(const QPainter& p) { pathClipped.push_back(&p); }
    ~PathClipScope() { pathClipped.pop_back(); }
    PathClipScope(const PathClipScope&) = delete;
    PathClipScope& operator=(const PathClipScope&) = delete;
};

// The picture `p` draws straight into, where that is premultiplied ARGB (a
// translucent window's backing store, a layer of ours); null otherwise.
inline const QImage* drawnInto(QPainter& p)
{
    QPaintEngine* engine = p.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster)
        return nullptr;
    const QPaintDevice* device = engine->paintDevice();
    if (!device || device->devType() != QInternal::Image)
        return nullptr;
    const auto* image = static_cast<const QImage*>(device);
    return image->format() == QImage::Format_ARGB32_Premultiplied ? image : nullptr;
}

// The picture `p` lays a plain source-over blend straight into, moved by whole
// pixels (that move in `shift`); null where it draws any other way.
inline const QImage* blendedInto(QPainter& p, QPoint& shift)
{
    if (p.compositionMode() != QPainter::CompositionMode_SourceOver)
        return nullptr;
    const QImage* into = drawnInto(p);
    const QTransform t = p.deviceTransform();
    if (!into || t.type() > QTransform::TxTranslate || t.dx() != std::round(t.dx()) || t.dy() != std::round(t.dy()))
        return nullptr;
    shift = QPoint(int(t.dx()), int(t.dy()));
    return into;
}

// Whether every pixel of `r` (the picture's own pixels) is clear.
inline bool clearIn(const QImage& img, QRect r)
{
    r = r.intersected(img.rect());
    return r.isEmpty()
        || allClear(img.constBits() + qsizetype(r.top()) * img.bytesPerLine() + qsizetype(r.left()) * 4,
            img.bytesPerLine(), r.width(), r.height());
}

// Whether a plain blend by `p` over `r` (whole pixels, in its coordinates as
// they stand) gives what a copy does: over clear pixels a blend adds nothing
// under what it lays, so a repaint's first picture (the bar's, on the cleared
// damage) is copied instead, which reads nothing under it. Looked at, never
// assumed: anything drawn there first keeps the blend. A faded picture keeps
// it too: the raster engine copies at an opacity by a slower way than it blends.
inline bool copiesOnto(QPainter& p, const QRect& r)
{
    if (p.opacity() < 1 || r.isEmpty())
        return false;
    QPoint shift;
    const QImage* under = blendedInto(p, shift);
    return under && clearIn(*under, r.translated(shift));
}

// A repaint's clear, put off until something draws there. The first picture
// of most repaints (the bar's) writes every pixel of its rows itself, copies,
// fills and clear rows alike, so where it lies the pixels need no clear of
// their own. Whatever else draws first clears it all before it does (flush).
// Only for a clear of whole pixels under a plain painter that moves by whole
// pixels, as the repaint of one rect sets up.
class DeferredClear {
public:
    // Puts off clearing `area` (in `p`'s coordinates as they stand, clipped to
    // them), which `clear` would do now; false where it does not apply.
    template <class Clear> bool put(QPainter& p, const QRect& area, Clear&& clear)
    {
        const QTransform t = p.deviceTransform();
        if (m_painter || area.isEmpty() || !drawnInto(p) || t.type() > QTransform::TxTranslate
            || t.dx() != std::round(t.dx()) || t.dy() != std::round(t.dy()) || p.opacity() < 1
            || p.compositionMode() != QPainter::CompositionMode_SourceOver)
            return false;
        m_painter = &p;
        m_area = area;
        m_world = p.worldTransform();
        m_device = t;
        m_clip = p.hasClipping() ? p.clipBoundingRect() : QRectF();
        m_clear = std::forward<Clear>(clear);
        return true;
    }
    bool pending(const QPainter& p) const { return m_painter == &p; }
    // How many clears a picture has taken over (for tests).
    int taken() const { return m_taken; }
    // Clears it now, as it would have been.
    void flush() { clearBeside(QRect()); }
    // Whether a picture drawn now with `p` at device rect `r` may take the
    // clear over: the painter as it was when the clear was put off, and `r`
    // lies within the area.
    bool mayTake(QPainter& p) const
    {
        return pending(p) && p.deviceTransform() == m_device && p.opacity() >= 1
            && p.compositionMode() == QPainter::CompositionMode_SourceOver
            && std::find(pathClipped.begin(), pathClipped.end(), &p) == pathClipped.end()
            && (p.hasClipping() ? p.clipBoundingRect() : QRectF()) == m_clip;
    }
    // Clears what lies outside device rect `kept`, leaving `kept` to a
    // picture that writes all of its pixels.
    void clearBeside(const QRect& kept)
    {
        if (!m_painter)
            return;
        QPainter& p = *std::exchange(m_painter, nullptr);
        m_taken += !kept.isNull();
        const QRect keep = kept.translated(-int(m_device.dx()), -int(m_device.dy())) & m_area;
        p.save();
        p.setWorldTransform(m_world);
        if (!m_clip.isNull())
            p.setClipRect(m_clip);
        for (const QRect& r : QRegion(m_area).subtracted(keep))
            m_clear(p, r);
        p.restore();
        m_clear = nullptr;
    }

private:
    QPainter* m_painter = nullptr;
    QRect m_area;
    QTransform m_world, m_device;
    QRectF m_clip;
    std::function<void(QPainter&, const QRect&)> m_clear;
    int m_taken = 0;
};

inline thread_local DeferredClear deferredClear;

// Small sprites (a few pixels each: glitter's specks and particles) blended
// straight into the picture a painter draws into. The raster engine spends over
// a thousand instructions setting up each draw, a sprite's pixels a few dozen.
// Only where it gives the engine's own pixels: a plain blend (source over, at
// an opacity the engine rounds down to 256ths) of a premultiplied sprite on
// whole pixels, wholly inside a clip of rectangles, a pixel clear of its edge
// either way it is rounded; any other sprite is left to the painter. A path
// clip cannot be seen from outside the painter: whoever sets one says so
// (PathClipScope, or `stop`).
class SpriteStamps {
public:
    explicit SpriteStamps(QPainter& p)
    {
        QPoint shift;
        const QImage* into = blendedInto(p, shift);
        if (!into || std::find(pathClipped.begin(), pathClipped.end(), &p) != pathClipped.end())
            return;
        QRect safe = into->rect();
        if (p.hasClipping()) {
            const QRectF c = p.deviceTransform().mapRect(p.clipBoundingRect());
            if (!(c.width() < 1e6 && c.height() < 1e6))
                return;
            safe &= QRect(QPoint(int(std::ceil(c.left())) + 1, int(std::ceil(c.top())) + 1),
                QPoint(int(std::floor(c.right())) - 2, int(std::floor(c.bottom())) - 2));
        }
        // The window system's own clip (a repaint's parts): within the one
        // of its rects that holds most of the painter's.
        const QRegion system = p.paintEngine()->systemClip();
        if (!system.isEmpty()) {
            QRect within;
            for (const QRect& r : system)
                if ((r & safe).width() * (r & safe).height() > within.width() * within.height())
                    within = r & safe;
            safe = within;
        }
        m_into = into;
        m_safe = safe;
        m_dx = shift.x();
        m_dy = shift.y();
    }
    // The same with the corner given in the device's own pixels.
    bool stampAtDevice(QPoint at, const QImage& sprite, qreal opacity) const
    {
        return stamp(QPointF(at.x() - m_dx, at.y() - m_dy), sprite, opacity);
    }
    // Stops stamping: something not a rectangle clips the painter from here on.
    void stop() { m_into = nullptr; }
    // Blends `sprite` with its top-left corner at `at` (the painter's
    // coordinates as they stand) at `opacity`, as the painter would at that
    // opacity; false, drawing nothing, where it is left to the painter.
    bool stamp(QPointF at, const QImage& sprite, qreal opacity) const
    {
        return stampAs(at, sprite, opacity, [](quint32 c) { return c; });
    }
    // The same with `sprite` a shape in white, laid in the opaque colour
    // `tint` as the raster engine fills a shape in it: the colour times the
    // shape's cover (its alpha). A shape kept as its cover alone (Alpha8)
    // takes a quarter of the bytes.
    bool stampTinted(QPointF at, const QImage& sprite, qreal opacity, quint32 tint) const
    {
        if (sprite.format() == QImage::Format_Alpha8)
            return stampAs<uchar>(at, sprite, opacity, [tint](quint32 a) { return covered(a, tint); });
        return stampAs(at, sprite, opacity, [tint](quint32 c) { return tinted(c, tint); });
    }
    // The same with the shape's cover given as bytes, `size.width()` to a row
    // and the rows packed: covers kept side by side in one block.
    bool stampCover(QPointF at, const uchar* cover, QSize size, qreal opacity, quint32 tint) const
    {
        return stampBits<uchar>(at, cover, size, size.width(), opacity, [tint](quint32 a) { return covered(a, tint); });
    }
    // A pixel of a shape in white as the opaque colour `tint` lays it.
    static quint32 tinted(quint32 white, quint32 tint) { return covered(white >> 24, tint); }
    // The opaque colour `tint` over a cover of `cover` / 255.
    static quint32 covered(quint32 cover, quint32 tint)
    {
        return cover == 255 ? tint : cover == 0 ? 0 : byteMul(tint, cover);
    }
    // Each channel of `x` times `a` / 255, rounded as the raster engine rounds it.
    static quint32 byteMul(quint32 x, quint32 a)
    {
        quint32 t = (x & 0xff00ff) * a;
        t = ((t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8) & 0xff00ff;
        x = ((x >> 8) & 0xff00ff) * a;
        x = (x + ((x >> 8) & 0xff00ff) + 0x800080) & 0xff00ff00;
        return x | t;
    }

    // Runs `draw` on a painter over a scratch picture that stands for `area`
    // and holds the `size` pixels at `at` (both as `stamp` takes them), then
    // puts those pixels back: a draw that needs a clip of its own (a sprite
    // cut by an outline) clips the rows of `area`, where a clip on the painter
    // covers all of its rows. `draw` is handed where the scratch's top-left
    // stands (as `at`) and where in the scratch the pixels at `at` lie. False,
    // drawing nothing, where `stamp` would be.
    template <class Draw> bool drawInPlace(QPointF at, QSize size, QRect area, Draw&& draw) const
    {
        if (!m_into || at.x() != std::round(at.x()) || at.y() != std::round(at.y()) || size.isEmpty())
            return false;
        const QRect from(at.toPoint(), size);
        const QRect r = from.translated(m_dx, m_dy);
        if (!m_safe.contains(r) || !area.contains(from) || area.width() > 4096 || area.height() > 256)
            return false;
        // Kept with its paint engine: beginning a painter on a new picture costs more than the draw.
        static thread_local QImage scratch;
        if (scratch.width() < area.width() || scratch.height() < area.height())
            scratch = QImage(std::max(scratch.width(), area.width()), std::max(scratch.height(), area.height()),
                QImage::Format_ARGB32_Premultiplied);
        const QPoint in = from.topLeft() - area.topLeft();
        auto rows = [&](bool toScratch) {
            auto* pixels = const_cast<uchar*>(m_into->constBits());
            for (int y = 0; y < r.height(); ++y) {
                uchar* there = pixels + qsizetype(r.top() + y) * m_into->bytesPerLine() + qsizetype(r.left()) * 4;
                uchar* here = scratch.scanLine(in.y() + y) + qsizetype(in.x()) * 4;
                std::memcpy(toScratch ? here : there, toScratch ? there : here, 4 * size_t(r.width()));
            }
        };
        rows(true);
        {
            // Only the pixels at `at` go back: the rest of the scratch needs no clip.
            QPainter q(&scratch);
            draw(q, area.topLeft(), in);
        }
        rows(false);
        return true;
    }

private:
    // Stamps each pixel of `sprite` as `pixel` makes it.
    template <class Source = quint32, class Pixel>
    bool stampAs(QPointF at, const QImage& sprite, qreal opacity, Pixel&& pixel) const
    {
        const QImage::Format format = sizeof(Source) == 1 ? QImage::Format_Alpha8 : QImage::Format_ARGB32_Premultiplied;
        if (!m_into || sprite.format() != format)
            return false;
        return stampBits<Source>(at, sprite.constBits(), sprite.size(), sprite.bytesPerLine(), opacity, pixel);
    }
    // The same with the sprite's pixels given as rows of `fromStride` bytes.
    template <class Source, class Pixel>
    bool stampBits(QPointF at, const uchar* from, QSize size, qsizetype fromStride, qreal opacity, Pixel&& pixel) const
    {
        if (!m_into || at.x() != std::round(at.x()) || at.y() != std::round(at.y()))
            return false;
        const QRect r(QPoint(int(at.x()) + m_dx, int(at.y()) + m_dy), size);
        if (!m_safe.contains(r))
            return false;
        const int alpha = int(std::clamp<qreal>(opacity, 0, 1) * 256);
        if (alpha <= 0)
            return true;
        const quint32 constant = quint32(alpha * 255) >> 8;
        // The painter's own pixels, written as its engine writes them.
        auto* to = const_cast<uchar*>(m_into->constBits()) + qsizetype(r.top()) * m_into->bytesPerLine()
            + qsizetype(r.left()) * 4;
        const qsizetype toStride = m_into->bytesPerLine();
        const int w = r.width();
        for (int y = 0; y < r.height(); ++y, to += toStride, from += fromStride) {
            auto* d = reinterpret_cast<quint32*>(to);
            const auto* c = reinterpret_cast<const Source*>(from);
            if (alpha >= 256) {
                for (int x = 0; x < w; ++x) {
                    if (c[x] == 0)
                        continue;
                    const quint32 v = pixel(c[x]);
                    d[x] = v >= 0xff000000u ? v : v + byteMul(d[x], 255 - (v >> 24));
                }
            } else {
                for (int x = 0; x < w; ++x) {
                    if (c[x] == 0)
                        continue;
                    const quint32 v = byteMul(pixel(c[x]), constant);
                    d[x] = v + byteMul(d[x], 255 - (v >> 24));
                }
            }
        }
        return true;
    }

    const QImage* m_into = nullptr;
    QRect m_safe;
    int m_dx = 0, m_dy = 0;
};

// How a row of a picture is covered across a range of its columns: `flat`
// is a translucent row of one colour that a plain fill gives exactly.
enum class RowCover : quint8 { clear, partial, flat, opaque };

// The cover of each row of a premultiplied ARGB picture between columns `left`
// and `right`: found once with the picture, so that drawing it copies opaque
// rows without blending and skips clear ones.
inline std::vector<RowCover> rowCovers(const QImage& img, int left, int right)
{
    std::vector<RowCover> rows(size_t(std::max(0, img.height())), RowCover::clear);
    left = std::clamp(left, 0, img.width());
    right = std::clamp(right, left, img.width());
    if (right == left || img.format() != QImage::Format_ARGB32_Premultiplied)
        return rows;
    for (int y = 0; y < img.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        quint32 all = 0xff, any = 0;
        for (int x = left; x < right; ++x) {
            const quint32 a = qAlpha(line[x]);
            all &= a;
            any |= a;
        }
        RowCover cover = all == 0xff ? RowCover::opaque : any ? RowCover::partial : RowCover::clear;
        if (cover == RowCover::partial
            && std::all_of(line + left, line + right, [&](QRgb c) { return c == line[left]; })
            && QColor::fromRgba(qUnpremultiply(line[left])).rgba64().premultiplied().toArgb32() == line[left])
            cover = RowCover::flat;
        rows[size_t(y)] = cover;
    }
    return rows;
}

// Lays columns `left` to `left + width` of `img` side by side from device column
// x0 to x1, its rows from device row y0, in a painter working in device pixels.
// Rows of one cover go together: clear ones are skipped, opaque ones copied as
// they stand and flat ones filled (where the painter blends plainly, both give
// the same pixels), the rest blended, or copied where they land on clear
// pixels; at most 64 rows a draw, which keeps the raster engine's thread pool
// asleep.
//
// `ontoClear` says every pixel under it is clear, and clear rows are to be
// written too (the picture takes a repaint's clear over: DeferredClear).
inline void layRows(QPainter& p, const QImage& img, const std::vector<RowCover>& covers, int left, int width, int x0,
    int x1, int y0, bool ontoClear = false)
{
    constexpr int band = 64;
    if (width <= 0 || x1 <= x0)
        return;
    const int height = std::min(img.height(), int(covers.size()));
    const bool plain = p.compositionMode() == QPainter::CompositionMode_SourceOver && p.opacity() >= 1;
    // What lies wholly outside the clip is not handed to the painter at all:
    // each draw costs it a setup even where it then draws nothing (a repaint
    // of a few tiles in the middle of a long bar).
    QRect clip(x0, y0, x1 - x0, height);
    if (p.hasClipping())
        clip &= p.clipBoundingRect().toAlignedRect();
    if (clip.isEmpty())
        return;
    const int first = std::max(0, clip.top() - y0), last = std::min(height, clip.bottom() + 1 - y0);
    const int from = x0 + (clip.left() - x0) / width * width;
    for (int top = first; top < last;) {
        const RowCover cover = covers[size_t(top)];
        int bottom = top + 1;
        while (bottom < last && bottom - top < band && covers[size_t(bottom)] == cover)
            ++bottom;
        // A solid fill blends as the picture's row would, and reads no source;
        // rows of one colour go in one fill. Rows of many colours (a shadow's)
        // go in the picture's pieces instead, where those are fewer calls.
        int fills = 0;
        if (cover == RowCover::flat && plain) {
            const QRgb* last = nullptr;
            for (int y = top; y < bottom; ++y) {
                const QRgb* c = reinterpret_cast<const QRgb*>(img.constScanLine(y)) + left;
                fills += !last || *c != *last;
                last = c;
            }
        }
        const int pieces = (x1 - x0 + width - 1) / width;
        if (cover == RowCover::clear && ontoClear && plain) {
            p.setCompositionMode(QPainter::CompositionMode_Source);
            p.fillRect(QRect(x0, y0 + top, x1 - x0, bottom - top), Qt::transparent);
            p.setCompositionMode(QPainter::CompositionMode_SourceOver);
            top = bottom;
            continue;
        }
        const bool copy = cover != RowCover::clear && cover != RowCover::opaque && plain
            && (ontoClear || copiesOnto(p, QRect(x0, y0 + top, x1 - x0, bottom - top) & clip));
        if (copy)
            p.setCompositionMode(QPainter::CompositionMode_Source);
        if (cover == RowCover::flat && plain && fills <= pieces) {
            for (int y = top; y < bottom;) {
                const QRgb c = reinterpret_cast<const QRgb*>(img.constScanLine(y))[left];
                int end = y + 1;
                while (end < bottom && reinterpret_cast<const QRgb*>(img.constScanLine(end))[left] == c)
                    ++end;
                p.fillRect(QRect(x0, y0 + y, x1 - x0, end - y), QColor::fromRgba(qUnpremultiply(c)));
                y = end;
            }
        } else if (cover != RowCover::clear) {
            if (cover == RowCover::opaque && plain)
                p.setCompositionMode(QPainter::CompositionMode_Source);
            for (int x = from; x < x1 && x <= clip.right(); x += width) {
                const int w = std::min(width, x1 - x);
                p.drawImage(QRect(x, y0 + top, w, bottom - top), img, QRect(left, top, w, bottom - top));
            }
            if (cover == RowCover::opaque && plain)
                p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        }
        if (copy)
            p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        top = bottom;
    }
}

// How many columns at either end of `img` differ from its centre column (the
// one at width / 2), at most `most`: every column between them is the
// centre's, to the last bit, so the picture is its ends and that column.
inline int endsBesideMiddle(const QImage& img, int most)
{
    const int width = img.width(), centre = width / 2, bytes = img.depth() / 8;
    if (bytes <= 0 || img.depth() % 8 != 0 || width < 3)
        return std::max(0, std::min(most, centre));
    int left = 0, right = width;
    for (int y = 0; y < img.height() && (left < std::min(most, centre) || width - right < most); ++y) {
        const uchar* line = img.constScanLine(y);
        const uchar* middle = line + qsizetype(centre) * bytes;
        int x = centre;
        while (x > left && std::memcmp(line + qsizetype(x - 1) * bytes, middle, size_t(bytes)) == 0)
            --x;
        left = x;
        x = centre + 1;
        while (x < right && std::memcmp(line + qsizetype(x) * bytes, middle, size_t(bytes)) == 0)
            ++x;
        right = x;
    }
    return std::min(most, std::max(left, width - right));
}

// `img` with its middle cut to its centre column, `ends` columns kept either
// side (whole where that cuts nothing); the columns cut are the centre's
// where `ends` is at least endsBesideMiddle, and widenedFromMiddle gives the
// picture back.
inline QImage withCentreColumn(const QImage& img, int ends)
{
    const int bytes = img.depth() / 8;
    ends = std::max(0, ends);
    if (img.isNull() || bytes <= 0 || img.depth() % 8 != 0 || 2 * ends + 1 >= img.width())
        return img;
    QImage kept(2 * ends + 1, img.height(), img.format());
    kept.setDevicePixelRatio(img.devicePixelRatio());
    const size_t end = size_t(ends) * size_t(bytes);
    for (int y = 0; y < img.height(); ++y) {
        const uchar* from = img.constScanLine(y);
        uchar* to = kept.scanLine(y);
        std::memcpy(to, from, end);
        std::memcpy(to + end, from + qsizetype(img.width() / 2) * bytes, size_t(bytes));
        std::memcpy(to + end + bytes, from + qsizetype(img.width()) * bytes - end, end);
    }
    return kept;
}

// A picture kept by withCentreColumn laid out `width` columns wide, its
// centre column repeated between its ends.
inline QImage widenedFromMiddle(const QImage& kept, int width)
{
    const int bytes = kept.depth() / 8, ends = (kept.width() - 1) / 2;
    if (kept.isNull() || bytes <= 0 || kept.depth() % 8 != 0 || width <= kept.width())
        return kept;
    QImage wide(width, kept.height(), kept.format());
    wide.setDevicePixelRatio(kept.devicePixelRatio());
    const size_t end = size_t(ends) * size_t(bytes);
    for (int y = 0; y < kept.height(); ++y) {
        const uchar* from = kept.constScanLine(y);
        uchar* to = wide.scanLine(y);
        std::memcpy(to, from, end);
        for (int x = ends; x < width - ends; ++x)
            std::memcpy(to + qsizetype(x) * bytes, from + end, size_t(bytes));
        std::memcpy(to + qsizetype(width - ends) * bytes, from + end + bytes, end);
    }
    return wide;
}

// Sets `n` pixels from `to` to `c`: the C library's wide fill does it with
// the widest stores the machine has, where a plain loop writes one at a time.
inline void fillPixels(quint32* to, quint32 c, int n)
{
    if constexpr (sizeof(wchar_t) == sizeof(quint32))
        std::wmemset(reinterpret_cast<wchar_t*>(to), wchar_t(c), size_t(n));
    else
        std::fill_n(to, n, c);
}

// Lays column `column` of `img` (premultiplied), its rows from device row y0,
// over every column of `area` (device pixels, within the picture `into` and
// within the rows of `img`), as a plain source-over draw of the column
// widened to the area would at `opacity` (which the engine rounds down to
// 256ths): each row of it is one colour, filled where it is opaque or lands
// on clear pixels, blended where it does not. `ontoClear` as layRows takes it
// (unfaded only): every pixel is written, clear ones too, and nothing under
// them is read.
inline void layColumn(const QImage& into, const QRegion& area, const QImage& img, int column,
    const std::vector<RowCover>& covers, int y0, bool ontoClear, qreal opacity = 1)
{
    const int alpha = int(std::clamp<qreal>(opacity, 0, 1) * 256);
    if (alpha <= 0)
        return;
    const bool faded = alpha < 256;
    const quint32 constant = quint32(alpha * 255) >> 8;
    ontoClear = ontoClear && !faded;
    auto* bits = const_cast<uchar*>(into.constBits());
    const qsizetype stride = into.bytesPerLine();
    std::array<quint32, 64> run;
    quint32 inRun = 0;
    run.fill(inRun);
    for (const QRect& r : area) {
        const int w = r.width();
        for (int y = r.top(); y <= r.bottom(); ++y) {
            const int row = y - y0;
            const RowCover cover = covers[size_t(row)];
            if (cover == RowCover::clear && !ontoClear)
                continue;
            quint32 c = reinterpret_cast<const quint32*>(img.constScanLine(row))[column];
            if (faded && (c = SpriteStamps::byteMul(c, constant)) == 0)
                continue;
            auto* to = reinterpret_cast<quint32*>(bits + qsizetype(y) * stride) + r.left();
            // Over clear pixels a blend gives the colour itself, and a fill
            // reads nothing of what it covers.
            if (ontoClear || (cover == RowCover::opaque && !faded)
                || allClear(reinterpret_cast<const uchar*>(to), stride, w, 1)) {
                fillPixels(to, c, w);
                continue;
            }
            // Blended a run at a time, as the painter blends a picture's row.
            if (c != inRun)
                run.fill(inRun = c);
            for (int x = 0; x < w; x += int(run.size()))
                blendRowOver(to + x, run.data(), std::min(int(run.size()), w - x));
        }
    }
}

} // namespace ui
