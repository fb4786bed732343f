#include "simulations/LavaTheme.h"

#include "dock/GlassTheme.h"
#include "model/DockThemeID.h"
#include "ui/Host.h"
#include "ui/Paint.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QRegion>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The blob kernels again for AVX2, picked when the processor has it: twice the
// lanes for the same integer sums, so the same pixels.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define LAVA_WIDE_KERNEL __attribute__((target_clones("avx2", "default")))
#else
#define LAVA_WIDE_KERNEL
#endif

using namespace ui;

namespace {

constexpr double h = LavaFlow::cellSize;
constexpr double restDensity = 2.2;
constexpr double stiffness = 2600;
constexpr double nearStiffness = 5200;
constexpr double maxShift = 1.2;
constexpr double particleRadius = 1.8;
constexpr double sideMargin = 2;
constexpr double speedLimit = 70;
constexpr double upwardLimit = 30;
constexpr double maxCrust = 12;
constexpr double splatPeak = 0.4881355932203391;
constexpr double splatSigma = 2.4;
std::int64_t cellOf(double v)
{
    // floor() by truncation: without SSE4.1 std::floor is a library call, and this runs per particle and sub-step.
    const double q = v / h;
    if (!(std::abs(q) < 4e18))
        return std::int64_t(std::floor(q));
    const auto t = std::int64_t(q);
    return q < double(t) ? t - 1 : t;
}

double length(QPointF v)
{
    return std::sqrt(v.x() * v.x() + v.y() * v.y()); // hypot is several times slower
}

} // namespace

// --- The fluid ---------------------------------------------------------------------

LavaFlow::LavaFlow(Random& random, QObject* parent)
    : QObject(parent)
    , m_random(&random)
{
}

double LavaFlow::clockNow() const
{
    return m_clock ? m_clock->now() : m_lastStep.value_or(0);
}

void LavaFlow::tick(double now)
{
    const double elapsed = m_lastStep ? now - *m_lastStep : 0;
    m_lastStep = now;
    const double dt = std::min(elapsed, 0.05);
    if (dt <= 0)
        return;
    const int n = std::max(1, int(std::ceil(dt / (1.0 / 120) - 1e-9)));
    for (int i = 0; i < n; ++i)
        step(now, dt / n);
    settleGround(now, std::min(elapsed, 1.0));
    publish(now);
}

std::vector<LavaFlow::Obstacle> LavaFlow::obstacles() const
{
    std::vector<Obstacle> out;
    collectObstacles(out);
    return out;
}

void LavaFlow::collectObstacles(std::vector<Obstacle>& out) const
{
    out.clear();
    out.reserve(size_t(m_icons.size()));
    for (const Icon& icon : m_icons) {
        const QRectF& f = icon.frame;
        const QRectF r = f.adjusted(0.1 * f.width(), 0.1 * f.height(), -0.1 * f.width(), -0.1 * f.height());
        out.push_back({ r, 0.22 * r.width() });
    }
}

