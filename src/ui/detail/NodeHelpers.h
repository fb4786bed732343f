#pragma once

// What node kinds share: the axes and alignment of layouts, keys of paths and
// images, plain copies of pictures, and the flattened layers a node keeps of a child.

#include "ui/Host.h"
#include "ui/Paint.h"
#include "ui/RowBands.h"
#include "ui/detail/Node.h"
#include "ui/detail/TurnedImage.h"

#include <QHash>
#include <QImage>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QRegion>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <functional>
#include <numeric>
#include <optional>
#include <vector>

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
    // Unscaled at whole pixels, a band that lands on clear pixels is copied.
    const bool unscaled = target.width() == source.width() && target.height() == source.height()
        && target.left() == std::round(target.left()) && target.top() == std::round(target.top())
        && target.width() == std::round(target.width()) && target.height() == std::round(target.height());
    auto draw = [&](const QRectF& to, const QRectF& from) {
        const bool copy = unscaled && copiesOnto(p, to.toRect());
        if (copy)
            p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(to, img, from);
        if (copy)
            p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    };
    if (target.height() <= band) {
        draw(target, source);
        return;
    }
    const qreal ky = source.height() / target.height();
    for (qreal y = 0; y < target.height(); y += band) {
        const qreal h = std::min<qreal>(band, target.height() - y);
        draw(QRectF(target.left(), target.top() + y, target.width(), h),
            QRectF(source.left(), source.top() + y * ky, source.width(), h * ky));
    }
}

// About how many spans the raster engine makes filling `path` in device pixels:
// one per pixel the outline crosses (a horizontal edge crosses none) and a run
// per row between edges.
inline qreal spanEstimate(const QPainterPath& path, const QTransform& t, qreal rows)
{
    qreal cells = 0;
    QPointF last;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        const QPointF pt = t.map(QPointF(e.x, e.y));
        if (!e.isMoveTo()) {
            const qreal dx = std::abs(pt.x() - last.x()), dy = std::abs(pt.y() - last.y());
            if (dy > 1e-3 || e.type != QPainterPath::LineToElement)
                cells += dx + dy;
        }
        last = pt;
    }
    return cells + rows;
}

inline std::atomic<int> bandedFills { 0 };

// Runs `draw` (which fills or strokes what lies inside `bounds`) so that no
// single call hands the raster engine 96 spans or more: past that it gives the
// spans to its painting threads, and waking them costs far more than the small
// shapes a dock draws. A larger fill is made in bands of rows, each clipped to a
// plain rectangle; the pixels are the same. `spans` is an estimate for the whole.
template <typename Draw> void paintInBands(QPainter& p, const QRectF& bounds, qreal spans, Draw&& draw)
{
    constexpr qreal perBand = 64;
    const QTransform t = p.deviceTransform();
    if (spans < 90 || t.type() > QTransform::TxScale
        || std::find(pathClipped.begin(), pathClipped.end(), &p) != pathClipped.end()) {
        draw();
        return;
    }
    const QRectF d = t.mapRect(bounds);
    // Each band costs a change of clip and state, about what a wide shape's
    // span hand-off does: only narrow shapes (a divider, a badge, a dot), in
    // at most a few bands.
    if (d.width() > 64) {
        draw();
        return;
    }
    const int top = int(std::floor(d.top())), bottom = int(std::ceil(d.bottom()));
    const int rows = bottom - top;
    const int bands = std::min({ rows, 4, int(std::ceil(spans / perBand)) });
    if (bands <= 1) {
        draw();
        return;
    }
    ++bandedFills;
    const int left = int(std::floor(d.left())) - 1, right = int(std::ceil(d.right())) + 1;
    const QTransform world = p.worldTransform();
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1;
    for (int i = 0; i < bands; ++i) {
        const int y0 = top + rows * i / bands, y1 = top + rows * (i + 1) / bands;
        p.save();
        // Set in whole device pixels, so that neighbouring bands share no row.
        p.setWorldTransform(QTransform::fromScale(1 / dpr, 1 / dpr));
        p.setClipRect(QRect(left, y0, right - left, y1 - y0), Qt::IntersectClip);
        p.setWorldTransform(world);
        draw();
        p.restore();
    }
}

// A picture with one clear pixel all round, kept for the pictures drawn turned
// lately, with the bounds of its pixels that are not clear.
struct BorderedPicture {
    QImage image;
    QRect content;
};

