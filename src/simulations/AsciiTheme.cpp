/*
 * Draws a dock bar as a terminal screen: a grid of faint dots over which a pointer, clicks and app
 * launches raise heat that is shown as brighter characters. Pointer moves and presses add embers,
 * rings and flashes to a shared AsciiRipples; in a frame its heat is summed per cell and turned
 * into a glyph and a brightness level, which AsciiGlyphs draws from cached sprites. The still
 * dots, the field, the embers and the rings are separate stacked views. The simulation's active
 * flag runs or pauses their timelines, so the field must prune it for the dock to come to rest.
 */
#include "simulations/AsciiTheme.h"

#include "dock/GlassTheme.h"
#include "dock/PointerWatcher.h"
#include "model/DockThemeID.h"
#include "ui/Host.h"

#include <QPaintDevice>
#include <QPainter>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <cstdlib>

using namespace ui;

// --- Grid, hash and glyphs ------------------------------------------------------------

std::optional<AsciiGrid> asciiGrid(QSizeF size, qreal scale)
{
    // A 600 by 80 bar at scale 1 gives 600 / 5.6 = 107 columns and 80 / 9.5 = 8 rows. They cover
    // 599.2 by 76 points, so the origin is (0.4, 2) and the rest is split evenly between opposite
    // edges. A bar with no room for three rows and three columns has no grid, since it would have
    // no interior, and callers then draw nothing.
    const qreal cw = 5.6 * scale;
    const qreal ch = 9.5 * scale;
    // The comparisons are written negated so that a NaN scale is turned down as well as zero or a
    // negative one.
    if (!(cw > 0) || !(ch > 0) || !std::isfinite(size.width()) || !std::isfinite(size.height()))
        return std::nullopt;
    const double cols = std::trunc(size.width() / cw);
    const double rows = std::trunc(size.height() / ch);
    // The counts are tested while still doubles, because converting a double beyond int's range is
    // undefined.
    if (!(cols >= 3) || !(rows >= 3) || cols > 1e6 || rows > 1e6)
        return std::nullopt;
    AsciiGrid g;
    g.columns = int(cols);
    g.rows = int(rows);
    g.cellWidth = cw;
    g.cellHeight = ch;
    g.originX = (size.width() - g.columns * cw) / 2;
    g.originY = (size.height() - g.rows * ch) / 2;
    return g;
}

namespace Ascii {

// A cell's hash depends on its place alone, so its dot and its spark sequence stay the same from
// frame to frame without being stored.
quint64 cellHash(qint64 row, qint64 column)
{
    // Wrapping 64-bit products; the absolute value of the signed XOR.
    const quint64 a = quint64(row) * 19349663ULL;
    const quint64 b = quint64(column) * 73856093ULL;
    const qint64 x = qint64(a ^ b);
    // The subtraction is done unsigned because negating the smallest qint64 would overflow; this
    // way it gives 2^63.
    return x < 0 ? quint64(0) - quint64(x) : quint64(x);
}

// The remainder by 100 decides whether a cell has a dot: 0 to 13 pass, about 14 cells in 100. The
// remainder by 7 then picks the glyph. A hash of 105 passes with 5 and divides by 7, so it is a
// colon; 107 passes with 7 and leaves 2, so it is a full stop; 114 leaves 14 and the cell stays
// blank.
std::optional<char32_t> dotGlyph(const AsciiGrid& grid, int row, int column)
{
    if (!grid.isInterior(row, column))
        return std::nullopt;
    const quint64 h = cellHash(row, column);
    if (h % 100 > 13)
        return std::nullopt;
    return h % 7 == 0 ? U':' : U'.';
}

// Levels 0 to 3 are the phosphor at rising opacity; 4, and a number outside the range, is the
// phosphor mixed towards white, so the hottest cells look brighter than the colour itself can.
Color levelColor(const Color& phosphor, int level)
{
    switch (level) {
    case 0:
        return phosphor.opacity(0.28);
    case 1:
        return phosphor.opacity(0.42);
    case 2:
        return phosphor.opacity(0.6);
    case 3:
        return phosphor.opacity(0.85);
    default:
        return phosphor.mix(Color::white(1), 0.45);
    }
}

int glyphLevel(double value)
{
    // Heat just above zero gives 1, 0.5 gives floor(1.5) + 1 = 2, and 1 or more gives 4. Level 0
    // is thus left to the resting dots and the wave's faint extra ones. The cap comes before the
    // conversion, so large sums of heat can't overflow the int.
    return int(std::min(std::floor(3 * value) + 1, 4.0));
}

char32_t layerGlyph(double value, double sparkThreshold, quint64 hash, qint64 tick)
{
    // A tick adds 31, which is 11 modulo 20. As 11 and 20 share no factor, a cell steps through
    // all twenty sparks before one repeats, and the hash makes neighbours start at different
    // places. The 20 must match the size of sparks().
    if (value > sparkThreshold)
        return AsciiGlyphs::sparks()[(hash + 31 * quint64(tick)) % 20];
    // Heat of 0.5 gives floor(5) + 2 = 7, a plus sign; 0.9 and above stop at 11, the last entry.
    // The drawing code passes only values above 0.08, so the index starts at 2 and can't go
    // negative.
    return AsciiGlyphs::ramp()[size_t(std::min(std::floor(value * (12 - 2)) + 2, 11.0))];
}

double referenceSeconds(const QDateTime& date)
{
    constexpr qint64 reference = 978307200000; // 2001-01-01 00:00 UTC in ms since 1970
    return double(date.toMSecsSinceEpoch() - reference) / 1000.0;
}

qint64 sparkTick(const QDateTime& date)
{
    // Floor, not truncation, keeps the steps equally long for dates before the reference, where
    // the seconds are negative.
    return qint64(std::floor(12 * referenceSeconds(date)));
}

bool isCursorVisible(const QDateTime& date)
{
    // The parity of the half-second is taken from the date itself: 0.0 to 0.5 shows the cursor,
    // 0.5 to 1.0 hides it. Labels therefore blink together, whenever they appeared.
    return qint64(std::floor(2 * referenceSeconds(date))) % 2 == 0;
}

qreal glyphScale(double iconSize)
{
    // Icons of 48 points give scale 1. The limits take effect below 21.6 and above 76.8 points, so
    // the characters stay readable on a small dock and don't grow coarse on a large one.
    return std::min(1.6, std::max(0.45, iconSize / 48));
}

double wavePosition(qreal width, double age)
{
    // The front starts 80 points before the left edge and ends 80 past the right one, so the glow
    // enters and leaves out of sight. At width 600 it is at -80 at age 0, at 300 after 2.25
    // seconds and at 680 at 4.5. The 4.5 must equal the delay after which scheduleWave ends the
    // wave.
    return (width + 160) * (age / 4.5) - 80;
}

double waveValue(QPointF c, double W)
{
    // The front is the line where u is zero. The y term slants it, and the sine bends it by up to
    // 6 points as it travels. The value is 1 on the line and falls off over a width of 26 points,
    // to about 0.25 some 31 points away.
    const double u = (0.6 * c.y() + c.x() - W + 6 * std::sin(0.15 * c.y() + 0.02 * W)) / 26;
    return std::exp(-u * u);
}

} // namespace Ascii

