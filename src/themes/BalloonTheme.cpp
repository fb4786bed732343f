#include "themes/BalloonTheme.h"

#include "dock/GlassTheme.h"
#include "dock/WallClockBeat.h"
#include "model/DockThemeID.h"
#include "themes/GlitterTheme.h"
#include "ui/Animation.h"
#include "ui/Host.h"

#include <QHash>
#include <QPainter>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace ui;

const std::vector<BalloonTheme::Palette>& BalloonTheme::palettes()
{
    static const std::vector<Palette> list = [] {
        auto c = [](double r, double g, double b) { return Color::rgb(r, g, b); };
        const QStringList& n = ThemeColorSets::balloon;
        return std::vector<Palette> {
            { n[0], { c(0.7, 0.85, 1), c(0.92, 0.96, 1) },
                { Color::red, Color::orange, Color::yellow, Color::green, Color::blue, Color::purple, Color::pink },
                Color::white(0.45), Color::white(1) },
            { n[1], { c(1, 0.85, 0.92), c(1, 0.95, 0.85) },
                { c(1, 0.4, 0.6), c(1, 0.8, 0.3), c(0.5, 0.8, 1), c(0.6, 0.9, 0.5), c(0.8, 0.55, 1) },
                Color::white(0.5), Color::white(1) },
            { n[2], { c(0.1, 0.12, 0.28), c(0.2, 0.18, 0.4) },
                { c(1, 0.85, 0.4), Color::white(1), c(0.6, 0.8, 1), c(1, 0.6, 0.8) }, Color::white(0.75),
                c(0.85, 0.9, 1) },
        };
    }();
    return list;
}

QStringList BalloonTheme::colorSetNames()
{
    return ThemeColorSets::balloon;
}

std::shared_ptr<const DockTheme> BalloonTheme::make(const ThemeInputs& in)
{
    return std::make_shared<BalloonTheme>(in.entry(palettes()));
}

View BalloonTheme::background(double s) const
{
    const Shape shape = RoundedRectangle(0.31 * s, true);
    StrokeStyle edge;
    edge.width = 1;
    return KeptBarFace(0xba1100, 0.31 * s, LinearGradient::unit(evenStops(palette.sky), unit::top, unit::bottom),
        Color::white(1, 0.6), edge.width, { Color::rgb(0, 0, 0, 0.22), 8, 0, 4 })
        .allowsHitTesting(false)
        .contentShape(shape);
}

View BalloonTheme::separator(double s) const
{
    return Capsule().fill(palette.divider.opacity(0.6)).frame(1.5, 0.7 * s);
}

View BalloonTheme::label(const QString& text) const
{
    return Text(text)
        .font(Font::system(13, FontWeight::bold, FontDesign::rounded))
        .foregroundStyle(Color::white(0.25))
        .padding(Edges { 5, 12, 5, 12 })
        .background(StretchedImage(0xba111abe1, 24,
            [](QPainter& p, const QRectF& r) {
                p.fillPath(capsulePath(r), Qt::white);
            }).allowsHitTesting(false))
        .background(CapsuleShadow(Color::rgb(0, 0, 0, 0.2), 5, 0, 2))
        .fixedSize();
}

View BalloonTheme::icon(const DockItem& item, bool) const
{
    return BalloonIcon(item);
}

View BalloonTheme::overlay(double s) const
{
    const Color air = palette.air;
    return ParticleLayer {
        std::max(80.0, 2 * s),
        [air](QPainter& p, const ParticleField::Particle& particle) { drawBalloonAir(p, particle, air); },
        // The ring at its widest with its line, a streak's tail, a disc at its largest;
        // and the pixel each is rounded to.
        [](const ParticleField::Particle& particle) {
            const double size = std::abs(particle.size);
            if (particle.kind == 0)
                return 1.5 * size + 4;
            if (particle.kind == 1)
                return 16 + size + 3;
            return 1.8 * size + 3;
        },
    }
        .view();
}

