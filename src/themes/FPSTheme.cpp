#include "themes/FPSTheme.h"

#include "dock/GlassTheme.h"
#include "model/DockIcons.h"
#include "model/DockModel.h"
#include "model/DockThemeID.h"
#include "platform/Platform.h"
#include "themes/GlitterTheme.h"
#include "themes/IconShadow.h"
#include "themes/LiveFire.h"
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
                p.fillPath(outline, FPSTheme::hudPanelColor().toQColor());
                p.save();
                p.setClipPath(outline, Qt::IntersectClip);
                for (qreal y = 0; y < r.height(); y += 3)
                    p.fillRect(QRectF(r.left(), r.top() + y, r.width(), 1), QColor::fromRgbF(1, 1, 1, 0.035f));
                p.restore();
                StrokeStyle edge;
                edge.width = 1;
                p.strokePath(outline, edge.pen(QBrush(Color::white(1, 0.28).toQColor())));
                StrokeStyle corners;
                corners.width = 2.5;
                corners.cap = Qt::SquareCap;
                corners.join = Qt::MiterJoin;
                corners.miterLimit = 10;
                p.strokePath(FPS::chamferAccents(r, cut), corners.pen(QBrush(accent.toQColor())));
            });
        const View panel
            = face.overlay(RangeTicks().frame(std::nullopt, 4).padding(Edges { 0, cut, 2, cut }), align::bottom);
        if (!isArmed)
            return panel.allowsHitTesting(false).contentShape(shape);
        const QPointer<ShotEffects> shots = ctx.object<ShotEffects>();
        Host* host = &ctx.host();
        return panel.contentShape(shape).onTapGesture([shots, host](QPointF q) {
            if (shots)
                shots->fire(shots->toWindow(q), host->now());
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

struct KeptGlow {
    // How many pixels off its size a kept glow is drawn unscaled.
    static constexpr int near = 6;
    quint64 key = 0;
    QSize px;
    QImage picture;
};

// The hovered icon's glow: the icon and its brackets filled solid, blurred and
// tinted, laid behind them. It is one picture per drawn size among those kept,
// so neither a magnifying sweep nor the glow fading in blurs again on every frame.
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
        quint64 key = qHash(DockIcons::cacheKey(item).value_or(item.id), 0x610f);
        for (const double v : { color.r, color.g, color.b, color.a, radius, bracketScale, lineWidth })
            key = key * 1099511628211ULL ^ qHash(v);
        // The low half names the picture; the toolkit mixes the drawn size into the high half.
        key &= 0xffffffffULL;
        auto blurred = [image, color, radius, bracketScale, lineWidth, margin](QPainter& p, const QRectF& box) {
            drawBlurred(p, box, radius, color, [&](QPainter& sp) {
                const QRectF frame = box.adjusted(margin, margin, -margin, -margin);
                image.draw(sp, frame);
                StrokeStyle line;
                line.width = lineWidth;
                line.cap = Qt::FlatCap;
                line.join = Qt::MiterJoin;
                line.miterLimit = 10;
                const QPointF c = frame.center();
                sp.translate(c);
                sp.scale(bracketScale, bracketScale);
                sp.translate(-c);
                sp.strokePath(FPS::targetBrackets(frame), line.pen(QBrush(Qt::black)));
            });
        };
        // The picture last made, drawn as it stands, centred, while the drawn
        // size stays within a few pixels of its own: a glow that soft looks the
        // same, and the hovered tile of a magnifying sweep, whose size changes a
        // little on every frame, blurs nothing and draws nothing scaled.
        auto& kept = ctx.state<std::shared_ptr<KeptGlow>>();
        if (!kept)
            kept = std::make_shared<KeptGlow>();
        const std::shared_ptr<KeptGlow> glow = kept;
        return Canvas([glow, key, blurred](QPainter& p, QSizeF size) {
            const QRectF box(QPointF(0, 0), size);
            const QTransform device = p.deviceTransform();
            const QRectF d = device.mapRect(box);
            const QSize px(std::max(1, int(std::lround(d.width()))), std::max(1, int(std::lround(d.height()))));
            if (glow->picture.isNull() || glow->key != key || std::abs(glow->px.width() - px.width()) > KeptGlow::near
                || std::abs(glow->px.height() - px.height()) > KeptGlow::near) {
                QImage img(px, QImage::Format_ARGB32_Premultiplied);
                img.fill(Qt::transparent);
                {
                    QPainter ip(&img);
                    ip.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
                    ip.scale(px.width() / size.width(), px.height() / size.height());
                    drawKept(ip, box, 0x610f000000000000ULL ^ key, blurred);
                }
                *glow = { key, px, img };
            }
            if (device.type() > QTransform::TxScale) {
                p.setRenderHint(QPainter::SmoothPixmapTransform);
                p.drawImage(box, glow->picture);
                return;
            }
            const QImage& picture = glow->picture;
            const QPointF corner(std::round(d.center().x() - picture.width() / 2.0),
                std::round(d.center().y() - picture.height() / 2.0));
            const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1;
            p.save();
            p.setWorldTransform(QTransform::fromScale(1 / dpr, 1 / dpr));
            p.drawImage(QRectF(corner, QSizeF(picture.size())), picture, QRectF(picture.rect()));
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
// pixels) that holds it, so the pixels are the same as that picture's; made
// again only when that size changes, it is small enough that a tile growing
// on every frame draws it anew rather than scaling a picture of the whole.
struct KeptBrackets {
    QSize px;
    std::array<QImage, 4> corners; // top left, top right, bottom left, bottom right
};

void drawBrackets(QPainter& p, QSizeF size, KeptBrackets& kept, const QColor& ink, qreal lw)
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
        q.strokePath(path, line.pen(QBrush(ink)));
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
    // The corner reaches along each edge by the bracket's length and its line.
    const double reach = lw + 0.22 * (size.width() - 2 * lw);
    const QSize corner(
        std::min(px.width(), int(std::ceil(reach * kx)) + 1), std::min(px.height(), int(std::ceil(reach * ky)) + 1));
    if (kept.px != px || kept.corners[0].isNull()) {
        QImage img(corner, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        {
            QPainter q(&img);
            q.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
            q.scale(kx, ky);
            stroke(q, box, true);
        }
        kept.px = px;
        kept.corners = { img, img.mirrored(true, false), img.mirrored(false, true), img.mirrored(true, true) };
    }
    const QPointF origin(std::round(d.left()), std::round(d.top()));
    const double right = origin.x() + px.width() - corner.width(), bottom = origin.y() + px.height() - corner.height();
    const std::array<QPointF, 4> at { origin, QPointF(right, origin.y()), QPointF(origin.x(), bottom),
        QPointF(right, bottom) };
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1;
    p.save();
    p.setWorldTransform(QTransform::fromScale(1 / dpr, 1 / dpr));
    for (size_t i = 0; i < 4; ++i)
        p.drawImage(QRectF(at[i], QSizeF(corner)), kept.corners[i], QRectF(kept.corners[i].rect()));
    p.restore();
}

// The brackets as a view of their own, keeping their corner while their node lives.
View TargetBrackets(const QColor& ink, qreal lw)
{
    return Component([ink, lw](Context& ctx) -> View {
        auto& box = ctx.state<std::shared_ptr<KeptBrackets>>();
        if (!box)
            box = std::make_shared<KeptBrackets>();
        const std::shared_ptr<KeptBrackets> kept = box;
        return Canvas([kept, ink, lw](QPainter& p, QSizeF size) { drawBrackets(p, size, *kept, ink, lw); });
    });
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
            p.fillPath(outline, FPSTheme::hudPanelColor().toQColor());
            StrokeStyle edge;
            edge.width = 1;
            p.strokePath(outline, edge.pen(QBrush(a.opacity(0.8).toQColor())));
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
