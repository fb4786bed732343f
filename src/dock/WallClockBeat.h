#pragma once

#include "ui/Clock.h"

#include <functional>

// A beat every `period` seconds of the wall clock, shifted by an offset (a
// tile further right beats later): the breezes and gusts that cross the dock
// in step with the clock, however long the dock has run. A wake before the
// beat's moment lets nothing happen, and after a beat the next one is a later
// period's, so no period ever beats twice.
class WallClockBeat {
public:
    explicit WallClockBeat(double period = 30)
        : m_period(period)
    {
    }
    // The running loop calls back into this object: it stays where it is.
    WallClockBeat(const WallClockBeat&) = delete;
    WallClockBeat& operator=(const WallClockBeat&) = delete;

    // Seconds from `wallNow` (seconds since 1970) to the next beat of an offset.
    double secondsTo(double wallNow, double offset) const;
    // How long to wait from `wallNow` for the beat (never under 0.05 s).
    double wait(double wallNow, double offset);
    // Whether the beat has come at this wake; when it has, the next is set.
    bool wake(double wallNow, double offset);
    double target() const { return m_target; }
    void reset() { m_target = -1; }

    // Sleeps on `clock` from beat to beat and calls `onBeat` at each, reading
    // the offset anew at every wait and wake (the tile may have moved). A new
    // start forgets the beat in hand; the loop ends with stop() or with this object.
    void start(ui::Clock& clock, std::function<double()> offset, std::function<void()> onBeat);
    // Until the first beat since the start, times the beat in hand again from
    // the offset as it is now: the loop starts before the tile has its place,
    // and the place may shift while the dock starts up. Later a moved tile
    // keeps the beat in hand (the loop reads the offset at each wake).
    void retime();
    void stop();
    bool isRunning() const { return m_task.isPending(); }

private:
    void sleep();

    double m_period;
    double m_target = -1;
    bool m_hasBeaten = false; // since the start
    ui::Clock* m_clock = nullptr;
    std::function<double()> m_offset;
    std::function<void()> m_onBeat;
    ui::Task m_task;
};
