#include "model/AutoHide.h"

#include <cmath>

namespace AutoHide {

Timing timing(std::optional<double> delay, std::optional<double> modifier)
{
    Timing t;
    if (delay && *delay >= 0 && *delay <= 5)
        t.revealDelay = *delay;
    if (modifier) {
        // An infinite slide would never end; it counts like NaN.
        const double m = std::isfinite(*modifier) && *modifier > 0 ? *modifier : 0;
        t.slideDuration = 0.5 * m;
    }
    return t;
}

}  // namespace AutoHide
