#pragma once

// What every front end of the renderer (the command line, the Python module, the web
// page) accepts and how it feeds the processor, so that they render alike.
namespace RenderLimits
{
inline constexpr double lowestSampleRate = 8000.0;
inline constexpr double highestSampleRate = 384000.0;

// The block the processor is prepared for and fed; the output does not depend on it.
inline constexpr int blockSize = 4096;

[[nodiscard]] constexpr bool isSupportedRate (double hertz) noexcept
{
    return hertz >= lowestSampleRate && hertz <= highestSampleRate;
}
} // namespace RenderLimits
