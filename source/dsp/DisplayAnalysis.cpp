#include "DisplayAnalysis.h"

#include "VectorBuilds.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// The three powers of one band.
struct BandPowers
{
    double in, out, removed;
};

using Doubles = double __attribute__ ((vector_size (32)));
using Floats = float __attribute__ ((vector_size (16)));
constexpr int lanes = 4;

[[gnu::always_inline]] inline BandPowers bandPowersOf (const float* __restrict framePower, const float* __restrict gains,
                                                       int first, int last, double outputGain, double wetMix) noexcept
{
    // Every value is a non-negative finite double, so the largest is the same whatever order
    // the bins are compared in: they are taken four at a time in the compiler's vector types
    // (the vectoriser leaves a loop of maxima scalar), each lane keeping its own largest,
    // then the band's last few bins and the lanes are compared. The vectors stay inside this
    // function: in a signature they would differ in ABI between the two builds.
    Doubles in {}, out {}, removed {};
    auto k = first;

    for (; k + lanes <= last + 1; k += lanes)
    {
        Floats powers, gainValues;
        std::memcpy (&powers, framePower + k, sizeof powers);
        std::memcpy (&gainValues, gains + k, sizeof gainValues);
        const auto p = __builtin_convertvector(powers, Doubles);
        const auto heard = 1.0 + (__builtin_convertvector(gainValues, Doubles) - 1.0) * wetMix;
        const auto heardOut = p * heard * heard * outputGain * outputGain;
        const auto gone = (1.0 - heard) * (1.0 - heard) * p;

        // std::max (a, b) lane by lane is a < b ? b : a.
        in = in < p ? p : in;
        out = out < heardOut ? heardOut : out;
        removed = removed < gone ? gone : removed;
    }

    BandPowers found {};

    for (; k <= last; ++k)
    {
        const double p = framePower[k];
        const double heard = 1.0 + (gains[k] - 1.0) * wetMix;
        found.in = std::max (found.in, p);
        found.out = std::max (found.out, p * heard * heard * outputGain * outputGain);
        found.removed = std::max (found.removed, (1.0 - heard) * (1.0 - heard) * p);
    }

    for (int lane = 0; lane < lanes; ++lane)
    {
        found.in = std::max (found.in, in[lane]);
        found.out = std::max (found.out, out[lane]);
        found.removed = std::max (found.removed, removed[lane]);
    }

    return found;
}

[[gnu::always_inline]] inline void analyseBands (const DisplayBandBins* __restrict bands,
                                                 const float* __restrict framePower, const float* __restrict gains,
                                                 double outputGain, double wetMix, DisplayPowers& powers) noexcept
{
    for (int b = 0; b < numDisplayBands; ++b)
    {
        const auto& band = bands[b];

        // Low bands narrower than a bin repeat the nearest bin: no need to redo it.
        if (band.sameAsPrevious)
        {
            for (auto& row : powers)
                row[b] = row[b - 1];

            continue;
        }

        const auto found = band.active ? bandPowersOf (framePower, gains, band.first, band.last, outputGain, wetMix)
                                       : BandPowers {};
        powers[0][b] = found.in;
        powers[1][b] = found.out;
        powers[2][b] = found.removed;
    }
}

void analyseBaseline (const DisplayBandBins* bands, const float* framePower, const float* gains, double outputGain,
                      double wetMix, DisplayPowers& powers) noexcept
{
    analyseBands (bands, framePower, gains, outputGain, wetMix, powers);
}

CALVERIN_AVX2_BUILD void analyseAvx2 (const DisplayBandBins* bands, const float* framePower, const float* gains,
                                      double outputGain, double wetMix, DisplayPowers& powers) noexcept
{
    analyseBands (bands, framePower, gains, outputGain, wetMix, powers);
}
} // namespace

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
        band = displayBandBins (sampleRate, fftSize, b);
        band.sameAsPrevious = b > 0 && band.first == bands[b - 1].first && band.last == bands[b - 1].last
                           && band.active == bands[b - 1].active;
    }

    wideVectors = machineRunsAvx2Builds();
}

void DisplayAnalysis::setWideVectorsAllowed (bool allowed) noexcept
{
    wideVectors = allowed && machineRunsAvx2Builds();
}

void DisplayAnalysis::analyse (const float* framePower, const float* gains, double outputGain, double wetMix,
                               std::uint64_t frameStamp) noexcept
{
    stamp = frameStamp;
    (wideVectors ? analyseAvx2 : analyseBaseline) (bands, framePower, gains, outputGain, wetMix, powers);
}