// The registry is ordered by this, so it has to take in all that changes a sprite's look: the four
// colour channels and the scale.
bool AsciiGlyphs::Style::operator<(const Style& o) const
{
    // -0.0 and 0.0 are one style.
    auto t = [](const Style& s) {
        return std::tuple(
            s.phosphor.r + 0.0, s.phosphor.g + 0.0, s.phosphor.b + 0.0, s.phosphor.a + 0.0, s.scale + 0.0);
    };
    return t(*this) < t(o);
}

namespace {
std::map<AsciiGlyphs::Style, std::unique_ptr<AsciiGlyphs>>& registry()
{
    // Entries are added by lookup and not removed here, so the map grows by one for each new style
    // and the references lookup gives out stay valid.
    static std::map<AsciiGlyphs::Style, std::unique_ptr<AsciiGlyphs>> r;
    return r;
}
} // namespace

AsciiGlyphs& AsciiGlyphs::lookup(const Color& phosphor, qreal scale)
{
    auto& r = registry();
    const Style style { phosphor, scale };
    auto it = r.find(style);
    if (it == r.end())
        it = r.emplace(style, std::make_unique<AsciiGlyphs>(phosphor, scale)).first;
    return *it->second;
}

int AsciiGlyphs::registeredCount()
{
    return int(registry().size());
}

const std::array<char32_t, 12>& AsciiGlyphs::ramp()
{
    static const std::array<char32_t, 12> r { U' ', U'.', U',', U':', U';', U'-', U'=', U'+', U'*', U'#', U'%', U'@' };
    return r;
}

const std::array<char32_t, 20>& AsciiGlyphs::sparks()
{
    static const std::array<char32_t, 20> s { U'0', U'1', U'<', U'>', U'/', U'\\', U'{', U'}', U'[', U']', U'#', U'$',
        U'%', U'&', U'@', U'*', U'+', U'=', U'?', U'!' };
    return s;
}

AsciiGlyphs::AsciiGlyphs(const Color& phosphor, qreal scale)
    : m_phosphor(phosphor)
    , m_scale(scale)
{
    // The five colours are fixed for the object's life, which is why the sprite and shadow keys
    // need only the glyph and the level.
    for (int i = 0; i < 5; ++i)
        m_levels[size_t(i)] = Ascii::levelColor(phosphor, i).toQColor();
}

AsciiGlyphs::~AsciiGlyphs() = default;

AsciiGlyphs::Device& AsciiGlyphs::device(qreal deviceScale)
{
    // The subscript makes an empty entry on first use, and the sprites are filled in right after.
    // Code that walks m_devices relies on this being the place where entries are made.
    Device& d = m_devices[deviceScale];
    if (!d.sprites)
        d.sprites = std::make_unique<GlyphSprites>(Font::custom(QStringLiteral("Menlo"), 9 * m_scale), deviceScale);
    return d;
}

void AsciiGlyphs::draw(QPainter& p, QPointF center, char32_t glyph, int level)
{
    // A painter without a device counts as ratio 1. The ratio picks the sprite set, so one style
    // can serve screens of different density at once.
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1;
    GlyphSprites& s = *device(dpr).sprites;
    const QSizeF cell = s.cellSize();
    s.draw(p, QRectF(center.x() - cell.width() / 2, center.y() - cell.height() / 2, cell.width(), cell.height()), glyph,
        m_levels[size_t(std::clamp(level, 0, 4))]);
}

// The shadow is the sprite's alpha on a larger mask, blurred and tinted black, and is made once
// per glyph and level. The level indexes m_levels directly, so callers clamp it first.
const QImage& AsciiGlyphs::shadowOf(Device& d, qreal dpr, char32_t glyph, int level)
{
    const quint64 k = key(glyph, level);
    auto it = d.shadows.find(k);
    if (it == d.shadows.end()) {
        const QImage& sprite = d.sprites->sprite(glyph, m_levels[size_t(level)]);
        // The blur is given in points and turned into device pixels here, as the mask is measured
        // in pixels. The mask gains the blur's reach on all four sides; otherwise the soft edge
        // would be cut off square.
        const double sigma = blurSigma(1.5 * m_scale) * dpr;
        const int reach = blurReach(sigma);
        QImage mask(sprite.width() + 2 * reach, sprite.height() + 2 * reach, QImage::Format_Alpha8);
        mask.fill(0);
        {
            // The painter lives in its own scope so that it has finished with the mask before
            // blurAlpha changes the pixels.
            QPainter mp(&mask);
            QImage plain = sprite;
            // At ratio 1 a sprite pixel lands on one mask pixel; a ratio of 2 would draw it at
            // half size. Only this copy changes: QImage detaches it from the cached sprite.
            plain.setDevicePixelRatio(1);
            mp.drawImage(reach, reach, plain);
        }
        blurAlpha(mask, sigma);
        QImage shadow = tint(mask, Color::rgb(0, 0, 0, 0.9));
        shadow.setDevicePixelRatio(dpr);
        it = d.shadows.insert(k, shadow);
    }
    return *it;
}

void AsciiGlyphs::drawShadow(QPainter& p, QPointF center, char32_t glyph, int level)
{
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1;
    const QImage& shadow = shadowOf(device(dpr), dpr, glyph, std::clamp(level, 0, 4));
    // The image is larger than its glyph, so it is centred by its own size in points. A shadow 30
    // pixels wide at ratio 2 is 15 points and starts 7.5 to the left of the centre.
    const QSizeF size(shadow.width() / dpr, shadow.height() / dpr);
    p.drawImage(QPointF(center.x() - size.width() / 2, center.y() - size.height() / 2), shadow);
}

