/*
 * Throws popcorn out of dock tiles and draws it over the bar, along with the theme's colours,
 * panel, tag and separator. An icon calls `pop` when pressed or when its app starts running, which
 * queues kernels with random delays; the layer's timeline then calls `step`, which moves the
 * pieces, turns due kernels into pieces with a flash, and clears what has finished. Icons and
 * layer share one `PopcornSimulation` from the view context, and both hand it the host's clock so
 * that it can post its switch to inactive. Within a frame the order is fixed: step, work out the
 * changed area, then paint with the same time. Pieces at rest are painted from kept pictures,
 * flying ones are drawn anew.
 */
#include "simulations/PopcornTheme.h"

#include "simulations/DevicePixels.h"

#include "dock/GlassTheme.h"
#include "model/DockThemeID.h"
#include "ui/Host.h"

#include <QPainter>
#include <QPointer>

#include <algorithm>
#include <array>
#include <cmath>

using namespace ui;

// --- The simulation ----------------------------------------------------------------

PopcornSimulation::PopcornSimulation(Random& random, QObject* parent)
    : QObject(parent)
    , m_random(&random)
{
}

// Offsets and radii are fractions of the piece's size, y pointing down. The wobble depends only on
// `seed` and the puff's index, so a piece keeps its outline from frame to frame. With seed 0 and
// shape 0 the first puff becomes dx -0.22, dy -0.10 + 0.05 = -0.05, r 0.32; at size 10 that is a
// disc of radius 3.2 centred at (-2.2, -0.5).
std::vector<PopcornSimulation::Puff> PopcornSimulation::Piece::puffs() const
{
    static const std::vector<Puff> tables[3] = {
        { { -0.22, -0.10, 0.32 }, { 0.20, -0.16, 0.30 }, { 0.00, 0.18, 0.34 }, { 0.26, 0.16, 0.24 } },
        { { -0.25, 0.05, 0.30 }, { 0.05, -0.22, 0.33 }, { 0.25, 0.08, 0.30 }, { -0.02, 0.22, 0.26 } },
        { { -0.18, -0.18, 0.28 }, { 0.18, -0.12, 0.32 }, { -0.20, 0.16, 0.30 }, { 0.16, 0.20, 0.28 },
            { 0.00, 0.00, 0.26 } },
    };
    // The clamp keeps a shape outside 0...2 from indexing past the three tables.
    const std::vector<Puff>& table = tables[std::clamp(shape, 0, 2)];
    std::vector<Puff> out;
    const double s = seed;
    for (size_t k = 0; k < table.size(); ++k) {
        const double i = double(k);
        out.push_back({ table[k].dx + 0.05 * std::sin(1.7 * i + s), table[k].dy + 0.05 * std::cos(2.3 * i + 1.3 * s),
            table[k].r * (1 + 0.1 * std::sin(2.9 * i + 0.7 * s)) });
    }
    return out;
}

// Queues kernels instead of making pieces, so a burst spreads over 0.45 seconds and `step`
// releases each when its time comes. A count of zero or less queues nothing but still wakes the
// simulation.
void PopcornSimulation::pop(int count, QPointF origin, double now)
{
    for (int i = 0; i < std::max(0, count); ++i)
        m_pending.push_back({ now + m_random->uniform(0, 0.45), origin });
    // Must undo a settle that is already posted: otherwise the task would switch the simulation
    // off with these kernels still waiting. Clearing the flag also lets `step` settle again after
    // this burst.
    m_settling = false;
    m_settleTask.cancel();
    if (!m_isActive) {
        m_isActive = true;
        Q_EMIT isActiveChanged();
    }
}

