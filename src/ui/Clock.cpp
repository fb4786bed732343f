#include "ui/Clock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimerEvent>

#include <cmath>
#include <unordered_map>
#include <utility>

namespace ui {

// One timer, armed for the earliest task: making and deleting a QTimer per
// frame and per task showed in profiles of a sweep. While a task runs, a
// second one stands in for the rest (the first has just fired), in case the
// task runs a nested loop (a menu does). It stays armed for its task, so a
// task that comes back every second starts one timer a wake, not two. Both
// are the clock's own Qt timers: a timer event goes straight to the clock,
// without a signal in between.
struct SystemClock::Impl : QObject {
    QElapsedTimer elapsed;
    QDateTime startDate;
    TimerId next = 1;
    std::map<std::pair<double, TimerId>, std::function<void()>> due;
    std::unordered_map<TimerId, double> at;
    struct Armed {
        int id = 0;
        double at = -1;
    };
    Armed timer; // the earliest task
    Armed standIn; // the rest, while a task runs
    int mostAtOnce = 0;
    int starts = 0;

    ~Impl() override
    {
        disarm(timer);
        disarm(standIn);
    }
    double now() const { return elapsed.nsecsElapsed() / 1e9; }
    void start(Armed& t, double when)
    {
        disarm(t);
        ++starts;
        t.at = when;
        t.id = startTimer(std::max(0, int(std::ceil((when - now()) * 1000))), Qt::PreciseTimer);
        mostAtOnce = std::max(mostAtOnce, (timer.id ? 1 : 0) + (standIn.id ? 1 : 0));
    }
    void disarm(Armed& t)
    {
        if (t.id)
            killTimer(t.id);
        t = Armed();
    }
    void arm()
    {
        if (due.empty()) {
            disarm(timer);
            disarm(standIn);
            return;
        }
        const double first = due.begin()->first.first;
        // A stand-in armed for the first task takes the timer's place; one
        // left is one that wakes for a task after the first.
        if (standIn.id && standIn.at == first && !(timer.id && timer.at == first))
            std::swap(timer, standIn);
        if (standIn.id && standIn.at <= first)
            disarm(standIn);
        if (timer.id && timer.at == first)
            return;
        start(timer, first);
    }
    // Some timer fires by the earliest of the tasks left.
    void cover()
    {
        if (due.empty())
            return;
        const double first = due.begin()->first.first;
        if ((timer.id && timer.at <= first) || (standIn.id && standIn.at <= first))
            return;
        start(standIn, first);
    }
    void timerEvent(QTimerEvent* event) override
    {
        // Each fires once; fire() arms again what is needed.
        if (event->timerId() == timer.id)
            disarm(timer);
        else if (event->timerId() == standIn.id)
            disarm(standIn);
        else
            return;
        fire();
    }
    void fire()
    {
        while (!due.empty() && due.begin()->first.first <= now()) {
            auto it = due.begin();
            std::function<void()> fn = std::move(it->second);
            at.erase(it->first.second);
            due.erase(it);
            // Covered before the call, so a nested loop still runs the rest.
            cover();
            fn();
        }
        arm();
    }
};

SystemClock::SystemClock()
    : d(std::make_unique<Impl>())
{
    d->elapsed.start();
    d->startDate = QDateTime::currentDateTimeUtc();
}

SystemClock::~SystemClock() = default;

double SystemClock::now() const
{
    return d->now();
}

QDateTime SystemClock::date() const
{
    return QDateTime::currentDateTimeUtc();
}

Clock::TimerId SystemClock::schedule(double at, std::function<void()> fn)
{
    const TimerId id = d->next++;
    d->due.emplace(std::make_pair(at, id), std::move(fn));
    d->at.emplace(id, at);
    d->arm();
    return id;
}

void SystemClock::cancel(TimerId id)
{
    auto it = d->at.find(id);
    if (it == d->at.end())
        return;
    d->due.erase(std::make_pair(it->second, id));
    d->at.erase(it);
    d->arm();
}

bool SystemClock::reschedule(TimerId id, double at)
{
    auto it = d->at.find(id);
    if (it == d->at.end())
        return false;
    auto node = d->due.extract(std::make_pair(it->second, id));
    node.key() = std::make_pair(at, id);
    d->due.insert(std::move(node));
    it->second = at;
    d->arm();
    return true;
}

int SystemClock::mostTimersAtOnce() const
{
    return d->mostAtOnce;
}

int SystemClock::timerStarts() const
{
    return d->starts;
}

int SystemClock::armedTimers() const
{
    return (d->timer.id ? 1 : 0) + (d->standIn.id ? 1 : 0);
}

void SystemClock::post(std::function<void()> fn)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(fn), Qt::QueuedConnection);
}