AsciiGlyphs::DeviceGrid::DeviceGrid(QPainter& p)
    : m_painter(p)
    , m_toDevice(p.deviceTransform())
{
    // The views may paint into a layer of ratio 1 at twice the points: the sprites
    // are made at the scale the painter really draws at, so they stay sharp. Only
    // whole quarters: a scale in mid-animation would make a sprite set per frame.
    m_ratio = m_toDevice.m11();
    // The picture path needs one uniform positive scale without rotation or shear. A scale of 1.25
    // passes, as four times it is 5; 1.3 gives 5.2 and fails. When it fails the painter is left as
    // it was, and the draw calls fall back to drawing in points.
    m_aligned = m_toDevice.type() <= QTransform::TxScale && m_ratio > 0 && m_ratio <= 8
        && std::abs(m_toDevice.m22() - m_ratio) < 1e-9 && std::abs(4 * m_ratio - std::round(4 * m_ratio)) < 1e-9;
    if (!m_aligned)
        return;
    m_world = p.worldTransform();
    // What is drawn from here on is in device pixels.
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1;
    // Qt applies the device's ratio on top of the world transform, so 1 / dpr makes one unit one
    // pixel. Until the destructor runs, anything drawn directly with this painter must be given in
    // pixels as well.
    p.setWorldTransform(QTransform::fromScale(1 / dpr, 1 / dpr));
}

AsciiGlyphs::DeviceGrid::~DeviceGrid()
{
    if (m_aligned)
        m_painter.setWorldTransform(m_world);
}

void AsciiGlyphs::blit(DeviceGrid& grid, QPointF center, const QImage& image)
{
    // The centre goes through the transform saved before the constructor replaced the painter's
    // own. The corner is then rounded to a whole pixel so the image is copied without resampling:
    // a centre at 100.3 and a width of 13 give 93.8, drawn at 94.
    const QPointF at = grid.m_toDevice.map(center);
    grid.m_painter.drawImage(
        QPoint(int(std::lround(at.x() - image.width() / 2.0)), int(std::lround(at.y() - image.height() / 2.0))), image);
}

const QImage& AsciiGlyphs::devicePicture(Device& d, qreal ratio, char32_t glyph, int level, bool shadow)
{
    // Glyphs and shadows in one map: the lowest bit of the key tells them apart.
    const quint64 k = key(glyph, level) * 2 + (shadow ? 1 : 0);
    auto it = d.plain.find(k);
    if (it == d.plain.end()) {
        // This is a second copy kept at ratio 1, because blit draws in pixels and a higher ratio
        // would shrink the picture. Keeping it saves a detached copy of the image for each glyph
        // drawn.
        QImage plain = shadow ? shadowOf(d, ratio, glyph, level) : d.sprites->sprite(glyph, m_levels[size_t(level)]);
        plain.setDevicePixelRatio(1);
        it = d.plain.insert(k, plain);
    }
    return *it;
}

void AsciiGlyphs::draw(DeviceGrid& grid, QPointF center, char32_t glyph, int level)
{
    if (!grid.m_aligned) {
        draw(grid.m_painter, center, glyph, level);
        return;
    }
    // The clamp has to come before devicePicture, which uses the level both as an index and as
    // part of the key.
    level = std::clamp(level, 0, 4);
    blit(grid, center, devicePicture(device(grid.m_ratio), grid.m_ratio, glyph, level, false));
}

void AsciiGlyphs::drawShadow(DeviceGrid& grid, QPointF center, char32_t glyph, int level)
{
    if (!grid.m_aligned) {
        drawShadow(grid.m_painter, center, glyph, level);
        return;
    }
    level = std::clamp(level, 0, 4);
    blit(grid, center, devicePicture(device(grid.m_ratio), grid.m_ratio, glyph, level, true));
}

int AsciiGlyphs::resolvedCount() const
{
    // Counts the sprites and shadows that were really rendered; the ratio-1 copies in the plain
    // map are left out.
    int n = 0;
    for (const auto& [dpr, d] : m_devices)
        n += d.sprites->cachedCount() + int(d.shadows.size());
    return n;
}

// --- The simulation -----------------------------------------------------------------

AsciiRipples::AsciiRipples(Random& random, QObject* parent)
    : QObject(parent)
    , m_random(&random)
{
}

void AsciiRipples::wake()
{
    // Clearing the flag first disarms a settle task that prune may have posted already. The signal
    // goes out only on the change from idle to active, so a stream of pointer moves doesn't
    // rebuild the views.
    m_settling = false;
    if (!m_isActive) {
        m_isActive = true;
        Q_EMIT isActiveChanged();
    }
}

void AsciiRipples::pointerMoved(QPointF point, double now, bool embers)
{
    // The first move after the pointer enters has no earlier point and makes no embers, so no
    // trail is drawn across from where it left. The last point is kept up to date even with embers
    // off.
    if (embers && m_lastPoint) {
        const QPointF d = point - *m_lastPoint;
        const double length = std::hypot(d.x(), d.y());
        // One ember per 5 points moved and at least one: a move of 52 points makes 10. The cap
        // keeps the conversion to int in range.
        const int n = int(std::max(1.0, std::min(std::trunc(length / 5), 1e6)));
        // The embers are dated back over the time since the last move, at most 80 ms, so the trail
        // looks continuous. With 10 embers and the full 0.08, the fifth is born 0.04 seconds ago.
        // This reads m_lastMove and so must come before it is updated below.
        const double spread = std::min(0.08, now - m_lastMove);
        // Older embers than the cap would be dropped at once: make only the newest.
        for (int i = std::max(1, n - maxEmbers + 1); i <= n; ++i) {
            const double t = double(i) / n;
            Ember e;
            // The draws are separate statements because the order in which function arguments are
            // evaluated isn't fixed; this way a given random sequence always yields the same
            // embers.
            const double jx = m_random->uniform(-2, 2);
            const double jy = m_random->uniform(-2, 2);
            const double vx = m_random->uniform(-14, 14);
            const double vy = m_random->uniform(-50, -18);
            e.origin = *m_lastPoint + t * d + QPointF(jx * m_scale, jy * m_scale);
            e.velocity = QPointF(vx * m_scale + 0.4 * d.x(), vy * m_scale);
            e.birth = now - (1 - t) * spread;
            e.life = m_random->uniform(0.3, 0.55);
            e.heat = m_random->uniform(0.75, 1.05);
            m_embers.push_back(e);
        }
        // New embers are appended, so those at the front were added first and are the ones to
        // drop.
        if (m_embers.size() > size_t(maxEmbers))
            m_embers.erase(m_embers.begin(), m_embers.begin() + qsizetype(m_embers.size() - maxEmbers));
    }
    m_lastPoint = point;
    m_cursor = point;
    // The ring heat includes the cursor's glow and its cache is matched by time and grid only, so
    // a moved cursor has to discard it.
    m_cachedRings.reset();
    m_lastMove = now;
    wake();
}

