#pragma once

#include <QVariant>

#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace ui {

// A timing curve as a cubic Bézier from (0, 0) to (1, 1).
struct UnitCurve {
    double x1 = 0, y1 = 0, x2 = 1, y2 = 1;
    double value(double progress) const;
    // d(value)/d(progress)
    double slope(double progress) const;
    static UnitCurve linear() { return { 0, 0, 1, 1 }; }
    static UnitCurve easeIn() { return { 0.42, 0, 1, 1 }; }
    static UnitCurve easeOut() { return { 0, 0, 0.58, 1 }; }
    static UnitCurve easeInOut() { return { 0.42, 0, 0.58, 1 }; }
    bool operator==(const UnitCurve&) const = default;
};

// A damped spring. Response is the period of the undamped oscillation in seconds;
// damping fraction 1 is critical damping.
struct Spring {
    double response = 0.5;
    double dampingFraction = 0.825;
    // When this spring takes over from a running one, its response changes from
    // the old spring's to its own over this many seconds.
    double blendDuration = 0;

    static Spring fromDuration(double duration, double bounce = 0);
    double omega() const;
    // Displacement from the target and its velocity at time t, for a start
    // displacement x0 and start velocity v0 (both in value units).
    double displacement(double x0, double v0, double t) const;
    double velocity(double x0, double v0, double t) const;
    // Time after which the displacement stays below epsilon.
    double settlingTime(double x0, double v0, double epsilon) const;
    bool operator==(const Spring&) const = default;
};

struct TimingAnimation {
    UnitCurve curve;
    double duration = 0.35;
    bool operator==(const TimingAnimation&) const = default;
};

class Animation {
public:
    Animation()
        : m_kind(Spring {})
    {
    }
    Animation(Spring s)
        : m_kind(s)
    {
    }
    Animation(TimingAnimation t)
        : m_kind(t)
    {
    }

    static Animation spring(double response = 0.5, double dampingFraction = 0.825, double blendDuration = 0)
    {
        return Spring { response, dampingFraction, blendDuration };
    }
    static Animation interactiveSpring(
        double response = 0.15, double dampingFraction = 0.86, double blendDuration = 0.25)
    {
        return Spring { response, dampingFraction, blendDuration };
    }
    static Animation springDuration(double duration, double bounce = 0)
    {
        return Spring::fromDuration(duration, bounce);
    }
    static Animation easeIn(double d = 0.35) { return TimingAnimation { UnitCurve::easeIn(), d }; }
    static Animation easeOut(double d = 0.35) { return TimingAnimation { UnitCurve::easeOut(), d }; }
    static Animation easeInOut(double d = 0.35) { return TimingAnimation { UnitCurve::easeInOut(), d }; }
    static Animation linear(double d = 0.35) { return TimingAnimation { UnitCurve::linear(), d }; }
    static Animation timing(UnitCurve c, double d) { return TimingAnimation { c, d }; }

    const Spring* asSpring() const { return std::get_if<Spring>(&m_kind); }
    const TimingAnimation* asTiming() const { return std::get_if<TimingAnimation>(&m_kind); }
    // When completions fire: the end of a timing curve, the perceptual duration of a spring.
    double logicalDuration() const;
    bool operator==(const Animation&) const = default;

private:
    std::variant<Spring, TimingAnimation> m_kind;
};

// One animated number: where it is heading, and how it gets there from where it was.
// At rest (nearly every value, nearly all the time) it is its target alone; a
// motion's state is kept apart while it runs, since a host keeps thousands of
// these and few of them move at once.
class AnimatedValue {
public:
    AnimatedValue() = default;
    explicit AnimatedValue(double v)
        : m_target(v)
    {
    }
    AnimatedValue(const AnimatedValue& o)
        : m_target(o.m_target)
        , m_motion(o.m_motion ? std::make_unique<Motion>(*o.m_motion) : nullptr)
    {
    }
    AnimatedValue& operator=(const AnimatedValue& o)
    {
        m_target = o.m_target;
        if (!o.m_motion)
            m_motion.reset();
        else if (m_motion)
            *m_motion = *o.m_motion;
        else
            m_motion = std::make_unique<Motion>(*o.m_motion);
        return *this;
    }
    AnimatedValue(AnimatedValue&&) noexcept = default;
    AnimatedValue& operator=(AnimatedValue&&) noexcept = default;

