#include "themes/GlitterTheme.h"

#include "dock/DockTheme.h"
#include "dock/GlassTheme.h"
#include "model/DockThemeID.h"
#include "ui/Host.h"
#include "ui/RowBands.h"

#include <QPainter>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

using namespace ui;

const QList<GlitterTheme::Palette>& GlitterTheme::palettes()
{
    static const QList<Palette> list = [] {
        const QStringList& names = ThemeColorSets::glitter;
        return QList<Palette> {
            { names[0], { Color::rgb(0.36, 0.12, 0.56), Color::rgb(0.18, 0.05, 0.34) },
                { Color::rgb(1, 0.45, 0.75), Color::rgb(1, 0.84, 0.3), Color::rgb(0.5, 0.85, 1),
                    Color::rgb(0.85, 0.85, 0.95), Color::rgb(0.7, 0.5, 1) } },
            { names[1], { Color::rgb(0.12, 0.1, 0.08), Color::rgb(0.04, 0.03, 0.02) },
                { Color::rgb(1, 0.86, 0.4), Color::rgb(0.95, 0.72, 0.25), Color::rgb(1, 0.95, 0.75) } },
            { names[2], { Color::rgb(0.98, 0.82, 0.88), Color::rgb(0.92, 0.68, 0.78) },
                { Color::rgb(1, 0.4, 0.65), Color::rgb(0.9, 0.9, 0.95), Color::rgb(1, 0.75, 0.85) } },
        };
    }();
    return list;
}

const QStringList& GlitterTheme::colorSetNames()
{
    return ThemeColorSets::glitter;
}

std::shared_ptr<const DockTheme> GlitterTheme::make(const ThemeInputs& in)
{
    return std::make_shared<GlitterTheme>(in.entry(palettes()));
}

namespace {

quint64 paletteKey(const GlitterTheme::Palette& palette)
{
    quint64 h = qHash(palette.name, 0x911773);
    for (const Color& c : palette.velvet + palette.glitter)
        h = qHash(c.r + 3 * c.g + 7 * c.b + 11 * c.a, h);
    return h;
}

} // namespace

View GlitterTheme::background(double s) const
{
    const double radius = 0.31 * s;
    const Palette palette = m_palette;
    const quint64 key = qHash(radius, paletteKey(palette));
    // The shadow, the velvet and the border are the same all along the middle,
    // so they are drawn once per height and widened.
    const qreal ends = 2 * radius + 1;
    const QList<Color> colors = palette.glitter;
    // The specks do not stretch: away from the ends they are copied as the
    // pixels they leave on the velvet, kept while the bar's centre holds (a
    // sweep widens it about its centre); at the ends they are stamped.
    const View velvet = ShadowedBar(
        key ^ 0x7e1e7, ends, RoundedRectangle(radius, true), { palette.glitter.first().opacity(0.25), 10, 0, 4 }, 0,
        [palette, radius](QPainter& p, const QRectF& r) {
            QLinearGradient fill(r.topLeft(), r.bottomLeft());
            fill.setColorAt(0, palette.velvet.first().toQColor());
            fill.setColorAt(1, palette.velvet.last().toQColor());
            p.fillPath(continuousRoundedRect(r, radius), fill);
        },
        [colors, radius](QPainter& p, QSizeF size) { drawGlitterSpecks(p, size, colors, radius); });
    const View border = StretchedImage(key ^ 0xb0d3, ends, [palette, radius](QPainter& p, const QRectF& r) {
        const QRectF inset = r.adjusted(0.5, 0.5, -0.5, -0.5);
        p.strokePath(continuousRoundedRect(inset, std::max(0.0, radius - 0.5)),
            QPen(palette.glitter.first().opacity(0.5).toQColor(), 1));
    });
    // Widened about its centre, it keeps its middle: the specks within the
    // corners and a new cell's speck at either end are the most that change.
    return ZStack(align::center, { velvet, border })
        .allowsHitTesting(false)
        .contentShape(RoundedRectangle(radius, true))
        .keepsMiddle(2 * radius + 2 + 1.3 + glitterSpeckCell);
}

View ShadowedBar(quint64 key, qreal ends, const Shape& outline, const BarShadowStyle& shadow, qreal faceMargin,
    std::function<void(QPainter&, const QRectF&)> face, std::function<void(QPainter&, QSizeF)> fixed)
{
    const qreal radius = std::max<qreal>(0, shadow.radius);
    const qreal margin = std::max(
        faceMargin, std::ceil(3 * blurSigma(radius) + std::max(std::abs(shadow.dx), std::abs(shadow.dy)) + 1));
    for (const double v :
        { shadow.color.r, shadow.color.g, shadow.color.b, shadow.color.a, radius, shadow.dx, shadow.dy, faceMargin })
        key = key * 1099511628211ULL ^ qHash(v);
    auto drawn = [outline, shadow, radius, margin, face](QPainter& p, const QRectF& r) {
        const QRectF bar = r.adjusted(margin, margin, -margin, -margin);
        const QImage picture
            = barShadowPicture(p, r, outline.path(bar.translated(shadow.dx, shadow.dy)), radius, shadow.color);
        p.save();
        p.resetTransform();
        p.drawImage(QPointF(0, 0), picture);
        p.restore();
        if (face)
            face(p, bar);
    };
    View bar = fixed ? StretchedImage(key, ends + 2 * margin, drawn,
                   [fixed, margin](QPainter& p, QSizeF size) {
                       p.translate(margin, margin);
                       fixed(p, QSizeF(size.width() - 2 * margin, size.height() - 2 * margin));
                   })
                     : StretchedImage(key, ends + 2 * margin, drawn);
    return bar.padding(-margin).allowsHitTesting(false);
}