void AsciiRipples::ripple(QPointF point, double time)
{
    // A click makes two rings. The second is weaker and slower but dated 0.12 seconds earlier, so
    // it is further into its life; at scale 1 they end at radii of 63.75 and 46.75 points.
    m_rings.push_back({ point, time, 0.9, 150 * m_scale });
    m_rings.push_back({ point, time - 0.12, 0.45, 110 * m_scale });
    m_cachedRings.reset();
    m_flashes.push_back({ point, time });
    wake();
}

void AsciiRipples::pointerLeft()
{
    // Repeated reports that the pointer is elsewhere stop here; otherwise each would wake the
    // simulation and it might never settle.
    if (!m_cursor)
        return;
    m_cursor.reset();
    m_cachedRings.reset();
    m_lastPoint.reset();
    // The views may be paused with the cursor's glow still drawn, so they have to run again to
    // remove it.
    wake();
}

void AsciiRipples::addGlow(
    std::vector<double>& out, const AsciiGrid& g, QPointF at, double amplitude, double radius) const
{
    // Beyond 2.2 radii the glow is under 0.8 percent of its peak, as exp(-4.84) is about 0.008, so
    // only the cells of that box are visited.
    const double q = 2.2 * radius;
    const double c0 = std::max(0.0, std::trunc((at.x() - q - g.originX) / g.cellWidth));
    const double c1 = std::min(double(g.columns - 1), std::trunc((at.x() + q - g.originX) / g.cellWidth));
    const double r0 = std::max(0.0, std::trunc((at.y() - q - g.originY) / g.cellHeight));
    const double r1 = std::min(double(g.rows - 1), std::trunc((at.y() + q - g.originY) / g.cellHeight));
    // A glow well outside the grid leaves its upper bound below its lower one and adds nothing.
    // The radius is checked here, before it is divided by.
    if (!(c1 >= c0) || !(r1 >= r0) || !(radius > 0))
        return;
    const double inv = 1 / (radius * radius);
    for (int r = int(r0); r <= int(r1); ++r) {
        const double dy = (r + 0.5) * g.cellHeight + g.originY - at.y();
        double* row = out.data() + size_t(r) * size_t(g.columns);
        for (int c = int(c0); c <= int(c1); ++c) {
            const double dx = (c + 0.5) * g.cellWidth + g.originX - at.x();
            row[c] += amplitude * std::exp(-(dx * dx + dy * dy) * inv);
        }
    }
}

void AsciiRipples::addCursor(std::vector<double>& out, const AsciiGrid& g, double now) const
{
    if (!m_cursor)
        return;
    const double s = now - m_lastMove;
    // The glow has a strength of 0.67 at the moment of a move and sinks to a steady 0.42 after
    // half a second. From then on it no longer changes, which is what lets prune stop the frames
    // while the pointer rests on the bar.
    addGlow(out, g, *m_cursor, 0.42 + 0.25 * std::max(0.0, 1 - 2 * s), 29 * m_scale);
}

// Each living ring visits the whole grid with a square root and an exponential per cell. This is
// the costly part of a frame and the reason for the shared ring cache.
void AsciiRipples::addRings(std::vector<double>& out, const AsciiGrid& g, double now) const
{
    const double w = 5.5 * m_scale;
    for (const Ring& ring : m_rings) {
        const double a = now - ring.birth;
        if (a < 0 || a >= ringLifetime)
            continue;
        const double R = 0.85 * ring.speed;
        const double f = std::pow(1 - a / ringLifetime, 0.75);
        const double m = 1 - a / ringLifetime;
        // The ring slows as it spreads: the radius runs from 0 to R / 2 with zero speed at the
        // end. For a speed of 150, R is 127.5; at half its life m is 0.5, so the radius is 0.75 *
        // 127.5 * 0.5 = 47.8, already three quarters of the final 63.75.
        const double rho = (1 - m * m) * R * 0.5;
        const double amp = ring.strength * f;
        for (int r = 0; r < g.rows; ++r) {
            const double dy = (r + 0.5) * g.cellHeight + g.originY - ring.center.y();
            double* row = out.data() + size_t(r) * size_t(g.columns);
            for (int c = 0; c < g.columns; ++c) {
                const double dx = (c + 0.5) * g.cellWidth + g.originX - ring.center.x();
                // The distance from the ring's line is measured in ring widths, so heat peaks on
                // the circle and drops to 37 percent one width inside or outside it.
                const double k = (std::sqrt(dx * dx + dy * dy) - rho) / w;
                row[c] += amp * std::exp(-k * k);
            }
        }
    }
}

void AsciiRipples::addSparks(std::vector<double>& out, const AsciiGrid& g, double now) const
{
    for (const Ember& e : m_embers) {
        const double a = now - e.birth;
        if (a < 0 || a >= e.life)
            continue;
        const double k = 1 - a / e.life;
        // The ember drifts with its velocity and sways by 2 points. Its starting x shifts the
        // phase, so embers side by side don't sway in step.
        const double x = e.velocity.x() * a + e.origin.x() + 2 * std::sin(18 * a + e.origin.x());
        const double y = e.velocity.y() * a + e.origin.y();
        // An ember spreads as it cools: the radius grows from 4 by 14 points a second while the
        // strength falls with the square of the life left.
        addGlow(out, g, QPointF(x, y), e.heat * k * k * 0.55, (14 * a + 4) * m_scale);
    }
    for (const Flash& f : m_flashes) {
        const double a = now - f.birth;
        if (a < 0 || a >= flashLifetime)
            continue;
        // The strength reaches zero at an age of 0.25 seconds; a flash kept longer than that would
        // take heat away.
        addGlow(out, g, f.center, 1.3 * (1 - 4 * a), 22 * m_scale);
    }
}

std::vector<double> AsciiRipples::heat(const AsciiGrid& g, double now) const
{
    // The counts are raised to zero first, as a negative int turned into size_t would ask for an
    // enormous vector.
    std::vector<double> out(size_t(std::max(0, g.columns)) * size_t(std::max(0, g.rows)), 0.0);
    if (out.empty())
        return out;
    addCursor(out, g, now);
    addRings(out, g, now);
    addSparks(out, g, now);
    return out;
}

std::vector<double> AsciiRipples::ringHeat(const AsciiGrid& g, double now) const
{
    // An empty result means zero heat everywhere, not a failure. Callers test for it before they
    // index.
    if (m_rings.empty() && !m_cursor)
        return {};
    std::vector<double> out(size_t(std::max(0, g.columns)) * size_t(std::max(0, g.rows)), 0.0);
    if (out.empty())
        return out;
    addCursor(out, g, now);
    addRings(out, g, now);
    return out;
}

