#include "simulations/RocksTheme.h"

#include "simulations/DevicePixels.h"

#include "dock/GlassTheme.h"
#include "dock/PointerWatcher.h"
#include "model/DockThemeID.h"
#include "ui/Host.h"

#include <QPainter>
#include <QPointer>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <tuple>
#include <unordered_map>

using namespace ui;

namespace {

double length(QPointF v)
{
    return std::hypot(v.x(), v.y());
}
double dot(QPointF a, QPointF b)
{
    return a.x() * b.x() + a.y() * b.y();
}

} // namespace

// --- The world -----------------------------------------------------------------------

PhysicsWorld::PhysicsWorld(Random& random, QObject* parent)
    : QObject(parent)
    , m_random(&random)
{
}

void PhysicsWorld::setAwake(bool awake)
{
    if (m_isAwake == awake)
        return;
    m_isAwake = awake;
    Q_EMIT isAwakeChanged();
}

bool PhysicsWorld::isAtRest(const Body& b)
{
    // Well below what a pixel shows: a hundredth of a point, a tenth of a degree's hundredth.
    return length(b.offset) < 0.01 && length(b.velocity) < 0.5 && std::abs(b.angle) < 0.0002 && std::abs(b.spin) < 0.01;
}

void PhysicsWorld::watchMotion(const QString& id, std::function<void()> changed)
{
    m_motionWatchers.insert(id, std::move(changed));
}

void PhysicsWorld::updateMoving()
{
    QStringList changed;
    for (auto it = m_bodies.cbegin(); it != m_bodies.cend(); ++it) {
        const bool moving = !isAtRest(*it);
        if (moving != m_moving.contains(it.key())) {
            if (moving)
                m_moving.insert(it.key());
            else
                m_moving.remove(it.key());
            changed.append(it.key());
        }
    }
    m_moving.removeIf([this](const QString& id) { return !m_bodies.contains(id); });
    for (const QString& id : changed)
        if (const auto fn = m_motionWatchers.value(id))
            fn();
}

void PhysicsWorld::setPebblesMoving(bool moving)
{
    if (m_pebblesMoving == moving)
        return;
    m_pebblesMoving = moving;
    Q_EMIT arePebblesMovingChanged();
}

void PhysicsWorld::recomputeFloor()
{
    qreal floor = 0;
    bool any = false;
    for (const Body& b : std::as_const(m_bodies)) {
        floor = any ? std::max(floor, b.home.y() + b.radius) : b.home.y() + b.radius;
        any = true;
    }
    m_floorY = any ? floor : 0;
}

void PhysicsWorld::place(const QString& id, QPointF home, qreal radius)
{
    auto it = m_bodies.find(id);
    if (it == m_bodies.end())
        it = m_bodies.insert(id, Body {});
    it->home = home;
    it->radius = radius;
    recomputeFloor();
    if (m_pebbles.empty() && m_pebbleCount > 0 && m_size.width() > 0)
        scatterPebbles();
}

void PhysicsWorld::remove(const QString& id)
{
    m_motionWatchers.remove(id);
    if (m_bodies.remove(id)) {
        m_moving.remove(id);
        recomputeFloor();
    }
}

void PhysicsWorld::scatterPebbles()
{
    m_pebbles.clear();
    for (int i = 0; i < m_pebbleCount; ++i)
        m_pebbles.push_back(makePebble(i));
    wake();
    setPebblesMoving(true);
}

void PhysicsWorld::setPebbleCount(int count)
{
    count = std::max(0, count);
    if (count == m_pebbleCount)
        return;
    m_pebbleCount = count;
    m_pebbles.clear();
    if (m_size.width() > 0 && m_floorY > 0)
        scatterPebbles();
}

PhysicsWorld::Pebble PhysicsWorld::makePebble(int index)
{
    const int kind = index % 6;
    Pebble p;
    p.radius = kind == 0 ? m_random->uniform(5.5, 7.5)
        : kind <= 2      ? m_random->uniform(3.2, 4.8)
                         : m_random->uniform(1.6, 3.0);
    const qreal r = p.radius, w = m_size.width();
    // A ledge narrower than the pebble leaves no room either side: the middle.
    const qreal x = w - r >= r ? m_random->uniform(r, w - r) : w / 2;
    p.position = QPointF(x, m_floorY - r - m_random->uniform(0, 20));
    p.angle = m_random->uniform(0, 2 * M_PI);
    p.shade = m_random->uniform(0, 1);
    return p;
}

std::optional<PhysicsWorld::Body> PhysicsWorld::body(const QString& id) const
{
    const auto it = m_bodies.constFind(id);
    if (it == m_bodies.constEnd())
        return std::nullopt;
    return *it;
}

void PhysicsWorld::nudge(const QString& id)
{
    auto it = m_bodies.find(id);
    if (it == m_bodies.end())
        return;
    it->velocity.ry() -= 70;
    it->spin += m_random->uniform(-0.4, 0.4);
    wake();
    updateMoving();
}

void PhysicsWorld::bump(const QString& id)
{
    auto it = m_bodies.find(id);
    if (it == m_bodies.end())
        return;
    it->velocity.ry() -= 260;
    it->velocity.rx() += m_random->uniform(-40, 40);
    it->spin += m_random->uniform(-3, 3);
    wake();
    updateMoving();
}

void PhysicsWorld::wake()
{
    m_settling = false;
    m_quietSince.reset();
    m_settleTask.cancel();
    if (!m_isAwake) {
        m_lastStep = now();
        setAwake(true);
    }
}

void PhysicsWorld::sweep(QPointF point, QPointF velocity)
{
    const double speed = length(velocity);
    if (!(speed > 700))
        return;
    bool touched = false;
    for (Body& b : m_bodies) {
        if (length(point - (b.home + b.offset)) < b.radius) {
            b.velocity.rx() += 0.05 * velocity.x();
            b.velocity.ry() -= std::min(30.0, 0.02 * speed);
            if (b.radius > 0)
                b.spin += velocity.x() / b.radius * 0.1;
            touched = true;
        }
    }
    for (Pebble& p : m_pebbles) {
        if (length(point - p.position) < 14) {
            p.velocity.rx() += 0.5 * velocity.x();
            p.velocity.ry() -= std::min(260.0, 0.2 * speed);
            touched = true;
        }
    }
    if (touched) {
        wake();
        updateMoving();
        setPebblesMoving(true);
    }
}

void PhysicsWorld::step(double now)
{
    if (!m_isAwake)
        return;
    const double last = m_lastStep.value_or(now);
    const double n = std::trunc((now - last) * frameRate);
    if (n < 1) {
        m_lastStep = last;
        return;
    }
    m_lastStep = last + n / frameRate;
    const int runs = int(std::min(n, double(maxSubsteps)));
    std::vector<Pebble> before = m_pebbles;
    for (int i = 0; i < runs; ++i)
        integrate(1.0 / frameRate);
    updateMoving();
    // A resting pebble still creeps by far less than a pixel.
    bool pebblesMoved = before.size() != m_pebbles.size();
    for (size_t i = 0; !pebblesMoved && i < m_pebbles.size(); ++i)
        pebblesMoved = length(m_pebbles[i].position - before[i].position) > 0.005
            || std::abs(m_pebbles[i].angle - before[i].angle) * m_pebbles[i].radius > 0.005;
    setPebblesMoving(pebblesMoved);

    // A crowded pile quivers in place by a few points for ever, and pebbles
    // leaning on a tile hold its body a steady point or two off home: neither
    // goes anywhere. So the run of stillness lasts while every pebble keeps
    // within a box under 6 pt across and every body is near home or keeps its
    // offset to within a quarter point, however fast they quiver.
    const bool quiet = isQuiet();
    bool still = m_quietSince && m_quietPebbles.size() == m_pebbles.size();
    for (size_t i = 0; still && i < m_pebbles.size(); ++i) {
        const QRectF& was = m_quietPebbles[i];
        const QPointF at = m_pebbles[i].position;
        QRectF span;
        span.setCoords(std::min(was.left(), at.x()), std::min(was.top(), at.y()), std::max(was.right(), at.x()),
            std::max(was.bottom(), at.y()));
        still = span.width() < 6 && span.height() < 6;
        m_quietPebbles[i] = span;
    }
    for (auto it = m_bodies.cbegin(); still && it != m_bodies.cend(); ++it) {
        const auto held = m_quietOffsets.constFind(it.key());
        still = length(it->offset) < 1.5 || (held != m_quietOffsets.cend() && length(it->offset - *held) < 0.25);
    }
    if (quiet && still) {
        // the run of stillness goes on
    } else if (quiet) {
        m_quietSince = now;
        m_quietPebbles.clear();
        for (const Pebble& p : m_pebbles)
            m_quietPebbles.push_back(QRectF(p.position, QSizeF()));
        m_quietOffsets.clear();
        for (auto it = m_bodies.cbegin(); it != m_bodies.cend(); ++it)
            m_quietOffsets.insert(it.key(), it->offset);
    } else {
        m_quietSince.reset();
    }
    if (m_quietSince && now - *m_quietSince > 1 && !m_settling) {
        m_settling = true;
        if (m_clock) {
            m_settleTask = Task::post(*m_clock, [this] {
                if (!m_settling)
                    return;
                for (Body& b : m_bodies) {
                    b.offset = {};
                    b.velocity = {};
                    b.angle = 0;
                    b.spin = 0;
                }
                m_lastStep.reset();
                m_quietSince.reset();
                updateMoving();
                setPebblesMoving(false);
                setAwake(false);
            });
        }
    }
}