void LavaFlow::step(double now, double dt)
{
    emitParticles(now, dt);
    const int count = int(m_particles.size());
    if (count == 0)
        return;
    collectObstacles(m_obstacles);
    const std::vector<Obstacle>& obs = m_obstacles;

    for (Particle& p : m_particles)
        p.velocity.ry() += gravity * dt;

    // A grid of cells over the particles' box: indices sorted into cells in
    // ascending order. A box too large for the grid folds its far cells onto its
    // edge, which only makes those cells fuller (a pair is still one cell apart).
    constexpr std::int64_t maxColumns = 1024, maxRows = 128;
    m_cells.resize(size_t(count));
    std::int64_t x0 = std::numeric_limits<std::int64_t>::max(), y0 = x0;
    for (int i = 0; i < count; ++i) {
        const QPointF& pos = m_particles[size_t(i)].position;
        m_cells[size_t(i)] = { cellOf(pos.x()), cellOf(pos.y()) };
        x0 = std::min(x0, m_cells[size_t(i)].first);
        y0 = std::min(y0, m_cells[size_t(i)].second);
    }
    // One empty cell either side, so every neighbour of a particle's cell lies in the grid.
    std::int64_t gridColumns = 0, gridRows = 0;
    for (auto& [cx, cy] : m_cells) {
        // Unsigned differences: the cells of a particle far out cannot overflow.
        cx = std::int64_t(std::min(std::uint64_t(cx) - std::uint64_t(x0), std::uint64_t(maxColumns - 3))) + 1;
        cy = std::int64_t(std::min(std::uint64_t(cy) - std::uint64_t(y0), std::uint64_t(maxRows - 3))) + 1;
        gridColumns = std::max(gridColumns, cx + 2);
        gridRows = std::max(gridRows, cy + 2);
    }
    const size_t cellCount = size_t(gridColumns * gridRows);
    m_bucketStart.assign(cellCount + 1, 0);
    m_bucketItems.resize(size_t(count));
    m_bucketPositions.resize(size_t(count));
    m_cursor.resize(size_t(count));
    for (int i = 0; i < count; ++i) {
        m_cursor[size_t(i)] = int(m_cells[size_t(i)].second * gridColumns + m_cells[size_t(i)].first);
        ++m_bucketStart[size_t(m_cursor[size_t(i)]) + 1];
    }
    for (size_t c = 0; c < cellCount; ++c)
        m_bucketStart[c + 1] += m_bucketStart[c];
    m_fill.assign(m_bucketStart.begin(), m_bucketStart.end() - 1);
    for (int i = 0; i < count; ++i) {
        const int k = m_fill[size_t(m_cursor[size_t(i)])]++;
        m_bucketItems[size_t(k)] = i;
        // Beside the index, so the pair search reads one short array instead of whole particles.
        m_bucketPositions[size_t(k)] = m_particles[size_t(i)].position;
    }

    // Pairs, each found once from its lower index, the nine cells column by column.
    m_pairStart.assign(size_t(count) + 1, 0);
    m_pairs.clear();
    const int* starts = m_bucketStart.data();
    const int* items = m_bucketItems.data();
    const QPointF* positions = m_bucketPositions.data();
    for (int i = 0; i < count; ++i) {
        const QPointF pi = m_particles[size_t(i)].position;
        const int centre = m_cursor[size_t(i)];
        for (int a = -1; a <= 1; ++a) {
            for (int b = -1; b <= 1; ++b) {
                const int cell = centre + b * int(gridColumns) + a;
                const int end = starts[cell + 1];
                int k = starts[cell];
                // A cell holds its indices in ascending order: skip those at or below i.
                while (k < end && items[k] <= i)
                    ++k;
                for (; k < end; ++k) {
                    const QPointF r = positions[k] - pi;
                    if (r.x() * r.x() + r.y() * r.y() < h * h)
                        m_pairs.push_back(items[k]);
                }
            }
        }
        m_pairStart[size_t(i) + 1] = int(m_pairs.size());
    }

    // Viscosity: approaching pairs lose part of their closing speed; cool lava is thicker.
    for (int i = 0; i < count; ++i) {
        Particle& a = m_particles[size_t(i)];
        for (int k = m_pairStart[size_t(i)]; k < m_pairStart[size_t(i) + 1]; ++k) {
            Particle& b = m_particles[size_t(m_pairs[size_t(k)])];
            const QPointF r = b.position - a.position;
            const QPointF dv = a.velocity - b.velocity;
            const double d = std::max(length(r), 0.01);
            const QPointF n = r * (1 / d); // one division, not two
            const double u = dv.x() * n.x() + dv.y() * n.y();
            const double sigma = 90 + 120 * (2 - a.heat - b.heat);
            const double impulse = (1 - d / h) * dt * sigma * u;
            // Without a branch: whether a pair parts (about half do) cannot be foreseen,
            // and a parting pair's zero leaves both velocities as they are.
            const double j = u > 0 ? std::min(impulse, u) * 0.5 : 0.0;
            a.velocity -= j * n;
            b.velocity += j * n;
        }
    }

    m_previous.resize(size_t(count));
    for (int i = 0; i < count; ++i) {
        Particle& p = m_particles[size_t(i)];
        m_previous[size_t(i)] = p.position;
        p.position += p.velocity * dt;
    }

    // Lower neighbours of each particle, in ascending order.
    m_lowerStart.assign(size_t(count) + 1, 0);
    for (int j : m_pairs)
        ++m_lowerStart[size_t(j) + 1];
    for (int i = 0; i < count; ++i)
        m_lowerStart[size_t(i) + 1] += m_lowerStart[size_t(i)];
    m_lower.resize(m_pairs.size());
    std::copy(m_lowerStart.begin(), m_lowerStart.end() - 1, m_cursor.begin());
    for (int k = 0; k < count; ++k)
        for (int e = m_pairStart[size_t(k)]; e < m_pairStart[size_t(k) + 1]; ++e)
            m_lower[size_t(m_cursor[size_t(m_pairs[size_t(e)])]++)] = k;

    // Double-density relaxation on the current positions, kept apart from the
    // particles while it runs so its reads and writes touch only them. A particle
    // has at most count - 1 neighbours.
    m_x.resize(size_t(count));
    m_y.resize(size_t(count));
    for (int i = 0; i < count; ++i) {
        m_x[size_t(i)] = m_particles[size_t(i)].position.x();
        m_y[size_t(i)] = m_particles[size_t(i)].position.y();
    }
    m_nearIndex.resize(size_t(count));
    m_nearQ.resize(size_t(count));
    m_nearX.resize(size_t(count));
    m_nearY.resize(size_t(count));
    double* xs = m_x.data();
    double* ys = m_y.data();
    int* nearIndex = m_nearIndex.data();
    double *nearQ = m_nearQ.data(), *nearX = m_nearX.data(), *nearY = m_nearY.data();
    const double dt2 = dt * dt;
    for (int i = 0; i < count; ++i) {
        int nearCount = 0;
        double rho = 0, rhoNear = 0;
        const double xi = xs[i], yi = ys[i];
        auto consider = [&](int j) {
            const double rx = xs[j] - xi, ry = ys[j] - yi;
            const double d2 = rx * rx + ry * ry;
            if (d2 >= h * h)
                return;
            const double d = std::sqrt(d2);
            if (d <= 0.001 || d >= h)
                return;
            const double q = 1 - d / h;
            rho += q * q;
            rhoNear += q * q * q;
            const double inverse = 1 / d;
            nearIndex[nearCount] = j;
            nearQ[nearCount] = q;
            nearX[nearCount] = rx * inverse;
            nearY[nearCount] = ry * inverse;
            ++nearCount;
        };
        for (int k = m_pairStart[size_t(i)]; k < m_pairStart[size_t(i) + 1]; ++k)
            consider(m_pairs[size_t(k)]);
        for (int k = m_lowerStart[size_t(i)]; k < m_lowerStart[size_t(i) + 1]; ++k)
            consider(m_lower[size_t(k)]);
        const double pressure = stiffness * (rho - restDensity);
        const double pressureNear = nearStiffness * rhoNear;
        double shiftX = 0, shiftY = 0;
        for (int n = 0; n < nearCount; ++n) {
            const double q = nearQ[n];
            const double d = std::min(dt2 * (pressure * q + pressureNear * q * q), maxShift) * 0.5;
            const int j = nearIndex[n];
            xs[j] += d * nearX[n];
            ys[j] += d * nearY[n];
            shiftX -= d * nearX[n];
            shiftY -= d * nearY[n];
        }
        xs[i] += shiftX;
        ys[i] += shiftY;
    }
    for (int i = 0; i < count; ++i)
        m_particles[size_t(i)].position = QPointF(xs[i], ys[i]);

    // Collisions with the icons, the ground and the sides.
    m_touched.assign(size_t(count), 0);
    m_onGround.assign(size_t(count), 0);
    const int columns = int(m_heights.size());
    // The obstacles near each 8-point slice of the width, in their own order, so a
    // particle tests the few beside it instead of every icon.
    constexpr double slice = 8;
    const int slices = std::clamp(int(std::ceil(std::max(0.0, double(m_width)) / slice)) + 1, 1, 4096);
    const auto sliceOf = [&](double x) {
        const double c = std::trunc(x / slice);
        return int(std::clamp(c, 0.0, double(slices - 1))); // NaN and what lies left of 0 go to the first
    };
    m_sliceStart.assign(size_t(slices) + 1, 0);
    for (const Obstacle& o : obs)
        for (int c = sliceOf(o.rect.left() - particleRadius); c <= sliceOf(o.rect.right() + particleRadius); ++c)
            ++m_sliceStart[size_t(c) + 1];
    for (int c = 0; c < slices; ++c)
        m_sliceStart[size_t(c) + 1] += m_sliceStart[size_t(c)];
    m_sliceItems.resize(size_t(m_sliceStart.back()));
    m_fill.assign(m_sliceStart.begin(), m_sliceStart.end() - 1);
    for (int k = 0; k < int(obs.size()); ++k) {
        const Obstacle& o = obs[size_t(k)];
        for (int c = sliceOf(o.rect.left() - particleRadius); c <= sliceOf(o.rect.right() + particleRadius); ++c)
            m_sliceItems[size_t(m_fill[size_t(c)]++)] = k;
    }
    // Lava above or below every icon (falling from a vent, lying on the ground) tests none.
    double obstaclesTop = std::numeric_limits<double>::infinity(), obstaclesBottom = -obstaclesTop;
    for (const Obstacle& o : obs) {
        obstaclesTop = std::min(obstaclesTop, o.rect.top() - particleRadius);
        obstaclesBottom = std::max(obstaclesBottom, o.rect.bottom() + particleRadius);
    }
    for (int i = 0; i < count; ++i) {
        QPointF& p = m_particles[size_t(i)].position;
        const int c = p.y() < obstaclesTop || p.y() > obstaclesBottom ? -1 : sliceOf(p.x());
        const int* near = c < 0 ? nullptr : m_sliceItems.data() + m_sliceStart[size_t(c)];
        const int nearCount = c < 0 ? 0 : m_sliceStart[size_t(c) + 1] - m_sliceStart[size_t(c)];
        // Once a push has moved the particle its slice may be another: the rest are all tested.
        bool pushed = false;
        for (int n = 0, k = nearCount > 0 ? near[0] : int(obs.size()); k < int(obs.size());
             k = pushed ? k + 1 : (++n < nearCount ? near[n] : int(obs.size()))) {
            const Obstacle& o = obs[size_t(k)];
            // Beyond the box grown by the radius the rounded rectangle is farther still.
            if (p.x() < o.rect.left() - particleRadius || p.x() > o.rect.right() + particleRadius
                || p.y() < o.rect.top() - particleRadius || p.y() > o.rect.bottom() + particleRadius)
                continue;
            const QPointF rel = p - o.rect.center();
            const double qx = std::abs(rel.x()) - o.rect.width() / 2 + o.radius;
            const double qy = std::abs(rel.y()) - o.rect.height() / 2 + o.radius;
            const double ox = std::max(qx, 0.0), oy = std::max(qy, 0.0);
            const double distance = std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0) - o.radius;
            if (distance >= particleRadius)
                continue;
            const double sx = rel.x() < 0 ? -1 : 1;
            const double sy = rel.y() < 0 ? -1 : 1;
            QPointF normal;
            if (qx > 0 && qy > 0)
                normal = QPointF(sx * qx, sy * qy) / std::sqrt(qx * qx + qy * qy);
            else if (qx > qy)
                normal = QPointF(sx, 0);
            else
                normal = QPointF(0, sy);
            p += (particleRadius - distance) * normal;
            m_touched[size_t(i)] = 1;
            pushed = true;
        }
        qreal crust = 0;
        if (columns > 0) {
            const double c = std::trunc(p.x() * 0.5);
            const int column = int(std::clamp(c, 0.0, double(columns - 1)));
            crust = m_heights[size_t(column)];
        }
        const qreal floor = m_groundY - crust - particleRadius;
        if (p.y() > floor) {
            p.setY(floor);
            m_touched[size_t(i)] = 1;
            m_onGround[size_t(i)] = 1;
        }
        p.setX(std::min(std::max(p.x(), sideMargin), std::max(sideMargin, m_width - sideMargin)));
    }

    // Velocity from the move, cooling and what becomes of each particle.
    m_deposits.clear();
    for (int i = 0; i < count; ++i) {
        Particle& p = m_particles[size_t(i)];
        p.velocity = (p.position - m_previous[size_t(i)]) / dt;
        double speed = length(p.velocity);
        if (speed > speedLimit)
            p.velocity *= speedLimit / speed;
        if (p.velocity.y() < -upwardLimit)
            p.velocity.setY(-upwardLimit);
        if (m_touched[size_t(i)])
            p.velocity *= 1 - 0.12 * (2 - p.heat);
        speed = length(p.velocity);
        p.heat = std::max(p.heat - dt / 7, 0.2);
        p.grounded = m_onGround[size_t(i)] ? p.grounded + dt : 0;
        if (p.grounded > 0.6 || (p.grounded > 0.15 && speed < 12)) {
            m_deposits.push_back(p);
            p.size = 0;
        } else if (p.heat < 0.45 && speed < 4) {
            p.size -= dt / 2.5;
        }
    }
    std::erase_if(m_particles, [](const Particle& p) { return p.size <= 0; });
    for (const Particle& p : m_deposits)
        deposit(p, now);
}

// --- Ground, vents and flags -------------------------------------------------------

void LavaFlow::resize(qreal width, qreal groundY)
{
    m_width = width;
    m_groundY = groundY;
    const size_t columns = size_t(std::max(1.0, std::trunc(std::max(0.0, double(width)) * 0.5) + 1));
    m_heights.resize(columns, 0);
    m_heat.resize(columns, 0);
    m_landedAt.resize(columns, distantPast);
}

void LavaFlow::erupt(QPointF at, double duration, double rate, double now)
{
    m_vents.push_back({ at, now + duration, rate, 0 });
    if (!m_isFlowing) {
        m_lastStep.reset();
        m_isFlowing = true;
        Q_EMIT isFlowingChanged();
    }
}

void LavaFlow::setIcon(const QString& id, const QRectF& frame, bool isRunning, const void* owner)
{
    m_icons.insert(id, { frame, isRunning, owner });
}

void LavaFlow::removeIcon(const QString& id, const void* owner)
{
    const auto it = m_icons.find(id);
    if (it != m_icons.end() && it->owner == owner)
        m_icons.erase(it);
}

void LavaFlow::emitParticles(double now, double dt)
{
    for (Vent& v : m_vents) {
        v.owed += v.rate * dt;
        while (v.owed >= 1) {
            v.owed -= 1;
            Particle p;
            p.position = v.origin + QPointF(m_random->uniform(-2, 2), -1.8);
            p.velocity = QPointF(m_random->integer(-4, 4), -12);
            p.crusting = m_random->uniform(0, 1);
            m_particles.push_back(p);
        }
    }
    std::erase_if(m_vents, [now](const Vent& v) { return v.until <= now; });
    if (m_particles.size() > size_t(maxParticles)) {
        const size_t extra = m_particles.size() - size_t(maxParticles);
        for (size_t i = 0; i < extra; ++i)
            deposit(m_particles[i], now);
        m_particles.erase(m_particles.begin(), m_particles.begin() + qsizetype(extra));
    }
}