inline const BorderedPicture& borderedPicture(const QImage& img)
{
    struct Entry {
        qint64 key = 0;
        BorderedPicture picture;
    };
    static std::array<Entry, 48> kept;
    static size_t next = 0;
    for (const Entry& e : kept)
        if (e.key == img.cacheKey() && !e.picture.image.isNull())
            return e.picture;
    QImage bordered(img.width() + 2, img.height() + 2, QImage::Format_ARGB32_Premultiplied);
    bordered.fill(Qt::transparent);
    {
        QPainter bp(&bordered);
        bp.setCompositionMode(QPainter::CompositionMode_Source);
        bp.drawImage(QPoint(1, 1), img);
    }
    Entry& slot = kept[next];
    next = (next + 1) % kept.size();
    const QRect content = opaqueBounds(bordered);
    slot = { img.cacheKey(), { std::move(bordered), content } };
    return slot.picture;
}

inline const QImage& clearBordered(const QImage& img)
{
    return borderedPicture(img).image;
}

// The raster engine's turned draw of `img` over `bounds`: the picture gets a
// clear pixel all round, into which the smooth sampling fades its edge over a
// pixel as an antialiased draw's coverage would, and the outline is filled
// plainly, in bands of rows that keep each call's spans from its painting threads.
inline void drawTurnedByQt(QPainter& p, const QRectF& bounds, const QImage& img)
{
    const QImage& bordered = clearBordered(img);
    const qreal px = bounds.width() / img.width(), py = bounds.height() / img.height();
    const QRectF target = bounds.adjusted(-px, -py, px, py);
    const QTransform t = p.deviceTransform();
    const QRect d = t.mapRect(target).toAlignedRect();
    constexpr int band = 64;
    const int bands = std::find(pathClipped.begin(), pathClipped.end(), &p) != pathClipped.end()
        ? 1
        : (d.height() + band - 1) / band;
    const QTransform world = p.worldTransform();
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1;
    for (int i = 0; i < std::max(1, bands); ++i) {
        p.save();
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setRenderHint(QPainter::SmoothPixmapTransform, true);
        if (bands > 1) {
            const int y0 = d.top() + d.height() * i / bands, y1 = d.top() + d.height() * (i + 1) / bands;
            p.setWorldTransform(QTransform::fromScale(1 / dpr, 1 / dpr));
            p.setClipRect(QRect(d.left() - 1, y0, d.width() + 2, y1 - y0), Qt::IntersectClip);
            p.setWorldTransform(world);
        }
        p.drawImage(target, bordered);
        p.restore();
    }
}

// A picture kept for sampling turned pictures into, grown as needed.
inline QImage& turnedScratch(QSize size)
{
    thread_local QImage scratch;
    if (scratch.width() < size.width() || scratch.height() < size.height()
        || qint64(scratch.width()) * scratch.height() > 4 * qint64(size.width()) * size.height() + 65536)
        scratch = QImage(size, QImage::Format_ARGB32_Premultiplied);
    return scratch;
}

// Draws `img` over `bounds` under a painter that turns it, as the raster
// engine's smooth turned draw of it with a clear pixel all round would (see
// drawTurnedByQt): sampled by our own code into a picture of the device pixels
// it may touch within the clip, which is then copied over as it stands.
inline void drawTurned(QPainter& p, const QRectF& bounds, const QImage& img)
{
    if (img.isNull() || bounds.isEmpty())
        return;
    const QTransform t = p.deviceTransform();
    // The copy covers the corners around the turned picture with clear pixels:
    // only where clear leaves the ground as it was.
    const QPainter::CompositionMode mode = p.compositionMode();
    const bool clearKeepsGround = mode == QPainter::CompositionMode_SourceOver
        || (mode >= QPainter::CompositionMode_Plus && mode <= QPainter::CompositionMode_Exclusion);
    if (t.type() > QTransform::TxShear || img.format() != QImage::Format_ARGB32_Premultiplied || img.width() > 8192
        || img.height() > 8192 || !clearKeepsGround || turnedByRasterEngine) {
        drawTurnedByQt(p, bounds, img);
        return;
    }
    const BorderedPicture& picture = borderedPicture(img);
    const QImage& bordered = picture.image;
    if (picture.content.isEmpty())
        return;
    // From the bordered picture's pixels to the device's.
    const qreal px = bounds.width() / img.width(), py = bounds.height() / img.height();
    const QTransform toDevice = QTransform(px, 0, 0, py, bounds.left() - px, bounds.top() - py) * t;
    bool invertible = false;
    const QTransform toSource = toDevice.inverted(&invertible);
    if (!invertible)
        return;
    // In device pixels from here on, where the clip's bounds are plain.
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1;
    p.save();
    p.setWorldTransform(QTransform::fromScale(1 / dpr, 1 / dpr));
    const QRect whole = toDevice.mapRect(QRectF(QPointF(0, 0), QSizeF(bordered.size()))).toAlignedRect();
    // Samples a pixel or more from the pixels that are not clear are clear:
    // only the turned outline of those is sampled and copied.
    QRect area = whole
        & toDevice.mapRect(QRectF(picture.content.adjusted(-1, -1, 1, 1))).toAlignedRect().adjusted(-1, -1, 1, 1);
    if (p.hasClipping())
        area &= p.clipBoundingRect().toAlignedRect();
    area &= QRect(-16384, -16384, 32768, 32768);
    if (!area.isEmpty()) {
        QImage& scratch = turnedScratch(QSize((area.width() + 7) / 8 * 8, area.height()));
        sampleTurned(bordered, toSource, area, whole.left(), scratch, picture.content);
        p.setRenderHint(QPainter::SmoothPixmapTransform, false);
        drawRows(p, QRectF(area), scratch, QRectF(QPointF(0, 0), QSizeF(area.size())));
    }
    p.restore();
}

