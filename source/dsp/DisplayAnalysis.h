#pragma once

#include "SpectrumSnapshot.h"

#include <cstdint>

// The bins a display band takes its strongest bin from, in a frame of fftSize samples at
// sampleRate, and whether it shows at all (it starts below 0.49 x the sample rate).
struct DisplayBandBins
{
    int first = 1, last = 1;
    bool active = false;
    bool sameAsPrevious = false; // the previous band's bins and activity (DisplayAnalysis sets it)
};

[[nodiscard]] DisplayBandBins displayBandBins (double sampleRate, int fftSize, int band) noexcept;

// The 128-band display spectrum of one frame: per band the strongest bin of the input,
// of the output as heard (gain at the present wet mix, with the output gain) and of the
// removed signal, as powers (SpectrumSnapshot.h turns them into decibels for the display).
class DisplayAnalysis final
{
public:
    // Bin range of every band for the rate and frame length. Allocates nothing.
    void prepare (double sampleRate, int fftSize) noexcept;

    // framePower and gains hold the frame's numBins values.
    void analyse (const float* framePower, const float* gains, double outputGain, double wetMix,
                  std::uint64_t stamp) noexcept;

    [[nodiscard]] const DisplayPowers& getPowers() const noexcept { return powers; }
    [[nodiscard]] std::uint64_t getStamp() const noexcept { return stamp; }

    // The band loop has a baseline build and, on x86 machines that have it, an AVX2 build
    // that gives the same bits; prepare() picks the widest the machine runs. This keeps to
    // the baseline (for comparing the two).
    void setWideVectorsAllowed (bool allowed) noexcept;

private:
    DisplayBandBins bands[numDisplayBands] {};
    DisplayPowers powers {};
    std::uint64_t stamp = 0;
    bool wideVectors = false; // the AVX2 build of the band loop runs on this machine
};