void LavaFlow::deposit(const Particle& particle, double now)
{
    const int count = int(m_heights.size());
    if (count == 0)
        return;
    const double c = particle.position.x() * 0.5;
    const double reach = 3 * splatSigma;
    const int first = std::max(0, int(std::trunc(c - reach)));
    const int last = std::min(count - 1, int(std::trunc(c + reach)));
    for (int k = first; k <= last; ++k) {
        const double x = (k - c) / splatSigma;
        const double w = splatPeak * std::exp(-x * x);
        if (w <= 0.02)
            continue;
        const size_t i = size_t(k);
        m_heat[i] = (w * particle.heat + m_heat[i] * m_heights[i]) / (w + m_heights[i]);
        m_heights[i] = std::min(maxCrust, m_heights[i] + w);
        m_landedAt[i] = now;
    }
}

void LavaFlow::settleGround(double now, double dt)
{
    const size_t count = m_heights.size();
    if (count < 2)
        return;
    std::vector<double>& flow = m_flow;
    flow.assign(count, 0);
    const double rate = std::min(10 * dt, 1.0) * 0.4;
    for (size_t k = 0; k + 1 < count; ++k) {
        const double e = (m_heat[k] + m_heat[k + 1]) / 2;
        if (e <= 0.05)
            continue;
        const double f = e * (m_heights[k] - m_heights[k + 1]) * rate;
        flow[k] -= f;
        flow[k + 1] += f;
    }
    for (size_t k = 0; k < count; ++k) {
        m_heights[k] = std::max(0.0, m_heights[k] + flow[k]);
        m_heat[k] = std::max(0.0, m_heat[k] - dt / 6);
        if (m_heights[k] > 0 && m_heat[k] == 0 && now - m_landedAt[k] > 3)
            m_heights[k] = std::max(0.0, m_heights[k] - 6 * dt);
        if (m_heights[k] < 0.05)
            m_heights[k] = 0;
    }
}

LavaFlow::Flags LavaFlow::computeFlags(double now) const
{
    Flags f;
    f.flowing = !m_particles.empty() || !m_vents.empty();
    for (size_t k = 0; k < m_heights.size() && !f.settling; ++k)
        f.settling = m_heat[k] > 0 || (m_heights[k] > 0 && m_heat[k] == 0 && now - m_landedAt[k] > 3);
    return f;
}

void LavaFlow::applyFlags()
{
    // Computed when the task runs, not when it was posted, so input that came
    // in between (an eruption, a deposit) is not overwritten by older flags.
    const Flags f = computeFlags(clockNow());
    if (f.flowing != m_isFlowing) {
        m_isFlowing = f.flowing;
        Q_EMIT isFlowingChanged();
    }
    if (f.settling != m_isSettling) {
        m_isSettling = f.settling;
        Q_EMIT isSettlingChanged();
    }
    if (!f.flowing && !f.settling)
        m_lastStep.reset();
}

void LavaFlow::publish(double now)
{
    const Flags f = computeFlags(now);
    if ((f.flowing != m_isFlowing || f.settling != m_isSettling) && !m_flagTask.isPending()) {
        if (m_clock)
            m_flagTask = Task::post(*m_clock, [this] { applyFlags(); });
        else
            applyFlags();
    }
    m_wakeTask.cancel();
    if (f.flowing || f.settling)
        return;
    double earliest = std::numeric_limits<double>::infinity();
    for (size_t k = 0; k < m_heights.size(); ++k)
        if (m_heights[k] > 0)
            earliest = std::min(earliest, m_landedAt[k]);
    if (!std::isfinite(earliest) || !m_clock)
        return;
    const double delay = earliest + 3.1 - now;
    m_wakeTask = Task::sleep(*m_clock, std::max(0.1, delay), [this] {
        m_lastStep.reset();
        if (!m_isSettling) {
            m_isSettling = true;
            Q_EMIT isSettlingChanged();
        }
    });
}

void LavaFlow::setRandomFlows(bool on)
{
    if (on == m_randomFlows)
        return;
    m_randomTask.cancel();
    ++m_randomGeneration;
    m_randomFlows = on;
    Q_EMIT randomFlowsChanged();
    if (on)
        startRandomFlows();
}

void LavaFlow::startRandomFlows()
{
    scheduleRandomFlow(m_randomGeneration);
}

void LavaFlow::scheduleRandomFlow(quint64 generation)
{
    if (!m_clock)
        return;
    const double wait = m_random->uniform(30, 60);
    m_randomTask = Task::sleep(*m_clock, wait, [this, generation] { randomFlow(generation); });
}

void LavaFlow::randomFlow(quint64 generation)
{
    // Cancelled (the option changed) before this turn came: act no more.
    if (generation != m_randomGeneration || !m_randomFlows)
        return;
    std::vector<QRectF> running;
    for (const Icon& icon : std::as_const(m_icons))
        if (icon.isRunning)
            running.push_back(icon.frame);
    if (!running.empty()) {
        const QRectF& frame = running[size_t(m_random->integer(0, int(running.size()) - 1))];
        erupt(Lava::ventPoint(frame), m_random->uniform(1.0, 1.6), 25, clockNow());
    }
    scheduleRandomFlow(generation);
}

// --- The theme -------------------------------------------------------------------------

const std::vector<LavaTheme::Palette>& LavaTheme::palettes()
{
    static const std::vector<Palette> list = [] {
        auto c = [](double r, double g, double b) { return Color::rgb(r, g, b); };
        const QStringList& n = ThemeColorSets::lava;
        return std::vector<Palette> {
            { n[0], { c(0.17, 0.10, 0.09), c(0.08, 0.05, 0.05) }, c(0.13, 0.11, 0.11), c(1.0, 0.88, 0.35),
                c(1.0, 0.42, 0.06), c(0.62, 0.10, 0.04), c(0.25, 0.22, 0.21) },
            { n[1], { c(0.08, 0.10, 0.16), c(0.03, 0.04, 0.08) }, c(0.10, 0.11, 0.14), c(0.85, 0.97, 1.0),
                c(0.25, 0.65, 1.0), c(0.10, 0.25, 0.60), c(0.20, 0.22, 0.27) },
        };
    }();
    return list;
}

QStringList LavaTheme::colorSetNames()
{
    return ThemeColorSets::lava;
}

std::shared_ptr<const DockTheme> LavaTheme::make(const ThemeInputs& in)
{
    return std::make_shared<LavaTheme>(in.entry(palettes()), in.option(QStringLiteral("randomFlows")) != 0);
}

namespace {

quint64 colorKey(quint64 h, const Color& c)
{
    for (double v : { c.r, c.g, c.b, c.a })
        h = h * 1099511628211ULL ^ qHash(v);
    return h;
}

} // namespace

View LavaTheme::background(double s) const
{
    const qreal radius = 0.31 * s;
    const qreal groundHeight = 0.1 * s;
    const Shape shape = RoundedRectangle(radius, true);
    quint64 key = qHash(s, 0x1a7a);
    for (const Color& c : palette.bar)
        key = colorKey(key, c);
    key = colorKey(colorKey(key, palette.ground), palette.molten);
    const std::vector<Color> bar = palette.bar;
    const Color ground = palette.ground, molten = palette.molten;
    // One picture widened along its middle: while magnification changes the bar's
    // width on every frame, nothing is drawn anew.
    const View body = StretchedImage(key, 2 * radius, [=](QPainter& p, const QRectF& r) {
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        const QPainterPath outline = shape.path(r);
        p.fillPath(outline, Paint(LinearGradient::unit(evenStops(bar), unit::top, unit::bottom)).brush(r));
        // The ground band along the bottom, its glow at its top (a glow taller than
        // the band sits centred on it, as a frame of the band's height places it).
        p.setClipPath(outline, Qt::IntersectClip);
        const qreal top = r.bottom() - groundHeight - std::max<qreal>(0, 4 - groundHeight) / 2;
        p.fillRect(QRectF(r.left(), top, r.width(), groundHeight), ground.toQColor());
        const QRectF glow(r.left(), top, r.width(), 4);
        p.fillRect(glow,
            Paint(LinearGradient::unit({ { 0, molten.opacity(0.3) }, { 1, Color::clear } }, unit::top, unit::bottom))
                .brush(glow));
        p.setClipping(false);
        StrokeStyle rim;
        rim.width = 1;
        p.strokePath(shape.path(r.adjusted(0.5, 0.5, -0.5, -0.5)), rim.pen(QBrush(molten.opacity(0.35).toQColor())));
        p.restore();
    });
    return ZStack(align::center, { BarShadow(radius, palette.molten.opacity(0.25), 10, 0, 3), body })
        .allowsHitTesting(false)
        .contentShape(shape);
}

View LavaTheme::icon(const DockItem& item, bool isHovered) const
{
    return VolcanoIcon(item, isHovered, palette.molten);
}

View LavaTheme::separator(double s) const
{
    return Capsule().fill(palette.molten.opacity(0.4)).frame(1.5, 0.7 * s);
}

View LavaTheme::label(const QString& text) const
{
    StrokeStyle border;
    border.width = 1.2;
    return Text(text)
        .font(Font::system(13, FontWeight::bold, FontDesign::rounded))
        .foregroundStyle(palette.hot)
        .padding(Edges { 5, 12, 5, 12 })
        .background(Capsule().fill(palette.bar[1]))
        .overlay(Capsule().strokeBorder(palette.molten, border))
        .shadow(palette.molten.opacity(0.5), 6)
        .fixedSize();
}

