#pragma once

#include <algorithm>
#include <cmath>
#include <limits>

// NaN and infinities become silence and everything else is clamped, so that one wild
// sample can never reach the FFT or the recursive estimates. Kept out of fast-math:
// the finiteness test must survive optimisation.
//
// Written without a branch, so that block loops vectorise: min and max in this argument
// order are std::clamp to the bit (signed zeros included), and a value is finite exactly
// when its magnitude is at most the largest double (a NaN compares false).
[[nodiscard]] inline double sanitize (double x) noexcept
{
    const auto clamped = std::min (std::max (x, -1.0e6), 1.0e6);
    return std::abs (x) <= std::numeric_limits<double>::max() ? clamped : 0.0;
}

// The same for a float sample, in float: the bounds are floats exactly, so this is
// sanitize (double (x)) to the bit, without widening first.
[[nodiscard]] inline float sanitizeFloat (float x) noexcept
{
    const auto clamped = std::min (std::max (x, -1.0e6f), 1.0e6f);
    return std::abs (x) <= std::numeric_limits<float>::max() ? clamped : 0.0f;
}