View KeptBarFace(
    quint64 key, qreal radius, const Paint& fill, const Color& edge, qreal edgeWidth, const BarShadowStyle& shadow)
{
    const Shape shape = RoundedRectangle(radius, true);
    key = key * 1099511628211ULL ^ fill.key();
    for (const double v : { radius, edge.r, edge.g, edge.b, edge.a, edgeWidth })
        key = key * 1099511628211ULL ^ qHash(v);
    return ShadowedBar(
        key, 2 * radius + edgeWidth, shape, shadow, 0, [shape, fill, edge, edgeWidth](QPainter& p, const QRectF& r) {
            const QPainterPath path = shape.path(r);
            p.fillPath(path, fill.brush(path.boundingRect(), p.transform().m22()));
            const qreal w = edgeWidth / 2;
            StrokeStyle style;
            style.width = edgeWidth;
            p.strokePath(shape.path(r.adjusted(w, w, -w, -w)), style.pen(QBrush(edge.toQColor())));
        });
}

View GlitterTheme::icon(const DockItem& item, bool isHovered) const
{
    return GlitteringIcon { item, isHovered, int(m_palette.glitter.size()) }.view();
}

View GlitterTheme::separator(double s) const
{
    return Capsule().fill(m_palette.glitter.first().opacity(0.55)).frame(1.5, 0.7 * s);
}

View CapsuleShadow(const Color& color, qreal radius, qreal dx, qreal dy)
{
    const qreal margin = std::ceil(3 * blurSigma(radius) + std::max(std::abs(dx), std::abs(dy)) + 1);
    quint64 key = 0x9a1e;
    for (const double v : { color.r, color.g, color.b, color.a, radius, dx, dy })
        key = key * 1099511628211ULL ^ qHash(v);
    return StretchedImage(key, 2 * margin,
        [color, radius, dx, dy, margin, key](QPainter& p, const QRectF& r) {
            static QHash<quint64, QImage> kept;
            const qreal scale = p.transform().m22();
            const QSize px(
                std::max(1, int(std::lround(r.width() * scale))), std::max(1, int(std::lround(r.height() * scale))));
            const quint64 at = key ^ (quint64(px.width()) << 40) ^ (quint64(px.height()) << 20) ^ qHash(scale);
            auto found = kept.constFind(at);
            if (found == kept.constEnd()) {
                if (kept.size() > 32)
                    kept.clear();
                QImage alpha(px, QImage::Format_Alpha8);
                alpha.fill(0);
                {
                    QPainter ap(&alpha);
                    ap.setRenderHint(QPainter::Antialiasing);
                    ap.scale(scale, scale);
                    ap.fillPath(
                        capsulePath(r.adjusted(margin, margin, -margin, -margin).translated(dx, dy)), Qt::black);
                }
                blurAlpha(alpha, blurSigma(radius) * scale);
                // Its middle columns are all alike: one of them is kept.
                found = kept.insert(at, withCentreColumn(alpha, endsBesideMiddle(alpha, alpha.width())));
            }
            // Kept as the blurred cover, a quarter of the tinted picture: the
            // picture drawn from it is kept by the stretched image, and tinting
            // again costs little beside the blur.
            p.save();
            p.resetTransform();
            p.drawImage(QPointF(0, 0), tint(widenedFromMiddle(*found, px.width()), color));
            p.restore();
        })
        .padding(-margin)
        .allowsHitTesting(false);
}