// Advances in fixed steps of 1/120 second, whatever the frame rate, so that bounces don't depend
// on it. A gap of 0.03 seconds gives 3.6, so 3 substeps run and the remaining 0.005 seconds count
// towards the next call. The first call after a reset only records the time, and a clock that has
// not moved on runs no substep.
void PopcornSimulation::step(double now)
{
    if (!m_isActive)
        return;
    const double last = m_lastStep.value_or(now);
    const double n = std::trunc((now - last) * 120);
    if (n >= 1) {
        // The cap is applied before the conversion to int, so a huge gap can't overflow it.
        // `m_lastStep` moves on by the substeps actually run, which leaves time beyond the cap to
        // later calls.
        const int k = int(std::min(n, double(maxSubsteps)));
        m_lastStep = last + k / 120.0;
        for (int i = 0; i < k; ++i)
            substep(now, 1.0 / 120);
    } else if (!m_lastStep) {
        m_lastStep = now;
    }
    // Kernels pop after the substeps, so a new piece is first shown at its starting place and
    // moves from the next substep on.
    std::vector<Kernel> due;
    std::vector<Kernel> later;
    for (const Kernel& k : m_pending)
        (k.time <= now ? due : later).push_back(k);
    m_pending = std::move(later);
    for (const Kernel& k : due)
        spawn(now, k.origin);
    // The 2.2 and 0.14 seconds here match the ends of `Popcorn::fade` and `Popcorn::flashLook`. A
    // shorter time here would make things vanish while still visible, a longer one would keep the
    // timeline running for nothing.
    std::erase_if(m_pieces, [now](const Piece& p) { return p.restingSince && now - *p.restingSince > 2.2; });
    std::erase_if(m_flashes, [now](const Flash& f) { return now - f.time > 0.14; });
    // Pending kernels count as work, since there may be no piece on screen between two pops.
    // `m_settling` keeps later frames from posting the task again.
    if (m_pieces.empty() && m_pending.empty() && m_flashes.empty() && !m_settling) {
        m_settling = true;
        if (m_clock) {
            // `step` runs while the timeline builds its view, and the layer observes
            // `isActiveChanged`, so the signal is emitted from a posted task and not in the middle
            // of that build.
            m_settleTask = Task::post(*m_clock, [this] {
                if (!m_settling)
                    return;
                // Forgetting the last step makes the next burst start from its own time instead of
                // catching up on the idle period.
                m_lastStep.reset();
                if (m_isActive) {
                    m_isActive = false;
                    Q_EMIT isActiveChanged();
                }
            });
        }
    }
}

// Moves flying pieces by `dt` seconds; `now` is only the stamp for those that come to rest. Pieces
// at rest are skipped, so a later change of floor or width leaves them where they lie.
void PopcornSimulation::substep(double now, double dt)
{
    for (Piece& p : m_pieces) {
        if (p.restingSince)
            continue;
        p.velocity.ry() += gravity * dt;
        p.angle += p.spin * dt;
        p.position += p.velocity * dt;
        // Only a falling piece can land, so one that has just bounced is not caught again on its
        // way up. The centre stops 0.35 of the size above the floor, 3.5 points for a size of 10,
        // which sinks the piece slightly into the ground line.
        if (p.velocity.y() > 0 && p.position.y() > m_floor - 0.35 * p.size) {
            p.position.setY(m_floor - 0.35 * p.size);
            p.velocity = QPointF(0.55 * p.velocity.x(), -0.35 * p.velocity.y());
            p.spin *= 0.5;
            // Tests the speed after the bounce. Hitting the floor at 200 rebounds at 70 and flies
            // on; hitting it at 100 would rebound at 35, so the piece rests, and its fade counts
            // from here.
            if (std::abs(p.velocity.y()) < 45) {
                p.velocity = {};
                p.restingSince = now;
            }
        }
        const qreal half = p.size / 2;
        if (p.position.x() < half || p.position.x() > m_width - half) {
            // Puts the piece back inside before reversing it at half speed; left outside, it would
            // be turned round again on the next substep. If the bar is narrower than the piece,
            // the right-hand limit wins.
            p.position.setX(std::min(m_width - half, std::max(half, p.position.x())));
            p.velocity.rx() *= -0.5;
        }
    }
}