bool PhysicsWorld::isQuiet() const
{
    for (const Body& b : m_bodies)
        if (!(length(b.velocity) < 6 && std::abs(b.spin) < 0.08 && std::abs(b.angle) < 0.02))
            return false;
    return true;
}

void PhysicsWorld::integrate(double dt)
{
    const double G = gravity * dt;
    for (Body& b : m_bodies) {
        double vx = b.velocity.x(), vy = b.velocity.y();
        vx = (vx - 120 * b.offset.x() * dt) * (1 - 0.8 * dt);
        vy = vy + G;
        double dy = b.offset.y() + vy * dt;
        double dx = b.offset.x() + vx * dt;
        const double r = b.radius;
        if (std::abs(dx) > 0.4 * r) {
            dx = dx > 0 ? 0.4 * r : -0.4 * r;
            vx = -0.3 * vx;
        }
        if (dy < -1.1 * r && vy <= 0)
            vy = 0;
        dy = std::max(dy, -1.1 * r);
        double k, c;
        if (dy >= 0) {
            dy = 0;
            if (vy > 0)
                vy = vy > 60 ? -0.38 * vy : 0;
            vx = vx * (1 - 5 * dt);
            // A body of no size has nothing to roll on.
            if (r > 0)
                b.spin = b.spin + (vx / r - b.spin) * std::min(8 * dt, 1.0);
            k = 60;
            c = 4;
        } else {
            k = 16;
            c = 1.2;
        }
        const double a = std::remainder(b.angle, 2 * M_PI);
        b.spin = (b.spin - k * a * dt) * (1 - c * dt);
        b.angle = a + b.spin * dt;
        if (std::abs(b.angle) > 0.45) {
            b.angle = b.angle > 0 ? 0.45 : -0.45;
            b.spin = -0.3 * b.spin;
        }
        b.offset = QPointF(dx, dy);
        b.velocity = QPointF(vx, vy);
    }

    // The bodies in one order for the whole sub-step, found once: by id, not
    // by the hash's order, which changes from run to run and would change
    // the order of collisions (and so the outcome).
    std::vector<std::pair<const QString*, Body*>> byId;
    byId.reserve(size_t(m_bodies.size()));
    for (auto it = m_bodies.begin(); it != m_bodies.end(); ++it)
        byId.emplace_back(&it.key(), &it.value());
    std::sort(byId.begin(), byId.end(), [](const auto& a, const auto& b) { return *a.first < *b.first; });
    std::vector<Body*> bodies;
    bodies.reserve(byId.size());
    for (const auto& [id, body] : byId)
        bodies.push_back(body);
    for (size_t i = 0; i < bodies.size(); ++i)
        for (size_t j = i + 1; j < bodies.size(); ++j)
            collideBodies(*bodies[i], *bodies[j]);

    const double f = 1 - 3 * dt;
    const qreal width = m_size.width();
    for (Pebble& p : m_pebbles) {
        const qreal r = p.radius;
        p.velocity.ry() += G;
        p.position += p.velocity * dt;
        if (p.position.y() > m_floorY - r) {
            p.position.setY(m_floorY - r);
            p.velocity.setY(p.velocity.y() > 40 ? -0.3 * p.velocity.y() : 0);
            p.velocity.rx() *= f;
        }
        if (p.position.x() < r || p.position.x() > width - r) {
            p.position.setX(std::min(width - r, std::max(r, p.position.x())));
            p.velocity.rx() *= -0.5;
        }
        if (r > 0)
            p.angle += p.velocity.x() / r * dt;
    }

    for (size_t l = 0; l < m_pebbles.size(); ++l) {
        for (size_t m = l + 1; m < m_pebbles.size(); ++m)
            collidePebbles(m_pebbles[l], m_pebbles[m]);
        for (Body* b : bodies)
            collideBodyPebble(*b, m_pebbles[l]);
    }
}

namespace {

// Whether two circles whose centres lie `d` apart may touch: most pairs are far
// apart, and this spares them the square root.
bool mayTouch(QPointF d, double reach)
{
    return d.x() * d.x() + d.y() * d.y() < reach * reach * 1.0001 + 1e-9;
}

} // namespace

void PhysicsWorld::collideBodies(Body& a, Body& b)
{
    const QPointF d = (b.home + b.offset) - (a.home + a.offset);
    if (!mayTouch(d, a.radius + b.radius))
        return;
    const double dist = length(d);
    if (!(dist < a.radius + b.radius && dist > 0.001))
        return;
    const QPointF n = d / dist;
    const double h = (a.radius + b.radius - dist) * 0.5;
    a.offset -= h * n;
    b.offset += h * n;
    const double rel = dot(b.velocity - a.velocity, n);
    if (rel < 0) {
        const double J = -0.75 * rel;
        a.velocity -= J * n;
        b.velocity += J * n;
        const double vt = dot(b.velocity - a.velocity, QPointF(-n.y(), n.x()));
        if (a.radius > 0)
            a.spin += vt / a.radius * 0.05;
        if (b.radius > 0)
            b.spin -= vt / b.radius * 0.05;
    }
}

void PhysicsWorld::collidePebbles(Pebble& a, Pebble& b)
{
    const QPointF d = b.position - a.position;
    if (!mayTouch(d, a.radius + b.radius))
        return;
    const double dist = length(d);
    if (!(dist > 0.001 && a.radius + b.radius > dist))
        return;
    const QPointF n = d / dist;
    const double h = (a.radius + b.radius - dist) * 0.5;
    a.position -= n * h;
    b.position += n * h;
    const double rel = dot(b.velocity - a.velocity, n);
    if (rel < 0) {
        const double J = -0.7 * rel;
        a.velocity -= n * J;
        b.velocity += n * J;
    }
    a.velocity.rx() *= 0.98;
    b.velocity.rx() *= 0.98;
}

void PhysicsWorld::collideBodyPebble(Body& body, Pebble& p)
{
    const QPointF c = body.home + body.offset;
    const QPointF d = p.position - c;
    const double s = body.radius + p.radius;
    if (!mayTouch(d, s))
        return;
    const double dist = length(d);
    if (!(s > dist && dist > 0.001))
        return;
    const QPointF n = d / dist;
    const double rel = dot(p.velocity - body.velocity, n);
    if (rel < 0) {
        p.velocity.ry() -= 1.5 * rel * n.y();
        p.velocity.rx() -= 1.5 * rel * n.x();
        body.velocity.rx() += 0.05 * rel * n.x();
    }
    p.position += n * (s - dist);
    p.velocity.rx() *= 0.98;
}

// --- The theme -------------------------------------------------------------------------

const std::vector<RocksTheme::Palette>& RocksTheme::palettes()
{
    static const std::vector<Palette> list { { ThemeColorSets::rocks[0], Color::rgb(0.42, 0.40, 0.38),
        Color::rgb(0.26, 0.24, 0.23), Color::rgb(0.93, 0.90, 0.85), Color::rgb(0.60, 0.78, 0.45),
        { 1.0, 0.96, 0.90 } } };
    return list;
}

QStringList RocksTheme::colorSetNames()
{
    return ThemeColorSets::rocks;
}

std::shared_ptr<const DockTheme> RocksTheme::make(const ThemeInputs& in)
{
    return std::make_shared<RocksTheme>(in.entry(palettes()));
}

View RocksTheme::background(double s) const
{
    return Ledge(0.31 * s, palette, 34);
}

View RocksTheme::icon(const DockItem& item, bool isHovered) const
{
    return PhysicalIcon(item, isHovered);
}

View RocksTheme::separator(double s) const
{
    return Capsule().fill(palette.stoneDark).frame(3, 0.75 * s);
}

View RocksTheme::label(const QString& text) const
{
    StrokeStyle border;
    border.width = 1;
    return Text(text)
        .font(Font::system(13, FontWeight::bold, FontDesign::rounded))
        .foregroundStyle(palette.text)
        .padding(Edges { 5, 12, 5, 12 })
        .background(Capsule().fill(palette.stoneDark))
        .overlay(Capsule().strokeBorder(Color::white(1, 0.15), border))
        .shadow(Color::rgb(0, 0, 0, 0.35), 4, 0, 2)
        .fixedSize();
}

View RocksTheme::overlay(double) const
{
    return PebbleLayer(palette.pebble);
}

// --- Views -----------------------------------------------------------------------------