// Fills and strokes through paintInBands.
inline void fillInBands(QPainter& p, const QPainterPath& path, const QBrush& brush)
{
    const QRectF b = path.controlPointRect();
    const QTransform t = p.deviceTransform();
    paintInBands(p, b, spanEstimate(path, t, std::ceil(t.mapRect(b).height())), [&] { p.fillPath(path, brush); });
}

inline void strokeInBands(QPainter& p, const QPainterPath& path, const QPen& pen)
{
    const qreal w = std::max<qreal>(pen.widthF(), 1) * std::max<qreal>(1, pen.miterLimit() / 2);
    const QRectF b = path.controlPointRect().adjusted(-w, -w, w, w);
    const QTransform t = p.deviceTransform();
    // Both sides of the pen's outline, and the runs between them.
    paintInBands(p, b, 2 * spanEstimate(path, t, std::ceil(t.mapRect(b).height())), [&] { p.strokePath(path, pen); });
}

// Draws an image at `bounds` scaled smoothly, snapped to whole device pixels when
// the painter only scales and moves.
// The painter set to work in device pixels with the given hints, and set back
// as it was: only what is changed is put back, where a save and restore of the
// whole state costs a state made and let go on every small copy.
class InDevicePixels {
public:
    // A hint is set only where it changes: the painter tells its engine of
    // every set, changed or not, and the engine works its state out again.
    InDevicePixels(QPainter& p, bool smooth, bool antialiased)
        : m_painter(p)
        , m_world(p.worldTransform())
        , m_hints(p.renderHints())
    {
        const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1;
        p.setWorldTransform(QTransform::fromScale(1 / dpr, 1 / dpr));
        QPainter::RenderHints hints = m_hints;
        hints.setFlag(QPainter::SmoothPixmapTransform, smooth);
        hints.setFlag(QPainter::Antialiasing, antialiased);
        setHints(hints);
    }
    ~InDevicePixels()
    {
        m_painter.setWorldTransform(m_world);
        setHints(m_hints);
    }
    InDevicePixels(const InDevicePixels&) = delete;
    InDevicePixels& operator=(const InDevicePixels&) = delete;

private:
    void setHints(QPainter::RenderHints hints)
    {
        const QPainter::RenderHints now = m_painter.renderHints();
        if (hints == now)
            return;
        if (const QPainter::RenderHints on = hints & ~now)
            m_painter.setRenderHints(on, true);
        if (const QPainter::RenderHints off = now & ~hints)
            m_painter.setRenderHints(off, false);
    }
    QPainter& m_painter;
    QTransform m_world;
    QPainter::RenderHints m_hints;
};

// Where a painter blends straight into the picture it draws into: that
// picture's pixels, and the part of a rectangle (whole pixels, in the
// painter's coordinates as they stand, moved to the picture's in `corner`)
// that lies within the painter's clip and the window's.
struct BlendTarget {
    uchar* bits = nullptr;
    qsizetype stride = 0;
    QPoint corner;
    QRegion area;
};

// The target of a plain unscaled source-over draw of `r` by `p`; none where the
// painter is left to draw: another mode, a fade, a transform not a whole-pixel
// move, or a path clip.
inline std::optional<BlendTarget> blendTarget(QPainter& p, const QRect& r)
{
    if (p.opacity() < 1)
        return std::nullopt;
    QPoint shift;
    const QImage* into = blendedInto(p, shift);
    if (!into || std::find(pathClipped.begin(), pathClipped.end(), &p) != pathClipped.end())
        return std::nullopt;
    BlendTarget t;
    t.bits = const_cast<uchar*>(into->constBits());
    t.stride = into->bytesPerLine();
    t.corner = r.topLeft() + shift;
    const QRect whole = r.translated(shift) & into->rect();
    if (whole.isEmpty())
        return t;
    t.area = QRegion(whole);
    if (p.hasClipping())
        t.area &= p.clipRegion().translated(shift);
    if (const QRegion system = p.paintEngine()->systemClip(); !system.isEmpty())
        t.area &= system;
    return t;
}

