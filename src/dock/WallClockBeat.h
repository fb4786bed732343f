#pragma once

// A beat every `period` seconds of the wall clock, shifted by an offset (a
// tile further right beats later): the breezes and gusts that cross the dock
// in step with the clock, however long the dock has run. A wake before the
// beat's moment lets nothing happen, and after a beat the next one is the
// following period's, so no period ever beats twice.
class WallClockBeat {
public:
    explicit WallClockBeat(double period = 30)
        : m_period(period)
    {
    }
    // Seconds from `wallNow` (seconds since 1970) to the next beat of an offset.
    double secondsTo(double wallNow, double offset) const;
    // How long to wait from `wallNow` for the beat (never under 0.05 s).
    double wait(double wallNow, double offset);
    // Whether the beat has come at this wake; when it has, the next is set.
    bool wake(double wallNow, double offset);
    double target() const { return m_target; }
    void reset() { m_target = -1; }

private:
    double m_period;
    double m_target = -1;
};
