#include "themes/FPSTheme.h"

#include "dock/GlassTheme.h"
#include "model/DockIcons.h"
#include "model/DockModel.h"
#include "model/DockThemeID.h"
#include "platform/Platform.h"
#include "themes/GlitterTheme.h"
#include "themes/IconShadow.h"
#include "themes/LiveFire.h"
#include "themes/ParticleField.h"
#include "ui/Host.h"
#include "ui/Paint.h"

#include <QPainter>
#include <QPointer>

#include <algorithm>
#include <array>
#include <cmath>

using namespace ui;

const std::vector<FPSTheme::Accent>& FPSTheme::accents()
{
    static const std::vector<Accent> list = [] {
        const QStringList& n = ThemeColorSets::fps;
        return std::vector<Accent> { { n[0], Color::rgb(1, 0.62, 0.12) }, { n[1], Color::rgb(1, 0.27, 0.33) },
            { n[2], Color::rgb(0.25, 0.83, 1) }, { n[3], Color::rgb(0.55, 1, 0.3) } };
    }();
    return list;
}

QStringList FPSTheme::colorSetNames()
{
    return ThemeColorSets::fps;
}

std::shared_ptr<const DockTheme> FPSTheme::make(const ThemeInputs& in)
{
    return std::make_shared<FPSTheme>(in.entry(accents()).color, in.id == DockThemeID::liveFire);
}

Color FPSTheme::hudPanelColor()
{
    static const Color panel = Color::rgb(0.05, 0.07, 0.09, 0.85);
    return panel;
}

namespace FPS {

QPainterPath chamferedRectangle(const QRectF& r, qreal cut)
{
    const qreal c = std::min(cut, r.height() / 2);
    QPainterPath p(QPointF(r.left() + c, r.top()));
    p.lineTo(r.right(), r.top());
    p.lineTo(r.right(), r.bottom() - c);
    p.lineTo(r.right() - c, r.bottom());
    p.lineTo(r.left(), r.bottom());
    p.lineTo(r.left(), r.top() + c);
    p.closeSubpath();
    return p;
}

QPainterPath chamferAccents(const QRectF& r, qreal cut)
{
    const qreal c = std::min(cut, r.height() / 2), L = 1.4 * c;
    QPainterPath p(QPointF(r.left(), r.top() + c + 0.5 * L));
    p.lineTo(r.left(), r.top() + c);
    p.lineTo(r.left() + c, r.top());
    p.lineTo(r.left() + c + L, r.top());
    p.moveTo(r.right(), r.bottom() - c - 0.5 * L);
    p.lineTo(r.right(), r.bottom() - c);
    p.lineTo(r.right() - c, r.bottom());
    p.lineTo(r.right() - c - L, r.bottom());
    return p;
}

QPainterPath targetBrackets(const QRectF& r)
{
    const qreal L = 0.22 * r.width();
    QPainterPath p;
    auto bracket = [&](QPointF a, QPointF corner, QPointF b) {
        p.moveTo(a);
        p.lineTo(corner);
        p.lineTo(b);
    };
    bracket({ r.left() + L, r.top() }, r.topLeft(), { r.left(), r.top() + L });
    bracket({ r.right() - L, r.top() }, r.topRight(), { r.right(), r.top() + L });
    bracket({ r.left() + L, r.bottom() }, r.bottomLeft(), { r.left(), r.bottom() - L });
    bracket({ r.right() - L, r.bottom() }, r.bottomRight(), { r.right(), r.bottom() - L });
    return p;
}

std::vector<std::pair<qreal, bool>> rangeTicks(qreal width)
{
    std::vector<std::pair<qreal, bool>> out;
    for (int i = 0; width >= 0 && 6.0 * i <= width; ++i)
        out.emplace_back(6.0 * i, i % 5 == 0);
    return out;
}

} // namespace FPS

Shape ChamferedRectangle(qreal cut)
{
    return PathShape([cut](const QRectF& r) { return FPS::chamferedRectangle(r, cut); });
}

