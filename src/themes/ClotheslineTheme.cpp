#include "themes/ClotheslineTheme.h"

#include "dock/GlassTheme.h"
#include "model/DockThemeID.h"
#include "themes/IconShadow.h"
#include "ui/Host.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace ui;

const std::vector<ClotheslineTheme::Palette>& ClotheslineTheme::palettes()
{
    static const std::vector<Palette> list = [] {
        auto c = [](double r, double g, double b) { return Color::rgb(r, g, b); };
        const QStringList& n = ThemeColorSets::clothesline;
        return std::vector<Palette> {
            { n[0], { c(0.72, 0.87, 1), c(0.92, 0.97, 1) }, c(0.55, 0.47, 0.4), c(0.86, 0.7, 0.48),
                c(0.25, 0.45, 0.7) },
            { n[1], { c(1, 0.78, 0.6), c(0.95, 0.7, 0.82) }, c(0.45, 0.32, 0.3), c(0.9, 0.78, 0.6), c(0.7, 0.3, 0.35) },
            { n[2], { c(0.78, 0.95, 0.88), c(0.95, 1, 0.96) }, c(0.4, 0.5, 0.45), c(0.98, 0.85, 0.9),
                c(0.2, 0.55, 0.45) },
        };
    }();
    return list;
}

QStringList ClotheslineTheme::colorSetNames()
{
    return ThemeColorSets::clothesline;
}

std::shared_ptr<const DockTheme> ClotheslineTheme::make(const ThemeInputs& in)
{
    return std::make_shared<ClotheslineTheme>(in.entry(palettes()));
}

double ClotheslineTheme::flapAngle(double t)
{
    if (!(t > 0))
        return 0;
    auto smooth = [](double u) {
        const double c = std::clamp(u, 0.0, 1.0);
        return c * c * (3 - 2 * c);
    };
    return smooth(t / 0.8) * (1 - smooth((t - 2) / 1.5))
        * (4.5 * std::sin(3.4 * t) + 1.5 * std::sin(7.9 * t) + 1.2 * std::sin(1.7 * t));
}

// --- The yard ----------------------------------------------------------------------