View LavaTheme::overlay(double s) const
{
    return LavaLayer(palette, 0.1 * s, std::max(80.0, s), randomFlows);
}

// --- Drawing -------------------------------------------------------------------------

namespace Lava {

Color heatColor(const LavaTheme::Palette& palette, double f)
{
    if (f >= 0.66)
        return palette.molten.mix(palette.hot, std::min(1.0, (f - 0.66) / 0.34));
    if (f >= 0.3)
        return palette.cooling.mix(palette.molten, (f - 0.3) / 0.36);
    return palette.rock.mix(palette.cooling, std::max(0.0, f) / 0.3);
}

QPointF ventPoint(const QRectF& frame)
{
    return QPointF(frame.center().x(), frame.top() + 0.1 * frame.height());
}

std::array<double, 4> passRadii(const LavaFlow::Particle& p)
{
    const double crust = std::clamp(5 * (0.6 + 0.3 * p.crusting - p.heat), 0.0, 1.0);
    return { 2.6 * p.size, 2.3 * p.size * std::min(1.4 * p.heat, 1.0),
        1.9 * p.size * std::max(p.heat - 0.35, 0.0) / 0.65, 2.1 * p.size * crust };
}

std::array<BlobPass, 4> passes(const LavaTheme::Palette& palette)
{
    return { BlobPass { palette.cooling.mix(palette.molten, 0.25), 0.4, 0 }, BlobPass { palette.molten, 0.5, 0 },
        BlobPass { palette.hot, 0.6, 0 }, BlobPass { palette.rock.mix(palette.cooling, 0.35), 0.55, 0 } };
}

namespace {

// The crust's colours by heat in steps of 1/4096 (far below a level of 8 bits),
// mixed once per palette instead of once per column and frame.
const std::vector<QRgb>& heatColors(const LavaTheme::Palette& palette)
{
    struct Table {
        ui::Color rock, cooling, molten, hot;
        std::vector<QRgb> colors;
    };
    thread_local std::vector<Table> tables;
    for (const Table& t : tables)
        if (t.rock == palette.rock && t.cooling == palette.cooling && t.molten == palette.molten
            && t.hot == palette.hot)
            return t.colors;
    if (tables.size() >= 8)
        tables.erase(tables.begin());
    Table t { palette.rock, palette.cooling, palette.molten, palette.hot, std::vector<QRgb>(4097) };
    for (int i = 0; i <= 4096; ++i)
        t.colors[size_t(i)] = (i == 0 ? palette.rock : heatColor(palette, i / 4096.0)).toQColor().rgba();
    tables.push_back(std::move(t));
    return tables.back().colors;
}

} // namespace

namespace {

// floor() of a value well inside the range of int, without a library call.
inline int floorToInt(double v)
{
    const int t = int(v);
    return v < double(t) ? t - 1 : t;
}

// x * k / 255, rounded, for bytes.
inline int scale255(int x, int k)
{
    const int t = x * k + 128;
    return (t + (t >> 8)) >> 8;
}

// scale255 of the four bytes of a pixel at once, two to a multiply: no byte's
// sum reaches the next, so each comes out exactly as scale255 gives it.
inline QRgb scale255x4(QRgb x, int k)
{
    quint32 rb = (x & 0xff00ffu) * quint32(k) + 0x800080u;
    rb = ((rb + ((rb >> 8) & 0xff00ffu)) >> 8) & 0xff00ffu;
    quint32 ag = ((x >> 8) & 0xff00ffu) * quint32(k) + 0x800080u;
    ag = (ag + ((ag >> 8) & 0xff00ffu)) & 0xff00ff00u;
    return rb | ag;
}

// The integral over a length `len` of clamp(h, 0, top), h running straight from `hu` to `hv`.
double clampedIntegral(double hu, double hv, double top, double len)
{
    if (hu > hv)
        std::swap(hu, hv);
    if (hv <= 0)
        return 0;
    if (hu >= top)
        return top * len;
    if (hv - hu < 1e-12)
        return std::clamp(hu, 0.0, top) * len;
    const double t0 = hu < 0 ? -hu / (hv - hu) : 0;
    const double t1 = hv > top ? (top - hu) / (hv - hu) : 1;
    const double h0 = hu + t0 * (hv - hu), h1 = hu + t1 * (hv - hu);
    return len * ((t1 - t0) * (h0 + h1) / 2 + (1 - t1) * top);
}

// The crust rasterised by hand under a plain scale: each device pixel takes the
// area each column's quad covers of it, the quads blended in the order a painter
// would fill them. Hundreds of small antialiased fills cost far more. False when
// the painter rotates or shears.
bool drawGroundPixels(QPainter& p, const std::vector<QRgb>& colors, const std::vector<qreal>& heights,
    const std::vector<double>& heat, qreal groundY, GroundPicture& kept)
{
    const QTransform t = p.deviceTransform();
    const double sc = t.m11();
    if (t.type() > QTransform::TxScale || !(sc > 0) || std::abs(t.m22() - sc) > 1e-9 || !p.device())
        return false;
    const int count = int(heights.size());
    auto height = [&](int i) { return i < count ? heights[size_t(i)] : 0.0; };
    auto colorOf = [&](int i) {
        const double f = i + 1 < count ? std::max(heat[size_t(i)], heat[size_t(i + 1)]) : heat[size_t(i)];
        return f <= 0 ? colors[0] : colors[size_t(std::min(f, 1.0) * 4096 + 0.5)];
    };
    // What the picture depends on, so a crust that has not changed since the last
    // paint (cold, or only its heat moved within a shade) is not rasterised again.
    quint64 key = 1469598103934665603ULL;
    const auto mix = [&key](quint64 v) { key = (key ^ v) * 1099511628211ULL; };
    int first = -1, last = -1;
    qreal tallest = 0;
    for (int i = 0; i < count; ++i) {
        if (height(i) > 0 || height(i + 1) > 0) {
            if (first < 0)
                first = i;
            last = i;
            mix(quint64(i));
            mix(std::bit_cast<quint64>(double(heights[size_t(i)])));
            mix(colorOf(i));
        }
        tallest = std::max(tallest, heights[size_t(i)]);
    }
    if (first < 0)
        return true;
    const QRect device(0, 0, p.device()->width(), p.device()->height());
    const QRect box = QRect(QPoint(int(std::floor(sc * (2 * first + 1) + t.dx())),
                                int(std::floor(sc * (groundY - tallest) + t.dy()))),
                          QPoint(int(std::ceil(sc * (2 * last + 3.5) + t.dx())) - 1,
                              int(std::ceil(sc * (groundY + 2) + t.dy())) - 1))
        & device;
    if (box.isEmpty())
        return true;
    for (double v : { sc, t.dx(), t.dy(), double(groundY) })
        mix(std::bit_cast<quint64>(v));
    mix(quint64(box.left()) << 32 | quint32(box.top()));
    mix(quint64(box.width()) << 32 | quint32(box.height()));
    QImage& buffer = kept.image;
    if (key != kept.key || buffer.isNull()) {
        kept.key = key;
        if (buffer.width() < box.width() || buffer.height() < box.height())
            buffer = QImage(std::max(buffer.width(), box.width()), std::max(buffer.height(), box.height()),
                QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < box.height(); ++y)
            std::fill_n(reinterpret_cast<QRgb*>(buffer.scanLine(y)), box.width(), 0u);
        const double px = 1 / sc; // a device pixel in points
        const double bottom = groundY + 2;
        auto* pixels = reinterpret_cast<QRgb*>(buffer.bits());
        const size_t stride = size_t(buffer.bytesPerLine()) / sizeof(QRgb);
        // Each row's span in points, found once.
        thread_local std::vector<double> tops, bottoms;
        thread_local std::vector<quint8> whole;
        tops.clear();
        bottoms.clear();
        whole.clear();
        for (int dy = box.top(); dy <= box.bottom(); ++dy) {
            const double yt = (dy - t.dy()) * px, yb = std::min(yt + px, bottom);
            if (yb <= yt)
                break;
            tops.push_back(yt);
            bottoms.push_back(yb);
            whole.push_back(yb - yt >= px);
        }
        const int rows = int(tops.size());
        // Every row is whole but perhaps the last, which the bottom cuts.
        const int wholeRows = rows > 0 && !whole.back() ? rows - 1 : rows;
        // Column by column: a device column meets one quad or two, each blended down
        // from its edge; the rows wholly under an edge take one cover.
        for (int dx = box.left(); dx <= box.right(); ++dx) {
            const double xl = (dx - t.dx()) * px, xr = xl + px;
            QRgb* column = pixels + (dx - box.left());
            // Quad i spans 2i + 1 .. 2i + 3.5.
            const int i0 = std::max(first, floorToInt((xl - 3.5) / 2));
            const int i1 = std::min(last, floorToInt((xr - 1) / 2));
            for (int i = i0; i <= i1; ++i) {
                const double a = height(i), b = height(i + 1);
                if (a <= 0 && b <= 0)
                    continue;
                const double qx0 = 2.0 * i + 1, qx1 = qx0 + 2.5;
                const double u = std::max(xl, qx0), v = std::min(xr, qx1);
                if (v <= u)
                    continue;
                const QRgb color = colorOf(i);
                // The top edge runs from groundY - a at qx0 to groundY - b at qx1.
                const double eu = groundY - a + (u - qx0) * (a - b) / 2.5;
                const double ev = groundY - a + (v - qx0) * (a - b) / 2.5;
                const double under = std::max(eu, ev), width = v - u;
                const int full = int(std::min(1.0, width * sc) * 255 + 0.5);
                // Rows above the edge are clear.
                const int firstRow = std::max(0, floorToInt(sc * std::min(eu, ev) + t.dy()) - box.top());
                // The colour at a cover, its alpha the cover itself.
                const auto lit
                    = [color](int cover) { return (scale255x4(color, cover) & 0xffffffu) | QRgb(cover) << 24; };
                const auto blend = [&](int r, int cover) {
                    if (cover <= 0)
                        return;
                    QRgb& d = column[size_t(r) * stride];
                    d = cover >= 255 ? color : lit(cover) + scale255x4(d, 255 - cover);
                };
                int r = firstRow;
                // The rows the edge crosses, then those wholly under it (the last may be cut by the bottom).
                for (; r < rows && !(whole[size_t(r)] && tops[size_t(r)] >= under); ++r) {
                    const double yt = tops[size_t(r)], yb = bottoms[size_t(r)];
                    blend(
                        r, int(std::min(1.0, clampedIntegral(yb - eu, yb - ev, yb - yt, width) * sc * sc) * 255 + 0.5));
                }
                const int end = std::max(r, wholeRows);
                if (full >= 255) {
                    for (; r < end; ++r)
                        column[size_t(r) * stride] = color;
                } else if (full > 0) {
                    const QRgb part = lit(full);
                    const int keep = 255 - full;
                    // Over clear pixels (the column's first quad) the part is all there is.
                    for (; r < end; ++r) {
                        QRgb& d = column[size_t(r) * stride];
                        d = d ? part + scale255x4(d, keep) : part;
                    }
                }
                for (; r < rows; ++r) {
                    const double yt = tops[size_t(r)], yb = bottoms[size_t(r)];
                    blend(
                        r, int(std::min(1.0, clampedIntegral(yb - eu, yb - ev, yb - yt, width) * sc * sc) * 255 + 0.5));
                }
            }
        }
    }
    const qreal dpr = p.device()->devicePixelRatioF();
    p.save();
    p.setWorldTransform(QTransform::fromScale(1 / dpr, 1 / dpr));
    // Bands of rows, so no draw goes to the painting threads.
    for (int y = 0; y < box.height(); y += 64)
        p.drawImage(box.topLeft() + QPoint(0, y), buffer, QRect(0, y, box.width(), std::min(64, box.height() - y)));
    p.restore();
    return true;
}

} // namespace

void drawGround(QPainter& p, const LavaTheme::Palette& palette, const std::vector<qreal>& heights,
    const std::vector<double>& heat, qreal groundY, GroundPicture* kept)
{
    const size_t count = heights.size();
    if (count == 0)
        return;
    const std::vector<QRgb>& colors = heatColors(palette);
    thread_local GroundPicture shared;
    if (!kept) {
        shared.key = 0; // another caller's picture is never taken for this one
        kept = &shared;
    }
    if (drawGroundPixels(p, colors, heights, heat, groundY, *kept))
        return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // Neighbouring columns of one colour are filled as one path: a fill per column costs far more.
    // A column alone is one convex quad, which the raster engine fills without building a path.
    QPainterPath run;
    QRgb runColor = 0;
    int quads = 0;
    QPointF quad[4];
    const auto flush = [&] {
        if (quads == 1) {
            p.setBrush(QColor::fromRgba(runColor));
            p.drawConvexPolygon(quad, 4);
        } else if (quads > 1) {
            p.fillPath(run, QColor::fromRgba(runColor));
        }
        run.clear();
        quads = 0;
    };
    run.setFillRule(Qt::WindingFill);
    for (size_t i = 0; i < count; ++i) {
        const qreal a = heights[i];
        const qreal b = i + 1 < count ? heights[i + 1] : 0;
        if (a <= 0 && b <= 0) {
            flush();
            continue;
        }
        const double f = i + 1 < count ? std::max(heat[i], heat[i + 1]) : heat[i];
        const QRgb color = f <= 0 ? colors[0] : colors[size_t(std::lround(std::min(f, 1.0) * 4096))];
        if (color != runColor)
            flush();
        runColor = color;
        const qreal x = 2 * qreal(i);
        if (quads == 1) {
            run.moveTo(quad[0]);
            run.lineTo(quad[1]);
            run.lineTo(quad[2]);
            run.lineTo(quad[3]);
            run.closeSubpath();
        }
        quad[0] = QPointF(x + 1, groundY + 2);
        quad[1] = QPointF(x + 1, groundY - a);
        quad[2] = QPointF(x + 3.5, groundY - b);
        quad[3] = QPointF(x + 3.5, groundY + 2);
        if (++quads > 1) {
            run.moveTo(quad[0]);
            run.lineTo(quad[1]);
            run.lineTo(quad[2]);
            run.lineTo(quad[3]);
            run.closeSubpath();
        }
    }
    flush();
    p.restore();
}

namespace {

// Gaussian taps as fractions of 65536, as the toolkit's own blur weighs them.
std::vector<std::uint16_t> gaussTaps(double sigma)
{
    const int reach = std::max(1, blurReach(sigma));
    std::vector<double> w(size_t(2 * reach + 1));
    double sum = 0;
    for (int i = -reach; i <= reach; ++i)
        sum += w[size_t(i + reach)] = std::exp(-(i * i) / (2 * sigma * sigma));
    std::vector<std::uint16_t> k(w.size());
    for (size_t i = 0; i < w.size(); ++i)
        k[i] = std::uint16_t(std::min(65535L, std::lround(w[i] / sum * 65536)));
    return k;
}

// The masks are cut into tiles; only tiles near what a pass drew are blurred,
// cut and composited, so lava at a few icons costs what those icons cover.
constexpr int tileWidth = 32, tileHeight = 16;

struct Tiles {
    int columns = 0, rows = 0;
    std::vector<quint8> on;
    void reset(QSize pixels)
    {
        columns = (pixels.width() + tileWidth - 1) / tileWidth;
        rows = (pixels.height() + tileHeight - 1) / tileHeight;
        on.assign(size_t(columns) * size_t(rows), 0);
    }
    // Marks every tile the pixel box [x0, x1] x [y0, y1] meets, grown by `reach`.
    void mark(int x0, int y0, int x1, int y1, int reach)
    {
        const int c0 = std::max(0, (x0 - reach) / tileWidth), c1 = std::min(columns - 1, (x1 + reach) / tileWidth);
        const int r0 = std::max(0, (y0 - reach) / tileHeight), r1 = std::min(rows - 1, (y1 + reach) / tileHeight);
        for (int r = r0; r <= r1; ++r)
            for (int c = c0; c <= c1; ++c)
                on[size_t(r) * size_t(columns) + size_t(c)] = 1;
    }
    // Calls fn(rect) for each run of marked tiles along a row of tiles, clipped to the image.
    template <class Fn> void forEachRun(QSize pixels, Fn fn) const
    {
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < columns;) {
                if (!on[size_t(r) * size_t(columns) + size_t(c)]) {
                    ++c;
                    continue;
                }
                int e = c;
                while (e + 1 < columns && on[size_t(r) * size_t(columns) + size_t(e + 1)])
                    ++e;
                const QRect run(QPoint(c * tileWidth, r * tileHeight),
                    QPoint(std::min(pixels.width(), (e + 1) * tileWidth) - 1,
                        std::min(pixels.height(), (r + 1) * tileHeight) - 1));
                fn(run);
                c = e + 1;
            }
        }
    }
    bool any() const
    {
        return std::any_of(on.begin(), on.end(), [](quint8 v) { return v != 0; });
    }
};