namespace {

// The ticks repeat every five, so one piece of them is laid along any width.
View RangeTicks()
{
    return RepeatingImage(0x7c1c, 30, [](QPainter& p, const QRectF& r) {
        for (const auto& [x, full] : FPS::rangeTicks(r.width())) {
            const qreal h = full ? r.height() : r.height() / 2;
            p.fillRect(QRectF(x, r.height() - h, 1, h), QColor::fromRgbF(1, 1, 1, 0.22f));
        }
    }).allowsHitTesting(false);
}

// The icon's own picture at a fixed saturation, made again only when the
// picture changes: a sweep that magnifies resting icons filters none of them,
// and a hover that comes and goes finds both looks kept.
struct DesaturatedState {
    QImage source;
    std::vector<std::pair<double, QImage>> made;
};

View DesaturatedIcon(const DockItem& item, double amount)
{
    return Component([item, amount](Context& ctx) -> View {
        DockModel* model = ctx.object<DockModel>();
        if (!model)
            return {};
        const IconImage image = DockIcons::icon(item, DockIcons::sources(model->platform()));
        View picture;
        if (image.isNull()) {
            picture = Rectangle().fill(Color::clear);
        } else if (const QImage bitmap = image.bitmap(); !bitmap.isNull()) {
            DesaturatedState& st = ctx.state<DesaturatedState>();
            // Some icons (the Trash's) come as a new image of the same pixels each time.
            if (st.source != bitmap) {
                st.source = bitmap;
                st.made.clear();
            }
            auto kept
                = std::find_if(st.made.begin(), st.made.end(), [amount](const auto& m) { return m.first == amount; });
            if (kept == st.made.end()) {
                QImage made = bitmap.convertToFormat(QImage::Format_ARGB32_Premultiplied);
                adjustSaturation(made, amount);
                st.made.emplace_back(amount, made);
                kept = st.made.end() - 1;
            }
            picture = Image(kept->second);
        } else {
            const quint64 key = qHash(DockIcons::cacheKey(item).value_or(item.id), 0x51c0) ^ qHash(amount, 0xde5a);
            picture = DrawnImage(key, [image, amount](QPainter& p, const QRectF& r) {
                // Drawn apart at the painter's pixels, filtered, then laid in.
                const QTransform device = p.deviceTransform();
                const QRect px = device.mapRect(r).toAlignedRect();
                if (px.isEmpty())
                    return;
                QImage img(px.size(), QImage::Format_ARGB32_Premultiplied);
                img.fill(Qt::transparent);
                {
                    QPainter q(&img);
                    q.setRenderHints(p.renderHints());
                    q.translate(-px.topLeft());
                    q.setTransform(device, true);
                    image.draw(q, r);
                }
                adjustSaturation(img, amount);
                p.save();
                p.resetTransform();
                p.drawImage(px.topLeft(), img);
                p.restore();
            });
        }
        if (showsCalendarFace(item))
            picture = picture.overlay(CalendarIconFace().saturation(amount));
        return picture;
    });
}

} // namespace

View HUDPanel(qreal cut, const Color& accent, bool isArmed)
{
    return Component([cut, accent, isArmed](Context& ctx) -> View {
        const Shape shape = ChamferedRectangle(cut);
        // The panel differs from its middle only at its chamfered ends, so it is
        // drawn once per height with its shadow and widened: a magnifying sweep
        // draws it anew at no width. The strokes reach past the frame.
        quint64 key = qHash(cut, 0x4bd);
        for (const double v : { accent.r, accent.g, accent.b, accent.a })
            key = key * 1099511628211ULL ^ qHash(v);
        const View face = ShadowedBar(key, 2.4 * cut + 3, shape, { Color::rgb(0, 0, 0, 0.5), 10, 0, 4 }, 3,
            [cut, accent](QPainter& p, const QRectF& r) {
                const QPainterPath outline = FPS::chamferedRectangle(r, cut);
                paintInBands(p, outline.boundingRect(),
                    [&](QPainter& q) { q.fillPath(outline, FPSTheme::hudPanelColor().toQColor()); });
                p.save();
                p.setClipPath(outline, Qt::IntersectClip);
                for (qreal y = 0; y < r.height(); y += 3)
                    p.fillRect(QRectF(r.left(), r.top() + y, r.width(), 1), QColor::fromRgbF(1, 1, 1, 0.035f));
                p.restore();
                StrokeStyle edge;
                edge.width = 1;
                strokeInBands(p, outline, edge.pen(QBrush(Color::white(1, 0.28).toQColor())));
                StrokeStyle corners;
                corners.width = 2.5;
                corners.cap = Qt::SquareCap;
                corners.join = Qt::MiterJoin;
                corners.miterLimit = 10;
                strokeInBands(p, FPS::chamferAccents(r, cut), corners.pen(QBrush(accent.toQColor())));
            });
        const View panel
            = face.overlay(RangeTicks().frame(std::nullopt, 4).padding(Edges { 0, cut, 2, cut }), align::bottom);
        if (!isArmed)
            return panel.allowsHitTesting(false).contentShape(shape);
        const QPointer<ShotEffects> shots = ctx.object<ShotEffects>();
        Host* host = &ctx.host();
        return panel.contentShape(shape).onTapGesture([shots, host](QPointF q) {
            if (shots) {
                // The clock's time: the last frame's may be long past.
                const double now = host->clock().now();
                shots->fire(shots->toWindow(q), now);
                host->needsFramesUntil(now + LiveFire::shakeDuration);
            }
        });
    });
}