const std::vector<double>& AsciiRipples::sharedHeat(const AsciiGrid& g, double now)
{
    // The field and the embers layer ask for the same frame one after the other, so a time within
    // 2 ms counts as the same and the sum is made once.
    if (!m_cachedHeat || m_cachedHeat->columns != g.columns || m_cachedHeat->rows != g.rows
        || !(std::abs(now - m_cachedHeat->time) < 0.002)) {
        // The rings and the cursor, which the glyph layers share, are worked out once.
        const std::vector<double>& ring = sharedRingHeat(g, now);
        // The sparks are added to a copy of the ring heat. A cell without sparks keeps exactly the
        // ring's value, so when drawLayer subtracts the two, nothing is left there from rounding.
        std::vector<double> out = ring.empty()
            ? std::vector<double>(size_t(std::max(0, g.columns)) * size_t(std::max(0, g.rows)), 0.0)
            : ring;
        if (!out.empty())
            addSparks(out, g, now);
        m_cachedHeat = CachedHeat { now, g.columns, g.rows, std::move(out) };
    }
    return m_cachedHeat->values;
}

const std::vector<double>& AsciiRipples::sharedRingHeat(const AsciiGrid& g, double now)
{
    // The time must match exactly here. The returned reference stays good until a call with
    // another time or grid, or an event that resets the cache.
    if (!m_cachedRings || m_cachedRings->columns != g.columns || m_cachedRings->rows != g.rows
        || m_cachedRings->time != now)
        m_cachedRings = CachedHeat { now, g.columns, g.rows, ringHeat(g, now) };
    return m_cachedRings->values;
}

void AsciiRipples::prune(double now)
{
    std::erase_if(m_embers, [now](const Ember& e) { return now - e.birth > e.life; });
    std::erase_if(m_rings, [now](const Ring& r) { return now - r.birth > ringLifetime; });
    std::erase_if(m_flashes, [now](const Flash& f) { return now - f.birth > flashLifetime; });
    // After half a second without a move the cursor's glow is steady, and with no embers or rings
    // left the picture has stopped changing. A resting cursor doesn't keep the simulation active.
    if (m_embers.empty() && m_rings.empty() && now - m_lastMove >= 0.5 && !m_settling && m_isActive) {
        m_settling = true;
        if (m_clock) {
            // This runs while a timeline is building its content, so the signal is posted instead
            // of sent at once: the observing views would otherwise be invalidated in the middle of
            // their own update. The flags are tested again because a wake may have come in
            // between.
            m_settleTask = Task::post(*m_clock, [this] {
                if (m_settling && m_isActive) {
                    m_isActive = false;
                    Q_EMIT isActiveChanged();
                }
            });
        }
    }
}

// --- The theme --------------------------------------------------------------------

const std::vector<AsciiTheme::Phosphor>& AsciiTheme::phosphors()
{
    static const std::vector<Phosphor> list = [] {
        const QStringList& n = ThemeColorSets::ascii;
        // Colours and names are paired by position, so a change in the order of the shared name
        // list changes which colour a name stands for.
        return std::vector<Phosphor> { { n[0], Color::rgb(0.36, 0.82, 0.50) }, { n[1], Color::rgb(0.98, 0.70, 0.30) },
            { n[2], Color::rgb(0.50, 0.82, 1.0) }, { n[3], Color::rgb(1.0, 0.48, 0.68) } };
    }();
    return list;
}

QStringList AsciiTheme::colorSetNames()
{
    return ThemeColorSets::ascii;
}

const Color& AsciiTheme::screen()
{
    static const Color c = Color::rgb(0.02, 0.05, 0.03);
    return c;
}

std::shared_ptr<const DockTheme> AsciiTheme::make(const ThemeInputs& in)
{
    return std::make_shared<AsciiTheme>(in.entry(phosphors()).color, in.option(QStringLiteral("embers")) != 0,
        in.option(QStringLiteral("idleWaves")) != 0);
}

View AsciiTheme::background(double iconSize) const
{
    // A 48-point icon gives glyph scale 1 and a corner radius of 14.88.
    return AsciiField(phosphor, showsEmbers, showsIdleWaves, Ascii::glyphScale(iconSize), 0.31 * iconSize);
}

View AsciiTheme::icon(const DockItem& item, bool isHovered) const
{
    return AsciiIcon(item, isHovered, phosphor);
}

View AsciiTheme::separator(double iconSize) const
{
    StrokeStyle dashed;
    dashed.width = 1;
    dashed.cap = Qt::FlatCap;
    dashed.join = Qt::MiterJoin;
    dashed.miterLimit = 10;
    dashed.dash = { 2, 3 };
    dashed.dashPhase = 0;
    return Line().stroke(phosphor.opacity(0.6), dashed).frame(1, 0.85 * iconSize);
}

View AsciiTheme::label(const QString& text) const
{
    return TerminalLabel(text, phosphor);
}

Shape Line()
{
    return PathShape([](const QRectF& r) {
        QPainterPath path;
        // The path has no width of its own; the caller's stroke makes it visible, centred in the
        // frame.
        path.moveTo(r.center().x(), r.top());
        path.lineTo(r.center().x(), r.bottom());
        return path;
    });
}

// --- Drawing ----------------------------------------------------------------------