// One tap pair of the blur in 16-bit lanes: the two pixels' sum at 7 bits of
// fraction times the tap's 0.16 weight, keeping the high half. Eight pixels to
// an SSE2 multiply; the truncation stays below a twentieth of a level.
inline void addTapPair(std::uint16_t* acc, const uchar* a, const uchar* b, std::uint16_t weight, int n)
{
    for (int x = 0; x < n; ++x) {
        const auto v = std::uint16_t((a[x] + b[x]) << 7);
        acc[x] = std::uint16_t(acc[x] + ((std::uint32_t(v) * weight) >> 16));
    }
}

inline void addCentreTap(std::uint16_t* acc, const uchar* a, std::uint16_t weight, int n)
{
    for (int x = 0; x < n; ++x) {
        const auto v = std::uint16_t(a[x] << 7);
        acc[x] = std::uint16_t(acc[x] + ((std::uint32_t(v) * weight) >> 16));
    }
}

// The sums back to bytes: 1/128 of a level a unit, rounded.
inline void storeLevels(uchar* out, const std::uint16_t* acc, int n)
{
    for (int x = 0; x < n; ++x)
        out[x] = uchar(std::min(255, (acc[x] + 64) >> 7));
}

// The same sums as below, for a reach known when compiled: one pass over the
// line with every tap in registers instead of a pass per tap. With `cutting`,
// each level is cut at `cut` to 0 or 255 as it is stored.
template <int reach, bool cutting>
inline void blurLine(
    const uchar* __restrict base, std::ptrdiff_t step, const std::uint16_t* k, uchar* __restrict out, int w, int cut)
{
    std::array<std::uint16_t, reach + 1> weight;
    std::copy_n(k, reach + 1, weight.begin());
    for (int x = 0; x < w; ++x) {
        std::uint16_t acc = 0;
        for (int j = 0; j < reach; ++j) {
            const auto v = std::uint16_t((base[j * step + x] + base[(2 * reach - j) * step + x]) << 7);
            acc = std::uint16_t(acc + ((std::uint32_t(v) * weight[size_t(j)]) >> 16));
        }
        const auto v = std::uint16_t(base[reach * step + x] << 7);
        acc = std::uint16_t(acc + ((std::uint32_t(v) * weight[size_t(reach)]) >> 16));
        const int level = std::min(255, (acc + 64) >> 7);
        out[x] = cutting ? (level >= cut ? 255 : 0) : uchar(level);
    }
}