namespace Rocks {

Speckle speckle(QSizeF size)
{
    Speckle s;
    const qreal w = size.width(), h = size.height();
    const qint64 count = qint64(w * h / 60);
    if (count <= 0)
        return s;
    const qint64 W = qint64(std::max<qreal>(1, w)), H = qint64(std::max<qreal>(1, h));
    for (qint64 i = 0; i < count; ++i) {
        const QPointF p(double((i * 7919) % W), double((i * 104729) % H));
        (i % 3 == 0 ? s.light : s.dark).push_back(p);
    }
    return s;
}

namespace {

// Each dot is the same 1.4-pt disc at whole points, so its coverage is drawn
// once per pixel phase and stamped; a union keeps the larger coverage where
// two dots of a shade touch. Filling a path of a thousand ellipses costs far more.
constexpr int stampReach = 8; // pixels a stamp may cover, for a scale up to 5
struct Stamp {
    std::array<uchar, stampReach * stampReach> coverage {};
    int width = 0, height = 0; // the covered part
};

// A dot's coverage at a scale and a sixty-fourth of a pixel's phase, drawn once
// and kept: the same few serve every ledge at that scale.
const Stamp& stampFor(double sx, double sy, int phaseX, int phaseY)
{
    thread_local std::unordered_map<quint64, Stamp> stamps;
    const qint64 qx = std::lround(sx * 1024), qy = std::lround(sy * 1024);
    const quint64 key
        = (quint64(qx & 0xffffff) << 40) | (quint64(qy & 0xffffff) << 16) | (quint64(phaseX) << 8) | quint64(phaseY);
    const auto it = stamps.find(key);
    if (it != stamps.end())
        return it->second;
    if (stamps.size() > 8192)
        stamps.clear();
    QImage img(stampReach, stampReach, QImage::Format_Alpha8);
    img.fill(0);
    {
        QPainter q(&img);
        q.setRenderHint(QPainter::Antialiasing);
        q.setPen(Qt::NoPen);
        q.setBrush(Qt::black);
        q.translate(phaseX / 64.0, phaseY / 64.0);
        q.scale(qx / 1024.0, qy / 1024.0);
        QPainterPath dot;
        dot.addEllipse(QRectF(0, 0, 1.4, 1.4));
        q.drawPath(dot);
    }
    Stamp stamp;
    for (int y = 0; y < stampReach; ++y) {
        const uchar* line = img.constScanLine(y);
        std::copy_n(line, stampReach, stamp.coverage.begin() + y * stampReach);
        for (int x = 0; x < stampReach; ++x)
            if (line[x]) {
                stamp.width = std::max(stamp.width, x + 1);
                stamp.height = y + 1;
            }
    }
    return stamps.emplace(key, stamp).first->second;
}

// Light dots first, dark over them, as the two fills would: a pixel of the
// result for every pair of coverages, worked out once.
const std::vector<QRgb>& composedShades()
{
    static const std::vector<QRgb> table = [] {
        const auto premul = [](double r, double g, double b, double a) {
            return std::array<double, 4> { r * a * 255, g * a * 255, b * a * 255, a * 255 };
        };
        const auto L = premul(1, 1, 1, double(QColor::fromRgbF(1, 1, 1, 0.12f).alphaF()));
        const auto D = premul(0, 0, 0, double(QColor::fromRgbF(0, 0, 0, 0.18f).alphaF()));
        std::vector<QRgb> out(256 * 256);
        for (int l = 0; l < 256; ++l)
            for (int d = 0; d < 256; ++d) {
                const double cl = l / 255.0, cd = d / 255.0, keep = 1 - cd * D[3] / 255;
                std::array<int, 4> v;
                for (size_t k = 0; k < 4; ++k)
                    v[k] = int(std::lround(D[k] * cd + L[k] * cl * keep));
                out[size_t(l * 256 + d)] = qRgba(v[0], v[1], v[2], v[3]);
            }
        return out;
    }();
    return table;
}

// Columns of a ledge outline's coverage on device pixels, from `x0` on.
QImage outlineColumns(const QTransform& device, const QRectF& r, qreal cornerRadius, int x0, int width, int rows)
{
    const QPainterPath outline = RoundedRectangle(cornerRadius, true).path(r);
    QImage mask(std::max(1, width), rows, QImage::Format_Alpha8);
    // In bands of their own: the raster engine hands a fill of many spans to
    // other threads, and waking them costs more than the fill.
    constexpr int band = 16;
    QImage part(mask.width(), band, QImage::Format_Alpha8);
    for (int y = 0; y < mask.height(); y += band) {
        part.fill(0);
        {
            QPainter q(&part);
            q.setRenderHint(QPainter::Antialiasing);
            q.setPen(Qt::NoPen);
            q.setBrush(Qt::white);
            q.setTransform(device * QTransform::fromTranslate(-x0, -y));
            q.drawPath(outline);
        }
        for (int k = 0; k < std::min(band, mask.height() - y); ++k)
            std::memcpy(mask.scanLine(y + k), part.constScanLine(k), size_t(mask.width()));
    }
    return mask;
}

// How much of each pixel a ledge's outline covers, worked out only near its
// ends: between them every column is covered as the middle one is. The ends
// of a long ledge are those of a short one of its height, kept per sixty-fourth
// of a pixel its edges fall on: a ledge that changes width draws no outline anew.
class OutlineCoverage {
public:
    OutlineCoverage(const QTransform& device, const QRectF& r, qreal cornerRadius, QSize pixels)
    {
        const QRectF d = device.mapRect(r);
        m_left = std::max(0, int(std::floor(d.left())));
        m_right = std::min(pixels.width(), int(std::ceil(d.right())));
        // A continuous corner reaches about 1.53 radii in from the side.
        const double sx = std::max(device.m11(), 1e-6);
        const int reach = int(std::ceil(1.6 * cornerRadius * sx)) + 2;
        m_end = std::max(1, std::min(reach, (m_right - m_left + 1) / 2));
        const qreal part = 4 * reach / sx;
        m_long = !(d.left() < 0 || r.width() < 2 * part || m_end < reach);
        if (!m_long) {
            m_leftMask = outlineColumns(device, r, cornerRadius, m_left, m_end, pixels.height());
            m_rightMask = outlineColumns(device, r, cornerRadius, m_right - m_end, m_end, pixels.height());
            m_middle = outlineColumns(device, r, cornerRadius, (m_left + m_right) / 2, 1, pixels.height());
            return;
        }
        const QRectF leftPart(r.left(), r.top(), part, r.height());
        const QRectF rightPart(r.right() - part, r.top(), part, r.height());
        const auto phase = [](double v) { return int(std::lround((v - std::floor(v)) * 64)); };
        const auto kept = [&](int which, const QRectF& area, double edge, int x0, int width) -> QImage {
            using Key = std::tuple<int, double, double, qreal, qreal, int, int, int, int>;
            thread_local std::map<Key, QImage> masks;
            const Key key { which, device.m11(), device.m22(), cornerRadius, r.height(), pixels.height(), phase(edge),
                phase(d.top()), width };
            const auto it = masks.find(key);
            if (it != masks.end())
                return it->second;
            if (masks.size() > 512)
                masks.clear();
            return masks.emplace(key, outlineColumns(device, area, cornerRadius, x0, width, pixels.height()))
                .first->second;
        };
        m_leftMask = kept(0, leftPart, d.left(), m_left, m_end);
        m_rightMask = kept(1, rightPart, d.right(), m_right - m_end, m_end);
        m_middle = kept(2, leftPart, d.left(), m_left + 2 * reach, 1);
    }
    // Whether its ends are kept (and far enough apart to be cut on their own).
    bool isLong() const { return m_long; }
    // The first column of the right end, and one past the last covered.
    int rightEnd() const { return m_right - m_end; }
    int right() const { return m_right; }
    // Leaves the right end uncut (and what lies past it), for a picture whose
    // right end is cut as it is drawn.
    void openRight() { m_open = true; }