namespace Ascii {

namespace {

// Keeps glyphs inside the bar's rounded outline without clipping every sprite to a
// path: a rectangle clip (cheap) holds them all, and only cells near a corner,
// where the outline cuts into the rectangle, are drawn under the outline itself.
class OutlineClip {
public:
    // A negative radius means no clipping at all, zero a plain rectangle, and a positive one the
    // rounded outline too.
    OutlineClip(QPainter& p, QSizeF size, qreal radius)
        : m_painter(p)
        , m_size(size)
        , m_radius(radius)
        // A continuous corner bends in further along the edges than a circular one.
        , m_reach(2 * radius + 12)
    {
    }
    bool isNearCorner(QPointF at) const
    {
        if (m_radius <= 0)
            return false;
        // A cell must be close to a side and to the top or bottom. With a radius of 14.88 the
        // reach is 41.76, so on a bar 60 points high all rows count as close to an end, and only
        // the outer 41.76 points left and right take the slower path.
        const bool side = at.x() < m_reach || at.x() > m_size.width() - m_reach;
        const bool end = at.y() < m_reach || at.y() > m_size.height() - m_reach;
        return side && end;
    }
    // Runs fn(false) for the cells away from the corners, then fn(true) for the rest.
    template <class Fn> void draw(Fn fn)
    {
        // fn has to skip the cells whose isNearCorner differs from its argument, or they would be
        // drawn twice. With no positive radius no cell is near a corner, so the single pass takes
        // them all.
        if (m_radius < 0) {
            fn(false);
            return;
        }
        const QRectF bounds(QPointF(), m_size);
        m_painter.save();
        m_painter.setClipRect(bounds, Qt::IntersectClip);
        fn(false);
        if (m_radius > 0) {
            // The outline is in points. A DeviceGrid made inside fn must therefore be gone when fn
            // returns, so that the painter has its own transform back here.
            m_painter.setClipPath(RoundedRectangle(m_radius, true).path(bounds), Qt::IntersectClip);
            fn(true);
        }
        m_painter.restore();
    }

private:
    QPainter& m_painter;
    QSizeF m_size;
    qreal m_radius;
    qreal m_reach;
};

} // namespace

void drawDots(QPainter& p, QSizeF size, const Color& phosphor, qreal scale)
{
    const auto g = asciiGrid(size, scale);
    if (!g)
        return;
    AsciiGlyphs& glyphs = AsciiGlyphs::lookup(phosphor, scale);
    AsciiGlyphs::DeviceGrid grid(p);
    // The loops leave out the outermost rows and columns, matching isInterior; the dots are drawn
    // once into the still layer under the moving ones.
    for (int r = 1; r <= g->rows - 2; ++r)
        for (int c = 1; c <= g->columns - 2; ++c)
            if (const auto dot = dotGlyph(*g, r, c))
                glyphs.draw(grid, g->center(r, c), *dot, 0);
}

void drawField(QPainter& p, QSizeF size, AsciiRipples& ripples, const Color& phosphor, qreal scale, bool showsIdleWaves,
    double now, std::optional<double> waveStart, qreal cornerRadius)
{
    const auto g = asciiGrid(size, scale);
    if (!g)
        return;
    const bool waving = waveStart && showsIdleWaves;
    const double W = waveStart ? wavePosition(size.width(), now - *waveStart) : 0;
    const std::vector<double>* heat = ripples.isActive() ? &ripples.sharedHeat(*g, now) : nullptr;
    // With neither heat nor a wave the dots of the still layer are already right, and nothing is
    // drawn over them.
    if (!heat && !waving)
        return;
    AsciiGlyphs& glyphs = AsciiGlyphs::lookup(phosphor, scale);
    const QColor screen = AsciiTheme::screen().toQColor();
    // A cell is erased (its hot dot hidden under the layers' glyphs) or lit by the wave.
    struct Cell {
        QPointF at;
        char32_t glyph;
        int level;
    };
    // The cells are gathered first because the clip calls back twice, and the heat and wave should
    // be worked out once. The vector keeps its capacity from frame to frame and must be emptied on
    // entry.
    thread_local std::vector<Cell> cells;
    cells.clear();
    for (int r = 1; r <= g->rows - 2; ++r) {
        for (int c = 1; c <= g->columns - 2; ++c) {
            const QPointF at = g->center(r, c);
            const auto dot = dotGlyph(*g, r, c);
            // Above the same 0.08 that drawLayer uses as its floor, a dot is covered with the
            // screen colour so it doesn't show through a glyph. Glyph 0 marks such a cell, and the
            // wave leaves hot cells alone.
            if (heat && (*heat)[size_t(r) * size_t(g->columns) + size_t(c)] > 0.08) {
                if (dot)
                    cells.push_back({ at, 0, 0 });
                continue;
            }
            if (!waving)
                continue;
            // The wave lights existing dots: at 0.3 to level 1, at 0.6 to level 2. Close to the
            // front, above 0.75, 30 in 100 of the hash remainders also let a blank cell show a
            // faint dot while the wave passes.
            const double v = waveValue(at, W);
            if (dot) {
                if (v > 0.25)
                    cells.push_back({ at, *dot, v > 0.55 ? 2 : 1 });
            } else if (v > 0.75 && cellHash(r, c) % 100 <= 29) {
                cells.push_back({ at, U'.', 0 });
            }
        }
    }
    OutlineClip clip(p, size, cornerRadius);
    clip.draw([&](bool corners) {
        // The grid is made inside the callback, after the clip is set. The erasing rectangle goes
        // through grid.map because the painter may be working in pixels by then.
        AsciiGlyphs::DeviceGrid grid(p);
        for (const Cell& cell : cells) {
            if (clip.isNearCorner(cell.at) != corners)
                continue;
            if (cell.glyph == 0)
                p.fillRect(grid.map(QRectF(cell.at.x() - g->cellWidth / 2, cell.at.y() - g->cellHeight / 2,
                               g->cellWidth, g->cellHeight)),
                    screen);
            else
                glyphs.draw(grid, cell.at, cell.glyph, cell.level);
        }
    });
}

void drawLayer(QPainter& p, QSizeF size, Layer layer, AsciiRipples& ripples, const Color& phosphor, qreal scale,
    double now, const QDateTime& date, qreal cornerRadius)
{
    // An idle simulation with a cursor still has to be drawn: the pointer is resting on the bar
    // and its steady glow should stay.
    if (!ripples.isActive() && !ripples.cursor())
        return;
    const auto g = asciiGrid(size, scale);
    if (!g)
        return;
    // Both layers take the rings of one frame: worked out once.
    const std::vector<double>& ring = ripples.sharedRingHeat(*g, now);
    // The reference to the ring heat survives the sharedHeat call below, since that asks for the
    // ring heat with the same grid and time and so finds it cached.
    const std::vector<double>* heat = nullptr;
    if (layer == Layer::embers)
        heat = &ripples.sharedHeat(*g, now);
    else if (ring.empty())
        return;
    AsciiGlyphs& glyphs = AsciiGlyphs::lookup(phosphor, scale);
    const qint64 tick = sparkTick(date);
    const bool interior = layer == Layer::embers;
    // Rings turn to sparks at a much lower heat than embers do, so a ring is mostly random
    // characters while embers follow the ramp. The embers keep off the border cells; the rings and
    // the cursor use the whole grid.
    const double spark = interior ? 0.95 : 0.35;
    const int r0 = interior ? 1 : 0, r1 = interior ? g->rows - 2 : g->rows - 1;
    const int c0 = interior ? 1 : 0, c1 = interior ? g->columns - 2 : g->columns - 1;
    struct Cell {
        QPointF at;
        char32_t glyph;
        int level;
    };
    thread_local std::vector<Cell> cells;
    cells.clear();
    for (int r = r0; r <= r1; ++r) {
        for (int c = c0; c <= c1; ++c) {
            const size_t i = size_t(r) * size_t(g->columns) + size_t(c);
            // The embers layer takes the total less the rings and cursor, which leaves embers and
            // flashes. The other layer draws the rest, so no heat is shown twice.
            const double v = heat ? (*heat)[i] - (ring.empty() ? 0.0 : ring[i]) : ring[i];
            if (!(v > 0.08))
                continue;
            cells.push_back({ g->center(r, c), layerGlyph(v, spark, cellHash(r, c), tick), glyphLevel(v) });
        }
    }
    OutlineClip clip(p, size, cornerRadius);
    // The ring layer's shadow lies under all of its glyphs, as a shadow of the whole layer would.
    if (layer == Layer::around)
        clip.draw([&](bool corners) {
            AsciiGlyphs::DeviceGrid grid(p);
            for (const Cell& cell : cells)
                if (clip.isNearCorner(cell.at) == corners)
                    glyphs.drawShadow(grid, cell.at, cell.glyph, cell.level);
        });
    clip.draw([&](bool corners) {
        AsciiGlyphs::DeviceGrid grid(p);
        for (const Cell& cell : cells)
            if (clip.isNearCorner(cell.at) == corners)
                glyphs.draw(grid, cell.at, cell.glyph, cell.level);
    });
}

} // namespace Ascii

