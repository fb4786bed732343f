#include "themes/ClotheslineTheme.h"

#include "dock/GlassTheme.h"
#include "model/DockThemeID.h"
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
    const View line = Canvas([rope, lineY](QPainter& p, QSizeF size) {
        const qreal w = size.width(), h = size.height(), l = lineY;
        const QColor pole = rope.opacity(0.75).toQColor();
        p.fillPath(continuousRoundedRect(QRectF(6, l - 5, 4, h), 1.5), pole);
        p.fillPath(continuousRoundedRect(QRectF(w - 10, l - 5, 4, h), 1.5), pole);
        QPainterPath curve(QPointF(8, l - 1));
        curve.quadTo(QPointF(w / 2, l + 5), QPointF(w - 8, l - 1));
        p.strokePath(curve, QPen(rope.toQColor(), 1.4));
    }).allowsHitTesting(false);
    StrokeStyle edge;
    edge.width = 1;
    return ZStack(align::center,
        { BarShadow(cornerRadius, Color::rgb(0, 0, 0, 0.22), 8, 0, 4),
            shape.fill(LinearGradient::unit(evenStops(palette.sky), unit::top, unit::bottom)), line.clipShape(shape),
            shape.strokeBorder(Color::white(1, 0.55), edge) })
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
        .shadow(Color::rgb(0, 0, 0, 0.25), 4, 0, 2)
        .fixedSize();
}

View Peg(const Color& color)
{
    const View jaws = HStack(1, VAlign::center,
        { RoundedRectangle(1, true).fill(color).frame(2.5, 12),
            RoundedRectangle(1, true).fill(color.mix(Color::rgb(0, 0, 0), 0.12)).frame(2.5, 12) });
    return jaws.overlay(Capsule().fill(Color::white(0.55)).frame(7, 2))
        .frame(6, 12)
        .shadow(Color::rgb(0, 0, 0, 0.25), 0.5, 0, 0.5);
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
    Task gust;
    Task motionOver;
    double motionEnd = -never;
    Clothesline::GustTimer gustTimer;
    QString gustKey;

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

double wallSeconds(const Clock& clock)
{
    return double(clock.date().toMSecsSinceEpoch()) / 1000.0;
}

void scheduleGust(const std::shared_ptr<LaundryState>& st, Host* host)
{
    Clock& clock = host->clock();
    const double wait = st->gustTimer.wait(wallSeconds(clock), 0.0015 * st->midX);
    const std::weak_ptr<LaundryState> weak = st;
    st->gust = Task::sleep(clock, wait, [weak, host] {
        const auto s = weak.lock();
        if (!s)
            return;
        if (s->gustTimer.wake(wallSeconds(host->clock()), 0.0015 * s->midX)) {
            s->gusts += 1;
            s->swayFrom = s->sway(host->now());
            s->swayStart = host->now();
            host->setNeedsUpdate();
        }
        scheduleGust(s, host);
    });
}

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
            host->setNeedsUpdate();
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
            st->gustTimer.reset();
            scheduleGust(st, host);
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

        // The sway and the drop play on a timeline of their own, which pauses
        // (and is looked at again) when both are over.
        const double end
            = std::max(st->swayStart + Clothesline::swayDuration, st->dropStart + Clothesline::dropDuration);
        const bool moving = now < end;
        if (moving && !(st->motionEnd == end)) {
            st->motionEnd = end;
            st->motionOver = Task::sleep(host->clock(), end - now, [host] { host->setNeedsUpdate(); });
        }
        const std::weak_ptr<LaundryState> weak = st;
        const View icon = TimelineView(TimelineSchedule::animation(1.0 / 60, !moving),
            [weak, flapping, moving](const TimelineContext& tc) -> View {
                const auto s = weak.lock();
                if (!s)
                    return {};
                // At rest once paused, whenever the last tick fell.
                const double t = moving ? tc.time : never;
                const Clothesline::DropMotion drop = s->drop(t);
                return flapping()
                    .rotationEffect(s->sway(t), unit::top)
                    .rotationEffect(drop.angle)
                    .offset(0, drop.y)
                    .opacity(drop.opacity);
            });
        return icon.overlay(Peg(peg).offset(0, -5).allowsHitTesting(false), align::top)
            .onGeometryChange(CoordinateSpace::named(QStringLiteral("dockPanel")), [weak](const QRectF& r) {
                if (const auto s = weak.lock()) {
                    s->midX = r.center().x();
                    s->iconSize = r.height();
                }
            });
    });
}

View ClotheslineTheme::icon(const DockItem& item, bool isHovered) const
{
    return Laundry(item, isHovered, palette.peg);
}