    // One row's coverage, read pixel by pixel.
    struct Row {
        int left = 0, right = 0, end = 0;
        bool open = false;
        const uchar* leftMask = nullptr;
        const uchar* rightMask = nullptr;
        uchar middle = 0;
        int at(int x) const
        {
            if (x < left)
                return 0;
            if (open && x >= right - end)
                return 255;
            if (x >= right)
                return 0;
            if (x < left + end)
                return leftMask[x - left];
            if (x >= right - end)
                return rightMask[x - (right - end)];
            return middle;
        }
    };
    Row row(int y) const
    {
        return { m_left, m_right, m_end, m_open, m_leftMask.constScanLine(y), m_rightMask.constScanLine(y),
            m_middle.constScanLine(y)[0] };
    }

private:
    int m_left = 0, m_right = 0, m_end = 1;
    bool m_long = false, m_open = false;
    QImage m_leftMask, m_rightMask, m_middle;
};

struct PlacedStamp {
    int x, y; // the stamp's top left pixel in the picture
    const Stamp* stamp;
    bool dark;
};

bool canStamp(const QTransform& device)
{
    return device.type() <= QTransform::TxScale && device.m11() > 0 && device.m22() > 0
        && device.m11() * 1.4 + 1 < stampReach && device.m22() * 1.4 + 1 < stampReach;
}

// The speckle of `r` under a device transform that only scales and moves, as
// a picture on whole device pixels. Each pixel of it is worked out once: the
// dots are met row by row and their coverage gathered in a few rows of the
// picture's width. `reuse` lends its pixels when it is large enough: a new
// picture's memory costs more to fault in than the dots cost to draw, and of
// an old one only its dots need clearing.
// With `openRight`, the right end is left uncut, far enough for any width
// with the same whole points.
Rocks::SpecklePicture renderSpeckle(const QTransform& device, const QRectF& r, std::optional<qreal> cornerRadius,
    Rocks::SpecklePicture reuse = {}, bool openRight = false)
{
    Rocks::SpecklePicture out;
    const Rocks::Speckle s = Rocks::speckle(r.size());
    const QRectF d = device.mapRect(r);
    // Dots reach 1.4 pt past their whole point; uncut, they may spill past the edge.
    const int columns = openRight ? int(std::ceil(device.m11() * (std::floor(std::max<qreal>(1, r.width())) + 1)))
                                  : int(std::ceil(d.right()));
    const QRect pixels(QPoint(int(std::floor(d.left())), int(std::floor(d.top()))),
        QPoint(columns + (cornerRadius && !openRight ? 0 : stampReach),
            int(std::ceil(d.bottom())) + (cornerRadius ? 0 : stampReach)));
    out.origin = pixels.topLeft();
    out.size = pixels.size();
    // Room to grow by a few pixels without a new picture.
    const QSize room((pixels.width() + 63) / 64 * 64, pixels.height());
    if (reuse.image.height() == room.height() && reuse.image.width() >= pixels.width()
        && reuse.image.width() <= room.width() + 256 && reuse.image.format() == QImage::Format_ARGB32_Premultiplied) {
        // Only its dots were drawn: clearing them is far less than clearing it all.
        out.image = std::move(reuse.image);
        const qsizetype stride = out.image.bytesPerLine();
        uchar* bits = out.image.bits();
        for (const QRect& dot : reuse.dots)
            for (int y = dot.top(); y <= dot.bottom(); ++y)
                std::fill_n(reinterpret_cast<QRgb*>(bits + y * stride) + dot.left(), dot.width(), QRgb(0));
    } else {
        out.image = QImage(room, QImage::Format_ARGB32_Premultiplied);
        std::memset(out.image.bits(), 0, size_t(out.image.sizeInBytes()));
    }
    if (s.light.empty() && s.dark.empty())
        return out;
    const int W = pixels.width(), H = pixels.height();
    const double sx = device.m11(), sy = device.m22();
    // Onto the picture's pixels.
    const double dx = device.dx() - pixels.left(), dy = device.dy() - pixels.top();

    // Each dot's stamp, bucketed by its top row.
    std::vector<PlacedStamp> placed;
    placed.reserve(s.light.size() + s.dark.size());
    std::vector<int> rowStart(size_t(H) + 1, 0);
    const Stamp* last = nullptr;
    int lastX = 0, lastY = 0;
    for (const auto* dots : { &s.light, &s.dark })
        for (const QPointF& pt : *dots) {
            // To the nearest sixty-fourth of a pixel.
            const qint64 qx = qint64(std::floor((sx * (pt.x() + r.left()) + dx) * 64 + 0.5));
            const qint64 qy = qint64(std::floor((sy * (pt.y() + r.top()) + dy) * 64 + 0.5));
            const int x0 = int(qx >> 6), y0 = int(qy >> 6), px = int(qx & 63), py = int(qy & 63);
            if (y0 < 0 || y0 >= H)
                continue;
            // Mostly every dot has the phase of the one before.
            if (!last || px != lastX || py != lastY) {
                last = &stampFor(sx, sy, px, py);
                lastX = px;
                lastY = py;
            }
            const Stamp& stamp = *last;
            placed.push_back({ x0, y0, &stamp, dots == &s.dark });
            ++rowStart[size_t(y0) + 1];
            const QRect reach = QRect(x0, y0, stamp.width, stamp.height).intersected(QRect(0, 0, W, H));
            if (!reach.isEmpty())
                out.dots.push_back(reach);
        }
    for (int y = 0; y < H; ++y)
        rowStart[size_t(y) + 1] += rowStart[size_t(y)];
    std::vector<PlacedStamp> byRow(placed.size());
    {
        std::vector<int> fill(rowStart.begin(), rowStart.end() - 1);
        for (const PlacedStamp& at : placed)
            byRow[size_t(fill[size_t(at.y)]++)] = at;
    }

    std::optional<OutlineCoverage> outline;
    if (cornerRadius) {
        outline.emplace(
            device * QTransform::fromTranslate(-pixels.left(), -pixels.top()), r, *cornerRadius, pixels.size());
        if (openRight)
            outline->openRight();
    }
    // Rows of coverage, one per row a stamp reaches, reused round and round.
    thread_local std::vector<uchar> light, dark;
    light.assign(size_t(stampReach) * size_t(W), 0);
    dark.assign(size_t(stampReach) * size_t(W), 0);
    const std::vector<QRgb>& composed = composedShades();
    std::array<QRgb, 256> lightOnly;
    for (size_t l = 0; l < lightOnly.size(); ++l)
        lightOnly[l] = composed[l * 256];
    for (int row = 0; row < H; ++row) {
        for (int i = rowStart[size_t(row)]; i < rowStart[size_t(row) + 1]; ++i) {
            const PlacedStamp& at = byRow[size_t(i)];
            const Stamp& st = *at.stamp;
            std::vector<uchar>& into = at.dark ? dark : light;
            for (int y = 0; y < std::min(st.height, H - row); ++y) {
                uchar* line = into.data() + size_t((row + y) % stampReach) * size_t(W);
                for (int x = std::max(0, -at.x); x < std::min(st.width, W - at.x); ++x)
                    line[at.x + x] = std::max(line[at.x + x], st.coverage[size_t(y * stampReach + x)]);
            }
        }
        // Every dot that reaches this row has been stamped: it is done.
        uchar* l = light.data() + size_t(row % stampReach) * size_t(W);
        uchar* k = dark.data() + size_t(row % stampReach) * size_t(W);
        QRgb* line = reinterpret_cast<QRgb*>(out.image.scanLine(row));
        const OutlineCoverage::Row cut = outline ? outline->row(row) : OutlineCoverage::Row {};
        for (int i = rowStart[size_t(std::max(0, row - stampReach + 1))]; i < rowStart[size_t(row) + 1]; ++i) {
            const PlacedStamp& at = byRow[size_t(i)];
            if (row - at.y >= at.stamp->height)
                continue;
            for (int c = std::max(0, at.x); c < std::min(at.x + at.stamp->width, W); ++c) {
                if (!(l[c] | k[c]))
                    continue;
                // Most pixels see one shade: the light ones alone have a short table of their own.
                QRgb v = k[c] ? composed[size_t(l[c] * 256 + k[c])] : lightOnly[l[c]];
                l[c] = k[c] = 0;
                if (outline) {
                    const int m = cut.at(c);
                    if (m < 255)
                        v = qRgba(qRed(v) * m / 255, qGreen(v) * m / 255, qBlue(v) * m / 255, qAlpha(v) * m / 255);
                }
                line[c] = v;
            }
        }
    }
    return out;
}

void drawSpeckleClipped(QPainter& p, const QRectF& r, std::optional<qreal> cornerRadius)
{
    const QTransform device = p.deviceTransform();
    if (!canStamp(device)) {
        // Turned or huge: every dot as an ellipse of one path per shade.
        const Rocks::Speckle s = Rocks::speckle(r.size());
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        if (cornerRadius)
            p.setClipPath(RoundedRectangle(*cornerRadius, true).path(r), Qt::IntersectClip);
        QPainterPath light, dark;
        for (const QPointF& pt : s.light)
            light.addEllipse(QRectF(pt + r.topLeft(), QSizeF(1.4, 1.4)));
        for (const QPointF& pt : s.dark)
            dark.addEllipse(QRectF(pt + r.topLeft(), QSizeF(1.4, 1.4)));
        p.fillPath(light, QColor::fromRgbF(1, 1, 1, 0.12f));
        p.fillPath(dark, QColor::fromRgbF(0, 0, 0, 0.18f));
        p.restore();
        return;
    }
    const Rocks::SpecklePicture picture = renderSpeckle(device, r, cornerRadius);
    picture.draw(p, picture.origin);
}

} // namespace

void SpecklePicture::draw(QPainter& p, QPoint at) const
{
    simulations::drawOnDevicePixels(p, at, image, QRect(QPoint(), size));
}

void drawSpeckle(QPainter& p, const QRectF& r)
{
    drawSpeckleClipped(p, r, std::nullopt);
}

void drawLedgeSpeckle(QPainter& p, const QRectF& r, qreal cornerRadius)
{
    drawSpeckleClipped(p, r, cornerRadius);
}

bool KeptSpeckle::Key::operator==(const Key& o) const
{
    return columns == o.columns && rows == o.rows && dots == o.dots && height == o.height && scale == o.scale
        && cornerRadius == o.cornerRadius;
}

void KeptSpeckle::draw(QPainter& p, const QRectF& r, qreal cornerRadius)
{
    m_drewAnew = false;
    const QTransform device = p.deviceTransform();
    const double sx = device.m11(), sy = device.m22();
    const QSize pixels(int(std::ceil(r.width() * sx)), int(std::ceil(r.height() * sy)));
    // The picture starts at the ledge's left edge; its right end is cut anew for each width.
    const OutlineCoverage cut(QTransform::fromScale(sx, sy), QRectF(QPointF(), r.size()), cornerRadius, pixels);
    if (!canStamp(device) || !cut.isLong()) {
        m_drewAnew = true;
        drawLedgeSpeckle(p, r, cornerRadius);
        return;
    }
    // The dots follow from the whole points of the size and their count, and
    // the cut along the top and bottom from the height.
    const Key key { qint64(std::max<qreal>(1, r.width())), qint64(std::max<qreal>(1, r.height())),
        qint64(r.width() * r.height() / 60), std::lround(r.height() * sy * 64), QPointF(sx, sy), cornerRadius };
    const QPointF at = device.map(r.topLeft());
    const QPoint origin(int(std::lround(at.x())), int(std::lround(at.y())));
    ++m_uses;
    // At a scale of its own (a layer drawn while the bar changes size) the
    // picture serves once: it takes a slot of its own, not one of the kept.
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1;
    const bool passing = sx != dpr || sy != dpr;
    auto it = passing ? m_entries.end()
                      : std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& e) { return e.key == key; });
    if (passing) {
        if (!(m_passing.key == key)) {
            m_drewAnew = true;
            m_passing.key = key;
            m_passing.picture = renderSpeckle(QTransform::fromScale(sx, sy), QRectF(QPointF(), r.size()), cornerRadius,
                std::move(m_passing.picture), true);
        }
        it = m_entries.end();
    } else if (it == m_entries.end()) {
        m_drewAnew = true;
        if (int(m_entries.size()) < m_kept) {
            m_entries.emplace_back();
            it = m_entries.end() - 1;
        } else {
            it = std::min_element(
                m_entries.begin(), m_entries.end(), [](const Entry& a, const Entry& b) { return a.used < b.used; });
        }
        it->key = key;
        it->picture = renderSpeckle(
            QTransform::fromScale(sx, sy), QRectF(QPointF(), r.size()), cornerRadius, std::move(it->picture), true);
    }
    if (!passing)
        it->used = m_uses;
    const SpecklePicture& picture = passing ? m_passing.picture : it->picture;
    const int end = cut.rightEnd(), right = std::min(cut.right(), picture.size.width());
    const int rows = std::min(picture.size.height(), pixels.height());
    simulations::drawOnDevicePixels(p, origin, picture.image, QRect(0, 0, end, rows));
    // The right end, cut where this width ends.
    if (m_end.width() < right - end || m_end.height() < rows)
        m_end = QImage(std::max(1, right - end), std::max(1, rows), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < rows; ++y) {
        const QRgb* from = reinterpret_cast<const QRgb*>(picture.image.constScanLine(y));
        QRgb* to = reinterpret_cast<QRgb*>(m_end.scanLine(y));
        const OutlineCoverage::Row row = cut.row(y);
        for (int x = end; x < right; ++x) {
            const QRgb v = from[x];
            const int m = row.at(x);
            to[x - end]
                = m >= 255 ? v : qRgba(qRed(v) * m / 255, qGreen(v) * m / 255, qBlue(v) * m / 255, qAlpha(v) * m / 255);
        }
    }
    simulations::drawOnDevicePixels(p, origin + QPoint(end, 0), m_end, QRect(0, 0, right - end, rows));
}