View GlitterTheme::label(const QString& text) const
{
    const Color accent = m_palette.glitter.first();
    const Color fill = m_palette.velvet.last().opacity(0.92);
    quint64 key = 0x1abe1;
    for (const double v : { accent.r, accent.g, accent.b, accent.a, fill.r, fill.g, fill.b, fill.a })
        key = key * 1099511628211ULL ^ qHash(v);
    // The capsule, its border and its rim lie clear of the text, so they are one
    // picture behind it, drawn once per height and widened to the label.
    const View face = StretchedImage(key, 24, [accent, fill](QPainter& p, const QRectF& r) {
        p.fillPath(capsulePath(r), fill.toQColor());
        StrokeStyle edge;
        edge.width = 1.5;
        p.strokePath(capsulePath(r.adjusted(0.75, 0.75, -0.75, -0.75)), edge.pen(QBrush(accent.toQColor())));
        const QRectF rim = r.adjusted(1.5, 1.5, -1.5, -1.5);
        StrokeStyle line;
        line.width = 0.75;
        const Paint shine
            = LinearGradient::unit({ { 0, Color::white(1, 0.5) }, { 1, Color::white(1, 0) } }, unit::top, unit::center);
        p.strokePath(capsulePath(rim), line.pen(shine.brush(rim)));
    }).allowsHitTesting(false);
    return Text(text)
        .font(Font::system(13, FontWeight::semibold, FontDesign::rounded))
        .foregroundStyle(Color::white(1))
        .padding(Edges { 5, 12, 5, 12 })
        .background(face)
        .background(CapsuleShadow(accent.opacity(0.35), 6))
        .fixedSize();
}

View GlitterTheme::overlay(double s) const
{
    const QList<Color> colors = m_palette.glitter;
    return ParticleLayer {
        std::max(80.0, 2 * s),
        [colors](QPainter& p, const ParticleField::Particle& particle) { drawGlitter(p, particle, colors); },
        // A star's points, its sprite's margin and the pixel it is rounded to.
        [](const ParticleField::Particle& particle) { return 1.2 * std::abs(particle.size) + 3; },
        [colors](QPainter& p, const std::vector<ParticleField::Particle>& particles) {
            drawGlitterField(p, particles, colors);
        },
    }
        .view();
}

// --- Icon ------------------------------------------------------------------------

namespace {

struct IconState {
    struct Shared {
        QRectF frame;
        QPointer<ParticleField> field;
    };
    std::shared_ptr<Shared> shared = std::make_shared<Shared>();
    QString id;
    bool seen = false;
    bool isHovered = false;
    bool isPressed = false;
    // The icon leaves: its source stops; glints already made fall on.
    ~IconState()
    {
        if (shared->field)
            shared->field->stopEmitting(id);
    }
};

} // namespace

View GlitteringIcon::view() const
{
    const GlitteringIcon self = *this;
    return Component([self](Context& ctx) -> View {
        IconState& st = ctx.state<IconState>();
        ParticleField* field = ctx.object<ParticleField>();
        if (st.shared->field != field) {
            if (st.shared->field)
                st.shared->field->stopEmitting(st.id);
            st.shared->field = field;
        }
        st.id = self.item.id;
        const bool pressed = ctx.value<IsDockIconPressed>();
        const int colors = std::max(1, self.colorCount);
        if (!st.seen) {
            st.seen = true;
        } else if (field) {
            if (self.isHovered != st.isHovered) {
                if (self.isHovered) {
                    // The glints keep coming from where the icon was when the hover began.
                    const QRectF frame = st.shared->frame;
                    Random* random = &field->random();
                    field->emit(self.item.id, 28, ParticleField::Fade { 1.0, 2.5 },
                        [random, colors, frame] { return glitterGlint(*random, colors, frame); });
                } else {
                    field->stopEmitting(self.item.id);
                }
            }
            if (pressed && !st.isPressed)
                field->add(glitterBurst(field->random(), colors, st.shared->frame));
        }
        st.isHovered = self.isHovered;
        st.isPressed = pressed;
        const std::weak_ptr<IconState::Shared> weak = st.shared;
        return SystemIcon(self.item).onGeometryChange(
            CoordinateSpace::named(QStringLiteral("dockPanel")), [weak](const QRectF& r) {
                const auto s = weak.lock();
                if (!s)
                    return;
                s->frame = r;
                // One floor for the whole field: the icon that reported last sets it.
                if (s->field)
                    s->field->setFloorY(r.bottom() + 6);
            });
    });
}

// --- Particles -------------------------------------------------------------------

std::vector<ParticleField::Particle> glitterBurst(Random& random, int colorCount, const QRectF& frame)
{
    std::vector<ParticleField::Particle> out;
    out.reserve(60);
    for (int i = 0; i < 60; ++i) {
        ParticleField::Particle p;
        p.position = frame.center();
        p.velocity = QPointF(random.uniform(-1, 1) * (frame.width() * 1.8 * 1.3), -random.uniform(140, 320));
        p.size = random.uniform(1.2, 2.6);
        p.life = random.uniform(1.8, 2.6);
        p.gravity = 520;
        p.drag = 1.3;
        p.spin = random.uniform(-6, 6);
        p.angle = random.uniform(0, 6);
        p.kind = random.integer(0, 2);
        p.color = random.integer(0, std::max(1, colorCount) - 1);
        p.landsOnFloor = true;
        p.seed = random.uniform(0, 100);
        out.push_back(p);
    }
    return out;
}

