#pragma once

#include "SpectrumSnapshot.h"

#include <cstdint>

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
    struct BandBins
    {
        int first = 1, last = 1;
        bool active = false;         // starts below 0.49 x the sample rate
        bool sameAsPrevious = false; // the previous band's bins and activity: same levels
    };

    BandBins bands[numDisplayBands] {};
    DisplayLevels levels {};
    std::uint64_t stamp = 0;
};