void drawSlab(QPainter& p, const QRectF& r, qreal cornerRadius, const RocksTheme::Palette& palette)
{
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath outline = RoundedRectangle(cornerRadius, true).path(r);
    const Paint fill
        = LinearGradient::unit({ { 0, palette.stone }, { 1, palette.stoneDark } }, unit::top, unit::bottom);
    p.fillPath(outline, fill.brush(outline.boundingRect()));
}

void drawRim(QPainter& p, const QRectF& r, qreal cornerRadius)
{
    p.setRenderHint(QPainter::Antialiasing);
    StrokeStyle rim;
    rim.width = 2;
    const QPainterPath inner = RoundedRectangle(cornerRadius, true).path(r.adjusted(1, 1, -1, -1));
    const Paint edge = LinearGradient::unit(
        { { 0, Color::white(1, 0.35) }, { 1, Color::rgb(0, 0, 0, 0.4) } }, unit::top, unit::bottom);
    p.strokePath(inner, rim.pen(edge.brush(inner.boundingRect())));
}

void drawLedge(QPainter& p, const QRectF& r, qreal cornerRadius, const RocksTheme::Palette& palette)
{
    drawSlab(p, r, cornerRadius, palette);
    drawLedgeSpeckle(p, r, cornerRadius);
    drawRim(p, r, cornerRadius);
}

std::optional<std::pair<QPointF, QPointF>> StrokeTracker::sample(
    std::optional<QPointF> location, const ViewPlacement& placement, double now)
{
    if (!location || !placement.frame.contains(*location)) {
        m_last.reset();
        return std::nullopt;
    }
    QPointF local = *location;
    if (placement.frame.width() > 0 && placement.frame.height() > 0)
        local = QPointF((location->x() - placement.frame.left()) * placement.size.width() / placement.frame.width(),
            (location->y() - placement.frame.top()) * placement.size.height() / placement.frame.height());
    std::optional<std::pair<QPointF, QPointF>> stroke;
    if (m_last) {
        const double dt = std::max(1.0 / 240, now - m_last->second);
        stroke = std::make_pair(local, (local - m_last->first) / dt);
    }
    m_last = std::make_pair(local, now);
    return stroke;
}

namespace {

// The pebbles' own generator: the same shade always draws the same stone.
class PebbleRandom {
public:
    explicit PebbleRandom(double shade)
        : m_state(quint64(std::trunc(shade * 1'000'000)) + 1)
    {
    }
    double next()
    {
        m_state = m_state * 6364136223846793005ULL + 1442695040888963407ULL;
        return double(m_state >> 11) * (1.0 / 9007199254740992.0);
    }

private:
    quint64 m_state;
};

} // namespace

PebbleLook pebbleLook(const PhysicsWorld::Pebble& pebble, const RocksTheme::Palette::Tint& tint)
{
    PebbleLook look;
    const qreal r = pebble.radius;
    PebbleRandom random(pebble.shade);
    QPointF pts[9];
    for (int k = 0; k < 9; ++k) {
        const double jitter = 0.82 + 0.18 * random.next();
        const double theta = k / 9.0 * 2 * M_PI;
        pts[k] = jitter * QPointF(r * std::cos(theta), 0.78 * r * std::sin(theta));
    }
    auto mid = [](QPointF a, QPointF b) { return (a + b) / 2; };
    QPainterPath path(mid(pts[8], pts[0]));
    for (int k = 0; k < 8; ++k)
        path.quadTo(pts[k], mid(pts[k], pts[k + 1]));
    path.quadTo(pts[8], mid(pts[8], pts[0]));
    path.closeSubpath();
    look.outline = path;
    static const double bases[6][3] = { { 0.56, 0.54, 0.51 }, { 0.64, 0.59, 0.51 }, { 0.42, 0.43, 0.45 },
        { 0.52, 0.44, 0.37 }, { 0.31, 0.30, 0.30 }, { 0.72, 0.70, 0.66 } };
    const int index = int(qint64(std::trunc(pebble.shade * 997)) % 6);
    look.base = Color::rgb(bases[index][0] * tint.red, bases[index][1] * tint.green, bases[index][2] * tint.blue);
    const int grains = r > 3.5 ? 4 : 2;
    for (int g = 0; g < grains; ++g) {
        const double u1 = random.next(), u2 = random.next(), u3 = random.next(), u4 = random.next();
        look.grains.push_back({ QPointF((1.6 * u1 - 0.8) * r, (1.2 * u2 - 0.6) * r), 0.35 + 0.5 * u3 });
        look.lightGrains.push_back(u4 > 0.5);
    }
    return look;
}

namespace {

// An ellipse as a polygon whose sides stray less than a tenth of a pixel from
// it at a pebble's size: flattening the curves of each ellipse anew costs more
// than the fill.
void fillEllipse(QPainter& p, const QRectF& r)
{
    constexpr int sides = 48;
    static const std::array<QPointF, sides> unit = [] {
        std::array<QPointF, sides> points;
        for (int k = 0; k < sides; ++k)
            points[size_t(k)] = QPointF(std::cos(2 * M_PI * k / sides), std::sin(2 * M_PI * k / sides));
        return points;
    }();
    std::array<QPointF, sides> points;
    const QPointF c = r.center();
    for (size_t k = 0; k < points.size(); ++k)
        points[k] = c + QPointF(0.5 * r.width() * unit[k].x(), 0.5 * r.height() * unit[k].y());
    p.drawConvexPolygon(points.data(), sides);
}

} // namespace

