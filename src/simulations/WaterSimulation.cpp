/*
 * Runs a strip of water as a row of damped springs that pass motion to their neighbours, and
 * carries the droplets, crowns and bubbles living above and below it. Input from outside kicks
 * column velocities or adds particles, then wakes the simulation; time passes only when step turns
 * clock time into whole ticks. Within a tick the columns move first, and landing droplets and
 * bursting bubbles then kick them for the next one. Once nothing is left in flight and the columns
 * are nearly still, a posted task zeroes them and declares calm, after which step does nothing
 * until the next wake.
 */
#include "simulations/WaterSimulation.h"

#include <algorithm>
#include <cmath>
#include <numbers>

WaterSimulation::WaterSimulation(ui::Random& random, QObject* parent)
    : QObject(parent)
    , m_random(&random)
    , m_clock(&ui::SystemClock::shared())
{
}

void WaterSimulation::kernel(double x, double strength, double spreadWidth)
{
    for (int i = 0; i < columnCount; ++i) {
        const double d = (double(i) / (columnCount - 1) * m_width - x) / spreadWidth;
        // Beyond three spread widths the bell curve is under exp(-9), about 0.0001, so those
        // columns are skipped. Subtracting makes a positive strength push down, because heights
        // count upward.
        if (std::abs(d) < 3)
            m_velocities[size_t(i)] -= strength * std::exp(-d * d);
    }
}

void WaterSimulation::disturb(double x, double strength, double spreadWidth)
{
    // kernel has no width check of its own, so its callers make it.
    if (m_width <= 1)
        return;
    kernel(x, strength, spreadWidth);
    wake();
}

void WaterSimulation::wake()
{
    // A pending settle task finds the flag lowered and does nothing.
    m_settling = false;
    if (m_isCalm) {
        // Restarting the step clock here keeps the time spent calm from counting as elapsed ticks.
        m_lastStep = m_clock->now();
        m_isCalm = false;
        Q_EMIT isCalmChanged();
    }
}

void WaterSimulation::addBubbles(int count, double x)
{
    for (int i = 0; i < count; ++i) {
        Bubble b;
        const double offset = m_random->uniform(-10, 10);
        b.rise = m_random->uniform(0, 0.25);
        b.radius = m_random->uniform(1.2, 2.8);
        b.speed = m_random->uniform(0.01, 0.018);
        b.phase = m_random->uniform(0, 2 * std::numbers::pi);
        b.x = x + offset;
        m_bubbles.push_back(b);
    }
    // Bubbles rise only inside tick, which a calm simulation never reaches.
    wake();
}

void WaterSimulation::splash(double x, double strength)
{
    // The droplet counts below convert strength to int, which is undefined for NaN or infinity.
    // Zero passes: it throws no droplets but still adds a crown and five bubbles and counts as a
    // splash.
    if (!std::isfinite(strength) || strength < 0)
        return;
    disturb(x, 5 * strength, 16);
    m_lastSplashX = x;
    ++m_splashes;
    Q_EMIT splashesChanged();
    const double y0 = surfaceY() - height(x);
    m_crowns.push_back({ x, strength, 0 });

    struct Batch {
        Droplet::Kind kind;
        int count;
        double angle, speedLo, speedHi, radiusLo, radiusHi;
    };
    // Angles are radians either side of straight up, and counts round down: strength 0.5 gives 2
    // drops, 11 spray and 6 mist.
    const Batch batches[] = {
        { Droplet::Kind::drop, int(5 * strength), 0.5, 170, 290, 1.5, 2.3 },
        { Droplet::Kind::spray, int(22 * strength), 1.05, 120, 340, 0.5, 1.2 },
        { Droplet::Kind::mist, int(12 * strength), 1.3, 40, 130, 0.4, 0.9 },
    };
    for (const Batch& batch : batches) {
        for (int i = 0; i < batch.count; ++i) {
            const double a = m_random->uniform(-batch.angle, batch.angle);
            const double v = m_random->uniform(batch.speedLo, batch.speedHi);
            const double dx = m_random->uniform(-7, 7);
            const double dy = m_random->uniform(0, 3);
            const double r = m_random->uniform(batch.radiusLo, batch.radiusHi);
            m_droplets.push_back({ batch.kind, QPointF(x + dx, y0 - dy),
                QPointF(v * strength * std::sin(a), -v * strength * std::cos(a)), r, 0 });
        }
    }
    // New droplets go on the end, so trimming the front drops the oldest. Seven splashes of
    // strength 1 in one tick make 273, and the first 13 go.
    if (m_droplets.size() > size_t(maxDroplets))
        m_droplets.erase(m_droplets.begin(), m_droplets.end() - maxDroplets);
    if (m_crowns.size() > size_t(maxCrowns))
        m_crowns.erase(m_crowns.begin(), m_crowns.end() - maxCrowns);
    addBubbles(5, x);
}

double WaterSimulation::height(double x) const
{
    if (m_width <= 1)
        return 0;
    const double t = x / m_width;
    // NaN lands on the left wall with the rest of the outside.
    const double p = t > 0 ? std::min(t, 1.0) * (columnCount - 1) : 0;
    // Stopping one short of the last column keeps i + 1 in range: at the right wall p is 95, so i
    // is 94 and f is 1. With width 190, x = 5 gives p = 2.5, halfway between columns 2 and 3.
    const int i = std::min(int(p), columnCount - 2);
    const double f = p - i;
    return (1 - f) * m_heights[size_t(i)] + f * m_heights[size_t(i + 1)];
}

