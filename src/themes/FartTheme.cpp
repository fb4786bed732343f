#include "themes/FartTheme.h"

#include "dock/GlassTheme.h"
#include "model/DockThemeID.h"
#include "themes/GlitterTheme.h"
#include "ui/Animation.h"
#include "ui/Host.h"

#include <QHash>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace ui;

const std::vector<FartTheme::Palette>& FartTheme::palettes()
{
    static const std::vector<Palette> list = [] {
        auto c = [](double r, double g, double b) { return Color::rgb(r, g, b); };
        const QStringList& n = ThemeColorSets::fart;
        return std::vector<Palette> {
            { n[0], { c(0.88, 0.95, 0.8), c(0.76, 0.88, 0.64) }, c(0.6, 0.78, 0.22), c(0.3, 0.42, 0.1) },
            { n[1], { c(1, 0.95, 0.75), c(0.96, 0.86, 0.5) }, c(0.85, 0.72, 0.15), c(0.5, 0.38, 0.05) },
            { n[2], { c(0.92, 0.86, 1), c(0.8, 0.7, 0.95) }, c(0.62, 0.35, 0.85), c(0.35, 0.15, 0.5) },
        };
    }();
    return list;
}

QStringList FartTheme::colorSetNames()
{
    return ThemeColorSets::fart;
}

std::shared_ptr<const DockTheme> FartTheme::make(const ThemeInputs& in)
{
    return std::make_shared<FartTheme>(in.entry(palettes()));
}

View FartTheme::background(double s) const
{
    const Shape shape = RoundedRectangle(0.31 * s, true);
    StrokeStyle edge;
    edge.width = 1.5;
    return KeptBarFace(0xfa27, 0.31 * s, LinearGradient::unit(evenStops(palette.bar), unit::top, unit::bottom),
        palette.text.opacity(0.35), edge.width, { Color::rgb(0, 0, 0, 0.25), 8, 0, 4 })
        .allowsHitTesting(false)
        .contentShape(shape);
}

View FartTheme::separator(double s) const
{
    return Capsule().fill(palette.text.opacity(0.35)).frame(2, 0.7 * s);
}

View FartTheme::label(const QString& text) const
{
    const Color gas = palette.gas;
    quint64 key = 0xfa271abe1;
    for (const double v : { gas.r, gas.g, gas.b, gas.a })
        key = key * 1099511628211ULL ^ qHash(v);
    // The capsule and its border lie clear of the text: one picture behind it,
    // drawn once per height and widened to the label.
    const View face = StretchedImage(key, 24, [gas](QPainter& p, const QRectF& r) {
        p.fillPath(capsulePath(r), Qt::white);
        StrokeStyle border;
        border.width = 1.5;
        p.strokePath(capsulePath(r.adjusted(0.75, 0.75, -0.75, -0.75)), border.pen(QBrush(gas.toQColor())));
    }).allowsHitTesting(false);
    return Text(text)
        .font(Font::custom(QStringLiteral("ChalkboardSE-Bold"), 14))
        .foregroundStyle(palette.text)
        .padding(Edges { 4, 12, 4, 12 })
        .background(face)
        .background(CapsuleShadow(Color::rgb(0, 0, 0, 0.2), 4, 0, 2))
        .fixedSize();
}

View FartTheme::icon(const DockItem& item, bool) const
{
    return FartingIcon(item);
}

View FartTheme::overlay(double s) const
{
    const Color gas = palette.gas;
    return ParticleLayer {
        std::max(80.0, 1.8 * s),
        [gas](QPainter& p, const ParticleField::Particle& particle) { drawGas(p, particle, gas); },
        // A puff at its largest (its discs reach 1.25 of its radius, twice the
        // size at the end), a stink line's six steps with their wobble; and the
        // sprite's margin and the pixel each is rounded to.
        [](const ParticleField::Particle& particle) {
            const double size = std::abs(particle.size);
            return particle.kind == 0 ? 2.5 * size + 3 : 3.2 * size + 3;
        },
    }
        .view();
}