    // A new target. Without an animation the value jumps; with one it moves from the
    // current value, keeping the current velocity when the animation is a spring.
    void set(double target, const Animation* animation, double now)
    {
        if (animation) {
            setAnimated(target, *animation, now);
            return;
        }
        // A jump, as most of a layout's values take: no call.
        m_target = target;
        m_motion.reset();
    }
    // At rest (most values, most of the time) it is its target: asked many
    // times a frame, that costs no call.
    double value(double now) const { return m_motion ? movingValue(now) : m_target; }
    double velocity(double now) const;
    double target() const { return m_target; }
    bool isAnimating(double now) const { return m_motion && now < m_motion->end; }
    // Drops an animation that has settled; returns whether one is still running.
    bool settle(double now)
    {
        if (m_motion && now >= m_motion->end)
            m_motion.reset();
        return m_motion != nullptr;
    }
    // The same motion moved by `d`: every value it takes, plus d.
    AnimatedValue shifted(double d) const;
    // Whether this moves as `o` shifted by `d` does, within `tolerance` of a value.
    bool movesAs(const AnimatedValue& o, double d, double tolerance) const;

private:
    struct Motion {
        Animation animation;
        double from = 0;
        double v0 = 0;
        double start = 0;
        double end = 0;
        // Blending from a running spring's response into the new one's: the response
        // the blend starts from, and where the value stands when the blend is over.
        double blendFrom = 0;
        double blendX = 0, blendV = 0;
        // The latest value asked for: layout and paint ask many times a frame.
        mutable double valueAt = -1e300;
        mutable double valueThen = 0;
    };
    double m_target = 0;
    std::unique_ptr<Motion> m_motion; // while an animation has not been let go
    double displacementAt(double t, double* velocity) const;
    double movingValue(double now) const;
    void setAnimated(double target, const Animation& animation, double now);
};

// Keyframes: several tracks over one set of values, played from a start value.
struct Keyframe {
    enum class Kind { cubic, linear, move, spring };
    Kind kind = Kind::linear;
    double value = 0;
    double duration = 0;
    Spring spring {};

    static Keyframe cubic(double v, double d) { return { Kind::cubic, v, d, {} }; }
    static Keyframe linear(double v, double d) { return { Kind::linear, v, d, {} }; }
    static Keyframe move(double v) { return { Kind::move, v, 0, {} }; }
    static Keyframe moveHold(double v, double d) { return { Kind::move, v, d, {} }; }
    static Keyframe springTo(double v, double d, Spring s = Spring::fromDuration(0.5))
    {
        return { Kind::spring, v, d, s };
    }
};

class KeyframeTrack {
public:
    KeyframeTrack() = default;
    explicit KeyframeTrack(std::vector<Keyframe> frames)
        : m_frames(std::move(frames))
    {
    }
    double duration() const;
    // The value at time t after the start, starting from `initial`; after the last
    // keyframe the track holds the last value.
    double value(double initial, double t) const;
    const std::vector<Keyframe>& frames() const { return m_frames; }

private:
    std::vector<Keyframe> m_frames;
};

// A keyframe animation over a value type V with one track per member, started by
// a change of a trigger value and restarting from the value it shows at that moment.
template <class V> class KeyframeAnimator {
public:
    using Track = std::pair<double V::*, KeyframeTrack>;
    KeyframeAnimator(V initial, std::vector<Track> tracks)
        : m_initial(initial)
        , m_start(initial)
        , m_tracks(std::move(tracks))
    {
    }

    double duration() const
    {
        double d = 0;
        for (const auto& t : m_tracks)
            d = std::max(d, t.second.duration());
        return d;
    }
    // Restarts when the trigger differs from the last one; returns whether it did.
    bool trigger(const QVariant& value, double now)
    {
        if (m_hasTrigger && value == m_trigger)
            return false;
        const bool first = !m_hasTrigger;
        m_trigger = value;
        m_hasTrigger = true;
        if (first)
            return false;
        m_start = this->value(now);
        m_started = now;
        m_running = true;
        return true;
    }
    void restart(double now)
    {
        m_start = value(now);
        m_started = now;
        m_running = true;
    }
    V value(double now) const
    {
        if (!m_running)
            return m_initial;
        V v = m_initial;
        const double t = now - m_started;
        for (const auto& [member, track] : m_tracks)
            v.*member = track.value(m_start.*member, t);
        return v;
    }
    bool isRunning(double now) const { return m_running && now - m_started < duration(); }
    double endTime() const { return m_started + duration(); }

private:
    V m_initial;
    V m_start;
    std::vector<Track> m_tracks;
    QVariant m_trigger;
    bool m_hasTrigger = false;
    bool m_running = false;
    double m_started = 0;
};

} // namespace ui
