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

} // namespace AutoHide