View FPSTheme::background(double s) const
{
    return HUDPanel(0.3 * s, accent, isArmed);
}

Shape FPSTheme::barShape(double s) const
{
    return ChamferedRectangle(0.3 * s);
}

namespace {

// The glows last made, newest first, within a couple of megabytes: a sweep that
// comes back to a tile finds its glow, and the hovered tile of a magnifying
// sweep, whose size changes a little on every frame, takes the one made within
// a few pixels of its size, drawn as it stands, centred: a glow that soft looks
// the same.
struct KeptGlow {
    // How many pixels off its size a kept glow is drawn unscaled.
    static constexpr int near = 6;
    quint64 key = 0;
    QSize px;
    // The part of the picture that is not clear, and where it lies in it.
    QImage picture;
    QPoint at;
};

// A picture less its clear rows and columns: the glow's margin is made for the
// largest icons, and a blur's far reach rounds to nothing.
KeptGlow trimmed(quint64 key, const QImage& img)
{
    const int w = img.width(), h = img.height();
    auto line = [&](int y) { return reinterpret_cast<const QRgb*>(img.constScanLine(y)); };
    auto inked = [&](int y) { return std::any_of(line(y), line(y) + w, [](QRgb c) { return qAlpha(c) != 0; }); };
    int top = 0, bottom = h - 1;
    while (top < h && !inked(top))
        ++top;
    if (top == h)
        return { key, img.size(), {}, {} };
    while (!inked(bottom))
        --bottom;
    // Each row is looked at only outside the columns found inked so far.
    int left = w, right = -1;
    for (int y = top; y <= bottom; ++y) {
        const QRgb* row = line(y);
        for (int x = 0; x < left; ++x)
            if (qAlpha(row[x]) != 0) {
                left = x;
                break;
            }
        for (int x = w - 1; x > right; --x)
            if (qAlpha(row[x]) != 0) {
                right = x;
                break;
            }
    }
    const QRect kept(QPoint(left, top), QPoint(right, bottom));
    return { key, img.size(), img.copy(kept), kept.topLeft() };
}

const KeptGlow& keptGlow(quint64 key, QSize px, const std::function<QImage()>& make)
{
    static std::vector<KeptGlow> kept;
    auto best = kept.end();
    int off = KeptGlow::near + 1;
    for (auto it = kept.begin(); it != kept.end(); ++it) {
        const int d = std::max(std::abs(it->px.width() - px.width()), std::abs(it->px.height() - px.height()));
        if (it->key == key && d < off) {
            best = it;
            off = d;
        }
    }
    if (best != kept.end()) {
        std::rotate(kept.begin(), best, best + 1);
        return kept.front();
    }
    kept.insert(kept.begin(), trimmed(key, make()));
    constexpr qsizetype most = 2 << 20;
    qsizetype bytes = 0;
    for (auto it = kept.begin(); it != kept.end(); ++it) {
        bytes += it->picture.sizeInBytes();
        if (bytes > most && it != kept.begin()) {
            kept.erase(it, kept.end());
            break;
        }
    }
    return kept.front();
}

// The hovered icon's glow: the icon and its brackets filled solid, blurred and
// tinted, laid behind them. Neither a magnifying sweep nor the glow fading in
// blurs again on every frame.
View TargetGlow(const DockItem& item, const Color& color, qreal radius, qreal bracketScale, qreal lineWidth)
{
    return Component([item, color, radius, bracketScale, lineWidth](Context& ctx) -> View {
        DockModel* model = ctx.object<DockModel>();
        if (!model)
            return {};
        const IconImage image = DockIcons::icon(item, DockIcons::sources(model->platform()));
        if (image.isNull())
            return {};
        // The brackets reach past the icon by their growth about its centre (for
        // icons up to twice the largest size) and half their line.
        const qreal margin = std::ceil(3 * blurSigma(radius) + 1 + (bracketScale - 1) * 128 / 2 + lineWidth);
        // Only the icon's coverage shows in the glow: tiles of one outline share it.
        quint64 key = iconOutlineKey(image, quint32(qHash(DockIcons::cacheKey(item).value_or(item.id), 0x610f)));
        for (const double v : { color.r, color.g, color.b, color.a, radius, bracketScale, lineWidth })
            key = key * 1099511628211ULL ^ qHash(v);
        auto blurred = [image, color, radius, bracketScale, lineWidth, margin](QPainter& p, const QRectF& box) {
            drawBlurred(
                p, box, radius, color,
                [&](QPainter& sp) {
                    const QRectF frame = box.adjusted(margin, margin, -margin, -margin);
                    paintInBands(sp, frame, [&](QPainter& q) { image.draw(q, frame); });
                    StrokeStyle line;
                    line.width = lineWidth;
                    line.cap = Qt::FlatCap;
                    line.join = Qt::MiterJoin;
                    line.miterLimit = 10;
                    const QPointF c = frame.center();
                    sp.translate(c);
                    sp.scale(bracketScale, bracketScale);
                    sp.translate(-c);
                    strokeInBands(sp, FPS::targetBrackets(frame), line.pen(QBrush(Qt::black)));
                },
                true);
        };
        return Canvas([key, blurred](QPainter& p, QSizeF size) {
            const QRectF box(QPointF(0, 0), size);
            const QTransform device = p.deviceTransform();
            const QRectF d = device.mapRect(box);
            const QSize px(std::max(1, int(std::lround(d.width()))), std::max(1, int(std::lround(d.height()))));
            // Keyed by the device's scale too: a point is not the same at 1x and 2x.
            const quint64 k = key ^ (quint64(std::lround(std::abs(device.m22()) * 4)) << 56);
            const KeptGlow& glow = keptGlow(k, px, [&] {
                QImage img(px, QImage::Format_ARGB32_Premultiplied);
                img.fill(Qt::transparent);
                QPainter ip(&img);
                ip.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
                ip.scale(px.width() / size.width(), px.height() / size.height());
                blurred(ip, box);
                return img;
            });
            if (glow.picture.isNull())
                return;
            if (device.type() > QTransform::TxScale) {
                const qreal kx = size.width() / glow.px.width(), ky = size.height() / glow.px.height();
                p.setRenderHint(QPainter::SmoothPixmapTransform);
                p.drawImage(
                    QRectF(glow.at.x() * kx, glow.at.y() * ky, glow.picture.width() * kx, glow.picture.height() * ky),
                    glow.picture);
                return;
            }
            // In device pixels and unsmoothed: a plain copy of its rows.
            const QPoint corner = glow.at
                + QPoint(int(std::round(d.center().x() - glow.px.width() / 2.0)),
                    int(std::round(d.center().y() - glow.px.height() / 2.0)));
            const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1;
            p.save();
            p.setWorldTransform(QTransform::fromScale(1 / dpr, 1 / dpr));
            p.setRenderHint(QPainter::SmoothPixmapTransform, false);
            p.drawImage(corner, glow.picture);
            p.restore();
        })
            .padding(-margin)
            .allowsHitTesting(false);
    });
}

} // namespace