void drawPebble(QPainter& p, const PhysicsWorld::Pebble& pebble, const RocksTheme::Palette::Tint& tint)
{
    const qreal x = pebble.position.x(), y = pebble.position.y(), r = pebble.radius;
    if (!(r > 0))
        return;
    QRadialGradient shadow(QPointF(x, y + 0.8 * r), 1.05 * r);
    shadow.setColorAt(0, QColor::fromRgbF(0, 0, 0, 0.32f));
    shadow.setColorAt(1, QColor::fromRgbF(0, 0, 0, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(shadow);
    fillEllipse(p, QRectF(x - 1.05 * r, y + 0.45 * r, 2.1 * r, 0.7 * r));

    const PebbleLook look = pebbleLook(pebble, tint);
    QTransform t;
    t.translate(x, y);
    t.rotateRadians(pebble.angle);
    const QPainterPath stone = t.map(look.outline);
    QLinearGradient fill(QPointF(x - 0.4 * r, y - r), QPointF(x + 0.3 * r, y + r));
    fill.setColorAt(0, look.base.mix(Color::white(1), 0.2).toQColor());
    fill.setColorAt(0.5, look.base.toQColor());
    fill.setColorAt(1, look.base.mix(Color::rgb(0, 0, 0), 0.35).toQColor());
    p.fillPath(stone, fill);
    p.save();
    p.setClipPath(stone, Qt::IntersectClip);
    for (size_t g = 0; g < look.grains.size(); ++g) {
        const QPointF c = t.map(look.grains[g].first);
        const qreal s = look.grains[g].second;
        p.setBrush(look.lightGrains[g] ? QColor::fromRgbF(1, 1, 1, 0.10f) : QColor::fromRgbF(0, 0, 0, 0.18f));
        fillEllipse(p, QRectF(c.x() - s, c.y() - s, 2 * s, 2 * s));
    }
    p.restore();
}

bool PebbleSprites::Key::shows(const Key& o) const
{
    // The angle moves a point of the outline by angle x radius, in pixels.
    return std::abs(x - o.x) < 0.02 && std::abs(y - o.y) < 0.02
        && std::abs(angle - o.angle) * radius * std::max(sx, sy) < 0.02 && radius == o.radius && shade == o.shade
        && sx == o.sx && sy == o.sy && tint.red == o.tint.red && tint.green == o.tint.green && tint.blue == o.tint.blue;
}

namespace {

// A path of curves (as the pebbles' outlines are made: a move, then curves)
// mapped by `map`, as a polygon the way the raster engine flattens it to
// `tolerance`, so that the shape is the one a fill of the path covers.
template <class Map> void flatten(const QPainterPath& path, Map&& map, double tolerance, std::vector<QPointF>& out)
{
    out.clear();
    struct Bezier {
        QPointF p1, p2, p3, p4;
    };
    std::array<Bezier, 10> stack;
    std::array<int, 10> levels;
    QPointF at;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        if (!e.isCurveTo() || i + 2 >= path.elementCount()) {
            at = map(QPointF(e));
            if (out.empty() || out.back() != at)
                out.push_back(at);
            continue;
        }
        stack[0] = { at, map(QPointF(e)), map(QPointF(path.elementAt(i + 1))), map(QPointF(path.elementAt(i + 2))) };
        at = stack[0].p4;
        i += 2;
        levels[0] = 9;
        int top = 0;
        while (top >= 0) {
            Bezier& b = stack[size_t(top)];
            const double dy = b.p4.y() - b.p1.y(), dx = b.p4.x() - b.p1.x();
            double l = std::abs(dx) + std::abs(dy), d;
            if (l > 1) {
                d = std::abs(dx * (b.p1.y() - b.p2.y()) - dy * (b.p1.x() - b.p2.x()))
                    + std::abs(dx * (b.p1.y() - b.p3.y()) - dy * (b.p1.x() - b.p3.x()));
            } else {
                d = std::abs(b.p1.x() - b.p2.x()) + std::abs(b.p1.y() - b.p2.y()) + std::abs(b.p1.x() - b.p3.x())
                    + std::abs(b.p1.y() - b.p3.y());
                l = 1;
            }
            if (d < tolerance * l || levels[size_t(top)] == 0) {
                out.push_back(b.p4);
                --top;
                continue;
            }
            // The first half on top, the second where the whole was.
            Bezier& first = stack[size_t(top) + 1];
            const QPointF c = (b.p2 + b.p3) * 0.5;
            first.p1 = b.p1;
            first.p2 = (b.p1 + b.p2) * 0.5;
            const QPointF p3 = (b.p3 + b.p4) * 0.5;
            first.p3 = (first.p2 + c) * 0.5;
            const QPointF p2 = (p3 + c) * 0.5;
            first.p4 = (first.p3 + p2) * 0.5;
            b = { first.p4, p2, p3, b.p4 };
            levels[size_t(top) + 1] = --levels[size_t(top)];
            ++top;
        }
    }
    if (out.size() > 1 && out.front() == out.back())
        out.pop_back();
}

// The same 48 sides fillEllipse draws, for the picture painted without a painter.
const std::array<QPointF, 48>& ellipseSides()
{
    static const std::array<QPointF, 48> unit = [] {
        std::array<QPointF, 48> points;
        for (size_t k = 0; k < points.size(); ++k)
            points[k] = QPointF(std::cos(2 * M_PI * double(k) / 48), std::sin(2 * M_PI * double(k) / 48));
        return points;
    }();
    return unit;
}

} // namespace

void PebbleSprites::renderStamp(QImage& image, const Look& look, double angle, QPointF centre, double sx, double sy)
{
    using namespace simulations;
    image.fill(Qt::transparent);
    const qreal r = look.radius;
    const double c = std::cos(angle), s = std::sin(angle);
    // Pebble points (about its centre, unturned) onto the picture's pixels.
    const auto turned = [&](QPointF q) {
        return QPointF(centre.x() + sx * (c * q.x() - s * q.y()), centre.y() + sy * (s * q.x() + c * q.y()));
    };
    const auto plain = [&](QPointF q) { return QPointF(centre.x() + sx * q.x(), centre.y() + sy * q.y()); };
    // A pixel's centre in the pebble's unturned points, where the light and shadow are laid.
    const double ix = 1 / sx, iy = 1 / sy;
    const auto local = [&](int x, int y) { return QPointF((x + 0.5 - centre.x()) * ix, (y + 0.5 - centre.y()) * iy); };
    thread_local Coverage coverage;
    thread_local std::vector<QPointF> points;

    // The stone, lit from the upper left whatever its turn.
    // Flattened turned, in points, as a fill of the turned outline would be.
    flatten(
        look.outline, [&](QPointF q) { return QPointF(c * q.x() - s * q.y(), s * q.x() + c * q.y()); },
        0.25 / std::max(sx, sy), points);
    for (QPointF& q : points)
        q = QPointF(centre.x() + sx * q.x(), centre.y() + sy * q.y());
    cover(coverage, image, points.data(), int(points.size()));
    // Onto a clear picture: each pixel is the light's colour at its coverage.
    const QPointF g0(-0.4 * r, -r), g = QPointF(0.3 * r, r) - g0;
    const double g2 = g.x() * g.x() + g.y() * g.y();
    const QRect area = coverage.area();
    const double dt = ix * g.x() / g2;
    for (int y = 0; y < area.height(); ++y) {
        const float* k = coverage.row(y);
        QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(area.top() + y)) + area.left();
        const QPointF q = local(area.left(), area.top() + y) - g0;
        double t = (q.x() * g.x() + q.y() * g.y()) / g2;
        for (int x = 0; x < area.width(); ++x, t += dt) {
            const int cover = int(k[x] * 255 + 0.5f);
            if (cover <= 0)
                continue;
            const QRgb colour = look.ramp[size_t(std::clamp(int(t * 255 + 0.5), 0, 255))];
            line[x] = cover >= 255 ? colour : byteMul(colour, uint(cover));
        }
    }

    // The grains, only where the stone is. They are faint and a pixel or two
    // across: a third of the sides moves no pixel of them by a level.
    const auto& unit = ellipseSides();
    points.resize(unit.size() / 3);
    for (size_t i = 0; i < look.grains.size(); ++i) {
        const QPointF at = look.grains[i].first;
        const qreal radius = look.grains[i].second;
        const QPointF mid = turned(at);
        for (size_t k = 0; k < points.size(); ++k)
            points[k] = mid + QPointF(sx * radius * unit[3 * k].x(), sy * radius * unit[3 * k].y());
        cover(coverage, image, points.data(), int(points.size()));
        const Channels grain
            = channels(look.lightGrains[i] ? QColor::fromRgbF(1, 1, 1, 0.10f) : QColor::fromRgbF(0, 0, 0, 0.18f));
        paintCovered(image, coverage, [&](float k, int, int, QRgb d) { return atop(grain, k, d); });
    }

    // The shadow, unturned, under all of it.
    const QPointF mid = plain(QPointF(0, 0.8 * r));
    points.resize(unit.size());
    for (size_t k = 0; k < unit.size(); ++k)
        points[k] = mid + QPointF(sx * 1.05 * r * unit[k].x(), sy * 0.35 * r * unit[k].y());
    cover(coverage, image, points.data(), int(points.size()));
    const float darkest = float(qAlpha(QColor::fromRgbF(0, 0, 0, 0.32f).rgba()));
    const double reach = 1 / (1.05 * r);
    paintCovered(image, coverage, [&](float k, int x, int y, QRgb d) {
        // Under the stone's solid middle the shadow shows nothing.
        if (qAlpha(d) == 255)
            return d;
        const QPointF q = local(x, y) - QPointF(0, 0.8 * r);
        const double t = std::sqrt(q.x() * q.x() + q.y() * q.y()) * reach;
        if (t >= 1)
            return d;
        return under({ 0, 0, 0, float(darkest * (1 - t)) }, k, d);
    });
}