// One line of the blur: `w` sums of the 2 * reach + 1 taps at base + j * step,
// stored as levels, or cut to 0 or 255 at `cut` when it is above 0.
LAVA_WIDE_KERNEL
void blurTaps(const uchar* base, std::ptrdiff_t step, const std::uint16_t* k, int reach, std::uint16_t* acc, uchar* out,
    int w, int cut)
{
    // The reaches of the blobs' two blurs at half a pixel a point.
    if (reach == 4 && cut > 0)
        return blurLine<4, true>(base, step, k, out, w, cut);
    if (reach == 4)
        return blurLine<4, false>(base, step, k, out, w, cut);
    if (reach == 6 && cut > 0)
        return blurLine<6, true>(base, step, k, out, w, cut);
    if (reach == 6)
        return blurLine<6, false>(base, step, k, out, w, cut);
    std::fill_n(acc, w, 0);
    for (int j = 0; j < reach; ++j)
        addTapPair(acc, base + j * step, base + (2 * reach - j) * step, k[j], w);
    addCentreTap(acc, base + reach * step, k[reach], w);
    storeLevels(out, acc, w);
    if (cut > 0)
        for (int x = 0; x < w; ++x)
            out[x] = out[x] >= cut ? 255 : 0;
}

// The first and last non-zero bytes of n, eight at a time; false when all are zero.
bool inkedSpan(const uchar* p, int n, int& first, int& last)
{
    int a = 0;
    for (std::uint64_t v = 0; a + 8 <= n; a += 8) {
        std::memcpy(&v, p + a, 8);
        if (v)
            break;
    }
    while (a < n && !p[a])
        ++a;
    if (a >= n)
        return false;
    int b = n - 1;
    for (std::uint64_t v = 0; b - 7 > a; b -= 8) {
        std::memcpy(&v, p + b - 7, 8);
        if (v)
            break;
    }
    while (!p[b])
        --b;
    first = a;
    last = b;
    return true;
}

// A separable Gaussian blur of an 8-bit mask over the marked tiles. Every pixel
// outside them is zero and stays zero (the marks hold the blur's reach), so the
// runs can be blurred alone. Both passes run along rows over padded copies, so
// the inner loops have no bounds to test and the compiler can widen them; the
// kernel is symmetric, so each pair of taps costs one multiply. A `cut` above 0
// leaves each pixel 255 where its level reaches it and 0 elsewhere.
void blurMask(uchar* bits, QSize pixels, const Tiles& tiles, const std::vector<std::uint16_t>& k, Lava::BlobScratch& s,
    int cut = 0)
{
    const int reach = int(k.size() / 2);
    const int stride = pixels.width();
    const int lines = pixels.height() + 2 * reach;
    s.rows.assign(size_t(stride) * size_t(lines), 0); // x-blurred rows, padded above and below
    s.row.resize(size_t(stride + 2 * reach));
    s.acc.resize(size_t(stride));
    // Each x-blurred row's span that may be non-zero: blobs are sparse, and the
    // blur of a stretch that is clear within its reach is clear too.
    s.spans.assign(size_t(lines), { stride, -1 });
    tiles.forEachRun(pixels, [&](const QRect& run) {
        for (int y = run.top(); y <= run.bottom(); ++y) {
            // What the row holds within reach of the run.
            const int lo = std::max(0, run.left() - reach), hi = std::min(stride - 1, run.right() + reach);
            int first = 0, last = 0;
            if (!inkedSpan(bits + y * stride + lo, hi - lo + 1, first, last))
                continue;
            const int x0 = std::max(run.left(), lo + first - reach), x1 = std::min(run.right(), lo + last + reach);
            const int w = x1 - x0 + 1;
            // The stretch with `reach` pixels either side, zero beyond the image.
            const int from = x0 - reach;
            uchar* pad = s.row.data();
            const int a = std::max(0, from), b = std::min(stride, from + w + 2 * reach);
            std::fill_n(pad, a - from, uchar(0));
            std::copy_n(bits + y * stride + a, b - a, pad + (a - from));
            std::fill_n(pad + (b - from), from + w + 2 * reach - b, uchar(0));
            blurTaps(pad, 1, k.data(), reach, s.acc.data(),
                s.rows.data() + size_t(y + reach) * size_t(stride) + size_t(x0), w, 0);
            auto& span = s.spans[size_t(y + reach)];
            span = { std::min(span.first, x0), std::max(span.second, x1) };
        }
    });
    tiles.forEachRun(pixels, [&](const QRect& run) {
        for (int y = run.top(); y <= run.bottom(); ++y) {
            // Only where a line within reach holds something; the rest of the run is clear.
            int x0 = run.right() + 1, x1 = run.left() - 1;
            for (int j = 0; j <= 2 * reach; ++j) {
                const auto& span = s.spans[size_t(y + j)];
                x0 = std::min(x0, span.first);
                x1 = std::max(x1, span.second);
            }
            x0 = std::max(x0, run.left());
            x1 = std::min(x1, run.right());
            uchar* out = bits + y * stride;
            if (x1 < x0) {
                std::fill_n(out + run.left(), run.width(), uchar(0));
                continue;
            }
            std::fill_n(out + run.left(), x0 - run.left(), uchar(0));
            std::fill_n(out + x1 + 1, run.right() - x1, uchar(0));
            blurTaps(s.rows.data() + size_t(y) * size_t(stride) + size_t(x0), stride, k.data(), reach, s.acc.data(),
                out + x0, x1 - x0 + 1, cut);
        }
    });
}

struct Premultiplied {
    int r = 0, g = 0, b = 0, a = 0;
    explicit Premultiplied(const Color& color)
    {
        const QColor c = color.toQColor();
        const double a0 = c.alphaF();
        r = int(std::lround(c.redF() * a0 * 255));
        g = int(std::lround(c.greenF() * a0 * 255));
        b = int(std::lround(c.blueF() * a0 * 255));
        a = int(std::lround(a0 * 255));
    }
};

// The bilinear scale-up by a whole factor of the pixels of `run` in `group`, as a
// smooth scaled draw samples them (pixel centres, edges clamped), into
// `scratch.scaled` from its top left. Weights are in 256ths, exact for factors 2 and 4.
LAVA_WIDE_KERNEL
void scaleUp(const QImage& group, const QRect& run, int f, Lava::BlobScratch& scratch)
{
    const int w = run.width() * f, h = run.height() * f;
    if (scratch.scaled.width() < w || scratch.scaled.height() < h)
        scratch.scaled = QImage(std::max(w, scratch.scaled.width()), std::max(h, scratch.scaled.height()),
            QImage::Format_ARGB32_Premultiplied);
    // Per phase of the factor: the lower source pixel's offset and the upper one's weight.
    std::array<int, 8> offset {}, weight {};
    for (int k = 0; k < f; ++k) {
        const double at = (k + 0.5) / f - 0.5;
        const int lower = int(std::floor(at));
        offset[size_t(k)] = lower;
        weight[size_t(k)] = int(std::lround((at - lower) * 256));
    }
    const int gw = group.width(), gh = group.height();
    // One source row widened, in premultiplied ARGB.
    thread_local std::vector<uchar> lines;
    const size_t lineBytes = size_t(w) * 4;
    lines.resize(lineBytes * size_t(run.height() + 2));
    // a * (256 - k) + b * k in 256ths, rounded, two channels at a time.
    const auto mix = [](quint32 a, quint32 b, quint32 k) {
        const quint32 j = 256 - k;
        const quint32 rb = (((a & 0xff00ff) * j + (b & 0xff00ff) * k + 0x800080) >> 8) & 0xff00ff;
        const quint32 ag = (((a >> 8) & 0xff00ff) * j + ((b >> 8) & 0xff00ff) * k + 0x800080) & 0xff00ff00;
        return rb | ag;
    };
    // Each widened row's inked span in bytes, [from, to).
    thread_local std::vector<std::pair<size_t, size_t>> spans;
    spans.assign(size_t(run.height() + 2), { 0, 0 });
#if defined(__SSE2__)
    // Each pair of phases' weights, for the pixel they start from and the next.
    const __m128i zero = _mm_setzero_si128(), half = _mm_set1_epi16(128);
    __m128i lower[4] {}, upper[4] {};
    for (int k = 0; k + 1 < f; k += 2) {
        const auto w0 = short(weight[size_t(k)]), w1 = short(weight[size_t(k + 1)]);
        upper[k / 2] = _mm_set_epi16(w1, w1, w1, w1, w0, w0, w0, w0);
        lower[k / 2] = _mm_set_epi16(short(256 - w1), short(256 - w1), short(256 - w1), short(256 - w1),
            short(256 - w0), short(256 - w0), short(256 - w0), short(256 - w0));
    }
#endif
    auto widen = [&](int sy, uchar* bytes, std::pair<size_t, size_t>& span) {
        const auto* src = reinterpret_cast<const quint32*>(group.constScanLine(std::clamp(sy, 0, gh - 1)));
        auto* out = reinterpret_cast<quint32*>(bytes);
        int first = run.width(), last = -1;
        for (int x = 0; x < run.width(); ++x) {
            const int sx = run.left() + x;
            const quint32 left = src[std::max(sx - 1, 0)], mid = src[sx], right = src[std::min(sx + 1, gw - 1)];
            quint32* o = out + x * f;
            // Most of a run is clear.
            if ((left | mid | right) == 0) {
#if defined(__SSE2__)
                if (f == 4) {
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), zero);
                    continue;
                }
#endif
                std::fill_n(o, f, 0u);
                continue;
            }
            first = std::min(first, x);
            last = x;
            // A phase takes the pixel before and this one, or this one and the next.
            int k = 0;
#if defined(__SSE2__)
            // Two phases at a time, the channels in 16-bit lanes: the same sums as `mix`.
            const __m128i l = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(left)), zero);
            const __m128i m = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(mid)), zero);
            const __m128i r = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(right)), zero);
            for (; k + 1 < f; k += 2) {
                const bool early0 = offset[size_t(k)] < 0, early1 = offset[size_t(k + 1)] < 0;
                const __m128i a = _mm_unpacklo_epi64(early0 ? l : m, early1 ? l : m);
                const __m128i b = _mm_unpacklo_epi64(early0 ? m : r, early1 ? m : r);
                const __m128i sum = _mm_add_epi16(
                    _mm_add_epi16(_mm_mullo_epi16(a, lower[k / 2]), _mm_mullo_epi16(b, upper[k / 2])), half);
                const __m128i v = _mm_srli_epi16(sum, 8);
                _mm_storel_epi64(reinterpret_cast<__m128i*>(o + k), _mm_packus_epi16(v, v));
            }
