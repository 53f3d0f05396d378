#pragma once

#include <string>

// What the processor runs at and how every front end that renders (the command line, the
// Python module, the web page) feeds it, so that they render alike. Plain constants, so
// the engine and every front end read them from here.
namespace Limits
{
// The processor runs at any rate in this range unchanged; others are refused by the
// renderers and clamped by the plug-in.
inline constexpr double lowestSampleRate = 8000.0;
inline constexpr double highestSampleRate = 384000.0;

// The block the processor is prepared for and fed by the renderers; the output does not
// depend on it.
inline constexpr int renderBlockSize = 4096;

[[nodiscard]] constexpr bool isSupportedRate (double hertz) noexcept
{
    return hertz >= lowestSampleRate && hertz <= highestSampleRate;
}

// The range as messages give it: "8000 to 384000", with " Hz" after it, or "8 to 384 kHz".
[[nodiscard]] inline std::string rateRangeNumbers()
{
    return std::to_string ((long) lowestSampleRate) + " to " + std::to_string ((long) highestSampleRate);
}

[[nodiscard]] inline std::string rateRange()
{
    return rateRangeNumbers() + " Hz";
}

[[nodiscard]] inline std::string rateRangeInKilohertz()
{
    return std::to_string ((long) (lowestSampleRate / 1000.0)) + " to " + std::to_string ((long) (highestSampleRate / 1000.0)) + " kHz";
}
} // namespace Limits
