#include "ui/Clock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <cmath>
#include <unordered_map>

namespace ui {

struct SystemClock::Impl {
    QElapsedTimer elapsed;
    QDateTime startDate;
    TimerId next = 1;
    std::unordered_map<TimerId, QTimer*> timers;
};

SystemClock::SystemClock()
    : d(std::make_unique<Impl>())
{
    d->elapsed.start();
    d->startDate = QDateTime::currentDateTimeUtc();
}

SystemClock::~SystemClock()
{
    for (auto& [id, t] : d->timers)
        delete t;
}

double SystemClock::now() const
{
    return d->elapsed.nsecsElapsed() / 1e9;
}

QDateTime SystemClock::date() const
{
    return QDateTime::currentDateTimeUtc();
}

Clock::TimerId SystemClock::schedule(double at, std::function<void()> fn)
{
    const TimerId id = d->next++;
    auto* t = new QTimer;
    t->setSingleShot(true);
    t->setTimerType(Qt::PreciseTimer);
    QObject::connect(t, &QTimer::timeout, [this, id, fn = std::move(fn)]() {
        auto it = d->timers.find(id);
        if (it == d->timers.end())
            return;
        it->second->deleteLater();
        d->timers.erase(it);
        fn();
    });
    d->timers.emplace(id, t);
    t->start(std::max(0, int(std::ceil((at - now()) * 1000))));
    return id;
}

void SystemClock::cancel(TimerId id)
{
    auto it = d->timers.find(id);
    if (it == d->timers.end())
        return;
    it->second->stop();
    it->second->deleteLater();
    d->timers.erase(it);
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

void ManualClock::post(std::function<void()> fn)
{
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

void FrameClock::requestFrame()
{
    if (m_timer)
        return;
    const double now = m_clock.now();
    const double at = m_last < 0 ? now : std::max(now, m_last + interval);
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
    ++m_frames;
    if (m_callback)
        m_callback(m_last);
}

} // namespace ui
