/*
 * Computes where an animated number stands at a given time, from timing curves, damped springs or
 * keyframes. A new target captures the current value and velocity, and later reads work out the
 * value from that start state and the elapsed time, so frames may be skipped without drift.
 * Springs work on displacement from the target, which is added back at the end. A spring that
 * takes over from another with a different response is integrated numerically during its blend,
 * then continues in closed form from the state stored for the blend's end. Times are in seconds.
 */
#include "ui/Animation.h"

#include <algorithm>
#include <cmath>

namespace ui {

namespace {
double bez(double a, double b, double t)
{
    // Cubic Bézier through 0, a, b, 1.
    const double u = 1 - t;
    return 3 * u * u * t * a + 3 * u * t * t * b + t * t * t;
}
double bezSlope(double a, double b, double t)
{
    const double u = 1 - t;
    return 3 * u * u * a + 6 * u * t * (b - a) + 3 * t * t * (1 - b);
}
// Finds the curve parameter t whose x equals the progress, since the curve gives y by t and not by
// x. Newton's method usually gets there in a few steps.
double solveT(const UnitCurve& c, double x)
{
    double t = x;
    for (int i = 0; i < 8; ++i) {
        const double err = bez(c.x1, c.x2, t) - x;
        if (std::abs(err) < 1e-9)
            return t;
        const double d = bezSlope(c.x1, c.x2, t);
        // On a nearly flat x the Newton step would blow up, so bisection takes over.
        if (std::abs(d) < 1e-6)
            break;
        t = std::clamp(t - err / d, 0.0, 1.0);
    }
    // Halving the interval relies on x rising with t, which holds while x1 and x2 lie in 0..1. The
    // first probe is x itself, later ones are midpoints.
    double lo = 0, hi = 1;
    t = x;
    for (int i = 0; i < 60; ++i) {
        const double v = bez(c.x1, c.x2, t);
        if (std::abs(v - x) < 1e-10)
            break;
        (v < x ? lo : hi) = t;
        t = (lo + hi) / 2;
    }
    return t;
}
constexpr double settleEpsilon = 5e-4;
} // namespace

double UnitCurve::value(double p) const
{
    if (p <= 0)
        return 0;
    if (p >= 1)
        return 1;
    if (x1 == y1 && x2 == y2)
        return p; // a straight line
    return bez(y1, y2, solveT(*this, p));
}

// Chain rule: dy/dt over dx/dt. For easeInOut at 0.5, t is 0.5 and the result is 1.5 / 0.87, about
// 1.72. Where x stands still the quotient has no usable value, so 0 is returned.
double UnitCurve::slope(double p) const
{
    p = std::clamp(p, 0.0, 1.0);
    const double t = solveT(*this, p);
    const double dx = bezSlope(x1, x2, t);
    return dx < 1e-9 ? 0 : bezSlope(y1, y2, t) / dx;
}

Spring Spring::fromDuration(double duration, double bounce)
{
    // Bounce 0 is critical damping, 0.2 gives 0.8, and -0.2 gives 1 / 0.8 = 1.25, which is
    // overdamped. Bounce must stay above -1, where the divisor reaches zero.
    const double damping = bounce >= 0 ? 1 - bounce : 1 / (1 + bounce);
    return { duration, damping, 0 };
}

double Spring::omega() const
{
    return 2 * M_PI / std::max(response, 1e-6);
}

double Spring::displacement(double x0, double v0, double t) const
{
    const double w = omega(), z = dampingFraction;
    // Below 1 the spring oscillates at the damped frequency wd inside a decaying envelope. The two
    // other cases need their own formulas because wd would be zero or imaginary.
    if (z < 1) {
        const double wd = w * std::sqrt(1 - z * z);
        return std::exp(-z * w * t) * (x0 * std::cos(wd * t) + (v0 + z * w * x0) / wd * std::sin(wd * t));
    }
    if (z == 1)
        return std::exp(-w * t) * (x0 + (v0 + w * x0) * t);
    const double s = std::sqrt(z * z - 1);
    // Overdamped motion is a sum of two decays. c1 and c2 are chosen so that c1 + c2 = x0 and c1 *
    // r1 + c2 * r2 = v0.
    const double r1 = -w * (z - s), r2 = -w * (z + s);
    const double c2 = (v0 - r1 * x0) / (r2 - r1), c1 = x0 - c2;
    return c1 * std::exp(r1 * t) + c2 * std::exp(r2 * t);
}

double Spring::velocity(double x0, double v0, double t) const
{
    // Each branch is the time derivative of the matching branch in displacement(), with the same
    // constants; a change to one must be made in both.
    const double w = omega(), z = dampingFraction;
    if (z < 1) {
        const double wd = w * std::sqrt(1 - z * z);
        const double a = x0, b = (v0 + z * w * x0) / wd;
        const double e = std::exp(-z * w * t);
        return e
            * (-z * w * (a * std::cos(wd * t) + b * std::sin(wd * t))
                + (-a * wd * std::sin(wd * t) + b * wd * std::cos(wd * t)));
    }
    if (z == 1) {
        const double b = v0 + w * x0;
        return std::exp(-w * t) * (b - w * (x0 + b * t));
    }
    const double s = std::sqrt(z * z - 1);
    const double r1 = -w * (z - s), r2 = -w * (z + s);
    const double c2 = (v0 - r1 * x0) / (r2 - r1), c1 = x0 - c2;
    return c1 * r1 * std::exp(r1 * t) + c2 * r2 * std::exp(r2 * t);
}

double Spring::settlingTime(double x0, double v0, double eps) const
{
    const double w = omega(), z = dampingFraction;
    if (std::abs(x0) < eps && std::abs(v0) < eps)
        return 0;
    if (z < 1 && z > 0) {
        const double wd = w * std::sqrt(1 - z * z);
        // The oscillation never exceeds amp * exp(-z * w * t), so solving that for eps bounds the
        // settling time. With response 0.5, damping 0.825, x0 = 1, v0 = 0 and eps = 5e-4, amp is
        // about 1.77 and the result about 0.79 s.
        const double amp = std::hypot(x0, (v0 + z * w * x0) / wd);
        return std::max(0.0, std::log(amp / eps) / (z * w));
    }
    // Without damping the motion does not die down, so a fixed 60 seconds ends it.
    if (z <= 0)
        return 60;
    // Overdamped and critical springs: walk forward until the value stays small.
    double last = 0;
    // Scans all 60 seconds instead of stopping at the first small value, because a start velocity
    // can carry the spring through the target and out again.
    for (double t = 0; t < 60; t += 1.0 / 120)
        if (std::abs(displacement(x0, v0, t)) >= eps)
            last = t;
    return last + 1.0 / 120;
}

double Animation::logicalDuration() const
{
    // The variant holds one of two types, so when it is not a spring asTiming() is not null.
    if (auto s = asSpring())
        return s->response;
    return asTiming()->duration;
}

namespace {
constexpr double blendStep = 1.0 / 240;

// Integrates a spring whose response moves linearly from r0 to its own over its
// blend duration, from displacement x and velocity v, for `t` seconds (RK4).
void integrateBlend(const Spring& s, double r0, double t, double& x, double& v)
{
    // Callers must ensure a positive blend duration, as accel divides by it.
    const double blend = s.blendDuration;
    auto accel = [&](double u, double x, double v) {
        // Going from response 0.5 to 0.15 over 0.25 s, the response is 0.325 at 0.125 s. The clamp
        // holds the final response once the blend is over.
        const double r = r0 + (s.response - r0) * std::clamp(u / blend, 0.0, 1.0);
        const double w = 2 * M_PI / std::max(r, 1e-6);
        return -2 * s.dampingFraction * w * v - w * w * x;
    };
    // The margin keeps a rounding remainder from adding one more tiny step; the step itself is
    // shortened so the last one lands on t.
    for (double u = 0; u < t - 1e-12;) {
        const double h = std::min(blendStep, t - u);
        const double k1x = v, k1v = accel(u, x, v);
        const double k2x = v + h / 2 * k1v, k2v = accel(u + h / 2, x + h / 2 * k1x, v + h / 2 * k1v);
        const double k3x = v + h / 2 * k2v, k3v = accel(u + h / 2, x + h / 2 * k2x, v + h / 2 * k2v);
        const double k4x = v + h * k3v, k4v = accel(u + h, x + h * k3x, v + h * k3v);
        x += h / 6 * (k1x + 2 * k2x + 2 * k3x + k4x);
        v += h / 6 * (k1v + 2 * k2v + 2 * k3v + k4v);
        u += h;
    }
}
} // namespace

void AnimatedValue::setAnimated(double target, const Animation& animation, double now)
{
    if (m_motion)
        m_motion->valueAt = -1e300;
    // Setting the same target again leaves a running motion alone, so its start time and end do
    // not move.
    if (target == m_target)
        return;
    // Value, velocity and the old response must be read before the motion and target are
    // overwritten below. After that, `running` serves only as a yes or no.
    const double current = value(now);
    const double v = velocity(now);
    const Spring* running = m_motion && isAnimating(now) ? m_motion->animation.asSpring() : nullptr;
    const double runningResponse = running ? running->response : 0;
    if (!m_motion)
        m_motion = std::make_unique<Motion>();
    Motion& m = *m_motion;
    m.animation = animation;
    m.valueAt = -1e300;
    m.from = current;
    m.v0 = v;
    m_target = target;
    m.start = now;
    m.blendFrom = 0;
    if (auto s = m.animation.asSpring()) {
        if (running && s->blendDuration > 0 && runningResponse != s->response) {
            m.blendFrom = runningResponse;
            m.blendX = m.from - m_target;
            m.blendV = m.v0;
            // Runs the whole blend once, turning blendX and blendV from its start state into its
            // end state.
            integrateBlend(*s, m.blendFrom, s->blendDuration, m.blendX, m.blendV);
            // The end is not earlier than the response, so even a move too small to need settling
            // counts as animating for the logical duration.
            m.end = now + s->blendDuration + std::max(s->response, s->settlingTime(m.blendX, m.blendV, settleEpsilon));
        } else {
            m.end = now + std::max(s->response, s->settlingTime(m.from - m_target, m.v0, settleEpsilon));
        }
    } else {
        m.end = now + m.animation.asTiming()->duration;
    }
}

// Needs a motion that holds a spring. During a blend each call integrates again from the start,
// which is why movingValue() remembers its latest result.
double AnimatedValue::displacementAt(double t, double* velocity) const
{
    const Motion& m = *m_motion;
    const Spring& s = *m.animation.asSpring();
    if (m.blendFrom <= 0) {
        if (velocity)
            *velocity = s.velocity(m.from - m_target, m.v0, t);
        return s.displacement(m.from - m_target, m.v0, t);
    }
    if (t < s.blendDuration) {
        double x = m.from - m_target, v = m.v0;
        integrateBlend(s, m.blendFrom, t, x, v);
        if (velocity)
            *velocity = v;
        return x;
    }
    const double after = t - s.blendDuration;
    if (velocity)
        *velocity = s.velocity(m.blendX, m.blendV, after);
    return s.displacement(m.blendX, m.blendV, after);
}

double AnimatedValue::movingValue(double now) const
{
    const Motion& m = *m_motion;
    const double t = std::max(0.0, now - m.start);
    if (m.animation.asSpring()) {
        if (now >= m.end)
            return m_target;
        // The remembered value is valid for exactly this time; whatever changes the motion must
        // reset valueAt.
        if (now != m.valueAt) {
            m.valueThen = m_target + displacementAt(t, nullptr);
            m.valueAt = now;
        }
        return m.valueThen;
    }
    const auto* tm = m.animation.asTiming();
    if (tm->duration <= 0 || t >= tm->duration)
        return m_target;
    return m.from + (m_target - m.from) * tm->curve.value(t / tm->duration);
}

double AnimatedValue::velocity(double now) const
{
    if (!m_motion || now >= m_motion->end)
        return 0;
    const Motion& m = *m_motion;
    const double t = std::max(0.0, now - m.start);
    if (m.animation.asSpring()) {
        double v = 0;
        displacementAt(t, &v);
        return v;
    }
    const auto* tm = m.animation.asTiming();
    if (tm->duration <= 0)
        return 0;
    // The slope is per unit of progress, so dividing by the duration gives units per second: 100
    // units in 0.5 s at slope 1 is 200.
    return (m_target - m.from) * tm->curve.slope(t / tm->duration) / tm->duration;
}

AnimatedValue AnimatedValue::shifted(double d) const
{
    AnimatedValue v = *this;
    v.m_target += d;
    if (v.m_motion) {
        v.m_motion->from += d;
        // The remembered value is absolute and would lack the shift.
        v.m_motion->valueAt = -1e300;
    }
    return v;
}

bool AnimatedValue::movesAs(const AnimatedValue& o, double d, double tolerance) const
{
    // The blend's state and the velocity are displacements: a shift leaves them.
    auto near = [tolerance](double a, double b) { return std::abs(a - b) <= tolerance; };
    if (!near(m_target, o.m_target + d) || !m_motion != !o.m_motion)
        return false;
    if (!m_motion)
        return true;
    const Motion &m = *m_motion, &n = *o.m_motion;
    // Animation, start time and blend response must match exactly; only values and velocities get
    // the tolerance.
    return m.animation == n.animation && near(m.from, n.from + d) && near(m.v0, n.v0) && m.start == n.start
        && m.blendFrom == n.blendFrom && near(m.blendX, n.blendX) && near(m.blendV, n.blendV);
}

double KeyframeTrack::duration() const
{
    double d = 0;
    for (const auto& f : m_frames)
        d += f.duration;
    return d;
}

double KeyframeTrack::value(double initial, double t) const
{
    if (m_frames.empty())
        return initial;
    // Points of the track: the start value at 0, then each keyframe's value at its end time.
    std::vector<double> times { 0 }, values { initial };
    for (const auto& f : m_frames) {
        times.push_back(times.back() + f.duration);
        values.push_back(f.value);
    }
    // Slope through a point's two neighbours, zero at both ends of the track. Values 0, 10, 30 at
    // 0, 1, 2 s give 15 per second at the middle point.
    auto tangent = [&](size_t k) {
        if (k == 0 || k + 1 >= values.size())
            return 0.0;
        const double dt = times[k + 1] - times[k - 1];
        return dt > 0 ? (values[k + 1] - values[k - 1]) / dt : 0.0;
    };
    double startVelocity = 0;
    for (size_t i = 0; i < m_frames.size(); ++i) {
        const Keyframe& f = m_frames[i];
        const double t0 = times[i], t1 = times[i + 1], p0 = values[i], p1 = values[i + 1];
        const double d = t1 - t0;
        // At a boundary the next keyframe wins; only the last one includes its own end time.
        if (t < t1 || (i + 1 == m_frames.size() && t <= t1)) {
            if (t < t0)
                return p0;
            const double u = d > 0 ? (t - t0) / d : 1;
            switch (f.kind) {
            case Keyframe::Kind::move:
                return p1;
            case Keyframe::Kind::linear:
                return p0 + (p1 - p0) * u;
            case Keyframe::Kind::spring:
                // The spring starts with the velocity the previous keyframe left, so the hand-over
                // has no kink.
                return p1 + f.spring.displacement(p0 - p1, startVelocity, t - t0);
            case Keyframe::Kind::cubic: {
                // Tangents are per second, while the Hermite formula runs on u from 0 to 1, hence
                // the factor d.
                const double m0 = (i == 0 ? 0 : tangent(i)) * d, m1 = tangent(i + 1) * d;
                const double u2 = u * u, u3 = u2 * u;
                return (2 * u3 - 3 * u2 + 1) * p0 + (u3 - 2 * u2 + u) * m0 + (-2 * u3 + 3 * u2) * p1 + (u3 - u2) * m1;
            }
            }
        }
        // This keyframe is already over: keep its final velocity for a spring that may follow. A
        // linear move from 0 to 10 in 0.5 s leaves 20 per second.
        switch (f.kind) {
        case Keyframe::Kind::linear:
            startVelocity = d > 0 ? (p1 - p0) / d : 0;
            break;
        case Keyframe::Kind::cubic:
            startVelocity = tangent(i + 1);
            break;
        case Keyframe::Kind::spring:
            startVelocity = f.spring.velocity(p0 - p1, startVelocity, d);
            break;
        case Keyframe::Kind::move:
            startVelocity = 0;
            break;
        }
    }
    return values.back();
}

} // namespace ui