SystemClock& SystemClock::shared()
{
    static SystemClock clock;
    return clock;
}

bool Clock::reschedule(TimerId, double)
{
    return false;
}

ManualClock::ManualClock(QDateTime start)
    : m_start(std::move(start))
{
}

QDateTime ManualClock::date() const
{
    return m_start.addMSecs(qint64(std::llround(m_now * 1000)));
}

Clock::TimerId ManualClock::schedule(double at, std::function<void()> fn)
{
    const TimerId id = m_next++;
    m_timers.emplace(std::make_pair(std::max(at, m_now), id), std::move(fn));
    return id;
}

void ManualClock::cancel(TimerId id)
{
    for (auto it = m_timers.begin(); it != m_timers.end(); ++it) {
        if (it->first.second == id) {
            m_timers.erase(it);
            return;
        }
    }
}

bool ManualClock::reschedule(TimerId id, double at)
{
    for (auto it = m_timers.begin(); it != m_timers.end(); ++it) {
        if (it->first.second == id) {
            auto node = m_timers.extract(it);
            node.key() = std::make_pair(std::max(at, m_now), id);
            m_timers.insert(std::move(node));
            return true;
        }
    }
    return false;
}

void ManualClock::post(std::function<void()> fn)
{
    ++m_postCount;
    m_posts.push_back(std::move(fn));
}

void ManualClock::drain()
{
    for (int guard = 0; !m_posts.empty() && guard < 10000; ++guard) {
        auto posts = std::move(m_posts);
        m_posts.clear();
        for (auto& fn : posts)
            fn();
    }
}

void ManualClock::advance(double seconds)
{
    const double end = m_now + std::max(0.0, seconds);
    drain();
    while (!m_timers.empty() && m_timers.begin()->first.first <= end + 1e-12) {
        auto it = m_timers.begin();
        m_now = std::max(m_now, it->first.first);
        auto fn = std::move(it->second);
        m_timers.erase(it);
        fn();
        drain();
    }
    m_now = end;
    drain();
}

Task& Task::operator=(Task&& o) noexcept
{
    if (this != &o) {
        cancel();
        m_clock = o.m_clock;
        m_id = o.m_id;
        m_alive = std::move(o.m_alive);
        o.m_clock = nullptr;
    }
    return *this;
}

void Task::cancel()
{
    if (m_alive)
        *m_alive = false;
    if (m_clock)
        m_clock->cancel(m_id);
    m_clock = nullptr;
    m_alive.reset();
}

Task Task::sleep(Clock& clock, double seconds, std::function<void()> fn)
{
    auto alive = std::make_shared<bool>(true);
    Task t;
    const auto id = clock.schedule(clock.now() + seconds, [alive, fn = std::move(fn)]() {
        if (*alive) {
            *alive = false;
            fn();
        }
    });
    t.m_clock = &clock;
    t.m_id = id;
    t.m_alive = alive;
    return t;
}

Task Task::post(Clock& clock, std::function<void()> fn)
{
    auto alive = std::make_shared<bool>(true);
    clock.post([alive, fn = std::move(fn)]() {
        if (*alive) {
            *alive = false;
            fn();
        }
    });
    Task t;
    t.m_alive = alive;
    return t;
}

void FrameClock::requestFrame(double early)
{
    const double now = m_clock.now();
    // Early only to come now, with what asked; else in its slot.
    const double at = m_last < 0 || now >= m_next - early ? now : m_next;
    if (m_timer) {
        if (m_at <= at)
            return;
        m_at = at;
        if (m_clock.reschedule(m_timer, at))
            return;
        m_clock.cancel(m_timer);
    }
    m_at = at;
    m_timer = m_clock.schedule(at, [this]() { fire(); });
}

void FrameClock::stop()
{
    if (m_timer)
        m_clock.cancel(m_timer);
    m_timer = 0;
}

void FrameClock::fire()
{
    m_timer = 0;
    m_last = m_clock.now();
    // A frame that came early keeps its slot; a late one starts the slots afresh.
    m_next = std::max(m_last, m_next) + interval;
    ++m_frames;
    m_firing = true;
    const std::shared_ptr<bool> alive = m_alive;
    if (m_callback)
        m_callback(m_last);
    if (!*alive)
        return;
    m_firing = false;
    // Whatever these ask for comes on a later frame or turn.
    for (auto& fn : std::exchange(m_after, {}))
        fn();
}

} // namespace ui
