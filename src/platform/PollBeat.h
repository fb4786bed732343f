#pragma once

#include <QtGlobal>

// Periodic polls fire on whole multiples of their period on the wall clock,
// so that polls whose periods divide one another (every second, every three
// seconds) wake the process at the same moments instead of each on its own.
namespace PollBeat {

// Milliseconds from `nowMs` (since the epoch) to the next multiple of
// `periodMs`, at least half a period away: a poll that fires a little early
// by the wall clock does not fire again at once.
inline int msecsToNext(qint64 nowMs, int periodMs)
{
    const qint64 into = ((nowMs % periodMs) + periodMs) % periodMs;
    qint64 wait = periodMs - into;
    if (wait < periodMs / 2)
        wait += periodMs;
    return int(wait);
}

// The same in seconds, for the injectable clocks.
inline double secondsToNext(qint64 nowMs, double periodSeconds)
{
    return msecsToNext(nowMs, int(periodSeconds * 1000)) / 1000.0;
}

} // namespace PollBeat