ParticleField::Particle glitterGlint(Random& random, int colorCount, const QRectF& frame)
{
    ParticleField::Particle p;
    const double w = frame.width();
    p.position = QPointF(frame.center().x() + random.uniform(-0.6 * w, 0.6 * w), frame.top() - random.uniform(0, 12));
    p.velocity = QPointF(random.integer(-10, 10), random.integer(8, 25));
    p.size = random.uniform(1.2, 2.6);
    p.life = random.uniform(1.8, 2.6);
    p.gravity = 110;
    p.drag = 2.6;
    p.spin = random.uniform(-6, 6);
    p.angle = random.uniform(0, 6);
    p.kind = random.integer(0, 2);
    p.color = random.integer(0, std::max(1, colorCount) - 1);
    p.landsOnFloor = true;
    p.seed = random.uniform(0, 100);
    return p;
}

namespace {

// One particle's outline about the origin: a dot, a diamond or a four-pointed star.
QPainterPath glitterShape(int kind, double r, double angle)
{
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    if (kind == 0) {
        path.addEllipse(QRectF(-0.5 * r, -0.5 * r, r, r));
        return path;
    }
    const double c = std::cos(angle), s = std::sin(angle);
    auto place = [&](double x, double y) { return QPointF(c * x - s * y, s * x + c * y); };
    if (kind == 1) {
        path.moveTo(place(0, -r));
        path.lineTo(place(0.6 * r, 0));
        path.lineTo(place(0, r));
        path.lineTo(place(-0.6 * r, 0));
    } else {
        // Eight corners from 0° on the +x axis, alternating 1.2 r and 0.3 r.
        for (int i = 0; i < 8; ++i) {
            const double theta = qDegreesToRadians(45.0 * i);
            const double radius = i % 2 == 0 ? 1.2 * r : 0.3 * r;
            const QPointF v = place(radius * std::cos(theta), radius * std::sin(theta));
            if (i == 0)
                path.moveTo(v);
            else
                path.lineTo(v);
        }
    }
    path.closeSubpath();
    return path;
}

// A sprite of `px` pixels a side drawn by `draw` on a clear ground. It is drawn
// in a scratch picture kept for the purpose, whose paint engine is made once:
// beginning a painter on a new picture makes one for it, which costs more than
// the sprite. The copy taken out has no engine of its own.
template <class Draw> QImage spriteDrawnBy(QSize px, Draw&& draw)
{
    static QImage scratch;
    if (scratch.width() < px.width() || scratch.height() < px.height())
        scratch = QImage(std::max(px.width(), 32), std::max(px.height(), 32), QImage::Format_ARGB32_Premultiplied);
    {
        QPainter q(&scratch);
        q.setCompositionMode(QPainter::CompositionMode_Source);
        q.fillRect(QRect(QPoint(0, 0), px), Qt::transparent);
        q.setCompositionMode(QPainter::CompositionMode_SourceOver);
        q.setClipRect(QRect(QPoint(0, 0), px));
        draw(q);
    }
    return scratch.copy(QRect(QPoint(0, 0), px));
}

// A particle's shape as a sprite: its size to a tenth of a point, its turn
// to a sixteenth of a half turn (which no eye tells apart at this size).
struct SpriteShape {
    int kind = 0;
    int size = 0; // tenths of a point
    int turn = 0; // sixteenths of a half turn
    quint64 key = 0; // with the pixel scale
};

SpriteShape spriteShape(int kind, double r, double angle, double scale)
{
    SpriteShape s;
    s.kind = std::min(kind, 2);
    s.size = int(std::lround(r * 10));
    if (kind != 0) {
        // A diamond repeats every half turn, a star every quarter.
        const double period = kind == 1 ? M_PI : M_PI / 2;
        const double step = M_PI / 16;
        double a = std::fmod(angle, period);
        if (a < 0)
            a += period;
        s.turn = int(std::lround(a / step)) % int(std::lround(period / step));
    }
    s.key = (quint64(s.kind) << 28) ^ (quint64(s.turn) << 22) ^ (quint64(s.size & 0x3fff) << 8)
        ^ quint64(std::lround(scale * 16) & 0xff);
    return s;
}

// The shape filled in `ink`, `px` pixels a side about its centre.
QImage filledSprite(const SpriteShape& s, const QColor& ink, double scale)
{
    const double side = 2.4 * (s.size / 10.0) + 2;
    const int px = int(std::ceil(side * scale)) | 1; // odd, so the centre is a pixel's centre
    QImage kept = spriteDrawnBy(QSize(px, px), [&](QPainter& q) {
        q.setRenderHint(QPainter::Antialiasing);
        q.translate(px / 2.0, px / 2.0);
        q.scale(scale, scale);
        q.fillPath(glitterShape(s.kind, s.size / 10.0, s.turn * M_PI / 16), ink);
    });
    kept.setDevicePixelRatio(scale);
    return kept;
}

// A shape's cover: one byte a pixel, `side` pixels square, its rows packed.
struct ShapeCover {
    const uchar* bits = nullptr;
    int side = 0;
    QSize size() const { return { side, side }; }
};

// Filling hundreds of antialiased outlines a few pixels across costs a frame's
// budget; each shape is rasterised once per pixel scale, in white, and then
// blitted in its colour (SpriteStamps::stampCover). A sweep leaves hundreds
// of them, so each keeps only its cover (in white that is all there is), in
// blocks shared with the others: a picture of its own would cost more for
// what it is than for its few dozen pixels.
ShapeCover glitterShapeSprite(int kind, double r, double angle, double scale)
{
    struct Kept {
        QHash<quint64, ShapeCover> covers;
        std::vector<std::unique_ptr<uchar[]>> blocks;
        uchar* next = nullptr;
        size_t left = 0; // bytes free from `next`
    };
    static Kept kept;
    const SpriteShape s = spriteShape(kind, r, angle, scale);
    if (const auto found = kept.covers.constFind(s.key); found != kept.covers.constEnd())
        return *found;
    if (kept.covers.size() > 4096)
        kept = Kept {};
    const QImage white = filledSprite(s, Qt::white, scale);
    const int side = white.width();
    const size_t bytes = size_t(side) * size_t(side);
    if (bytes > kept.left) {
        const size_t block = std::max<size_t>(4096, bytes);
        kept.blocks.push_back(std::make_unique<uchar[]>(block));
        kept.next = kept.blocks.back().get();
        kept.left = block;
    }
    uchar* to = kept.next;
    kept.next += bytes;
    kept.left -= bytes;
    for (int y = 0; y < side; ++y) {
        const auto* from = reinterpret_cast<const quint32*>(white.constScanLine(y));
        for (int x = 0; x < side; ++x)
            to[qsizetype(y) * side + x] = uchar(from[x] >> 24);
    }
    return *kept.covers.insert(s.key, ShapeCover { to, side });
}

// The shape in a colour, for the few draws that go through the painter (a
// particle across the edge of a repaint). An opaque colour is the shape's
// cover times the colour, as the raster engine lays such a colour on a clear
// pixel: made again for each such draw, in a scratch picture of its size,
// which costs little beside the draw; a translucent one is filled and kept.
// Good until the next call.
const QImage& glitterSprite(int kind, const QColor& ink, double r, double angle, double scale)
{
    const SpriteShape s = spriteShape(kind, r, angle, scale);
    if (ink.alpha() != 255) {
        static QHash<quint64, QImage> sprites;
        const quint64 key = (quint64(ink.rgba()) << 32) ^ s.key;
        if (const auto found = sprites.constFind(key); found != sprites.constEnd())
            return *found;
        if (sprites.size() > 2048)
            sprites.clear();
        return *sprites.insert(key, filledSprite(s, ink, scale));
    }
    const ShapeCover shape = glitterShapeSprite(kind, r, angle, scale);
    static QHash<int, QImage> scratch;
    QImage& coloured = scratch[shape.side];
    if (coloured.isNull())
        coloured = QImage(shape.size(), QImage::Format_ARGB32_Premultiplied);
    coloured.setDevicePixelRatio(scale);
    const quint32 argb = ink.rgba();
    for (int y = 0; y < coloured.height(); ++y) {
        const uchar* from = shape.bits + qsizetype(y) * shape.side;
        auto* to = reinterpret_cast<quint32*>(coloured.scanLine(y));
        for (int x = 0; x < coloured.width(); ++x)
            to[x] = SpriteStamps::covered(from[x], argb);
    }
    return coloured;
}

} // namespace