#endif
            for (; k < f; ++k)
                o[k] = offset[size_t(k)] < 0 ? mix(left, mid, quint32(weight[size_t(k)]))
                                             : mix(mid, right, quint32(weight[size_t(k)]));
        }
        if (last >= first)
            span = { size_t(first * f) * 4, size_t((last + 1) * f) * 4 };
    };
    // Rows run.top() - 1 .. run.bottom() + 1, widened once each.
    for (int y = 0; y < run.height() + 2; ++y)
        widen(run.top() - 1 + y, lines.data() + size_t(y) * lineBytes, spans[size_t(y)]);
    for (int y = 0; y < run.height(); ++y) {
        for (int k = 0; k < f; ++k) {
            const int upper = y + 1 + offset[size_t(k)];
            const uchar* a = lines.data() + size_t(upper) * lineBytes;
            const uchar* b = a + lineBytes;
            const int wb = weight[size_t(k)], wa = 256 - wb;
            uchar* out = scratch.scaled.scanLine(y * f + k);
            // Only between the two rows' inked spans is there anything to mix.
            const auto sa = spans[size_t(upper)], sb = spans[size_t(upper + 1)];
            const bool ea = sa.second == 0, eb = sb.second == 0;
            const size_t from = ea ? sb.first : eb ? sa.first : std::min(sa.first, sb.first);
            const size_t to = ea ? sb.second : eb ? sa.second : std::max(sa.second, sb.second);
            std::fill_n(out, std::min(from, lineBytes), uchar(0));
            for (size_t i = from; i < to; ++i)
                out[i] = uchar((a[i] * wa + b[i] * wb + 128) >> 8);
            if (to < lineBytes)
                std::fill_n(out + std::max(to, from), lineBytes - std::max(to, from), uchar(0));
        }
    }
}

} // namespace

void drawParticles(QPainter& p, const LavaTheme::Palette& palette, const std::vector<LavaFlow::Particle>& particles,
    BlobScratch& scratch)
{
    if (particles.empty())
        return;
    // Only the box the particles span is blurred; the margin holds the widest
    // disc, the blur's reach and the glow's shadow.
    qreal left = 1e9, top = 1e9, right = -1e9, bottom = -1e9;
    for (const auto& q : particles) {
        left = std::min(left, q.position.x());
        right = std::max(right, q.position.x());
        top = std::min(top, q.position.y());
        bottom = std::max(bottom, q.position.y());
    }
    // Masks at half a pixel per point: the blur hides the coarser grid, and
    // a quarter of the pixels keeps a frame of 320 particles cheap.
    constexpr double scale = 0.5;
    const qreal margin = 2.6 + 3 * 2.2 + 3 * 4;
    QRectF area(QPointF(left - margin, top - margin), QPointF(right + margin, bottom + margin));
    // Under a plain scale of a whole number of device pixels per mask pixel, the
    // box starts on a device pixel, so the scale-up is ours and exact.
    const QTransform toDevice = p.deviceTransform();
    const qreal factor = toDevice.m11() / scale;
    const bool ownScale = toDevice.type() <= QTransform::TxScale && toDevice.m11() > 0
        && std::abs(toDevice.m22() - toDevice.m11()) < 1e-9 && std::abs(factor - std::round(factor)) < 1e-6
        && factor >= 1 && factor <= 8;
    if (ownScale) {
        const qreal s = toDevice.m11();
        // (A box already on a pixel, give or take rounding, stays where it is.)
        area.moveTopLeft(QPointF((std::floor(s * area.left() + toDevice.dx() + 1e-6) - toDevice.dx()) / s,
            (std::floor(s * area.top() + toDevice.dy() + 1e-6) - toDevice.dy()) / s));
    }
    const QSize pixels(int(std::ceil(area.width() * scale)), int(std::ceil(area.height() * scale)));
    if (pixels.width() <= 0 || pixels.height() <= 0 || pixels.width() > 8192 || pixels.height() > 8192)
        return;
    const int stride = pixels.width();
    const size_t count = size_t(pixels.width()) * size_t(pixels.height());
    for (auto& m : scratch.masks)
        m.assign(count, 0);
    const QRectF shown(area.topLeft(), QSizeF(pixels.width() / scale, pixels.height() / scale));

    const auto list = passes(palette);
    const int bodyReach = blurReach(blurSigma(2.2) * scale);
    const int shadowReach = blurReach(blurSigma(4) * scale);
    if (scratch.bodyTaps.empty()) {
        scratch.bodyTaps = gaussTaps(blurSigma(2.2) * scale);
        scratch.shadowTaps = gaussTaps(blurSigma(4) * scale);
    }
    // Each pass: antialiased white discs (overlaps keep the larger coverage),
    // blurred around what it drew, then cut at its threshold.
    std::array<Tiles, 4> tiles;
    Tiles shadowTiles, used;
    shadowTiles.reset(pixels);
    used.reset(pixels);
    std::array<bool, 4> drawn {};
    for (int pass = 0; pass < 4; ++pass) {
        uchar* bits = scratch.masks[size_t(pass)].data();
        Tiles& marks = tiles[size_t(pass)];
        marks.reset(pixels);
        for (const auto& q : particles) {
            const double r = passRadii(q)[size_t(pass)];
            if (r <= 0.3)
                continue;
            const double cx = (q.position.x() - area.left()) * scale, cy = (q.position.y() - area.top()) * scale;
            const double rp = r * scale;
            const int x0 = std::max(0, int(std::floor(cx - rp - 1))),
                      x1 = std::min(pixels.width() - 1, int(cx + rp + 1));
            const int y0 = std::max(0, int(std::floor(cy - rp - 1))),
                      y1 = std::min(pixels.height() - 1, int(cy + rp + 1));
            if (x1 < x0 || y1 < y0)
                continue;
            marks.mark(x0, y0, x1, y1, bodyReach);
            used.mark(x0, y0, x1, y1, bodyReach);
            if (pass == 0)
                shadowTiles.mark(x0, y0, x1, y1, bodyReach + shadowReach);
            // Only the pixels the edge crosses need a root: the rest are empty or full.
            const double outside = (rp + 0.5) * (rp + 0.5);
            const double inside = rp >= 0.5 ? (rp - 0.5) * (rp - 0.5) : -1;
            for (int y = y0; y <= y1; ++y) {
                uchar* row = bits + y * stride;
                const double dy = y + 0.5 - cy;
                for (int x = x0; x <= x1; ++x) {
                    const double dx = x + 0.5 - cx;
                    const double d2 = dx * dx + dy * dy;
                    if (d2 >= outside)
                        continue;
                    uchar v = 255;
                    if (d2 > inside) {
                        const double cover = std::clamp(rp + 0.5 - std::sqrt(d2), 0.0, 1.0);
                        v = uchar(cover * 255 + 0.5);
                    }
                    if (v > row[x])
                        row[x] = v;
                }
            }
        }
        if (!marks.any())
            continue;
        drawn[size_t(pass)] = true;
        // Cut at the pass's threshold as the blur stores it.
        blurMask(bits, pixels, marks, scratch.bodyTaps, scratch,
            std::clamp(int(std::lround(list[size_t(pass)].threshold * 255)), 1, 255));
        scratch.blurs += 1;
    }
    if (!used.any())
        return;
    // The glow's shadow: its cut mask blurred again.
    if (drawn[0]) {
        scratch.shadow = scratch.masks[0];
        blurMask(scratch.shadow.data(), pixels, shadowTiles, scratch.shadowTaps, scratch);
        scratch.blurs += 1;
        for (size_t i = 0; i < used.on.size(); ++i)
            used.on[i] |= shadowTiles.on[i];
    }

    // The group: the shadow, then each pass's colour source-over where its mask is set.
    if (scratch.group.size() != pixels)
        scratch.group = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    scratch.group.fill(Qt::transparent);
    const Premultiplied glow(palette.molten.opacity(0.7));
    const std::array<Premultiplied, 4> colours { Premultiplied(list[0].color), Premultiplied(list[1].color),
        Premultiplied(list[2].color), Premultiplied(list[3].color) };
    // What each run really holds, so the scale-up leaves out its clear margins.
    scratch.inked.clear();
    scratch.runs.clear();
    // The glow's shadow by level, and whether every pass paints opaque (then the
    // last pass set at a pixel is all that shows there).
    std::array<QRgb, 256> shadowColours;
    for (int v = 0; v < 256; ++v)
        shadowColours[size_t(v)]
            = qRgba(scale255(glow.r, v), scale255(glow.g, v), scale255(glow.b, v), scale255(glow.a, v));
    if (!drawn[0])
        shadowColours.fill(0);
    const bool opaque = std::all_of(colours.begin(), colours.end(), [](const Premultiplied& c) { return c.a == 255; });
    std::array<QRgb, 4> packed;
    for (size_t k = 0; k < 4; ++k)
        packed[k] = qRgba(colours[k].r, colours[k].g, colours[k].b, colours[k].a);
    used.forEachRun(pixels, [&](const QRect& run) {
        int inkLeft = run.right() + 1, inkRight = run.left() - 1, inkTop = run.bottom() + 1, inkBottom = run.top() - 1;
        for (int y = run.top(); y <= run.bottom(); ++y) {
            auto* d = reinterpret_cast<QRgb*>(scratch.group.scanLine(y)) + run.left();
            const size_t at = size_t(y) * size_t(stride) + size_t(run.left());
            const uchar* sh = drawn[0] ? scratch.shadow.data() + at : scratch.masks[0].data() + at;
            const uchar* m[4];
            for (size_t k = 0; k < 4; ++k)
                m[k] = scratch.masks[k].data() + at;
            int first = run.width(), last = -1;
            if (opaque) {
                for (int x = 0; x < run.width(); ++x) {
                    QRgb c = shadowColours[sh[x]];
                    c = m[0][x] ? packed[0] : c;
                    c = m[1][x] ? packed[1] : c;
                    c = m[2][x] ? packed[2] : c;
                    c = m[3][x] ? packed[3] : c;
                    d[x] = c;
                    if (c) {
                        first = std::min(first, x);
                        last = x;
                    }
                }
            } else {
                for (int x = 0; x < run.width(); ++x) {
                    const QRgb shade = shadowColours[sh[x]];
                    int r = qRed(shade), g = qGreen(shade), b = qBlue(shade), a = qAlpha(shade);
                    for (size_t k = 0; k < 4; ++k) {
                        if (!m[k][x])
                            continue;
                        const Premultiplied& c = colours[k];
                        const int keep = 255 - c.a;
                        r = c.r + scale255(r, keep);
                        g = c.g + scale255(g, keep);
                        b = c.b + scale255(b, keep);
                        a = c.a + scale255(a, keep);
                    }
                    d[x] = qRgba(r, g, b, a);
                    if (a != 0) {
                        first = std::min(first, x);
                        last = x;
                    }
                }
            }
            if (last >= first) {
                inkLeft = std::min(inkLeft, run.left() + first);
                inkRight = std::max(inkRight, run.left() + last);
                inkTop = std::min(inkTop, y);
                inkBottom = y;
            }
        }
        const QRect inked = inkRight >= inkLeft ? QRect(QPoint(inkLeft, inkTop), QPoint(inkRight, inkBottom)) : QRect();
        scratch.inked.push_back(inked);
        scratch.runs.push_back(run);
    });
    if (ownScale) {
        // Each run of tiles scaled up on its own: a run is at most a row of tiles
        // tall, so no draw is large enough to be handed to the painting threads.
        const int f = int(std::lround(factor));
        const QPointF origin = toDevice.map(area.topLeft());
        const QPoint at(int(std::lround(origin.x())), int(std::lround(origin.y())));
        const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1;
        p.save();
        p.setWorldTransform(QTransform::fromScale(1 / dpr, 1 / dpr));
        for (size_t k = 0; k < scratch.inked.size(); ++k) {
            // The smoothing spreads a pixel half a pixel further: one more on each side.
            const QRect run = scratch.inked[k].adjusted(-1, -1, 1, 1) & scratch.runs[k];
            if (run.isEmpty())
                continue;
            scaleUp(scratch.group, run, f, scratch);
            p.drawImage(at + run.topLeft() * f, scratch.scaled, QRect(0, 0, run.width() * f, run.height() * f));
        }
        p.restore();
        return;
    }
    // One scaled draw for all four passes, clipped to the tiles that hold lava:
    // scaling up the clear rest of the box would cost as much. A pixel of margin
    // keeps what the smoothing takes from the edge of a tile.
    QRegion holding;
    used.forEachRun(pixels, [&](const QRect& run) {
        const QRectF r(area.left() + (run.left() - 1) / scale, area.top() + (run.top() - 1) / scale,
            (run.width() + 2) / scale, (run.height() + 2) / scale);
        holding += r.toAlignedRect();
    });
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setClipRegion(holding, Qt::IntersectClip);
    p.drawImage(shown, scratch.group);
    p.restore();
}

} // namespace Lava