namespace {

// A puff: four discs about the origin, for a radius r.
void drawPuff(QPainter& p, double r)
{
    p.drawEllipse(QPointF(-0.45 * r, 0.1 * r), 0.8 * r, 0.8 * r);
    p.drawEllipse(QPointF(0.4 * r, 0.15 * r), 0.75 * r, 0.75 * r);
    p.drawEllipse(QPointF(0, -0.25 * r), 0.9 * r, 0.9 * r);
    p.drawEllipse(QPointF(0.05 * r, 0.25 * r), r, r);
}

// What the four discs cover, in radii.
constexpr double puffLeft = -1.25, puffTop = -1.15, puffWidth = 2.4, puffHeight = 2.4;

// A puff is the same four discs at every size, so each opacity is rasterised
// once at a few radii (4, 8, ... 64 pixels) and drawn scaled down from the
// first that is at least as large: a copy of a few hundred pixels in place of
// four outlines filled, which the raster engine would share out among threads.
// The opacity goes in with the discs, since where they overlap it adds up.
struct PuffSprite {
    QImage image;
    double radius = 0; // pixels
    QPointF origin; // pixels
};

const PuffSprite& puffSprite(QRgb ink, int level)
{
    static QHash<quint64, PuffSprite> sprites;
    const quint64 key = (quint64(ink) << 8) | quint64(level);
    if (const auto found = sprites.constFind(key); found != sprites.constEnd())
        return *found;
    if (sprites.size() > 512)
        sprites.clear();
    PuffSprite sprite;
    sprite.radius = double(1 << level);
    const double r = sprite.radius;
    sprite.origin = QPointF(1 - puffLeft * r, 1 - puffTop * r);
    sprite.image = QImage(
        int(std::ceil(puffWidth * r)) + 2, int(std::ceil(puffHeight * r)) + 2, QImage::Format_ARGB32_Premultiplied);
    sprite.image.fill(Qt::transparent);
    {
        QPainter q(&sprite.image);
        q.setRenderHint(QPainter::Antialiasing);
        q.setPen(Qt::NoPen);
        q.setBrush(QColor::fromRgba(ink));
        q.translate(sprite.origin);
        drawPuff(q, r);
    }
    return *sprites.insert(key, sprite);
}

} // namespace