namespace {

// An icon's target brackets, drawn from a picture of the top-left one alone,
// mirrored for the others: they are a picture's four corners, and its middle,
// which is clear, costs nothing to draw. The corner is the part of a picture of
// all four at the drawn pixel size (the box's size rounded to pixels, on whole
// pixels) that holds it, so the pixels are the same as that picture's. The
// corners of a size are shared by every tile drawn at it: a magnifying sweep
// takes tile after tile through the same sizes, and a resting bar has one.
struct BracketKey {
    QSize px;
    QRgb ink = 0;
    int lineWidth = 0; // hundredths of a point
    int scaleX = 0, scaleY = 0; // device pixels a point, in 64ths
    bool operator==(const BracketKey&) const = default;
};

// A corner's ink lies along its two edges: it is kept as those two strips, a
// fraction of its pixels, each drawn where it lies in the corner.
struct Strip {
    QImage image;
    QPoint at; // in the corner's pixels
};

struct BracketCorners {
    BracketKey key;
    quint64 used = 0;
    QSize size; // of a corner, in pixels
    std::array<std::array<Strip, 2>, 4> corners; // top left, top right, bottom left, bottom right
    qsizetype bytes = 0;
};

// The top-left corner's strips, and mirrored for the other three.
BracketCorners bracketStrips(const BracketKey& key, const QImage& corner)
{
    const int w = corner.width(), h = corner.height();
    // How far in from the top and the left edge there is ink.
    int thick = 0;
    for (int y = 0; y < h; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(corner.constScanLine(y));
        for (int x = thick; x < w; ++x)
            if (qAlpha(line[x]) != 0 && std::min(x, y) >= thick)
                thick = std::min(x, y) + 1;
    }
    thick = std::min({ thick, w, h });
    const QImage top = corner.copy(0, 0, w, thick), left = corner.copy(0, thick, thick, h - thick);
    BracketCorners b;
    b.key = key;
    b.size = corner.size();
    b.corners[0] = { Strip { top, { 0, 0 } }, Strip { left, { 0, thick } } };
    b.corners[1]
        = { Strip { top.mirrored(true, false), { 0, 0 } }, Strip { left.mirrored(true, false), { w - thick, thick } } };
    b.corners[2]
        = { Strip { top.mirrored(false, true), { 0, h - thick } }, Strip { left.mirrored(false, true), { 0, 0 } } };
    b.corners[3] = { Strip { top.mirrored(true, true), { 0, h - thick } },
        Strip { left.mirrored(true, true), { w - thick, 0 } } };
    b.bytes = 4 * (top.sizeInBytes() + left.sizeInBytes());
    return b;
}

// Those made lately, within half a megabyte: the sizes of a sweep's tiles.
std::vector<BracketCorners>& keptBrackets()
{
    static std::vector<BracketCorners> kept;
    return kept;
}

int bracketsMade = 0;

const BracketCorners& bracketCorners(const BracketKey& key, const std::function<QImage()>& make)
{
    static quint64 clock = 0;
    std::vector<BracketCorners>& kept = keptBrackets();
    const auto it = std::find_if(kept.begin(), kept.end(), [&](const BracketCorners& b) { return b.key == key; });
    if (it != kept.end()) {
        it->used = ++clock;
        return *it;
    }
    ++bracketsMade;
    constexpr qsizetype most = 512 << 10;
    qsizetype bytes = 0;
    for (const BracketCorners& b : kept)
        bytes += b.bytes;
    BracketCorners made = bracketStrips(key, make());
    made.used = ++clock;
    // The least lately used give way.
    while (!kept.empty() && bytes + made.bytes > most) {
        const auto oldest = std::min_element(
            kept.begin(), kept.end(), [](const BracketCorners& a, const BracketCorners& b) { return a.used < b.used; });
        bytes -= oldest->bytes;
        kept.erase(oldest);
    }
    kept.push_back(std::move(made));
    return kept.back();
}

void drawBrackets(QPainter& p, QSizeF size, const QColor& ink, qreal lw)
{
    const QRectF box(QPointF(0, 0), size);
    // All four brackets, or with `topLeftOnly` the one the kept corner shows.
    auto stroke = [&](QPainter& q, const QRectF& r, bool topLeftOnly = false) {
        StrokeStyle line;
        line.width = lw;
        line.cap = Qt::FlatCap;
        line.join = Qt::MiterJoin;
        line.miterLimit = 10;
        QPainterPath path = FPS::targetBrackets(r.adjusted(lw, lw, -lw, -lw));
        if (topLeftOnly) {
            // The first bracket is the top-left one: its three points.
            QPainterPath first;
            first.moveTo(path.elementAt(0));
            first.lineTo(path.elementAt(1));
            first.lineTo(path.elementAt(2));
            path = first;
        }
        strokeInBands(q, path, line.pen(QBrush(ink)));
    };
    const QTransform device = p.deviceTransform();
    if (device.type() > QTransform::TxScale || !(size.width() > 2 * lw) || !(size.height() > 2 * lw)) {
        p.setRenderHint(QPainter::Antialiasing);
        stroke(p, box);
        return;
    }
    const QRectF d = device.mapRect(box);
    const QSize px(std::max(1, int(std::lround(d.width()))), std::max(1, int(std::lround(d.height()))));
    const double kx = px.width() / size.width(), ky = px.height() / size.height();
    // Shared by the tiles drawn at this pixel size and device scale (in steps
    // of a 64th): made by the first of them, it is within a fraction of a pixel
    // of the others' own.
    const BracketKey key { px, ink.rgba(), int(std::lround(lw * 100)), int(std::lround(std::abs(device.m11()) * 64)),
        int(std::lround(std::abs(device.m22()) * 64)) };
    const BracketCorners& corners = bracketCorners(key, [&] {
        // The corner reaches along each edge by the bracket's length and its line.
        const double reach = lw + 0.22 * (size.width() - 2 * lw);
        const QSize corner(std::min(px.width(), int(std::ceil(reach * kx)) + 1),
            std::min(px.height(), int(std::ceil(reach * ky)) + 1));
        QImage img(corner, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QPainter q(&img);
        q.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
        q.scale(kx, ky);
        stroke(q, box, true);
        return img;
    });
    const QSize made = corners.size;
    const QPoint origin(int(std::round(d.left())), int(std::round(d.top())));
    const int right = origin.x() + px.width() - made.width(), bottom = origin.y() + px.height() - made.height();
    const std::array<QPoint, 4> at { origin, QPoint(right, origin.y()), QPoint(origin.x(), bottom),
        QPoint(right, bottom) };
    // In device pixels and unsmoothed, each corner is a plain copy of its rows.
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1;
    p.save();
    p.setWorldTransform(QTransform::fromScale(1 / dpr, 1 / dpr));
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    for (size_t i = 0; i < 4; ++i)
        for (const Strip& strip : corners.corners[i])
            if (!strip.image.isNull())
                p.drawImage(at[i] + strip.at, strip.image);
    p.restore();
}

} // namespace

int FPS::bracketPictureCount()
{
    return bracketsMade;
}

namespace {

// The brackets as a view of their own.
View TargetBrackets(const QColor& ink, qreal lw)
{
    return Canvas([ink, lw](QPainter& p, QSizeF size) { drawBrackets(p, size, ink, lw); });
}

} // namespace

View FPSTheme::icon(const DockItem& item, bool isHovered) const
{
    constexpr double restingSaturation = 0.8;
    constexpr double glowRadius = 6;
    const Color a = accent;
    auto target = [item, isHovered, a] {
        // The brackets reach past the frame by the line's width, as the stroke does.
        const QColor ink = (isHovered ? a : Color::white(1, 0.2)).toQColor();
        const qreal lw = isHovered ? 2 : 1;
        const View brackets
            = TargetBrackets(ink, lw).padding(-lw).allowsHitTesting(false).scaleEffect(isHovered ? 1.16 : 1.04);
        // Each look is a picture kept at its saturation, so no frame filters an
        // icon; the glow, there only while hovered, fades in and out with it.
        const View glow
            = isHovered ? TargetGlow(item, a.opacity(0.5), glowRadius, 1.16, 2).transition(Transition::fade()) : View();
        return DesaturatedIcon(item, isHovered ? 1 : restingSaturation).overlay(brackets).background(glow);
    };
    return isArmed ? ArmedIcon(item, target) : target();
}

View FPSTheme::separator(double s) const
{
    return Rectangle().fill(Color::white(1, 0.3)).frame(1, 0.85 * s).overlay(Rectangle().fill(accent).frame(7, 2));
}

View FPSTheme::label(const QString& text) const
{
    const Color a = accent;
    quint64 key = 0xf951abe1;
    for (const double v : { a.r, a.g, a.b, a.a })
        key = key * 1099511628211ULL ^ qHash(v);
    // The panel, its edge and the accent bar lie clear of the text: one picture
    // behind it, drawn once per height and widened to the label. The edge is
    // stroked on the outline, so the picture reaches a point past the frame.
    const View face = StretchedImage(key, 12,
        [a](QPainter& p, const QRectF& box) {
            const QRectF r = box.adjusted(1, 1, -1, -1);
            const QPainterPath outline = FPS::chamferedRectangle(r, 7);
            paintInBands(p, outline.boundingRect(),
                [&](QPainter& q) { q.fillPath(outline, FPSTheme::hudPanelColor().toQColor()); });
            StrokeStyle edge;
            edge.width = 1;
            strokeInBands(p, outline, edge.pen(QBrush(a.opacity(0.8).toQColor())));
            p.fillRect(QRectF(r.left() + 3, r.top() + 4, 3, r.height() - 8), a.toQColor());
        })
                          .padding(-1)
                          .allowsHitTesting(false);
    return Text(text)
        .uppercased()
        .font(Font::custom(QStringLiteral("DINCondensed-Bold"), 16))
        .tracking(1.5)
        .foregroundStyle(Color::white(1))
        .padding(Edges { 5, 14, 2, 12 })
        .background(face)
        .fixedSize();
}

View FPSTheme::overlay(double s) const
{
    return isArmed ? LiveFireLayer(accent, s) : View();
}