View Yard(const ClotheslineTheme::Palette& palette, qreal cornerRadius, qreal lineY)
{
    const Shape shape = RoundedRectangle(cornerRadius, true);
    const Color rope = palette.rope;
    const std::vector<Color> sky = palette.sky;
    quint64 key = 0x7a7d;
    for (const Color& c : { sky.front(), sky.back(), rope })
        for (const double v : { c.r, c.g, c.b, c.a })
            key = key * 1099511628211ULL ^ qHash(v);
    key = key * 1099511628211ULL ^ qHash(cornerRadius) ^ qHash(lineY) << 1;
    // The sky, the poles and the edge are the same all along the middle: drawn
    // once per height and widened. Only the rope, whose sag spans the width, is
    // stroked at each width.
    const View yard = StretchedImage(
        key, std::max<qreal>(1.6 * cornerRadius, 10) + 1, [shape, sky, rope, lineY](QPainter& p, const QRectF& r) {
            const QPainterPath outline = shape.path(r);
            p.fillPath(outline, Paint(LinearGradient::unit(evenStops(sky), unit::top, unit::bottom)).brush(r));
            const qreal w = r.width(), h = r.height(), l = lineY;
            const QColor pole = rope.opacity(0.75).toQColor();
            p.save();
            p.setClipPath(outline, Qt::IntersectClip);
            p.fillPath(continuousRoundedRect(QRectF(6, l - 5, 4, h), 1.5), pole);
            p.fillPath(continuousRoundedRect(QRectF(w - 10, l - 5, 4, h), 1.5), pole);
            p.restore();
            StrokeStyle edge;
            edge.width = 1;
            const QPainterPath inner = shape.path(r.adjusted(0.5, 0.5, -0.5, -0.5));
            p.strokePath(inner, edge.pen(QBrush(Color::white(1, 0.55).toQColor())));
        });
    const View line = Canvas([shape, rope, lineY](QPainter& p, QSizeF size) {
        const qreal w = size.width(), h = size.height(), l = lineY;
        if (!(w > 16) || !(h > 0))
            return;
        // The rope sags by the same 3 points at every width, so a picture of it
        // widened by a tenth is the rope at that width: a bar that grows on each
        // frame of a magnification strokes it anew only now and then.
        struct Rope {
            QImage image;
            qreal width = 0, height = 0, scale = 0, top = 0;
            QRgb color = 0;
        };
        static Rope cache;
        const qreal scale = p.deviceTransform().m22();
        const qreal top = std::floor(l - 4), bottom = std::ceil(l + 5);
        if (cache.image.isNull() || cache.height != h || cache.scale != scale || cache.top != top
            || cache.color != rope.toQColor().rgba() || std::abs(w / cache.width - 1) > 0.1) {
            QImage img(QSize(int(std::ceil(w * scale)), std::max(1, int(std::ceil((bottom - top) * scale)))),
                QImage::Format_ARGB32_Premultiplied);
            img.fill(Qt::transparent);
            {
                QPainter ip(&img);
                ip.setRenderHint(QPainter::Antialiasing);
                ip.scale(scale, scale);
                ip.translate(0, -top);
                QPainterPath curve(QPointF(8, l - 1));
                curve.quadTo(QPointF(w / 2, l + 5), QPointF(w - 8, l - 1));
                const QPen pen(rope.toQColor(), 1.4);
                // Clipped to the bar, which a small icon size lifts the rope out of.
                ip.setClipPath(shape.path(QRectF(0, 0, w, h)));
                ip.strokePath(curve, pen);
            }
            cache = { img, w, h, scale, top, rope.toQColor().rgba() };
        }
        const qreal ends = 6;
        const QRectF target(ends, top, w - 2 * ends, bottom - top);
        const QRectF source(ends * scale, 0, (cache.width - 2 * ends) * scale, cache.image.height());
        const QTransform t = p.deviceTransform();
        if (t.type() > QTransform::TxScale || !(t.m11() > 0) || !(t.m22() > 0)) {
            p.drawImage(target, cache.image, source);
            return;
        }
        // The widened rope kept for the bar's width in whole pixels and its
        // place within a pixel, among the last few: a magnifying bar's width
        // wavers by a pixel or two, and a frame copies the rope as it stands.
        struct Widened {
            quint64 key = 0;
            QImage image;
            QPoint at; // device pixels from the bar's whole-pixel origin
        };
        static std::vector<Widened> kept;
        const qreal fx = t.dx() - std::floor(t.dx()), fy = t.dy() - std::floor(t.dy());
        quint64 key = quint64(cache.image.cacheKey());
        for (const double v : { std::round(w * t.m11()), t.m11(), t.m22(), std::round(fx * 64), std::round(fy * 64),
                 double(p.renderHints()) })
            key = key * 1099511628211ULL ^ qHash(v);
        auto it = std::find_if(kept.begin(), kept.end(), [&](const Widened& k) { return k.key == key; });
        if (it == kept.end()) {
            const QTransform local(t.m11(), 0, 0, t.m22(), fx, fy);
            const QRect box = local.mapRect(target).toAlignedRect();
            Widened k { key, QImage(box.size().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied),
                box.topLeft() };
            k.image.fill(Qt::transparent);
            {
                QPainter ip(&k.image);
                ip.setRenderHints(p.renderHints());
                ip.setTransform(local * QTransform::fromTranslate(-box.left(), -box.top()));
                ip.drawImage(target, cache.image, source);
            }
            kept.insert(kept.begin(), std::move(k));
            if (kept.size() > 4)
                kept.pop_back();
            it = kept.begin();
        } else if (it != kept.begin()) {
            std::rotate(kept.begin(), it, it + 1);
            it = kept.begin();
        }
        const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1;
        p.save();
        p.setWorldTransform(QTransform::fromScale(1 / dpr, 1 / dpr));
        p.drawImage(QPoint(int(std::floor(t.dx())), int(std::floor(t.dy()))) + it->at, it->image);
        p.restore();
    }).allowsHitTesting(false);
    return ZStack(align::center, { OpaqueBarShadow(cornerRadius, Color::rgb(0, 0, 0, 0.22), 8, 0, 4), yard, line })
        .allowsHitTesting(false)
        .contentShape(shape);
}

