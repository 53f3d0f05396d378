#pragma once

#include "SpectrumSnapshot.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

// A band's power on the display's scale: decibels, down to its floor (1e-12, -120 dB).
[[nodiscard]] inline float displayDecibels (double power) noexcept
{
    return static_cast<float> (10.0 * std::log10 (std::max (1.0e-12, power)));
}

// The bins a display band takes its strongest bin from, in a frame of fftSize samples at
// sampleRate, and whether it shows at all (it starts below 0.49 x the sample rate).
struct DisplayBandBins
{
    int first = 1, last = 1;
    bool active = false;
};

[[nodiscard]] DisplayBandBins displayBandBins (double sampleRate, int fftSize, int band) noexcept;

// The 128-band display spectrum of one frame: per band the strongest bin of the input,
// of the output as heard (gain at the present wet mix, with the output gain) and of the
// removed signal, in decibels.
class DisplayAnalysis final
{
public:
    // Bin range of every band for the rate and frame length. Allocates nothing.
    void prepare (double sampleRate, int fftSize) noexcept;

    // framePower and gains hold the frame's numBins values.
    void analyse (const float* framePower, const float* gains, double outputGain, double wetMix,
                  std::uint64_t stamp) noexcept;

    [[nodiscard]] const DisplayLevels& getLevels() const noexcept { return levels; }
    [[nodiscard]] std::uint64_t getStamp() const noexcept { return stamp; }

private:
    struct BandBins : DisplayBandBins
    {
        bool sameAsPrevious = false; // the previous band's bins and activity: same levels
    };

    BandBins bands[numDisplayBands] {};
    DisplayLevels levels {};
    std::uint64_t stamp = 0;
};
