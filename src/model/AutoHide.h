#pragma once

#include <optional>

namespace AutoHide {

struct Timing {
    double revealDelay = 0.24; // seconds the pointer rests at the edge
    double slideDuration = 0.5; // seconds the slide takes
    bool operator==(const Timing&) const = default;
};

// The macOS Dock's auto-hide timing from its "autohide-delay" and
// "autohide-time-modifier": a delay outside 0...5 (or none) is 0.24 s; the
// slide is 0.5 s scaled by the modifier, a negative or non-finite one
// counting as 0.
Timing timing(std::optional<double> delay, std::optional<double> modifier);

// A continuous push against the bottom edge, in clock seconds.
struct EdgePush {
    std::optional<double> start;
    std::optional<double> last;
    bool operator==(const EdgePush&) const = default;
};

// Points above the screen's bottom edge that count as the edge.
inline constexpr double edgeBand = 2.0;
// A push pausing longer than this starts again.
inline constexpr double pushGap = 0.25;
// Seconds after the pointer leaves before the dock hides.
inline constexpr double hideDelay = 0.5;

} // namespace AutoHide