// Makes one piece near `origin`, thrown upwards (negative y) with some sideways drift, and a flash
// at the very point where it starts.
void PopcornSimulation::spawn(double now, QPointF origin)
{
    Piece p;
    p.position = origin + QPointF(m_random->uniform(-8, 8), m_random->uniform(0, 6));
    p.velocity = QPointF(m_random->integer(-80, 80), -m_random->integer(220, 330));
    p.angle = m_random->uniform(0, 2 * M_PI);
    p.spin = m_random->uniform(-9, 9);
    p.size = m_random->uniform(9, 14);
    p.shape = m_random->integer(0, 2);
    p.seed = m_random->uniform(0, 100);
    p.stretch = QSizeF(m_random->uniform(0.9, 1.1), m_random->uniform(0.9, 1.1));
    m_pieces.push_back(p);
    m_flashes.push_back({ p.position, now });
    // New pieces go to the back, so trimming from the front drops the oldest once there are more
    // than `maxPieces`.
    if (m_pieces.size() > size_t(maxPieces))
        m_pieces.erase(m_pieces.begin(), m_pieces.begin() + qsizetype(m_pieces.size() - maxPieces));
}

// --- The theme -------------------------------------------------------------------------

const std::vector<PopcornTheme::Palette>& PopcornTheme::palettes()
{
    // Built once, so the returned reference stays valid. Entries pair with
    // `ThemeColorSets::popcorn` by position: that list needs at least three names, and reordering
    // it without these rows would put names on the wrong colours.
    static const std::vector<Palette> list = [] {
        auto c = [](double r, double g, double b) { return Color::rgb(r, g, b); };
        const QStringList& n = ThemeColorSets::popcorn;
        return std::vector<Palette> {
            { n[0], { c(1.0, 0.94, 0.72), c(0.98, 0.8, 0.42) }, c(0.88, 0.66, 0.3), c(0.82, 0.12, 0.14),
                c(0.5, 0.07, 0.08) },
            { n[1], { c(0.94, 0.78, 0.55), c(0.78, 0.52, 0.27) }, c(0.62, 0.38, 0.17), c(0.52, 0.27, 0.1),
                c(0.27, 0.13, 0.05) },
            { n[2], { c(1.0, 0.88, 0.87), c(0.95, 0.7, 0.72) }, c(0.84, 0.52, 0.56), c(0.75, 0.25, 0.4),
                c(0.45, 0.08, 0.22) },
        };
    }();
    return list;
}

QStringList PopcornTheme::colorSetNames()
{
    return ThemeColorSets::popcorn;
}

std::shared_ptr<const DockTheme> PopcornTheme::make(const ThemeInputs& in)
{
    return std::make_shared<PopcornTheme>(in.entry(palettes()));
}

Color PopcornTheme::popcornYellow()
{
    static const Color yellow = Color::rgb(1.0, 0.74, 0.2);
    return yellow;
}

View ButterPanel(const PopcornTheme::Palette& palette, qreal cornerRadius)
{
    const Shape shape = RoundedRectangle(cornerRadius, true);
    // Slab, gloss and rim change only from top to bottom: one picture per height,
    // widened without drawing anew while the bar changes width.
    quint64 key = qHash(cornerRadius, 0xb077e);
    // The key has to cover every colour the painter below uses, or two palettes could share one
    // picture. The ticket colour is not painted here and so is left out.
    for (const Color& c : palette.panel)
        key = qHashMulti(key, c.r, c.g, c.b, c.a);
    key = qHashMulti(key, palette.rim.r, palette.rim.g, palette.rim.b, palette.rim.a);
    // The panel is opaque: laid with its shadow, the rows it hides are never blended.
    const View panel = ShadowedBar(key, 2 * cornerRadius, shape, Color::rgb(0, 0, 0, 0.2), 8, 0, 4,
        [shape, palette](QPainter& p, const QRectF& r) {
            p.setRenderHint(QPainter::Antialiasing);
            const QPainterPath outline = shape.path(r);
            const Paint slab = LinearGradient::unit(evenStops(palette.panel), unit::top, unit::bottom);
            p.fillPath(outline, slab.brush(outline.boundingRect()));
            const Paint gloss
                = LinearGradient::unit({ { 0, Color::white(1, 0.35) }, { 1, Color::clear } }, unit::top, unit::center);
            p.fillPath(outline, gloss.brush(outline.boundingRect()));
            StrokeStyle rim;
            rim.width = 1.2;
            // The stroke is centred on its path, so an inset of 0.6, half the pen's 1.2, keeps the
            // whole rim inside the panel.
            const QPainterPath border = shape.path(r.adjusted(0.6, 0.6, -0.6, -0.6));
            const Paint ink = palette.rim.opacity(0.7);
            p.strokePath(border, rim.pen(ink.brush(border.boundingRect())));
        });
    return panel.contentShape(shape);
}