View ClotheslineTheme::background(double s) const
{
    return Yard(palette, 0.31 * s, 0.12 * s - 2);
}

View ClotheslineTheme::separator(double s) const
{
    return Capsule().fill(palette.rope.opacity(0.7)).frame(2, 0.7 * s);
}

View ClotheslineTheme::label(const QString& text) const
{
    StrokeStyle stitch;
    stitch.width = 1;
    stitch.cap = Qt::FlatCap;
    stitch.join = Qt::MiterJoin;
    stitch.miterLimit = 10;
    stitch.dash = { 2.5, 2 };
    return Text(text)
        .font(Font::system(12, FontWeight::semibold, FontDesign::rounded))
        .foregroundStyle(Color::white(1))
        .padding(Edges { 5, 12, 5, 12 })
        .background(RoundedRectangle(4, true).fill(palette.tag))
        .overlay(RoundedRectangle(3, true).inset(2.5).strokeBorder(Color::white(1, 0.65), stitch))
        // The tag is solid, so its shadow is that of its outline.
        .background(BlurredShape(0x7a6, RoundedRectangle(4, true), Color::rgb(0, 0, 0, 0.25), 4, 0, 2))
        .fixedSize();
}

View Peg(const Color& color)
{
    // Drawn once with its shadow: twenty pegs hang on the line at all times.
    constexpr qreal margin = 3;
    quint64 key = 0x9e6;
    for (const double v : { color.r, color.g, color.b, color.a })
        key = key * 1099511628211ULL ^ qHash(v);
    return DrawnImage(key,
        [color](QPainter& p, const QRectF& area) {
            const QRectF r = area.adjusted(margin, margin, -margin, -margin);
            const qreal scale = p.transform().m22();
            QImage peg(QSize(int(std::lround(area.width() * scale)), int(std::lround(area.height() * scale))),
                QImage::Format_ARGB32_Premultiplied);
            peg.fill(Qt::transparent);
            {
                QPainter pp(&peg);
                pp.setRenderHint(QPainter::Antialiasing);
                pp.scale(scale, scale);
                pp.fillPath(continuousRoundedRect(QRectF(r.left(), r.top(), 2.5, 12), 1), color.toQColor());
                pp.fillPath(continuousRoundedRect(QRectF(r.left() + 3.5, r.top(), 2.5, 12), 1),
                    color.mix(Color::rgb(0, 0, 0), 0.12).toQColor());
                pp.fillPath(capsulePath(QRectF(r.left() - 0.5, r.top() + 5, 7, 2)), Color::white(0.55).toQColor());
            }
            QImage shadow = alphaOf(peg);
            blurAlpha(shadow, blurSigma(0.5) * scale);
            p.save();
            p.resetTransform();
            p.drawImage(QPointF(0, 0.5 * scale), tint(shadow, Color::rgb(0, 0, 0, 0.25)));
            p.drawImage(QPointF(0, 0), peg);
            p.restore();
        })
        .frame(6 + 2 * margin, 12 + 2 * margin)
        .padding(-margin);
}

// --- Motion -----------------------------------------------------------------------