namespace {

// A particle's opacity: twinkling, and fading out over its last half second.
double glitterOpacity(const ParticleField::Particle& particle)
{
    const double fade = std::min(1.0, std::max(0.0, (particle.life - particle.age) * 2));
    // A landed speck keeps the brightness it had when it landed.
    const double tau = particle.restingSince.value_or(particle.age);
    return (0.55 + 0.45 * std::sin(18 * tau + particle.seed)) * fade;
}

int glitterKind(const ParticleField::Particle& particle)
{
    return particle.kind == 0 || particle.kind == 1 ? particle.kind : 2;
}

QColor glitterInk(const ParticleField::Particle& particle, const QList<Color>& colors)
{
    const qsizetype n = colors.size();
    return colors[((particle.color % n) + n) % n].toQColor();
}

// The palette's colours as the painter takes them, made once per drawing
// rather than once per particle.
std::vector<QColor> inksOf(const QList<Color>& colors)
{
    std::vector<QColor> inks;
    inks.reserve(size_t(colors.size()));
    for (const Color& c : colors)
        inks.push_back(c.toQColor());
    return inks;
}

// Whether a painter with this device transform stamps sprites: it only scales, alike both ways.
bool stampsSprites(const QTransform& device)
{
    return device.type() <= QTransform::TxScale && device.m11() > 0 && device.m22() == device.m11();
}

// The device pixel a sprite's top-left corner goes to, for a particle centred at `centre` (device pixels).
QPointF spriteCorner(const QPointF& centre, QSize sprite)
{
    return QPointF(std::round(centre.x() - sprite.width() / 2.0), std::round(centre.y() - sprite.height() / 2.0));
}

} // namespace