std::vector<ParticleField::Particle> balloonPop(const QRectF& frame, Random& random)
{
    const QPointF c(frame.center().x(), frame.bottom() - 0.775 * frame.height());
    const double R = 0.75 * frame.width();
    std::vector<ParticleField::Particle> out;
    auto base = [&] {
        ParticleField::Particle p;
        p.seed = random.uniform(0, 100);
        return p;
    };
    ParticleField::Particle ring = base();
    ring.kind = 0;
    ring.position = c;
    ring.size = R;
    ring.life = 0.35;
    out.push_back(ring);
    for (int i = 0; i < 12; ++i) {
        ParticleField::Particle p = base();
        const double theta = i * 2 * M_PI / 12 + random.uniform(-0.15, 0.15);
        const double v = random.uniform(200, 290);
        p.kind = 1;
        p.position = c + 0.4 * R * QPointF(std::cos(theta), std::sin(theta));
        p.velocity = v * QPointF(std::cos(theta), std::sin(theta));
        p.size = 1;
        p.life = random.uniform(0.25, 0.4);
        p.drag = 5;
        out.push_back(p);
    }
    for (int i = 0; i < 5; ++i) {
        ParticleField::Particle p = base();
        const double a = random.uniform(0, 2 * M_PI);
        p.kind = 2;
        p.position = c + 0.3 * R * QPointF(std::cos(a), std::sin(a));
        p.velocity = QPointF(40 * std::cos(a), 40 * std::sin(a) - 10);
        p.size = random.uniform(5, 9);
        p.life = random.uniform(0.5, 0.8);
        p.drag = 3;
        out.push_back(p);
    }
    return out;
}