// --- Views -----------------------------------------------------------------------

namespace {

// The component holds this through a shared pointer and the callbacks through weak ones, so a
// timer or pointer report that comes after the field is gone finds nothing and stops. wavesOn
// starts unset so that the first run differs from both true and false and sets the waves up.
struct FieldState {
    ViewPlacement placement;
    std::optional<double> waveStart;
    std::optional<bool> wavesOn;
    TimedWait waveTask;
    FieldState() = default;
    FieldState(const FieldState&) = delete;
    FieldState& operator=(const FieldState&) = delete;
};

quint64 styleKey(const Color& c, qreal scale)
{
    // Each channel takes 12 bits, clamped so that it can't spill into the next, and the scale in
    // thousandths fills the low 12 bits, which holds below 4.096. Alpha isn't part of the key.
    auto q = [](double v) { return quint64(std::llround(std::clamp(v, 0.0, 1.0) * 4095)); };
    return 0xa5c1000000000000ULL ^ (q(c.r) << 36) ^ (q(c.g) << 24) ^ (q(c.b) << 12)
        ^ quint64(std::llround(scale * 1000));
}

// Waits a random 10-20 s, runs a 4.5-s wave, and again; `rerun` runs the field's
// body again at either end of a wave, which starts or stops its timeline.
void scheduleWave(const std::weak_ptr<FieldState>& weak, Clock& clock, Random& random, std::function<void()> rerun)
{
    // If the field is gone the chain ends here. The clock and the random source are held by
    // reference and must outlive the waits.
    const auto s = weak.lock();
    if (!s)
        return;
    s->waveTask.start(clock, clock.now() + random.uniform(10, 20), [weak, &clock, &random, rerun] {
        const auto st = weak.lock();
        if (!st)
            return;
        // The start is set before rerun, as the field's body reads it to choose its timeline. The
        // same wait object serves the pause and the wave, so cancelling it stops the cycle at
        // either stage.
        st->waveStart = clock.now();
        rerun();
        st->waveTask.start(clock, clock.now() + 4.5, [weak, &clock, &random, rerun] {
            const auto st2 = weak.lock();
            if (!st2)
                return;
            st2->waveStart.reset();
            rerun();
            scheduleWave(weak, clock, random, rerun);
        });
    });
}

} // namespace

View AsciiField(const Color& phosphor, bool showsEmbers, bool showsIdleWaves, qreal scale, qreal cornerRadius)
{
    return Component([=](Context& ctx) -> View {
        AsciiRipples* sim = ctx.object<AsciiRipples>();
        // The box is kept between runs of the body, so a wave in progress goes on when the
        // simulation wakes or sleeps.
        auto& box = ctx.state<std::shared_ptr<FieldState>>();
        if (!box)
            box = std::make_shared<FieldState>();
        const std::shared_ptr<FieldState> st = box;
        Host* host = &ctx.host();
        Clock& clock = host->clock();
        if (sim) {
            sim->setClock(clock);
            sim->setScale(scale);
            // Waking and sleeping resume or pause the timeline: only this view runs again.
            ctx.observe(sim, &AsciiRipples::isActiveChanged);
        }
        // Only a change of the setting gets here; rescheduling on each run would keep putting the
        // next wave off. The old wait and wave are cleared before a new cycle starts.
        if (st->wavesOn != showsIdleWaves) {
            st->wavesOn = showsIdleWaves;
            st->waveTask.cancel();
            st->waveStart.reset();
            if (showsIdleWaves)
                scheduleWave(st, clock, themeRandom(ctx.environment()), ctx.invalidator());
        }

        const Shape shape = RoundedRectangle(cornerRadius, true);
        // The image is looked up by its key, so whatever the drawing closure depends on besides
        // the size has to be in styleKey.
        const View dots = DrawnImage(styleKey(phosphor, scale), [phosphor, scale](QPainter& p, const QRectF& r) {
            Ascii::drawDots(p, r.size(), phosphor, scale);
        }).allowsHitTesting(false);
        // The still bar is a layer of its own under the moving glyphs, so they never spoil it.
        Views layers { ZStack(align::center,
            { BarShadow(cornerRadius, Color::rgb(0, 0, 0, 0.5), 8, 0, 4),
                BarShadow(cornerRadius, phosphor.opacity(0.15), 12, 0, 0),
                shape.fill(AsciiTheme::screen().opacity(0.94)), dots.clipShape(shape) })
                           .drawingGroup() };
        // The view closures may outlive the simulation, so they hold a guarded pointer and test it
        // at each use.
        QPointer<AsciiRipples> w(sim);
        if (sim) {
            // An active simulation runs at 45 frames a second, with or without a wave. An idle one
            // with a wave ticks at 12, and with neither the timeline is paused. The values are
            // copied into the closures; the body runs again when they change.
            const bool active = sim->isActive();
            const std::optional<double> waveStart = st->waveStart;
            layers.push_back(
                // The wave alone is a timer of its own: as an animation schedule its
                // 12-Hz rate would keep the frame clock ticking 60 times a second.
                TimelineView(active || !waveStart ? TimelineSchedule::animation(1.0 / 45, !active)
                                                  : TimelineSchedule::periodic(ctx.now(), 1.0 / 12),
                    [w, phosphor, scale, showsIdleWaves, waveStart, cornerRadius](const TimelineContext& tc) -> View {
                        // Pruning happens once per tick with the frame's own time, before the
                        // canvas draws. The glyph layers don't prune, so the whole simulation
                        // settles through this call.
                        if (w)
                            w->prune(tc.time);
                        const double now = tc.time;
                        return Canvas([w, phosphor, scale, showsIdleWaves, waveStart, now, cornerRadius](
                                          QPainter& p, QSizeF size) {
                            if (w)
                                Ascii::drawField(
                                    p, size, *w, phosphor, scale, showsIdleWaves, now, waveStart, cornerRadius);
                        });
                    })
                    .allowsHitTesting(false));
            // The moving canvases clip themselves: a clipping view would keep each as a
            // layer whenever a frame finds it unchanged, a layer the next tick spoils.
            layers.push_back(AsciiEmbers(phosphor, scale, cornerRadius));
            // The rings come last and so lie over the embers and the field.
            layers.push_back(AsciiAround(phosphor, scale, cornerRadius));
        }
        const std::weak_ptr<FieldState> weak = st;
        const View field = ZStack(align::center, std::move(layers))
                               .contentShape(shape)
                               .onTapGesture([w, host](QPointF at) {
                                   if (w)
                                       w->ripple(at, host->now());
                               })
                               .onGeometryChange(CoordinateSpace::global(), [weak](const QRectF& frame) {
                                   if (const auto s = weak.lock())
                                       s->placement = ViewPlacement { frame, frame.size() };
                               });
        return onPointerChange(field, [w, weak, host, showsEmbers](std::optional<QPointF> location) {
            const auto s = weak.lock();
            if (!s || !w)
                return;
            // The pointer is reported in global coordinates and mapped with the last frame seen.
            // No location, or one that doesn't map into the field, counts as leaving.
            const auto local = location ? s->placement.local(*location) : std::nullopt;
            if (local)
                w->pointerMoved(*local, host->now(), showsEmbers);
            else
                w->pointerLeft();
        });
    });
}