View PopcornTheme::background(double s) const
{
    return ButterPanel(palette, 0.31 * s);
}

View PopcornTheme::icon(const DockItem& item, bool) const
{
    return PoppingIcon(item);
}

View PopcornTheme::separator(double s) const
{
    return Capsule().fill(palette.rim).frame(2.5, 0.75 * s);
}

// The order of the modifiers matters: the padding comes before the background, so the ticket
// covers it, and the dashed line is inset 2.5 points from the ticket's edge.
View PopcornTheme::label(const QString& text) const
{
    StrokeStyle perforation;
    perforation.width = 1;
    perforation.cap = Qt::FlatCap;
    perforation.join = Qt::MiterJoin;
    perforation.miterLimit = 10;
    perforation.dash = { 3, 2 };
    return Text(text)
        .font(Font::system(13, FontWeight::heavy, FontDesign::rounded))
        .foregroundStyle(Color::white(1))
        .padding(Edges { 0, 14, 0, 14 })
        .padding(Edges { 5, 0, 5, 0 })
        .background(RoundedRectangle(4, true).fill(palette.ticket))
        .overlay(RoundedRectangle(3, true).inset(2.5).strokeBorder(Color::white(1, 0.7), perforation))
        .shadow(Color::rgb(0, 0, 0, 0.3), 4, 0, 2)
        .fixedSize();
}

View PopcornTheme::overlay(double s) const
{
    // Room above the bar for the flight, at least 80 points: icons of 30 give 66 and so get 80,
    // icons of 50 get 110.
    return PopcornLayer(std::max(80.0, 2.2 * s));
}

// --- Views -----------------------------------------------------------------------------

namespace {

// What an icon remembers between builds, to tell a change from a lasting condition. `spout` is the
// point its popcorn leaves from, in the panel's coordinates.
struct IconState {
    bool seen = false;
    bool wasPressed = false;
    bool wasRunning = false;
    QPointF spout;
};

} // namespace

View PoppingIcon(const DockItem& item)
{
    return Component([item](Context& ctx) -> View {
        PopcornSimulation* sim = ctx.object<PopcornSimulation>();
        if (!sim)
            return SystemIcon(item);
        sim->setClock(ctx.host().clock());
        auto& box = ctx.state<std::shared_ptr<IconState>>();
        if (!box)
            box = std::make_shared<IconState>();
        IconState& st = *box;
        const bool isPressed = ctx.value<IsDockIconPressed>();
        const bool wasJustClicked = ctx.value<WasDockIconJustClicked>();
        Random& random = themeRandom(ctx.environment());
        const double now = ctx.now();
        // The first build only records the state, so a tile that appears with its app already
        // running doesn't pop.
        if (st.seen) {
            if (isPressed != st.wasPressed && isPressed)
                sim->pop(8 + random.integer(0, 4), st.spout, now);
            // A start that follows a click stays quiet here, because the press has already popped.
            if (item.isRunning != st.wasRunning && item.isRunning && !wasJustClicked)
                sim->pop(8 + random.integer(0, 4), st.spout, now);
        }
        st.seen = true;
        st.wasPressed = isPressed;
        st.wasRunning = item.isRunning;
        // The geometry callback holds the state weakly, so it does nothing once the icon's state
        // is gone. The spout lies a fifth of the way down the tile: for a top of 10 and a height
        // of 50, at y 20.
        const std::weak_ptr<IconState> weak = box;
        return SystemIcon(item).onGeometryChange(
            CoordinateSpace::named(QStringLiteral("dockPanel")), [weak](const QRectF& r) {
                if (const auto s = weak.lock())
                    s->spout = QPointF(r.center().x(), r.top() + 0.2 * r.height());
            });
    });
}