namespace {

// A disc of one colour, rasterised once at a few radii (4, 8, ... 64 pixels)
// and drawn scaled down from the first at least as large, on whole device
// pixels and in bands of rows: a plain copy on this thread, where filling the
// outline of a large disc hands its spans to the painter's threads. False when
// the painter turns or the disc is too large: then it is filled as an outline.
bool drawDisc(QPainter& p, QPointF centre, double radius, const Color& color, double opacity)
{
    const QTransform device = p.deviceTransform();
    const double pixels = radius * device.m11();
    if (device.type() > QTransform::TxScale || device.m11() != device.m22() || !(pixels > 0) || pixels > 64)
        return false;
    int level = 2;
    while ((1 << level) < pixels)
        ++level;
    static QHash<quint64, QImage> discs;
    const QColor ink = color.opacity(1).toQColor();
    const quint64 key = (quint64(ink.rgba()) << 8) | quint64(level);
    auto found = discs.constFind(key);
    if (found == discs.constEnd()) {
        if (discs.size() > 64)
            discs.clear();
        const int side = 2 * (1 << level) + 2;
        QImage img(side, side, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QPainter q(&img);
        q.setRenderHint(QPainter::Antialiasing);
        q.setPen(Qt::NoPen);
        q.setBrush(ink);
        q.drawEllipse(QPointF(side / 2.0, side / 2.0), double(1 << level), double(1 << level));
        q.end();
        found = discs.insert(key, img);
    }
    const QImage& img = *found;
    const double k = radius / (1 << level); // points a picture pixel
    const QRectF d
        = device.mapRect(QRectF(centre - QPointF(img.width(), img.height()) * k / 2, QSizeF(img.size()) * k));
    const QRectF snapped(
        QPointF(std::round(d.left()), std::round(d.top())), QPointF(std::round(d.right()), std::round(d.bottom())));
    if (snapped.isEmpty())
        return true;
    const QTransform back = device.inverted();
    p.save();
    p.setOpacity(p.opacity() * opacity);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    constexpr double band = 48;
    const double ky = img.height() / snapped.height();
    for (double y = 0; y < snapped.height(); y += band) {
        const double h = std::min(band, snapped.height() - y);
        p.drawImage(back.mapRect(QRectF(snapped.left(), snapped.top() + y, snapped.width(), h)), img,
            QRectF(0, y * ky, img.width(), h * ky));
    }
    p.restore();
    return true;
}

} // namespace

void drawBalloonAir(QPainter& p, const ParticleField::Particle& particle, const Color& color)
{
    const double b = particle.life > 0 ? particle.age / particle.life : 1;
    const double r = 1 - b;
    QColor c = color.toQColor();
    if (particle.kind == 0) {
        c.setAlphaF(float(color.a * 0.8 * r * r));
        const double radius = (0.4 + 1.1 * b) * particle.size;
        const double width = 0.5 + 2.5 * r;
        // The stroked circle as the ring between two circles: a fill, where a
        // stroke would first work out the outline of the pen.
        QPainterPath ring;
        ring.setFillRule(Qt::OddEvenFill);
        const double outer = radius + width / 2, inner = std::max(0.0, radius - width / 2);
        ring.addEllipse(particle.position, outer, outer);
        if (inner > 0)
            ring.addEllipse(particle.position, inner, inner);
        // Wide as it is, one fill serves better than bands of rows, which would
        // each go over the whole outline again.
        p.fillPath(ring, c);
    } else if (particle.kind == 1) {
        const double speed = std::hypot(particle.velocity.x(), particle.velocity.y());
        if (speed <= 1)
            return;
        c.setAlphaF(float(color.a * std::clamp(r, 0.0, 1.0)));
        const QPointF tail = particle.position - particle.velocity / speed * std::min(16.0, 0.06 * speed);
        QPainterPath streak(tail);
        streak.lineTo(particle.position);
        strokeInBands(p, streak, QPen(c, 1.6, Qt::SolidLine, Qt::RoundCap));
    } else {
        const double opacity = color.a * std::clamp(0.35 * r, 0.0, 1.0);
        const double radius = (0.6 + 1.2 * b) * particle.size;
        if (!drawDisc(p, particle.position, radius, color, opacity)) {
            c.setAlphaF(float(opacity));
            p.setPen(Qt::NoPen);
            p.setBrush(c);
            p.drawEllipse(particle.position, radius, radius);
        }
    }
}

namespace Balloon {

namespace {

double trackAt(const KeyframeTrack& track, double from, double t)
{
    // A track ends exactly on its last value, whatever its springs did on the way.
    if (t + 1e-9 >= track.duration())
        return track.frames().back().value;
    return track.value(from, t);
}

} // namespace

Inflation inflationAt(double t)
{
    static const KeyframeTrack scale(
        { Keyframe::cubic(1.12, 0.3825), Keyframe::cubic(1.55, 0.4675), Keyframe::linear(1.57, 0.08),
            Keyframe::move(0.86), Keyframe::springTo(1.0, 0.5, Spring::fromDuration(0.5, 0.45)) });
    static const KeyframeTrack stretch({ Keyframe::cubic(1.03, 0.255), Keyframe::cubic(0.98, 0.255),
        Keyframe::cubic(1.02, 0.34), Keyframe::linear(1.03, 0.08), Keyframe::move(1.0) });
    if (t < 0)
        return {};
    return { trackAt(scale, 1, t), trackAt(stretch, 1, t) };
}

BreezeMotion breezeAt(double t)
{
    static const KeyframeTrack sway(
        { Keyframe::cubic(3, 0.9), Keyframe::cubic(-2, 1.0), Keyframe::cubic(1, 0.9), Keyframe::cubic(0, 0.8) });
    static const KeyframeTrack bob({ Keyframe::cubic(-2.5, 1.1), Keyframe::cubic(1, 1.2), Keyframe::cubic(0, 1.3) });
    if (t < 0)
        return {};
    return { trackAt(sway, 0, t), trackAt(bob, 0, t) };
}

} // namespace Balloon

namespace {

constexpr double never = std::numeric_limits<double>::infinity();
// A breeze moves a balloon's top by a tenth of a pixel a frame at most: it is
// drawn again once some pixel of it has moved a quarter of one.
constexpr double swayStep = 0.25;

struct BalloonState {
    bool seen = false;
    bool wasPressed = false;
    std::shared_ptr<QRectF> frame = std::make_shared<QRectF>();
    double inflationStart = -never;
    double breezeStart = -never;
    double breezeReadAt = std::numeric_limits<double>::quiet_NaN();
    Balloon::BreezeMotion breezeRead;
    WallClockBeat breeze { 30 };
    QString breezeKey;
    Task motionOver;
    double motionEnd = -never;
    QPointer<ParticleField> field;
    // Runs this icon's body again, and no other view's.
    std::function<void()> invalidate;
};

} // namespace

View BalloonIcon(const DockItem& item)
{
    return Component([item](Context& ctx) -> View {
        auto& box = ctx.state<std::shared_ptr<BalloonState>>();
        if (!box)
            box = std::make_shared<BalloonState>();
        const std::shared_ptr<BalloonState> st = box;
        Host* host = &ctx.host();
        const double now = host->now();
        st->invalidate = ctx.invalidator();
        ParticleField* field = ctx.object<ParticleField>();
        st->field = field;
        if (field)
            field->setTaskClock(host->clock());
        const bool isPressed = ctx.value<IsDockIconPressed>();
        if (st->seen && isPressed != st->wasPressed && isPressed) {
            st->inflationStart = now;
            // The burst comes where the balloon then is, also if the icon has gone.
            const std::shared_ptr<QRectF> frame = st->frame;
            const QPointer<ParticleField> target = field;
            Random* random = &themeRandom(ctx.environment());
            host->clock().schedule(now + Balloon::popDelay, [frame, target, random] {
                if (target)
                    target->add(balloonPop(*frame, *random));
            });
        }
        if (!st->seen || st->breezeKey != item.id) {
            st->breezeKey = item.id;
            BalloonState* s = st.get();
            st->breeze.start(
                host->clock(), [s] { return 0.0015 * s->frame->center().x(); },
                [s, host] {
                    // The sway is read as the balloon is drawn: a breeze runs no
                    // body and lays out nothing. Timed by the clock, as no frame
                    // may have run for a while.
                    const double at = host->clock().now();
                    s->breezeStart = at;
                    host->needsFramesUntil(at + Balloon::breezeDuration);
                });
        }
        st->seen = true;
        st->wasPressed = isPressed;

        const double end = st->inflationStart + Balloon::inflationDuration;
        const bool moving = now < end;
        if (moving && st->motionEnd != end) {
            st->motionEnd = end;
            st->motionOver = Task::sleep(host->clock(), end - now, st->invalidate);
        }
        const std::weak_ptr<BalloonState> weak = st;
        const QRectF frame = *st->frame;
        const double w = frame.width();
        auto makeBalloon = [item, w] {
            // The turned ellipse is a kept picture a little larger than its frame:
            // filled as an outline on every frame it would wake the painter's threads.
            const qreal reach = 0.02 * w + 1;
            const View shine = DrawnImage(0xba115e,
                [reach](QPainter& p, const QRectF& r) {
                    const QRectF e = r.adjusted(reach, reach, -reach, -reach);
                    p.setRenderHint(QPainter::Antialiasing);
                    p.setPen(Qt::NoPen);
                    p.setBrush(Color::white(1, 0.35).toQColor());
                    p.translate(e.center());
                    p.rotate(-30);
                    p.drawEllipse(QRectF(-e.width() / 2, -e.height() / 2, e.width(), e.height()));
                })
                                   .padding(-reach)
                                   .frame(0.22 * w, 0.13 * w)
                                   .offset(0.2 * w, 0.17 * w)
                                   .allowsHitTesting(false);
            return SystemIcon(item).overlay(shine, align::topLeading);
        };
        // The breeze, read at each paint from the host's time; the inflation on
        // a timeline of its own, paused when it is over.
        auto breeze = [weak, host] {
            const auto s = weak.lock();
            if (!s)
                return Balloon::BreezeMotion {};
            // Read by the turn and the bob alike, several times a frame.
            const double t = host->now() - s->breezeStart;
            if (t != s->breezeReadAt) {
                s->breezeReadAt = t;
                s->breezeRead = Balloon::breezeAt(t);
            }
            return s->breezeRead;
        };
        return TimelineView(TimelineSchedule::animation(1.0 / 60, !moving),
            [weak, makeBalloon, moving, breeze](const TimelineContext& tc) -> View {
                const View balloon = makeBalloon();
                const auto s = weak.lock();
                if (!s)
                    return balloon;
                const double t = moving ? tc.time : never;
                const Balloon::Inflation inf = Balloon::inflationAt(t - s->inflationStart);
                return balloon.scaleEffect(inf.scale * inf.stretch, inf.scale / inf.stretch, unit::bottom)
                    .liveRotationEffect([breeze] { return breeze().sway; }, unit::bottom, swayStep)
                    .liveOffset(
                        0, [breeze] { return breeze().bob; }, swayStep);
            })
            .onGeometryChange(CoordinateSpace::named(QStringLiteral("dockPanel")), [weak](const QRectF& r) {
                const auto s = weak.lock();
                if (!s)
                    return;
                *s->frame = r;
                // The loop starts before the balloon has its place, which may
                // shift while the dock starts up: the first breeze comes where
                // it is, not where a balloon at 0 would be.
                s->breeze.retime();
            });
    });
}