// Blends `img` (premultiplied) with its corner at `at` (whole pixels, in the
// painter's coordinates as they stand) straight into the picture the painter
// draws into, as its plain unscaled source-over draw would, within its clip
// and the window's: that draw sets up each band of rows and each row, which
// for an icon costs more than the blend. False, drawing nothing, where the
// painter is left to do it (blendTarget).
inline bool blendsOnto(QPainter& p, QPoint at, const QImage& img)
{
    if (img.format() != QImage::Format_ARGB32_Premultiplied)
        return false;
    const std::optional<BlendTarget> t = blendTarget(p, QRect(at, img.size()));
    if (!t)
        return false;
    for (const QRect& r : t->area) {
        const QPoint in = r.topLeft() - t->corner;
        for (int y = r.top(); y <= r.bottom(); ++y)
            blendRowOver(reinterpret_cast<quint32*>(t->bits + qsizetype(y) * t->stride) + r.left(),
                reinterpret_cast<const quint32*>(img.constScanLine(in.y() + y - r.top())) + in.x(), r.width());
    }
    return true;
}

inline void drawScaled(QPainter& p, const QRectF& bounds, const QImage& img, bool smooth = true)
{
    const QTransform t = p.deviceTransform();
    if (t.type() > QTransform::TxScale) {
        drawTurned(p, bounds, img);
        return;
    }
    const QRectF d = t.mapRect(bounds);
    const InDevicePixels devicePixels(p, smooth, false);
    const QRectF snapped(
        QPointF(std::round(d.left()), std::round(d.top())), QPointF(std::round(d.right()), std::round(d.bottom())));
    const QSize size(int(snapped.width()), int(snapped.height()));
    if (smooth && img.format() == QImage::Format_ARGB32_Premultiplied && size.width() > 0 && size.height() > 0
        && qint64(size.width()) * size.height() <= 1 << 16 && size != img.size()) {
        // Scaled by rows and blended as each is made: the painter's smooth
        // draw works out each pixel's sample through its general transform,
        // which costs more than the scale and the blend together.
        if (const std::optional<BlendTarget> to = blendTarget(p, QRect(snapped.topLeft().toPoint(), size))) {
            blendBilinearScaled(img, size, to->bits, to->stride, to->corner, to->area);
            return;
        }
        // Otherwise scaled into memory kept for it (an icon's worth at most),
        // so that a new size every frame makes no new picture, and drawn.
        thread_local std::vector<uchar> pixels;
        pixels.resize(std::max(pixels.size(), size_t(size.width()) * size_t(size.height()) * 4));
        QImage scaled(
            pixels.data(), size.width(), size.height(), size.width() * 4, QImage::Format_ARGB32_Premultiplied);
        bilinearScaled(img, size, scaled);
        drawRows(p, snapped, scaled, QRectF(scaled.rect()));
        return;
    }
    drawRows(p, snapped, img, QRectF(img.rect()));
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
            const InDevicePixels devicePixels(p, false, p.testRenderHint(QPainter::Antialiasing));
            drawRows(p, QRectF(std::round(d.left()), std::round(d.top()), img.width(), img.height()), img,
                QRectF(img.rect()));
            return;
        }
    } else {
        drawTurned(p, bounds, img);
        return;
    }
    p.drawImage(bounds, img);
}

// The picture a record kept before its latest one, while that one is of a
// passing size (a magnified tile resting under the pointer for a moment): the
// tile back at rest takes its picture again rather than making it anew. Only
// the first picture of such an excursion is kept, and it goes once taken back
// or once a picture of the same size as the record's replaces it (what it
// shows changed).
struct PictureBefore {
    quint64 key = 0;
    QImage image;
    // Puts the record's picture aside before `key`'s, of `size` pixels, is
    // made for it; true where the record takes back the picture it had for
    // `key` instead.
    static bool takeBack(Record& record, quint64 key, QSize size)
    {
        std::shared_ptr<void>& slot = record.states[std::type_index(typeid(PictureBefore))];
        auto* before = static_cast<PictureBefore*>(slot.get());
        if (before && before->key == key && !before->image.isNull()) {
            record.cache = std::exchange(before->image, QImage());
            record.cacheKey = key;
            return true;
        }
        if (record.cache.size() == size) {
            if (before)
                before->image = QImage();
            return false;
        }
        if (!before || before->image.isNull()) {
            if (record.cache.isNull())
                return false;
            if (!before) {
                slot = std::make_shared<PictureBefore>();
                before = static_cast<PictureBefore*>(slot.get());
            }
            before->key = record.cacheKey;
            before->image = record.cache;
        }
        return false;
    }
    // Lets go of what was put aside (the content itself changed).
    static void drop(Record& record)
    {
        auto it = record.states.find(std::type_index(typeid(PictureBefore)));
        if (it != record.states.end() && it->second)
            static_cast<PictureBefore*>(it->second.get())->image = QImage();
    }
};

