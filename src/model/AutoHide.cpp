#include "model/AutoHide.h"

#include <algorithm>
#include <cmath>

namespace AutoHide {

Timing timing(std::optional<double> delay, std::optional<double> modifier)
{
    Timing t;
    if (delay && *delay >= 0 && *delay <= 5)
        t.revealDelay = *delay;
    // A modifier that is not a finite number (a hand-edited NaN, an infinite
    // slide that would never end) counts as absent.
    if (modifier && std::isfinite(*modifier))
        t.slideDuration = 0.5 * std::max(*modifier, 0.0);
    return t;
}

} // namespace AutoHide
