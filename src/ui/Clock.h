#pragma once

#include <QDateTime>
#include <QTimeZone>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace ui {

// The one source of time for views, animations and tasks. `now` is a continuous
// clock in seconds (never jumps); `date` is wall-clock time for timelines.
class Clock {
public:
    using TimerId = quint64;
    virtual ~Clock() = default;
    virtual double now() const = 0;
    virtual QDateTime date() const = 0;
    // Calls fn on the main thread once `now` has reached `at`.
    virtual TimerId schedule(double at, std::function<void()> fn) = 0;
    virtual void cancel(TimerId id) = 0;
    // Moves the pending task `id` to `at`; false when this clock cannot, the
    // task left as it was.
    virtual bool reschedule(TimerId id, double at);
    // Calls fn on a later turn of the event loop.
    virtual void post(std::function<void()> fn) = 0;
};

// Steady time and Qt timers.
class SystemClock : public Clock {
public:
    SystemClock();
    ~SystemClock() override;
    double now() const override;
    QDateTime date() const override;
    TimerId schedule(double at, std::function<void()> fn) override;
    void cancel(TimerId id) override;
    // The timer is armed once, not for the next task and then again.
    bool reschedule(TimerId id, double at) override;
    void post(std::function<void()> fn) override;

    static SystemClock& shared();

    // The most Qt timers this clock has had armed at once (the earliest
    // task's, and while a task runs the one that stands in for the rest),
    // and the times one was started, for tests.
    int mostTimersAtOnce() const;
    int timerStarts() const;
    int armedTimers() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Time that moves only when a test says so.
class ManualClock : public Clock {
public:
    explicit ManualClock(QDateTime start = QDateTime(QDate(2026, 1, 5), QTime(9, 30), Qt::UTC));
    double now() const override { return m_now; }
    QDateTime date() const override;
    TimerId schedule(double at, std::function<void()> fn) override;
    void cancel(TimerId id) override;
    bool reschedule(TimerId id, double at) override;
    void post(std::function<void()> fn) override;

    // Moves time forward, running every callback that falls due on the way, in order.
    void advance(double seconds);
    // Runs posted callbacks (and ones they post) without moving time.
    void drain();
    int pendingTimers() const { return int(m_timers.size()); }
    // Callbacks posted so far: each would cost the event loop a turn of its own.
    int postCount() const { return m_postCount; }

private:
    double m_now = 0;
    QDateTime m_start;
    TimerId m_next = 1;
    std::multimap<std::pair<double, TimerId>, std::function<void()>> m_timers;
    std::vector<std::function<void()>> m_posts;
    int m_postCount = 0;
};

// A cancellable main-thread task; cancelled when the handle is destroyed or reset,
// so a task owned by view state never fires into state that is gone.
class Task {
public:
    Task() = default;
    Task(Clock* clock, Clock::TimerId id)
        : m_clock(clock)
        , m_id(id)
    {
    }
    Task(Task&& o) noexcept
        : m_clock(o.m_clock)
        , m_id(o.m_id)
        , m_alive(std::move(o.m_alive))
    {
        o.m_clock = nullptr;
    }
    Task& operator=(Task&& o) noexcept;
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task() { cancel(); }

    void cancel();
    bool isPending() const { return m_alive && *m_alive; }

    // Sleeps for `seconds` on the clock's continuous time, then calls fn.
    static Task sleep(Clock& clock, double seconds, std::function<void()> fn);
    // Calls fn on the next turn.
    static Task post(Clock& clock, std::function<void()> fn);

private:
    Clock* m_clock = nullptr;
    Clock::TimerId m_id = 0;
    std::shared_ptr<bool> m_alive;
};

// Frames at most 60 a second, only while someone needs them.
class FrameClock {
public:
    static constexpr double interval = 1.0 / 60.0;
    explicit FrameClock(Clock& clock)
        : m_clock(clock)
    {
    }
    ~FrameClock()
    {
        *m_alive = false;
        stop();
    }
    void setCallback(std::function<void(double now)> fn) { m_callback = std::move(fn); }
    // How long before its slot a frame may come for pointer input, so that
    // the frame shares the input's wake of the event loop.
    static constexpr double inputLead = 0.002;
    // Asks for one more frame; the callback decides whether to ask again.
    // `early`: how long before its slot it may come now rather than in the
    // slot. The slots keep 60 a second, so frames come no more often on the whole.
    void requestFrame(double early = 0);
    bool isRunning() const { return m_timer != 0; }
    // Inside the callback of a frame the clock fired.
    bool isFiring() const { return m_firing; }
    // Calls fn once the frame under way is done, within its turn.
    void afterFrame(std::function<void()> fn) { m_after.push_back(std::move(fn)); }
    int frameCount() const { return m_frames; }
    void stop();

private:
    void fire();
    Clock& m_clock;
    std::function<void(double)> m_callback;
    Clock::TimerId m_timer = 0;
    double m_at = 0; // when the asked-for frame comes
    double m_next = 0; // the next frame's slot
    double m_last = -1;
    int m_frames = 0;
    bool m_firing = false;
    std::vector<std::function<void()>> m_after;
    // A callback may end the clock's owner, and the clock with it.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace ui