namespace Clothesline {

double secondsToGust(double t, double midX)
{
    return WallClockBeat(30).secondsTo(t, 0.0015 * midX);
}

std::vector<KeyframeAnimator<DropMotion>::Track> dropTracks(double iconSize, double turn)
{
    const Spring spring = Spring::fromDuration(0.5, 0.3);
    return {
        { &DropMotion::y,
            KeyframeTrack({ Keyframe::cubic(4, 0.08), Keyframe::cubic(110, 0.5), Keyframe::move(-0.85 * iconSize),
                Keyframe::cubic(4, 0.3), Keyframe::springTo(0, 0.4, spring) }) },
        { &DropMotion::angle,
            KeyframeTrack({ Keyframe::cubic(0, 0.08), Keyframe::cubic(turn, 0.5), Keyframe::move(-8),
                Keyframe::cubic(3, 0.3), Keyframe::springTo(0, 0.4, spring) }) },
        { &DropMotion::opacity,
            KeyframeTrack({ Keyframe::cubic(1, 0.35), Keyframe::cubic(0, 0.23), Keyframe::cubic(1, 0.12) }) },
    };
}

DropMotion dropAt(const DropMotion& from, double iconSize, double turn, double t)
{
    DropMotion m = from;
    for (const auto& [member, track] : dropTracks(iconSize, turn))
        m.*member = track.value(from.*member, t);
    // Cubic segments overshoot; an opacity never leaves 0...1.
    m.opacity = std::clamp(m.opacity, 0.0, 1.0);
    return m;
}

double swayAt(double from, double t)
{
    static const KeyframeTrack track(
        { Keyframe::cubic(4, 0.7), Keyframe::cubic(-3, 0.8), Keyframe::cubic(1.5, 0.8), Keyframe::cubic(0, 0.7) });
    return track.value(from, t);
}

} // namespace Clothesline

namespace {

constexpr double never = std::numeric_limits<double>::infinity();
// A gust moves an icon's foot by a tenth of a pixel a frame at most: it is
// drawn again once some pixel of it has moved a quarter of one.
constexpr double swayStep = 0.25;

struct LaundryState {
    bool seen = false;
    bool wasHovered = false;
    bool wasPressed = false;
    int gusts = 0;
    int drops = 0;
    double midX = 0;
    double iconSize = 48;
    double flapStart = never;
    bool hasSettled = false;
    // The sway and the drop, each restarted from where it stands.
    double swayStart = -never;
    double swayFrom = 0;
    double dropStart = -never;
    Clothesline::DropMotion dropFrom;
    double dropTurn = 0;
    double dropSize = 48;
    Task settle;
    Task motionOver;
    double motionEnd = -never;
    Clothesline::GustTimer gustTimer;
    QString gustKey;
    // Runs this tile's body again; the rest of the dock keeps its nodes.
    std::function<void()> redraw;

    double sway(double now) const
    {
        return now - swayStart < Clothesline::swayDuration ? Clothesline::swayAt(swayFrom, now - swayStart) : 0;
    }
    Clothesline::DropMotion drop(double now) const
    {
        if (now - dropStart >= Clothesline::dropDuration)
            return {};
        return Clothesline::dropAt(dropFrom, dropSize, dropTurn, now - dropStart);
    }
};

void settleFlap(const std::shared_ptr<LaundryState>& st, Host* host, bool isHovered)
{
    st->hasSettled = false;
    st->settle.cancel();
    if (!isHovered)
        return;
    const std::weak_ptr<LaundryState> weak = st;
    st->settle = Task::sleep(host->clock(), 3.5, [weak, host] {
        if (const auto s = weak.lock()) {
            s->hasSettled = true;
            if (s->redraw)
                s->redraw();
        }
    });
}

} // namespace