void WaterSimulation::step(double now)
{
    if (m_isCalm)
        return;
    const double last = m_lastStep.value_or(now);
    // A hair of slack, so frames exactly one tick apart are not lost to rounding.
    const double elapsed = (now - last) * frameRate + 1e-6;
    const qint64 n = elapsed >= 1 ? qint64(elapsed) : 0;
    if (n < 1) {
        m_lastStep = last;
        return;
    }
    // Only whole ticks are consumed, so 2.5 elapsed ticks run two and leave half for the next
    // call. After a stall of 30, four run but the clock still moves on by all 30.
    m_lastStep = last + double(n) / frameRate;
    // A stalled frame is not caught up.
    for (qint64 i = 0; i < std::min<qint64>(n, maxTicksPerStep); ++i)
        tick();

    double m = 0;
    // Velocity counts too, since a column swinging through its rest line has no height yet is
    // still moving.
    for (int i = 0; i < columnCount; ++i)
        m = std::max({ m, std::abs(m_heights[size_t(i)]), std::abs(m_velocities[size_t(i)]) });
    if (m >= calmThreshold)
        return;
    if (!m_bubbles.empty() || !m_droplets.empty() || !m_crowns.empty() || m_settling)
        return;
    m_settling = true;
    m_settleTask = ui::Task::post(*m_clock, [this] { settle(); });
}

void WaterSimulation::settle()
{
    if (!m_settling)
        return;
    m_heights.fill(0);
    m_velocities.fill(0);
    m_lastStep.reset();
    if (!m_isCalm) {
        m_isCalm = true;
        Q_EMIT isCalmChanged();
    }
}

void WaterSimulation::tick()
{
    constexpr double dt = 1 / frameRate;
    constexpr int last = columnCount - 1;
    for (size_t i = 0; i < size_t(columnCount); ++i) {
        // The new velocity is used at once for the height, which keeps the springs stable. From
        // height 10 at rest, velocity becomes -0.25 and height 9.75.
        m_velocities[i] = (-tension * m_heights[i] + -damping * m_velocities[i]) + m_velocities[i];
        m_heights[i] = std::clamp(m_heights[i] + m_velocities[i], -maxHeight, maxHeight);
    }

    std::array<double, columnCount> left {}, right {};
    // Differences are gathered before any height changes, so the result doesn't depend on column
    // order. With 0.24 taken from each side, a height becomes a weighted mean of itself and its
    // neighbours and stays within the clamp.
    for (int pass = 0; pass < spreadPasses; ++pass) {
        for (int j = 0; j <= last; ++j) {
            const size_t u = size_t(j);
            if (j > 0) {
                left[u] = spread * (m_heights[u] - m_heights[u - 1]);
                m_velocities[u - 1] += left[u];
            }
            if (j < last) {
                right[u] = spread * (m_heights[u] - m_heights[u + 1]);
                m_velocities[u + 1] += right[u];
            }
        }
        for (int j = 0; j <= last; ++j) {
            const size_t u = size_t(j);
            if (j > 0)
                m_heights[u - 1] += left[u];
            if (j < last)
                m_heights[u + 1] += right[u];
        }
    }

    constexpr double mistDrag = 1 - 3.5 / 60;
    std::vector<std::pair<double, double>> landings;
    for (Droplet& d : m_droplets) {
        d.age += dt;
        if (d.kind == Droplet::Kind::mist) {
            d.velocity.rx() *= mistDrag;
            // Drag and this pull would balance at 260 / 3.5, about 74 points per second, so mist
            // drifts where drops keep accelerating.
            d.velocity.ry() = d.velocity.y() * mistDrag + 260.0 / 60;
        } else {
            d.velocity.ry() += 900.0 / 60;
        }
        d.position += d.velocity / frameRate;
        // Only falling droplets can land, as they start at the surface on their way up. The
        // removal below repeats this test against unchanged heights, so each landing kicks the
        // water once.
        if (d.kind != Droplet::Kind::mist && d.velocity.y() > 0
            && d.position.y() >= surfaceY() - height(d.position.x()))
            landings.emplace_back(d.position.x(), d.kind == Droplet::Kind::drop ? 0.6 : 0.2);
    }
    std::erase_if(m_droplets, [this](const Droplet& d) {
        if (d.position.x() < 0 || d.position.x() > m_width)
            return true;
        if (d.kind == Droplet::Kind::mist)
            return d.age > mistLife;
        return d.velocity.y() > 0 && d.position.y() >= surfaceY() - height(d.position.x());
    });
    if (m_width > 1) {
        for (const auto& [x, strength] : landings) {
            kernel(x, strength, 6);
            wake();
        }
    }

    for (Crown& c : m_crowns)
        c.age += dt;
    std::erase_if(m_crowns, [](const Crown& c) { return c.age > crownLife; });

    std::vector<double> popped;
    for (Bubble& b : m_bubbles) {
        b.rise += b.speed;
        // Positions are saved before the burst bubbles are erased. From their starting rise and
        // speed, bubbles last roughly 42 to 100 ticks.
        if (b.rise >= 1)
            popped.push_back(b.x);
    }
    std::erase_if(m_bubbles, [](const Bubble& b) { return b.rise >= 1; });
    if (m_width > 1) {
        for (double x : popped) {
            kernel(x, 0.12, 6);
            wake();
        }
    }
}

void WaterSimulation::setColumn(int i, double height, double velocity)
{
    // Indices out of range are ignored. This neither wakes the simulation nor clamps the height,
    // which the next tick does.
    if (i < 0 || i >= columnCount)
        return;
    m_heights[size_t(i)] = height;
    m_velocities[size_t(i)] = velocity;
}