void drawGlitter(QPainter& p, const ParticleField::Particle& particle, const QList<Color>& colors)
{
    if (colors.isEmpty())
        return;
    const double opacity = glitterOpacity(particle);
    if (!(opacity > 0))
        return;
    p.setOpacity(p.opacity() * opacity);
    const QColor ink = glitterInk(particle, colors);
    const double r = particle.size;
    const int kind = glitterKind(particle);
    const QTransform device = p.deviceTransform();
    const double scale = device.m11();
    if (stampsSprites(device) && r > 0 && r < 100) {
        // On the device's pixel grid, so the blit is a plain copy.
        const QImage& sprite = glitterSprite(kind, ink, r, particle.angle, scale);
        p.drawImage(device.inverted().map(spriteCorner(device.map(particle.position), sprite.size())), sprite);
        return;
    }
    p.translate(particle.position);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(glitterShape(kind, r, particle.angle), ink);
}

void drawGlitterField(QPainter& p, const std::vector<ParticleField::Particle>& particles, const QList<Color>& colors)
{
    if (colors.isEmpty())
        return;
    const QTransform device = p.deviceTransform();
    if (!stampsSprites(device)) {
        for (const ParticleField::Particle& particle : particles) {
            p.save();
            drawGlitter(p, particle, colors);
            p.restore();
        }
        return;
    }
    // Straight in device pixels: each sprite is then a plain blend of its rows,
    // with no scaling set up for it.
    const double scale = device.m11();
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1;
    const QTransform world = p.worldTransform();
    const double base = p.opacity();
    p.setWorldTransform(QTransform::fromScale(1 / dpr, 1 / dpr));
    const SpriteStamps stamps(p);
    const std::vector<QColor> inks = inksOf(colors);
    const qint64 n = qint64(inks.size());
    for (const ParticleField::Particle& particle : particles) {
        const double opacity = glitterOpacity(particle);
        if (!(opacity > 0))
            continue;
        const double r = particle.size;
        if (!(r > 0 && r < 100)) {
            p.save();
            p.setWorldTransform(world);
            p.setOpacity(base);
            drawGlitter(p, particle, colors);
            p.restore();
            continue;
        }
        const QColor& ink = inks[size_t(((particle.color % n) + n) % n)];
        const ShapeCover shape = glitterShapeSprite(glitterKind(particle), r, particle.angle, scale);
        const QPointF corner = spriteCorner(device.map(particle.position), shape.size());
        if (ink.alpha() == 255 && stamps.stampCover(corner, shape.bits, shape.size(), base * opacity, ink.rgba()))
            continue;
        const QImage& sprite = glitterSprite(glitterKind(particle), ink, r, particle.angle, scale);
        p.setOpacity(base * opacity);
        p.drawImage(QRectF(corner, QSizeF(sprite.size())), sprite, QRectF(sprite.rect()));
    }
}

namespace {

// One speck, rasterised once per colour, pixel scale and where in a pixel it
// starts (to a 32nd).
int speckPhase(double within)
{
    return std::clamp(int(within * 32), 0, 31);
}

const QImage& speckSprite(const QColor& ink, double scale, QPointF phase, bool* made)
{
    static QHash<quint64, QImage> sprites;
    const int fx = speckPhase(phase.x()), fy = speckPhase(phase.y());
    const quint64 key = (quint64(ink.rgba()) << 32) ^ (quint64(std::lround(scale * 64) & 0xffff) << 10)
        ^ (quint64(fx) << 5) ^ quint64(fy);
    if (const auto found = sprites.constFind(key); found != sprites.constEnd())
        return *found;
    if (sprites.size() > 512)
        sprites.clear();
    *made = true;
    const int px = int(std::ceil(1.3 * scale)) + 2;
    QImage kept = spriteDrawnBy(QSize(px, px), [&](QPainter& q) {
        q.setRenderHint(QPainter::Antialiasing);
        q.setPen(Qt::NoPen);
        q.setBrush(ink);
        q.translate(fx / 32.0, fy / 32.0);
        q.scale(scale, scale);
        q.drawEllipse(QRectF(0, 0, 1.3, 1.3));
    });
    kept.setDevicePixelRatio(scale);
    return *sprites.insert(key, kept);
}

// The outline as a polygon of points on it: the bar's outline is convex, so
// what lies inside the polygon lies inside the bar.
std::vector<QPointF> pointsOnOutline(const QPainterPath& path)
{
    const QPolygonF polygon = path.toFillPolygon();
    std::vector<QPointF> out(polygon.begin(), polygon.end());
    while (out.size() > 1 && out.back() == out.front())
        out.pop_back();
    return out;
}

// The pixels of a sprite that are not clear.
QRect drawnPixels(const QImage& sprite)
{
    QRect drawn;
    for (int y = 0; y < sprite.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(sprite.constScanLine(y));
        for (int x = 0; x < sprite.width(); ++x)
            if (qAlpha(line[x]))
                drawn |= QRect(x, y, 1, 1);
    }
    return drawn;
}

// Whether `r` lies strictly inside the convex polygon `points` (either way round).
bool insideConvex(const std::vector<QPointF>& points, const QRectF& r)
{
    if (points.size() < 3)
        return false;
    double turn = 0;
    for (size_t i = 0; i < points.size(); ++i) {
        const QPointF a = points[i], b = points[(i + 1) % points.size()];
        turn += a.x() * b.y() - b.x() * a.y();
    }
    const double sign = turn > 0 ? 1 : -1;
    for (const QPointF& c : { r.topLeft(), r.topRight(), r.bottomLeft(), r.bottomRight() })
        for (size_t i = 0; i < points.size(); ++i) {
            const QPointF a = points[i], b = points[(i + 1) % points.size()];
            if (sign * ((b.x() - a.x()) * (c.y() - a.y()) - (b.y() - a.y()) * (c.x() - a.x())) <= 1e-9)
                return false;
        }
    return true;
}

} // namespace

