#include "DisplayAnalysis.h"

#include <algorithm>
#include <cmath>

DisplayBandBins displayBandBins (double sampleRate, int fftSize, int band) noexcept
{
    const auto lastBin = fftSize / 2;
    const auto low = displayBandLowHz (band);
    const auto high = displayBandHighHz (band);
    DisplayBandBins bins;
    bins.first = std::clamp (static_cast<int> (std::round (fftSize * low / sampleRate)), 1, lastBin);
    bins.last = std::clamp (static_cast<int> (std::round (fftSize * high / sampleRate)), bins.first, lastBin);
    bins.active = low < 0.49 * sampleRate;
    return bins;
}

void DisplayAnalysis::prepare (double sampleRate, int fftSize) noexcept
{
    for (int b = 0; b < numDisplayBands; ++b)
    {
        auto& band = bands[b];
        static_cast<DisplayBandBins&> (band) = displayBandBins (sampleRate, fftSize, b);
        band.sameAsPrevious = b > 0 && band.first == bands[b - 1].first && band.last == bands[b - 1].last
                           && band.active == bands[b - 1].active;
    }
}

void DisplayAnalysis::analyse (const float* framePower, const float* gains, double outputGain, double wetMix,
                               std::uint64_t frameStamp) noexcept
{
    stamp = frameStamp;

    for (int b = 0; b < numDisplayBands; ++b)
    {
        const auto& band = bands[b];

        // Low bands narrower than a bin repeat the nearest bin: no need to redo it.
        if (band.sameAsPrevious)
        {
            for (auto& row : levels)
                row[b] = row[b - 1];

            continue;
        }

        double in = 0.0, out = 0.0, removed = 0.0;

        if (band.active)
        {
            for (int k = band.first; k <= band.last; ++k)
            {
                const double p = framePower[k];
                const double heard = 1.0 + (gains[k] - 1.0) * wetMix;
                in = std::max (in, p);
                out = std::max (out, p * heard * heard * outputGain * outputGain);
                removed = std::max (removed, (1.0 - heard) * (1.0 - heard) * p);
            }
        }

        levels[0][b] = displayDecibels (in);
        levels[1][b] = displayDecibels (out);
        levels[2][b] = displayDecibels (removed);
    }
}