// --- Views -----------------------------------------------------------------------------

namespace {

struct IconState {
    QPointer<LavaFlow> lava;
    QString id;
    QRectF frame;
    bool seen = false;
    bool wasPressed = false;
    bool wasRunning = false;
    bool wasHovered = false;
    Task hoverTask;
    // A tile that left the dock must not block the lava or be picked for a flow.
    ~IconState()
    {
        if (lava)
            lava->removeIcon(id, this);
    }
};

struct LayerState {
    QPointer<LavaFlow> lava;
    std::shared_ptr<Lava::BlobScratch> scratch = std::make_shared<Lava::BlobScratch>();
    ~LayerState()
    {
        if (lava)
            lava->setRandomFlows(false);
    }
};

} // namespace

View VolcanoIcon(const DockItem& item, bool isHovered, const Color& glow)
{
    return Component([item, isHovered, glow](Context& ctx) -> View {
        const View icon = SystemIcon(item).shadow(glow.opacity(isHovered ? 0.9 : 0), 8);
        LavaFlow* lava = ctx.object<LavaFlow>();
        if (!lava)
            return icon;
        Clock& clock = ctx.host().clock();
        lava->setClock(clock);
        auto& box = ctx.state<std::shared_ptr<IconState>>();
        if (!box)
            box = std::make_shared<IconState>();
        IconState& st = *box;
        st.lava = lava;
        st.id = item.id;
        const bool isPressed = ctx.value<IsDockIconPressed>();
        if (st.seen) {
            if (item.isRunning != st.wasRunning)
                lava->setIcon(item.id, st.frame, item.isRunning, &st);
            if (isPressed != st.wasPressed && isPressed)
                lava->erupt(Lava::ventPoint(st.frame), 2.2, 40, clock.now());
        }
        if (!st.seen || isHovered != st.wasHovered) {
            st.hoverTask.cancel();
            if (isHovered) {
                const std::weak_ptr<IconState> weak = box;
                st.hoverTask = Task::sleep(clock, 0.5, [weak, c = &clock] {
                    const auto s = weak.lock();
                    if (s && s->lava)
                        s->lava->erupt(Lava::ventPoint(s->frame), 0.4, 25, c->now());
                });
            }
        }
        st.seen = true;
        st.wasPressed = isPressed;
        st.wasRunning = item.isRunning;
        st.wasHovered = isHovered;
        const std::weak_ptr<IconState> weak = box;
        return icon.onGeometryChange(CoordinateSpace::named(QStringLiteral("dockPanel")), [weak](const QRectF& r) {
            const auto s = weak.lock();
            // A pressed tile's icon can be reported once before it is laid out, as an
            // empty frame off the bar: it would stop holding the lava back and pour
            // from nowhere, so the last real frame stands.
            if (!s || r.isEmpty())
                return;
            s->frame = r;
            if (s->lava)
                s->lava->setIcon(s->id, r, s->wasRunning, s.get());
        });
    });
}

View LavaLayer(const LavaTheme::Palette& palette, qreal groundInset, qreal headroom, bool randomFlows)
{
    return Component([palette, groundInset, headroom, randomFlows](Context& ctx) -> View {
        LavaFlow* lava = ctx.object<LavaFlow>();
        if (!lava)
            return {};
        lava->setClock(ctx.host().clock());
        LayerState& st = ctx.state<LayerState>();
        st.lava = lava;
        // Only this layer runs again when a flag changes: its schedule follows them.
        ctx.observe(lava, &LavaFlow::isFlowingChanged);
        ctx.observe(lava, &LavaFlow::isSettlingChanged);
        lava->setRandomFlows(randomFlows);
        QPointer<LavaFlow> w(lava);
        const auto scratch = st.scratch;
        const bool flowing = lava->isFlowing();
        const bool paused = !flowing && !lava->isSettling();
        // Settling is a timer of its own: as an animation schedule the 3-Hz rate
        // would keep the frame clock ticking 60 times a second.
        const TimelineSchedule schedule = flowing || paused ? TimelineSchedule::animation(1.0 / 60, paused)
                                                            : TimelineSchedule::periodic(ctx.now(), 1.0 / 3);
        return TimelineView(schedule,
            [w, palette, headroom, scratch](const TimelineContext& tc) -> View {
                if (w)
                    w->tick(tc.time);
                return Canvas([w, palette, headroom, scratch](QPainter& p, QSizeF) {
                    if (!w)
                        return;
                    p.translate(0, headroom);
                    Lava::drawGround(p, palette, w->heights(), w->heat(), w->groundY(), &scratch->ground);
                    Lava::drawParticles(p, palette, w->particles(), *scratch);
                }).padding(Edges { -headroom, 0, 0, 0 });
            })
            .allowsHitTesting(false)
            .onGeometryChange(CoordinateSpace::local(), [w, groundInset](const QRectF& r) {
                if (w)
                    w->resize(r.width(), r.height() - groundInset + 2);
            });
    });
}
