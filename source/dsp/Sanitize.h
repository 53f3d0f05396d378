#pragma once

#include <algorithm>
#include <cmath>

// NaN and infinities become silence and everything else is clamped, so that one wild
// sample can never reach the FFT or the recursive estimates. Kept out of fast-math:
// the isfinite test must survive optimisation.
[[nodiscard]] inline double sanitize (double x) noexcept
{
    if (! std::isfinite (x))
        return 0.0;

    return std::clamp (x, -1.0e6, 1.0e6);
}