void FartTheme::drawGas(QPainter& p, const ParticleField::Particle& particle, const Color& gas)
{
    const double a = particle.life > 0 ? std::clamp(particle.age / particle.life, 0.0, 1.0) : 1;
    p.translate(particle.position);
    if (particle.kind != 0) {
        QPainterPath line(QPointF(0, 0));
        for (int k = 1; k <= 6; ++k)
            line.lineTo(-0.5 * particle.size * k, 0.2 * particle.size * std::sin(k + particle.seed + 6 * a));
        // Turned here rather than by the painter, so it can be drawn in bands of rows.
        QTransform turn;
        turn.rotate(std::atan2(particle.velocity.y(), particle.velocity.x()) * 180 / M_PI);
        line = turn.map(line);
        p.setOpacity(p.opacity() * 0.4 * (1 - a));
        QPen pen(Color::rgb(0, 0, 0).mix(gas, 0.15).toQColor(), 1, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
        pen.setMiterLimit(10);
        strokeInBands(p, line, pen);
        return;
    }
    const double r = (1.4 * a + 0.6) * particle.size;
    QColor c = gas.toQColor();
    c.setAlphaF(float(gas.a * 0.55 * (1 - a)));
    if (c.alpha() == 0 || !(r > 0))
        return;
    const QTransform device = p.deviceTransform();
    const double scale = std::sqrt(std::abs(device.determinant()));
    const double pixels = r * scale;
    if (pixels > 64 || !std::isfinite(pixels)) {
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        drawPuff(p, r);
        return;
    }
    // Opacity in steps of 4/255, which no eye tells apart on a fading puff.
    c.setAlpha(std::clamp((c.alpha() + 2) / 4 * 4, 4, 252));
    int level = 2;
    while ((1 << level) < pixels)
        ++level;
    const PuffSprite& sprite = puffSprite(c.rgba(), level);
    const double k = r / sprite.radius; // points a sprite pixel
    const QRectF target(-sprite.origin * k, QSizeF(sprite.image.size()) * k);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (device.type() > QTransform::TxScale) {
        p.drawImage(target, sprite.image);
        return;
    }
    // On whole device pixels and in bands of rows, the scaled copy is one span a
    // row and stays on this thread (the sprite's clear margin takes the rounding).
    const QRectF d = device.mapRect(target);
    const QRectF snapped(
        QPointF(std::round(d.left()), std::round(d.top())), QPointF(std::round(d.right()), std::round(d.bottom())));
    if (snapped.isEmpty())
        return;
    const QTransform back = device.inverted();
    p.setRenderHint(QPainter::Antialiasing, false);
    constexpr double band = 48;
    const double ky = sprite.image.height() / snapped.height();
    for (double y = 0; y < snapped.height(); y += band) {
        const double h = std::min(band, snapped.height() - y);
        p.drawImage(back.mapRect(QRectF(snapped.left(), snapped.top() + y, snapped.width(), h)), sprite.image,
            QRectF(0, y * ky, sprite.image.width(), h * ky));
    }
}

std::vector<ParticleField::Particle> puffBurst(const QRectF& frame, int side, Random& random)
{
    const double s = side >= 0 ? 1 : -1;
    const QPointF origin(frame.center().x() + s * 0.38 * frame.width(), frame.bottom() - 0.2 * frame.height());
    std::vector<ParticleField::Particle> puffs;
    for (int i = 0; i < 8; ++i) {
        ParticleField::Particle p;
        const double dx = random.uniform(-4, 4), dy = random.uniform(-4, 4);
        const double speed = random.uniform(30, 95);
        const double vy = random.uniform(-45, -10);
        p.size = random.uniform(4, 7);
        p.life = random.uniform(1.4, 2.2);
        p.seed = random.uniform(0, 100);
        p.position = origin + QPointF(dx, dy);
        p.velocity = QPointF(s * speed, vy);
        p.gravity = -45;
        p.drag = 1.6;
        p.kind = 0;
        puffs.push_back(p);
    }
    // A random order; the first three also trail stink lines.
    for (int i = int(puffs.size()) - 1; i > 0; --i)
        std::swap(puffs[size_t(i)], puffs[size_t(random.integer(0, i))]);
    std::vector<ParticleField::Particle> out = puffs;
    for (int i = 0; i < 3; ++i) {
        ParticleField::Particle line = puffs[size_t(i)];
        line.size = 5;
        line.life = std::min(line.life, 1.3);
        line.kind = 1;
        out.push_back(line);
    }
    return out;
}

namespace Fart {

QSizeF squashAt(double t)
{
    static const KeyframeTrack width(
        { Keyframe::cubic(1.14, 0.08), Keyframe::springTo(0.92, 0.14, Spring::fromDuration(0.5, 0)),
            Keyframe::springTo(1, 0.35, Spring::fromDuration(0.5, 0.3)) });
    static const KeyframeTrack height(
        { Keyframe::cubic(0.82, 0.08), Keyframe::springTo(1.12, 0.14, Spring::fromDuration(0.5, 0)),
            Keyframe::springTo(1, 0.35, Spring::fromDuration(0.5, 0.3)) });
    if (t < 0)
        return { 1, 1 };
    // The squash ends exactly where it began, whatever the springs did on the way.
    if (t >= squashDuration)
        return { 1, 1 };
    return { width.value(1, t), height.value(1, t) };
}

} // namespace Fart

namespace {

constexpr double never = std::numeric_limits<double>::infinity();

struct FartState {
    bool seen = false;
    bool wasPressed = false;
    int farts = 0;
    QRectF frame;
    double squashStart = -never;
    Task over;
};

} // namespace

View FartingIcon(const DockItem& item)
{
    return Component([item](Context& ctx) -> View {
        auto& box = ctx.state<std::shared_ptr<FartState>>();
        if (!box)
            box = std::make_shared<FartState>();
        const std::shared_ptr<FartState> st = box;
        Host* host = &ctx.host();
        const double now = host->now();
        const bool isPressed = ctx.value<IsDockIconPressed>();
        if (st->seen && isPressed != st->wasPressed && isPressed) {
            st->farts += 1;
            st->squashStart = now;
            // The squash is over: this icon's timeline pauses.
            st->over = Task::sleep(host->clock(), Fart::squashDuration, ctx.invalidator());
            if (ParticleField* field = ctx.object<ParticleField>()) {
                Random& random = themeRandom(ctx.environment());
                const int side = random.chance(0.5) ? 1 : -1;
                field->add(puffBurst(st->frame, side, random));
            }
        }
        st->seen = true;
        st->wasPressed = isPressed;
        const bool moving = now < st->squashStart + Fart::squashDuration;
        const std::weak_ptr<FartState> weak = st;
        return TimelineView(TimelineSchedule::animation(1.0 / 60, !moving),
            [weak, item, moving](const TimelineContext& tc) -> View {
                const auto s = weak.lock();
                const QSizeF f = s && moving ? Fart::squashAt(tc.time - s->squashStart) : QSizeF(1, 1);
                return SystemIcon(item).scaleEffect(f.width(), f.height(), unit::bottom);
            })
            .onGeometryChange(CoordinateSpace::named(QStringLiteral("dockPanel")), [weak](const QRectF& r) {
                if (const auto s = weak.lock())
                    s->frame = r;
            });
    });
}