const PebbleSprites::Look& PebbleSprites::lookFor(
    size_t index, const PhysicsWorld::Pebble& pebble, const RocksTheme::Palette::Tint& tint)
{
    const qreal r = pebble.radius;
    Look& look = m_looks[index];
    if (look.radius != r || look.shade != pebble.shade || look.tint.red != tint.red || look.tint.green != tint.green
        || look.tint.blue != tint.blue) {
        const PebbleLook made = pebbleLook(pebble, tint);
        look.radius = r;
        look.shade = pebble.shade;
        look.tint = tint;
        look.outline = made.outline;
        look.light = made.base.mix(Color::white(1), 0.2).toQColor();
        look.base = made.base.toQColor();
        look.dark = made.base.mix(Color::rgb(0, 0, 0), 0.35).toQColor();
        look.grains = made.grains;
        look.lightGrains = made.lightGrains;
        // The light across the stone, from its upper left: light, base, dark.
        const std::array<QColor, 3> stops { look.light, look.base, look.dark };
        for (size_t i = 0; i < look.ramp.size(); ++i) {
            const double t = double(i) / 255;
            const QColor& from = stops[t < 0.5 ? 0 : 1];
            const QColor& to = stops[t < 0.5 ? 1 : 2];
            const double u = t < 0.5 ? 2 * t : 2 * t - 1;
            const auto mix = [u](float a, float b) { return std::clamp(int((a + (b - a) * u) * 255 + 0.5), 0, 255); };
            look.ramp[i]
                = qRgb(mix(from.redF(), to.redF()), mix(from.greenF(), to.greenF()), mix(from.blueF(), to.blueF()));
        }
        m_stamps[index].clear();
    }
    return look;
}

void PebbleSprites::stamp(QPainter& p, size_t index, const PhysicsWorld::Pebble& pebble,
    const RocksTheme::Palette::Tint& tint, const QTransform& device)
{
    const qreal r = pebble.radius;
    if (!(r > 0))
        return;
    const Look& look = lookFor(index, pebble, tint);
    const double sx = device.m11(), sy = device.m22();
    // Turns fine enough that the outline moves under a sixteenth of a pixel
    // between them, and places to an eighth of a pixel.
    const qint64 turns = std::max<qint64>(8, qint64(std::ceil(2 * M_PI * r * std::max(sx, sy) * 8)));
    qint64 turn = std::llround(pebble.angle / (2 * M_PI) * double(turns)) % turns;
    if (turn < 0)
        turn += turns;
    const QPointF centre = device.map(pebble.position);
    const qint64 qx = std::llround(centre.x() * 8), qy = std::llround(centre.y() * 8);
    const QPoint pixel(int(qx >> 3), int(qy >> 3));
    const int phaseX = int(qx & 7), phaseY = int(qy & 7);
    ++m_uses;
    std::vector<Stamp>& kept = m_stamps[index];
    auto it = std::find_if(kept.begin(), kept.end(), [&](const Stamp& s) {
        return s.turn == turn && s.phaseX == phaseX && s.phaseY == phaseY && s.sx == sx && s.sy == sy;
    });
    if (it == kept.end()) {
        ++m_drawnAnew;
        constexpr size_t keep = 6;
        if (kept.size() < keep) {
            kept.emplace_back();
            it = kept.end() - 1;
        } else {
            it = std::min_element(
                kept.begin(), kept.end(), [](const Stamp& a, const Stamp& b) { return a.used < b.used; });
        }
        // Everything drawPebble reaches, with a pixel to spare.
        const int left = int(std::ceil((1.05 * r + 1) * sx)) + 1, top = int(std::ceil((r + 1) * sy)) + 1;
        const int right = left, bottom = int(std::ceil((1.15 * r + 1) * sy)) + 1;
        it->turn = turn;
        it->phaseX = phaseX;
        it->phaseY = phaseY;
        it->sx = sx;
        it->sy = sy;
        it->offset = QPoint(-left, -top);
        if (it->image.size() != QSize(left + right + 1, top + bottom + 1))
            it->image = QImage(QSize(left + right + 1, top + bottom + 1), QImage::Format_ARGB32_Premultiplied);
        renderStamp(it->image, look, 2 * M_PI * double(turn) / double(turns),
            QPointF(left + phaseX / 8.0, top + phaseY / 8.0), sx, sy);
    }
    it->used = m_uses;
    simulations::drawOnDevicePixels(p, pixel + it->offset, it->image);
}

void PebbleSprites::draw(QPainter& p, const std::vector<PhysicsWorld::Pebble>& pebbles,
    const RocksTheme::Palette::Tint& tint, std::optional<double> frame)
{
    m_copied = 0;
    m_drawnAnew = 0;
    const bool sameFrame = frame && m_frame == frame;
    m_frame = frame;
    const QTransform device = p.deviceTransform();
    if (device.type() > QTransform::TxScale) {
        for (const auto& pebble : pebbles)
            drawPebble(p, pebble, tint);
        return;
    }
    m_looks.resize(pebbles.size());
    m_stamps.resize(pebbles.size());
    m_sprites.resize(pebbles.size());
    // A frame painted in parts draws each pebble only in the parts it reaches.
    const QRectF clip = p.hasClipping() ? p.clipBoundingRect() : QRectF();
    for (size_t i = 0; i < pebbles.size(); ++i) {
        const PhysicsWorld::Pebble& pebble = pebbles[i];
        const qreal r = pebble.radius;
        const QPointF at = device.map(pebble.position);
        const Key key { at.x(), at.y(), r, pebble.angle, pebble.shade, device.m11(), device.m22(), tint };
        Sprite& sprite = m_sprites[i];
        const bool moved = !key.shows(sprite.key);
        // Left out only where drawing it would change nothing kept: still and
        // copied, or stamped already in an earlier part of this frame.
        if (!clip.isEmpty() && !moved && (!sprite.image.isNull() || (sameFrame && sprite.stamped))
            && !reach(pebble).intersects(clip))
            continue;
        if (moved || (sameFrame && sprite.stamped)) {
            // Moving: stamped, and remembered in case it stops here.
            if (moved)
                sprite.key = key;
            sprite.image = QImage();
            sprite.stamped = true;
            stamp(p, i, pebble, tint, device);
            continue;
        }
        sprite.stamped = false;
        if (sprite.image.isNull()) {
            sprite.key = key;
            // Everything a pebble's drawing reaches, with a pixel to spare.
            const QRectF reach = device.mapRect(
                QRectF(pebble.position.x() - 1.05 * r - 1, pebble.position.y() - r - 1, 2.1 * r + 2, 2.15 * r + 2));
            const QRect pixels(QPoint(int(std::floor(reach.left())), int(std::floor(reach.top()))),
                QPoint(int(std::ceil(reach.right())), int(std::ceil(reach.bottom()))));
            sprite.origin = pixels.topLeft();
            sprite.image = QImage(pixels.size(), QImage::Format_ARGB32_Premultiplied);
            // Where it lies and as it is turned, without a painter.
            renderStamp(sprite.image, lookFor(i, pebble, tint), pebble.angle, at - QPointF(pixels.topLeft()),
                device.m11(), device.m22());
        }
        simulations::drawOnDevicePixels(p, sprite.origin, sprite.image);
        ++m_copied;
    }
}

QRectF PebbleSprites::reach(const PhysicsWorld::Pebble& pebble)
{
    const qreal r = pebble.radius;
    return QRectF(pebble.position.x() - 1.05 * r - 2, pebble.position.y() - r - 2, 2.1 * r + 4, 2.15 * r + 4);
}

std::optional<std::vector<QRectF>> PebbleSprites::changedArea(const std::vector<PhysicsWorld::Pebble>& pebbles)
{
    std::vector<ui::PieceChanges::Piece> pieces;
    pieces.reserve(pebbles.size());
    for (const auto& pebble : pebbles) {
        quint64 key = 0;
        for (double v : { pebble.radius, pebble.angle, pebble.shade })
            key = key * 1099511628211ULL ^ qHash(v);
        pieces.push_back({ reach(pebble), key });
    }
    auto area = m_changes.next(std::move(pieces));
    if (area)
        for (size_t i = 0; i < pebbles.size(); ++i)
            if (wasStamped(i))
                area->push_back(reach(pebbles[i]));
    return area;
}

} // namespace Rocks

