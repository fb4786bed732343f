#include "dock/WallClockBeat.h"

#include <algorithm>
#include <cmath>

namespace {

double wallSeconds(const ui::Clock& clock)
{
    return double(clock.date().toMSecsSinceEpoch()) / 1000.0;
}

// The date is read to the millisecond: a beat on one of its ticks is woken on
// time however the wake before it fell, so a run's beats never drift apart.
double onATick(double t)
{
    return std::round(t * 1000) / 1000;
}

} // namespace

double WallClockBeat::secondsTo(double t, double c) const
{
    // Seconds since 2001 and since 1970 differ by a whole number of 30-s periods.
    return (std::floor((t - c) / m_period) + 1) * m_period + c - t;
}

double WallClockBeat::wait(double wallNow, double offset)
{
    if (m_target < 0)
        m_target = onATick(wallNow + secondsTo(wallNow, offset));
    // Never a spin, however close the beat.
    return std::max(m_target - wallNow, 0.05);
}

bool WallClockBeat::wake(double wallNow, double offset)
{
    // The date is read to the millisecond: a wake that far before the beat
    // is on time, where waiting again would make the beat 0.05 s late.
    if (m_target < 0 || wallNow + 1e-3 < m_target)
        return false;
    // The next beat falls in a later period, whatever the offset has become
    // since, and a wake long after the beat (the Mac slept) catches up with a
    // single beat, not one for every period missed.
    m_hasBeaten = true;
    const double from = std::max(m_target + m_period / 2, wallNow + 0.05);
    m_target = onATick(from + secondsTo(from, offset));
    return true;
}

void WallClockBeat::start(ui::Clock& clock, std::function<double()> offset, std::function<void()> onBeat)
{
    m_clock = &clock;
    m_offset = std::move(offset);
    m_onBeat = std::move(onBeat);
    reset();
    m_hasBeaten = false;
    sleep();
}

void WallClockBeat::retime()
{
    if (!isRunning() || m_hasBeaten)
        return;
    const double now = wallSeconds(*m_clock);
    double next = now + secondsTo(now, m_offset ? m_offset() : 0.0);
    // Moved back past its moment while the beat in hand was that period's:
    // it beats now rather than miss the period.
    if (m_target <= next - m_period / 2)
        next = now;
    next = onATick(next);
    if (next == m_target)
        return;
    m_target = next;
    sleep();
}

void WallClockBeat::stop()
{
    m_task.cancel();
    m_clock = nullptr;
}

void WallClockBeat::sleep()
{
    auto offset = [this] { return m_offset ? m_offset() : 0.0; };
    // The task is this object's own, so it never fires once the beat is gone.
    m_task = ui::Task::sleep(*m_clock, wait(wallSeconds(*m_clock), offset()), [this, offset] {
        const bool beat = wake(wallSeconds(*m_clock), offset());
        // The beat's handler may stop or restart the loop: sleep first.
        sleep();
        if (beat && m_onBeat)
            m_onBeat();
    });
}