namespace {

View glyphLayer(const Color& phosphor, qreal scale, Ascii::Layer layer, qreal cornerRadius)
{
    // The two glyph layers differ only in the layer they pass on. Without a simulation there is
    // nothing to show and the view is empty.
    return Component([=](Context& ctx) -> View {
        AsciiRipples* sim = ctx.object<AsciiRipples>();
        if (!sim)
            return {};
        ctx.observe(sim, &AsciiRipples::isActiveChanged);
        QPointer<AsciiRipples> w(sim);
        const View timeline = TimelineView(TimelineSchedule::animation(1.0 / 45, !sim->isActive()),
            [w, phosphor, scale, layer, cornerRadius](const TimelineContext& tc) -> View {
                // Two times are needed: tc.time is on the simulation's clock and ages the embers
                // and rings, while the date picks the spark tick.
                const double now = tc.time;
                const QDateTime date = tc.date;
                return Canvas([w, phosphor, scale, layer, now, date, cornerRadius](QPainter& p, QSizeF size) {
                    if (w)
                        Ascii::drawLayer(p, size, layer, *w, phosphor, scale, now, date, cornerRadius);
                });
            });
        return timeline.allowsHitTesting(false);
    });
}

} // namespace

View AsciiEmbers(const Color& phosphor, qreal scale, qreal cornerRadius)
{
    return glyphLayer(phosphor, scale, Ascii::Layer::embers, cornerRadius);
}

View AsciiAround(const Color& phosphor, qreal scale, qreal cornerRadius)
{
    return glyphLayer(phosphor, scale, Ascii::Layer::around, cornerRadius);
}

namespace {

struct IconState {
    bool seen = false;
    bool wasPressed = false;
    bool wasRunning = false;
    QPointF center;
};

} // namespace

View AsciiIcon(const DockItem& item, bool isHovered, const Color& phosphor)
{
    return Component([item, isHovered, phosphor](Context& ctx) -> View {
        // The shadow is present at opacity 0 as well, so hovering changes a value and not the
        // structure of the view.
        const View icon = SystemIcon(item).shadow(phosphor.opacity(isHovered ? 0.4 : 0), 8);
        AsciiRipples* sim = ctx.object<AsciiRipples>();
        if (!sim)
            return icon;
        auto& box = ctx.state<std::shared_ptr<IconState>>();
        if (!box)
            box = std::make_shared<IconState>();
        IconState& st = *box;
        const bool isPressed = ctx.value<IsDockIconPressed>();
        const bool wasJustClicked = ctx.value<WasDockIconJustClicked>();
        // The first run only records the state, so an app that is already running doesn't ripple
        // when its icon appears.
        if (st.seen) {
            // Only the press ripples, not the release. A launch straight after a click is skipped
            // because the press has made its ripple; an app started from elsewhere gets one.
            if (isPressed != st.wasPressed && isPressed)
                sim->ripple(st.center, ctx.now());
            if (item.isRunning != st.wasRunning && item.isRunning && !wasJustClicked)
                sim->ripple(st.center, ctx.now());
        }
        // The old values are replaced after the comparisons, or no change would ever be seen.
        st.seen = true;
        st.wasPressed = isPressed;
        st.wasRunning = item.isRunning;
        const std::weak_ptr<IconState> weak = box;
        // The centre is measured in the panel's space and handed to ripple as a point of the
        // field, so the two spaces have to coincide.
        return icon.onGeometryChange(CoordinateSpace::named(QStringLiteral("dockPanel")), [weak](const QRectF& r) {
            // An empty frame is a report from before layout (a pressed tile's icon), not its place.
            if (const auto s = weak.lock(); s && !r.isEmpty())
                s->center = r.center();
        });
    });
}

View TerminalLabel(const QString& text, const Color& phosphor)
{
    return Component([text, phosphor](Context& ctx) -> View {
        const double start = ctx.now();
        return TimelineView(
            TimelineSchedule::periodic(start, 0.5), [text, phosphor](const TimelineContext& tc) -> View {
                // The tick only prompts a redraw every half second; whether the block shows is
                // read from the date.
                const bool visible = Ascii::isCursorVisible(tc.date);
                StrokeStyle border;
                border.width = 1;
                // The hidden block keeps its place at opacity 0, so the label's width doesn't jump
                // as it blinks.
                return HStack(0, VAlign::center,
                    { Text(QStringLiteral("> ") + text), Text(QString(QChar(0x2588))).opacity(visible ? 1 : 0) })
                    .font(Font::custom(QStringLiteral("Menlo-Bold"), 12))
                    .foregroundStyle(phosphor)
                    .shadow(phosphor.opacity(0.35), 4)
                    .padding(Edges { 0, 10, 0, 10 })
                    .padding(Edges { 5, 0, 5, 0 })
                    .background(RoundedRectangle(3, true).fill(AsciiTheme::screen().opacity(0.95)))
                    .overlay(RoundedRectangle(3, true).strokeBorder(phosphor.opacity(0.7), border))
                    .fixedSize();
            });
    });
}