namespace {

struct LedgeState {
    ViewPlacement placement;
    Rocks::StrokeTracker strokes;
    bool counted = false;
    Rocks::KeptSpeckle speckle;
};

} // namespace

View Ledge(qreal cornerRadius, const RocksTheme::Palette& palette, int pebbleCount)
{
    return Component([cornerRadius, palette, pebbleCount](Context& ctx) -> View {
        PhysicsWorld* world = ctx.object<PhysicsWorld>();
        auto& box = ctx.state<std::shared_ptr<LedgeState>>();
        if (!box)
            box = std::make_shared<LedgeState>();
        const std::shared_ptr<LedgeState> st = box;
        Host* host = &ctx.host();
        if (world) {
            world->setClock(host->clock());
            if (!st->counted) {
                st->counted = true;
                world->setPebbleCount(pebbleCount);
            }
        }
        const Shape shape = RoundedRectangle(cornerRadius, true);
        // Stone and rim are the same all along the middle: one picture per height
        // each, widened for nothing. Only the speckle follows the width, as
        // pictures of its own dots for the last few widths.
        quint64 key = qHash(cornerRadius, 0x5ec1);
        for (const Color& c : { palette.stone, palette.stoneDark })
            key = qHashMulti(key, c.r, c.g, c.b, c.a);
        // The slab is opaque: laid with its shadow, the rows it hides are never blended.
        const View stone = ShadowedBar(key, 2 * cornerRadius, shape, Color::rgb(0, 0, 0, 0.45), 10, 0, 5,
            [cornerRadius, palette](QPainter& p, const QRectF& r) { Rocks::drawSlab(p, r, cornerRadius, palette); });
        const std::weak_ptr<LedgeState> kept = st;
        const View dots = Canvas([kept, cornerRadius](QPainter& p, QSizeF size) {
            if (const auto s = kept.lock())
                s->speckle.draw(p, QRectF(QPointF(), size), cornerRadius);
        });
        const View rim = StretchedImage(qHash(cornerRadius, 0x5ec3), 2 * cornerRadius,
            [cornerRadius](QPainter& p, const QRectF& r) { Rocks::drawRim(p, r, cornerRadius); });
        const View slab = ZStack(align::center, { stone, dots, rim }).allowsHitTesting(false).contentShape(shape);
        QPointer<PhysicsWorld> w(world);
        const std::weak_ptr<LedgeState> weak = st;
        View measured = slab.onGeometryChange(CoordinateSpace::global(), [w, weak](const QRectF& frame) {
            const auto s = weak.lock();
            if (!s || !w)
                return;
            // The local size is the frame's: the ledge is not scaled.
            const ViewPlacement placement { frame, frame.size() };
            if (placement == s->placement)
                return;
            s->placement = placement;
            w->setSize(placement.size);
            if (w->pebbles().empty() && w->pebbleCount() > 0 && w->floorY() > 0)
                w->scatterPebbles();
        });
        return onPointerChange(measured, [w, weak, host](std::optional<QPointF> location) {
            const auto s = weak.lock();
            if (!s || !w)
                return;
            if (const auto stroke = s->strokes.sample(location, s->placement, host->now()))
                w->sweep(stroke->first, stroke->second);
        });
    });
}

namespace {

struct IconState {
    bool seen = false;
    bool wasHovered = false;
    bool wasPressed = false;
    bool wasRunning = false;
    bool isPressed = false;
    QPointer<PhysicsWorld> world;
    QString id;
    IconState() = default;
    IconState(const IconState&) = delete;
    IconState& operator=(const IconState&) = delete;
    // A tile that leaves the dock must stop colliding invisibly.
    ~IconState()
    {
        if (world && !id.isEmpty())
            world->remove(id);
    }
};

} // namespace

View PhysicalIcon(const DockItem& item, bool isHovered)
{
    return Component([item, isHovered](Context& ctx) -> View {
        PhysicsWorld* world = ctx.object<PhysicsWorld>();
        if (!world)
            return SystemIcon(item);
        auto& box = ctx.state<std::shared_ptr<IconState>>();
        if (!box)
            box = std::make_shared<IconState>();
        IconState& st = *box;
        world->setClock(ctx.host().clock());
        // Only this tile's timeline pauses and resumes with the world and its body.
        ctx.observe(world, &PhysicsWorld::isAwakeChanged);
        world->watchMotion(item.id, ctx.invalidator());
        if (st.world != world || st.id != item.id) {
            if (st.world && !st.id.isEmpty() && st.id != item.id)
                st.world->remove(st.id);
            st.world = world;
            st.id = item.id;
        }
        const bool isPressed = ctx.value<IsDockIconPressed>();
        const bool wasJustClicked = ctx.value<WasDockIconJustClicked>();
        if (st.seen) {
            if (isHovered != st.wasHovered && isHovered)
                world->nudge(item.id);
            if (isPressed != st.wasPressed && isPressed)
                world->bump(item.id);
            if (item.isRunning != st.wasRunning && item.isRunning && !wasJustClicked)
                world->nudge(item.id);
        }
        st.seen = true;
        st.wasHovered = isHovered;
        st.wasPressed = isPressed;
        st.wasRunning = item.isRunning;
        st.isPressed = isPressed;

        QPointer<PhysicsWorld> w(world);
        const QString id = item.id;
        // A body at rest shows the tile at home, so its timeline waits for the
        // body to move. The tilt and shift are read as the tile is laid out
        // and painted: a moving body runs no body of the view and makes no
        // new icon, only a tick that lays the tile out again.
        const bool still = !world->isAwake() || !world->isMoving(item.id);
        const auto moved = [w, id]() -> std::optional<PhysicsWorld::Body> {
            if (!w)
                return std::nullopt;
            const auto b = w->body(id);
            if (!b || PhysicsWorld::isAtRest(*b))
                return std::nullopt;
            return b;
        };
        const View ticking = TimelineView(TimelineSchedule::animation(1.0 / 60, still), [w](const TimelineContext& tc) {
            if (w)
                w->step(tc.time);
            return View();
        }).frame(0, 0);
        const View icon = SystemIcon(item)
                              .liveRotationEffect([moved] {
                                  const auto b = moved();
                                  return b ? b->angle * 180 / M_PI : 0.0;
                              })
                              .liveOffset(
                                  [moved] {
                                      const auto b = moved();
                                      return b ? b->offset.x() : 0.0;
                                  },
                                  [moved] {
                                      const auto b = moved();
                                      return b ? b->offset.y() : 0.0;
                                  });
        const View moving = ZStack(align::center, { icon, ticking });
        const std::weak_ptr<IconState> weak = box;
        return moving.onGeometryChange(
            CoordinateSpace::named(QStringLiteral("dockPanel")), [w, weak, id](const QRectF& r) {
                const auto s = weak.lock();
                // A held tile keeps its home, so its body does not follow a drag.
                if (!w || !s || s->isPressed)
                    return;
                w->place(id, r.center(), 0.45 * r.width());
            });
    });
}

View PebbleLayer(const RocksTheme::Palette::Tint& tint)
{
    return Component([tint](Context& ctx) -> View {
        PhysicsWorld* world = ctx.object<PhysicsWorld>();
        if (!world)
            return {};
        world->setClock(ctx.host().clock());
        Host* host = &ctx.host();
        ctx.observe(world, &PhysicsWorld::isAwakeChanged);
        auto& sprites = ctx.state<std::shared_ptr<Rocks::PebbleSprites>>();
        if (!sprites)
            sprites = std::make_shared<Rocks::PebbleSprites>();
        const std::shared_ptr<Rocks::PebbleSprites> kept = sprites;
        ctx.observe(world, &PhysicsWorld::arePebblesMovingChanged);
        QPointer<PhysicsWorld> w(world);
        // The world advances every frame it is awake; the pebbles are drawn
        // again only while one moves, so a hopping tile repaints only itself.
        const View stepping = TimelineView(
            TimelineSchedule::animation(1.0 / 60, !world->isAwake()), [w](const TimelineContext& tc) -> View {
                if (w)
                    w->step(tc.time);
                return View();
            }).frame(0, 0);
        const View drawn
            = TimelineView(TimelineSchedule::animation(1.0 / 60, !world->isAwake() || !world->arePebblesMoving()),
                [w, tint, kept, host](const TimelineContext& tc) -> View {
                    if (w) {
                        w->step(tc.time);
                        // Only where pebbles moved is painted again.
                        if (auto area = kept->changedArea(w->pebbles()))
                            tc.changedOnly(std::move(*area));
                    }
                    return Canvas([w, tint, kept, host](QPainter& p, QSizeF) {
                        if (!w)
                            return;
                        p.setRenderHint(QPainter::Antialiasing);
                        // A frame may be painted in parts, each drawing every pebble.
                        kept->draw(p, w->pebbles(), tint, host->now());
                    });
                });
        return ZStack(align::center, { stepping, drawn }).allowsHitTesting(false);
    });
}