namespace Popcorn {

// Opacity of a piece: 1 while flying and for the first 1.4 seconds at rest, then falling evenly to
// 0 at 2.2. After 1.8 seconds at rest it is 0.4 / 0.8 = 0.5.
double fade(const PopcornSimulation::Piece& piece, double now)
{
    if (!piece.restingSince)
        return 1;
    return std::clamp((2.2 - (now - *piece.restingSince)) / 0.8, 0.0, 1.0);
}

std::optional<FlashLook> flashLook(double age)
{
    const double t = age / 0.14;
    if (t >= 1)
        return std::nullopt;
    return FlashLook { 3 + 5 * t, 6 + 9 * t, 1 - t };
}

QRectF flashReach(const PopcornSimulation::Flash& flash, double age)
{
    const auto look = flashLook(age);
    if (!look)
        return {};
    // The rays' round caps reach past their ends by half the pen.
    const qreal r = look->outer + 2;
    return QRectF(flash.point - QPointF(r, r), QSizeF(2 * r, 2 * r));
}

void drawFlash(QPainter& p, const PopcornSimulation::Flash& flash, double age)
{
    const auto look = flashLook(age);
    if (!look)
        return;
    QPen pen(Color::rgb(1.0, 0.95, 0.7, look->opacity).toQColor(), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    // The rays never touch, so each is stroked on its own: the raster engine
    // hands the many spans of all six at once to other threads, and waiting
    // for them costs more than the strokes.
    for (int k = 0; k < 6; ++k) {
        const double theta = k * M_PI / 3;
        const QPointF dir(std::cos(theta), std::sin(theta));
        QPainterPath ray(flash.point + look->inner * dir);
        ray.lineTo(flash.point + look->outer * dir);
        p.strokePath(ray, pen);
    }
}

namespace {

// A disc as a polygon, fine enough that no edge strays a twentieth of a pixel
// from the circle at the sizes a piece is drawn; cheaper than flattening curves.
void fillDisc(QPainter& p, QPointF centre, qreal radius)
{
    // The unit circle is worked out once, then scaled and moved for each disc. With 40 edges, a
    // radius of 5 strays by about 0.015 at the middle of an edge.
    static const std::array<QPointF, 40> unitCircle = [] {
        std::array<QPointF, 40> points;
        for (size_t k = 0; k < points.size(); ++k) {
            const double theta = 2 * M_PI * double(k) / double(points.size());
            points[k] = QPointF(std::cos(theta), std::sin(theta));
        }
        return points;
    }();
    std::array<QPointF, 40> points;
    for (size_t k = 0; k < points.size(); ++k)
        points[k] = centre + radius * unitCircle[k];
    p.drawConvexPolygon(points.data(), int(points.size()));
}

} // namespace

// Draws a piece around its own centre. The stretch is applied inside the rotation, so it turns
// with the piece, and `angle` is in radians where the painter wants degrees.
void drawPiece(QPainter& p, const PopcornSimulation::Piece& piece, double fade)
{
    if (fade <= 0)
        return;
    const qreal s = piece.size;
    p.save();
    p.setOpacity(p.opacity() * fade);
    p.translate(piece.position);
    p.rotate(piece.angle * 180 / M_PI);
    p.scale(piece.stretch.width(), piece.stretch.height());
    p.setPen(Qt::NoPen);
    const std::vector<PopcornSimulation::Puff> puffs = piece.puffs();
    p.setBrush(QColor::fromRgbF(0.98f, 0.84f, 0.5f));
    // All the darker discs go down before any light one. Done puff by puff, a dark disc would
    // cover its neighbour's light one; this way the dark shows only as a rim, from the 0.8 shift
    // and the smaller light radius.
    for (const auto& puff : puffs)
        fillDisc(p, QPointF(puff.dx * s, puff.dy * s + 0.8), puff.r * s);
    p.setBrush(QColor::fromRgbF(1.0f, 0.98f, 0.92f));
    for (const auto& puff : puffs)
        fillDisc(p, QPointF(puff.dx * s, puff.dy * s), 0.92 * puff.r * s);
    p.setBrush(QColor::fromRgbF(0.85f, 0.55f, 0.15f));
    p.drawEllipse(QRectF(-0.12 * s, 0.05 * s, 0.22 * s, 0.16 * s));
    p.restore();
}

void PieceSprites::draw(QPainter& p, const std::vector<PopcornSimulation::Piece>& pieces, double now)
{
    ++m_draws;
    m_copied = 0;
    const QTransform device = p.deviceTransform();
    // A kept picture is copied pixel for pixel, which suits a painter that only moves or scales;
    // under rotation or shear every piece is drawn directly.
    const bool plain = device.type() <= QTransform::TxScale;
    // A frame painted in parts draws each piece only in the parts it reaches.
    const QRectF clip = p.hasClipping() ? p.clipBoundingRect() : QRectF();
    for (const auto& piece : pieces) {
        const double f = fade(piece, now);
        if (!clip.isEmpty() && !reachOf(piece).intersects(clip)) {
            // Its kept picture stays for the parts that reach it.
            if (auto it = m_sprites.find(piece.seed); it != m_sprites.end())
                it->drawn = m_draws;
            continue;
        }
        // A flying piece turns and moves from frame to frame, so a picture of it would rarely be
        // used twice.
        if (!piece.restingSince || !plain) {
            drawPiece(p, piece, f);
            continue;
        }
        if (f <= 0)
            continue;
        Sprite& sprite = m_sprites[piece.seed];
        // A new entry has a null image and is rendered here. After that, a change of transform,
        // place or angle makes the picture stale, since it holds the piece at its exact fraction
        // of a pixel.
        if (sprite.image.isNull() || sprite.device != device || sprite.position != piece.position
            || sprite.angle != piece.angle) {
            // Every puff lies within the piece's size of its centre, stretched by at most 10 %.
            const double reach = 1.2 * piece.size + 2;
            const QRectF area
                = device.mapRect(QRectF(piece.position - QPointF(reach, reach), QSizeF(2 * reach, 2 * reach)));
            // Rounds outwards to whole pixels so that no edge is cut off, and the top left corner
            // becomes the place to copy the picture back to.
            const QRect pixels(QPoint(int(std::floor(area.left())), int(std::floor(area.top()))),
                QPoint(int(std::ceil(area.right())), int(std::ceil(area.bottom()))));
            sprite.device = device;
            sprite.position = piece.position;
            sprite.angle = piece.angle;
            sprite.origin = pixels.topLeft();
            sprite.image = QImage(pixels.size(), QImage::Format_ARGB32_Premultiplied);
            sprite.image.fill(Qt::transparent);
            QPainter q(&sprite.image);
            q.setRenderHints(p.renderHints());
            // The device transform applies first and the shift to the picture's corner second, so
            // the piece falls on the same pixel fractions as on the real device.
            q.setWorldTransform(device * QTransform::fromTranslate(-pixels.left(), -pixels.top()));
            // Drawn at full strength and faded only when copied, so one picture lasts through the
            // whole fade and the overlapping puffs fade as one.
            drawPiece(q, piece, 1);
        }
        sprite.drawn = m_draws;
        p.save();
        p.setOpacity(p.opacity() * f);
        simulations::drawOnDevicePixels(p, sprite.origin, sprite.image);
        p.restore();
        ++m_copied;
    }
    // Drops the pictures of pieces not met in this draw, such as those removed or fully faded, so
    // the store doesn't outgrow the pieces.
    m_sprites.removeIf([this](const auto& e) { return e.value().drawn != m_draws; });
}

QRectF PieceSprites::reachOf(const PopcornSimulation::Piece& piece)
{
    // As a kept picture's reach, with a point more for antialiasing.
    const double reach = 1.2 * piece.size + 3;
    return QRectF(piece.position - QPointF(reach, reach), QSizeF(2 * reach, 2 * reach));
}

// Lists what is visible now as a rectangle and a key for its look, and lets `m_changes` work out
// the area to repaint. Faded pieces and finished flashes are left out of the list.
std::optional<std::vector<QRectF>> PieceSprites::changedArea(const std::vector<PopcornSimulation::Flash>& flashes,
    const std::vector<PopcornSimulation::Piece>& pieces, double now)
{
    auto mix = [](quint64 h, double v) { return h * 1099511628211ULL ^ qHash(v); };
    std::vector<ui::PieceChanges::Piece> drawn;
    drawn.reserve(flashes.size() + pieces.size());
    for (const auto& f : flashes) {
        const auto look = flashLook(now - f.time);
        if (!look)
            continue;
        drawn.push_back({ flashReach(f, now - f.time), mix(mix(1, look->outer), look->opacity) });
    }
    for (const auto& piece : pieces) {
        const double f = fade(piece, now);
        if (f <= 0)
            continue;
        quint64 key = 2;
        // The place is not in the key, as the rectangle carries it. Whether the piece rests is,
        // because that switches it from direct drawing to a kept picture; the fade is there so
        // that a fading piece is repainted though it lies still.
        for (double v : { piece.angle, piece.size, double(piece.shape), piece.seed, piece.stretch.width(),
                 piece.stretch.height(), piece.restingSince ? 1.0 : 0.0, f })
            key = mix(key, v);
        drawn.push_back({ reachOf(piece), key });
    }
    return m_changes.next(std::move(drawn));
}

} // namespace Popcorn

View PopcornLayer(qreal headroom)
{
    return Component([headroom](Context& ctx) -> View {
        PopcornSimulation* sim = ctx.object<PopcornSimulation>();
        if (!sim)
            return {};
        sim->setClock(ctx.host().clock());
        // Only the layer's timeline pauses and resumes with the simulation.
        ctx.observe(sim, &PopcornSimulation::isActiveChanged);
        auto& box = ctx.state<std::shared_ptr<Popcorn::PieceSprites>>();
        if (!box)
            box = std::make_shared<Popcorn::PieceSprites>();
        const std::shared_ptr<Popcorn::PieceSprites> sprites = box;
        // The timeline, canvas and geometry callbacks can run after the simulation is gone, so
        // each checks this pointer first.
        QPointer<PopcornSimulation> w(sim);
        return TimelineView(TimelineSchedule::animation(1.0 / 60, !sim->isActive()),
            [w, headroom, sprites](const TimelineContext& tc) -> View {
                if (w) {
                    // The step has to come before the changed area, which compares the pieces as
                    // they will be painted; the canvas then uses the same time, so flashes and
                    // fades match that area.
                    w->step(tc.time);
                    // Only what moved, grew or faded is painted again.
                    if (auto area = sprites->changedArea(w->flashes(), w->pieces(), tc.time))
                        tc.changedOnly(std::move(*area));
                }
                const double now = tc.time;
                return Canvas([w, headroom, now, sprites](QPainter& p, QSizeF) {
                    if (!w)
                        return;
                    p.setRenderHint(QPainter::Antialiasing);
                    // The negative padding below extends the canvas upwards by `headroom`; this
                    // shift puts y 0 back at the layer's top, where the simulation's coordinates
                    // begin.
                    p.translate(0, headroom);
                    const QRectF clip = p.hasClipping() ? p.clipBoundingRect() : QRectF();
                    // Flashes are painted first, so the popcorn lies over them.
                    for (const auto& f : w->flashes())
                        if (clip.isEmpty() || Popcorn::flashReach(f, now - f.time).intersects(clip))
                            Popcorn::drawFlash(p, f, now - f.time);
                    sprites->draw(p, w->pieces(), now);
                }).padding(Edges { -headroom, 0, 0, 0 });
            })
            .allowsHitTesting(false)
            .onGeometryChange(CoordinateSpace::local(), [w](const QRectF& r) {
                if (!w)
                    return;
                // The simulation's walls and floor follow the layer's size, without the headroom.
                // The floor is 3 points above the bottom edge: a layer 70 high has it at 67.
                w->setWidth(r.width());
                w->setFloor(r.height() - 3);
            });
    });
}