// Whether a node's drawn size changed since the previous frame, asked once per
// frame: a node painted twice in one frame (in pieces, or into a layer and
// again) gets the first answer both times.
struct ResizeWatch {
    double at = -1;
    QSize pixels;
    bool answer = false;
    // The node's SizeHistory, found once rather than looked up on every paint.
    std::shared_ptr<void> history;
    const Record* historyOf = nullptr;
    bool operator()(Node& n, QSize px)
    {
        if (at == n.host->now() && pixels == px)
            return answer;
        answer = n.host->isResizing(n, px);
        at = n.host->now();
        pixels = px;
        return answer;
    }
};

// Whether a node's size has settled: not changed since the previous frame, nor
// held for only one frame between changes (a sweep that widens the bar every
// other frame). Kept with the identity, since a body made again makes a new node.
struct SizeHistory {
    int paints = 0; // frames painted at the size, counted up to 2
    double changedAt = -1e9;
    double paintedAt = -1e9;
};
inline bool sizeSettled(Node& n, ResizeWatch& resizing, QSize px)
{
    if (resizing.historyOf != n.record.get() || !resizing.history) {
        auto& slot = n.record->states[std::type_index(typeid(SizeHistory))];
        if (!slot)
            slot = std::make_shared<SizeHistory>();
        resizing.history = slot;
        resizing.historyOf = n.record.get();
    }
    SizeHistory& h = *static_cast<SizeHistory*>(resizing.history.get());
    const double now = n.host->now();
    if (resizing(n, px)) {
        h = { 0, now, now };
        return false;
    }
    // Painted again in the same frame (a second part, a picture taken of it):
    // the same answer, or the two would draw it differently.
    if (h.paintedAt != now)
        h.paints = std::min(h.paints + 1, 2);
    h.paintedAt = now;
    return h.paints >= 2 || now - h.changedAt > 2.5 * FrameClock::interval;
}

// Whether an effect's content is still changing size: resized since the
// previous frame, or held for only one frame since (a sweep that widens it
// every other frame). An effect made again only once the size holds for two
// frames is made once where it would be made every other frame; the frame
// after a first one at a size is asked for, so the last size is made.
inline bool stillResizing(Node& n, ResizeWatch& resizing, QSize px)
{
    if (sizeSettled(n, resizing, px))
        return false;
    if (!resizing.answer)
        n.host->setNeedsDisplay(n.path);
    return true;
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
    const QRectF b = n->paintBoundsInPaint().adjusted(-extra, -extra, extra, extra);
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

// With `mayRender` false, a layer that would have to be drawn anew is left null.
inline CachedLayer cachedLayer(QPainter& p, Node* owner, Node* child, qreal extra, bool mayRender = true)
{
    CachedLayer out;
    const qreal s = std::max<qreal>(0.01, deviceScale(p));
    const QRectF b = child->paintBoundsInPaint().adjusted(-extra, -extra, extra, extra);
    quint64 key = child->subtreeKey(b.topLeft());
    if (key != Node::uncacheable) {
        for (double v : { s, b.width(), b.height(), extra })
            key = key * 1099511628211ULL ^ qHash(std::round(v * 256));
        if (key == Node::uncacheable)
            --key;
    }
    Record& r = *owner->record;
    const QImage* kept = key != Node::uncacheable ? r.layerFor(key) : nullptr;
    if (kept) {
        out.layer.image = *kept;
        out.layer.scale = s;
        out.layer.bounds = QRectF(b.topLeft(), QSizeF(kept->width() / s, kept->height() / s));
        out.fresh = false;
        out.key = key;
        return out;
    }
    out.key = key;
    if (!mayRender)
        return out;
    out.layer = renderLayer(p, child, extra);
    if (key == Node::uncacheable)
        r.layer.reset();
    else
        r.keepLayer(out.layer.image, key);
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
