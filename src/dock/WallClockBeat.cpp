#include "dock/WallClockBeat.h"

#include <algorithm>
#include <cmath>

double WallClockBeat::secondsTo(double t, double c) const
{
    // Seconds since 2001 and since 1970 differ by a whole number of 30-s periods.
    return (std::floor((t - c) / m_period) + 1) * m_period + c - t;
}

double WallClockBeat::wait(double wallNow, double offset)
{
    if (m_target < 0)
        m_target = wallNow + secondsTo(wallNow, offset);
    // Never a spin, however close the beat.
    return std::max(m_target - wallNow, 0.05);
}

bool WallClockBeat::wake(double wallNow, double offset)
{
    if (m_target < 0 || wallNow + 1e-6 < m_target)
        return false;
    const double from = m_target + 0.05;
    m_target = from + secondsTo(from, offset);
    return true;
}