View Laundry(const DockItem& item, bool isHovered, const Color& peg)
{
    return Component([item, isHovered, peg](Context& ctx) -> View {
        auto& box = ctx.state<std::shared_ptr<LaundryState>>();
        if (!box)
            box = std::make_shared<LaundryState>();
        const std::shared_ptr<LaundryState> st = box;
        st->redraw = ctx.invalidator();
        Host* host = &ctx.host();
        const double now = host->now();
        const bool isPressed = ctx.value<IsDockIconPressed>();

        if (!st->seen) {
            settleFlap(st, host, isHovered);
        } else {
            if (isHovered != st->wasHovered) {
                st->flapStart = isHovered ? now : never;
                settleFlap(st, host, isHovered);
            }
            if (isPressed != st->wasPressed && isPressed) {
                st->drops += 1;
                st->dropFrom = st->drop(now);
                st->dropStart = now;
                st->dropSize = st->iconSize;
                Random& random = themeRandom(ctx.environment());
                const double a = random.uniform(25, 45);
                st->dropTurn = random.chance(0.5) ? a : -a;
            }
        }
        if (st->gustKey != item.id || !st->seen) {
            st->gustKey = item.id;
            // The beat is the state's own and ends with it.
            LaundryState* s = st.get();
            st->gustTimer.start(
                host->clock(), [s] { return 0.0015 * s->midX; },
                [s, host] {
                    // The sway is read as the icon is drawn: a gust runs no body and lays out nothing.
                    // Timed by the clock: no frame may have run for a while.
                    const double at = host->clock().now();
                    s->gusts += 1;
                    s->swayFrom = s->sway(at);
                    s->swayStart = at;
                    host->needsFramesUntil(at + Clothesline::swayDuration);
                });
        }
        st->seen = true;
        st->wasHovered = isHovered;
        st->wasPressed = isPressed;

        const bool isFlapping = isHovered && !st->hasSettled;
        const double flapStart = st->flapStart;
        auto flapping = [item, isFlapping, flapStart, isHovered] {
            return TimelineView(TimelineSchedule::animation(1.0 / 60, !isFlapping),
                [item, isFlapping, flapStart](const TimelineContext& tc) {
                    const double angle = isFlapping ? ClotheslineTheme::flapAngle(tc.time - flapStart) : 0;
                    return SystemIcon(item).rotationEffect(angle, unit::top);
                })
                .animation(Animation::spring(0.9, 1.0, 0), isHovered);
        };

        // The drop plays on a timeline of its own, which pauses (and is looked
        // at again) when it is over.
        const double end = st->dropStart + Clothesline::dropDuration;
        const bool dropping = now < end;
        if (dropping && !(st->motionEnd == end)) {
            st->motionEnd = end;
            st->motionOver = Task::sleep(host->clock(), end - now, [redraw = st->redraw] { redraw(); });
        }
        const std::weak_ptr<LaundryState> weak = st;
        const View icon = TimelineView(TimelineSchedule::animation(1.0 / 60, !dropping),
            [weak, host, flapping, dropping](const TimelineContext& tc) -> View {
                const auto s = weak.lock();
                if (!s)
                    return {};
                // At rest once paused, whenever the last tick fell.
                const Clothesline::DropMotion drop = s->drop(dropping ? tc.time : never);
                return flapping()
                    .liveRotationEffect(
                        [weak, host] {
                            const auto live = weak.lock();
                            return live ? live->sway(host->now()) : 0.0;
                        },
                        unit::top, swayStep)
                    .rotationEffect(drop.angle)
                    .offset(0, drop.y)
                    .opacity(drop.opacity);
            });
        return icon.overlay(Peg(peg).offset(0, -5).allowsHitTesting(false), align::top)
            .onGeometryChange(CoordinateSpace::named(QStringLiteral("dockPanel")), [weak](const QRectF& r) {
                const auto s = weak.lock();
                if (!s)
                    return;
                s->midX = r.center().x();
                s->iconSize = r.height();
                // The gusts start before the tile has its place, which may shift
                // while the dock starts up: the first one comes where it hangs,
                // not where a tile at 0 would be.
                s->gustTimer.retime();
            });
    });
}

View ClotheslineTheme::icon(const DockItem& item, bool isHovered) const
{
    return Laundry(item, isHovered, palette.peg);
}