void drawGlitterSpecks(QPainter& p, QSizeF size, const QList<Color>& colors, std::optional<double> cornerRadius)
{
    if (colors.isEmpty() || !(size.width() >= 0) || !std::isfinite(size.width()) || !std::isfinite(size.height()))
        return;
    const double W = size.width();
    // One speck per cell, the cells counted out from the bar's centre: a bar
    // that widens about its centre keeps every speck where it was and gains
    // new ones at its ends, so only the ends repaint.
    const double mid = W / 2;
    const qint64 cells = qint64(std::ceil(mid / glitterSpeckCell)) + 1;
    if (cells > (qint64(1) << 24))
        return;
    const quint64 H = quint64(std::max(1.0, size.height()));
    const QTransform device = p.deviceTransform();
    const double scale = device.m11();
    const bool stamped = device.type() <= QTransform::TxScale && scale > 0 && device.m22() == scale && scale < 16;
    // Painting a part of the bar (its ends): the specks outside it are skipped.
    qint64 first = -cells, beyond = cells;
    QRectF clip;
    if (p.hasClipping()) {
        clip = p.clipBoundingRect().adjusted(-2, -2, 2, 2);
        first = std::max(first, qint64(std::floor((clip.left() - mid) / glitterSpeckCell)) - 1);
        beyond = std::min(beyond, qint64(std::ceil((clip.right() - mid) / glitterSpeckCell)) + 1);
    }
    // Clear of the corners and inside the edges, a speck needs no clip.
    const double corner = cornerRadius ? 2 * *cornerRadius + 2 : 0;
    auto inside = [&](double x, double y) {
        if (x + 1.3 > size.width() || y + 1.3 > size.height())
            return false;
        return (x >= corner && x + 1.3 <= size.width() - corner) || (y >= corner && y + 1.3 <= size.height() - corner);
    };
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const double base = p.opacity();
    p.setOpacity(base * 0.55);
    const QTransform world = p.worldTransform();
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1;
    // Sprites go straight to the device's pixels: each a plain blend of its rows.
    const QTransform drawing = stamped ? QTransform::fromScale(1 / dpr, 1 / dpr) : world;
    p.setWorldTransform(drawing);
    bool outlined = false;
    // A stamped speck near a corner is drawn as it is where all of its sprite
    // lies inside the outline: a clip to the outline costs several times all
    // the specks, and is set only once a speck crosses it.
    std::optional<QPainterPath> outline;
    std::vector<QPointF> onOutline;
    const QTransform toCanvas = device.inverted();
    SpriteStamps stamps(p);
    const std::vector<QColor> inks = inksOf(colors);
    auto clipToOutline = [&] {
        p.setWorldTransform(world);
        p.setClipPath(*outline, Qt::IntersectClip);
        p.setWorldTransform(drawing);
        outlined = true;
        stamps.stop();
        ++glitterSpeckClips;
    };
    // The outline about a speck that crosses it: a rounded rect of the bar's
    // height and corners, at the end the speck lies in or centred on it, its
    // own ends clear of the speck. It cuts the speck as the whole outline
    // does, with no edge far off the speck's pixels.
    const double r = cornerRadius.value_or(0);
    const double piece = std::max(size.height(), 3.6 * r + 8);
    auto pieceAbout = [&](double x) {
        if (2 * piece >= W)
            return QRectF(QPointF(0, 0), size);
        // Corners where the bar's are, to the last bit.
        if (x + 3.3 + 1.6 * r <= piece)
            return QRectF(0, 0, piece, size.height());
        if (x - 2 - 1.6 * r >= W - piece)
            return QRectF(QPointF(W - piece, 0), QPointF(W, size.height()));
        return QRectF(x + 0.65 - piece / 2, 0, piece, size.height());
    };
    // The sprite last used for each colour: at a whole scale every speck sits
    // at the same place in its pixel, so one lookup serves them all.
    struct Last {
        int fx = -1, fy = -1;
        const QImage* sprite = nullptr;
    };
    std::vector<Last> last(inks.size());
    // Specks near the edges are drawn after the rest, as they may need a clip.
    std::vector<qint64> nearEdges;
    auto draw = [&](qint64 k, double x, double y, bool clipped) {
        if (clipped && !outline) {
            // The bar is painted in a few parts a frame, and again the next at the same size.
            struct Outline {
                QSizeF size;
                double radius = -1;
                QPainterPath path;
                std::vector<QPointF> points;
            };
            static Outline kept[2];
            static int next = 0;
            Outline* found = nullptr;
            for (Outline& o : kept)
                if (o.size == size && o.radius == *cornerRadius)
                    found = &o;
            if (!found) {
                found = &kept[next];
                next = (next + 1) % 2;
                const QPainterPath path = continuousRoundedRect(QRectF(QPointF(0, 0), size), *cornerRadius);
                *found = { size, *cornerRadius, path, pointsOnOutline(path) };
            }
            outline = found->path;
            onOutline = found->points;
        }
        // Turned or scaled unevenly, every speck near a corner is clipped.
        if (clipped && !stamped && !outlined)
            clipToOutline();
        const size_t inkIndex = size_t(quint64(k + glitterSpeckBase) % quint64(inks.size()));
        const QColor& ink = inks[inkIndex];
        if (!stamped) {
            p.setBrush(ink);
            p.drawEllipse(QRectF(x, y, 1.3, 1.3));
            return;
        }
        // Rounded a little, so that a centre worked out anew each frame lands in the same pixel.
        QPointF at = device.map(QPointF(x, y));
        at = QPointF(std::round(at.x() * 1024) / 1024, std::round(at.y() * 1024) / 1024);
        const QPointF cell(std::floor(at.x()), std::floor(at.y()));
        const QPointF phase = at - cell;
        const int fx = speckPhase(phase.x()), fy = speckPhase(phase.y());
        Last& seen = last[inkIndex];
        if (!seen.sprite || seen.fx != fx || seen.fy != fy) {
            bool made = false;
            const QImage* sprite = &speckSprite(ink, scale, phase, &made);
            // A new sprite may empty the kept ones, and with them those seen.
            if (made)
                std::fill(last.begin(), last.end(), Last {});
            last[inkIndex] = { fx, fy, sprite };
        }
        const QImage& sprite = *last[inkIndex].sprite;
        if (clipped && !outlined
            && !insideConvex(onOutline, toCanvas.mapRect(QRectF(drawnPixels(sprite).translated(cell.toPoint()))))) {
            // Cut by the outline in its own few pixels, as the painter would cut it.
            const double opacity = p.opacity();
            const QRectF box = pieceAbout(x);
            // As wide as the piece, so that no edge of it lies off the scratch
            // to the side, but only the speck's rows: the rows are what a clip costs.
            const QRect across = device.mapRect(box).toAlignedRect().adjusted(-2, 0, 2, 0);
            const QRect area(across.left(), int(cell.y()), across.width(), sprite.height());
            auto cutOut = [&](QPainter& q, QPoint corner, QPoint in) {
                q.setRenderHint(QPainter::Antialiasing);
                q.setTransform(device * QTransform::fromTranslate(-corner.x(), -corner.y()));
                q.setClipPath(continuousRoundedRect(box, r));
                q.resetTransform();
                q.setOpacity(opacity);
                q.drawImage(QRectF(QPointF(in), QSizeF(sprite.size())), sprite, QRectF(sprite.rect()));
            };
            const bool cut = stamps.drawInPlace(cell, sprite.size(), area, cutOut);
            ++glitterSpeckClips;
            if (cut)
                return;
            clipToOutline();
        }
        if (!stamps.stamp(cell, sprite, p.opacity()))
            p.drawImage(QRectF(cell, QSizeF(sprite.size())), sprite, QRectF(sprite.rect()));
    };
    for (qint64 k = first; k < beyond; ++k) {
        const QPointF speck = glitterSpeck(k, mid, H);
        const double x = speck.x(), y = speck.y();
        if (x < 0 || x + 1.3 > W)
            continue;
        if (!clip.isNull() && !clip.intersects(QRectF(x, y, 1.3, 1.3)))
            continue;
        if (cornerRadius && !inside(x, y))
            nearEdges.push_back(k);
        else
            draw(k, x, y, false);
    }
    for (const qint64 k : nearEdges) {
        const QPointF speck = glitterSpeck(k, mid, H);
        draw(k, speck.x(), speck.y(), true);
    }
    p.restore();
}

QPointF glitterSpeck(qint64 cell, double centre, quint64 height)
{
    const quint64 i = quint64(cell + glitterSpeckBase);
    return { centre + glitterSpeckCell * double(cell) + double((7919 * i) % 9), double((104729 * i) % height) };
}
