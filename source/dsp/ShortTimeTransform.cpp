#include "ShortTimeTransform.h"

#include "VectorBuilds.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double pi = 3.14159265358979323846;

// At a hop of N/4 the squared sine windows of the four overlapping frames add up to 2.
constexpr float overlapAddFactor = 0.5f;

// The ring is read as its two contiguous spans: position already points past the newest
// sample, so the oldest sample, frame index 0, is at position.
[[gnu::always_inline]] inline void windowFrame (const float* __restrict ring, int position, int size,
                                                const float* __restrict window, float* __restrict frame) noexcept
{
    const auto older = size - position;

    for (int k = 0; k < older; ++k)
        frame[k] = ring[position + k] * window[k];

    for (int k = older; k < size; ++k)
        frame[k] = ring[k - older] * window[k];
}

[[gnu::always_inline]] inline void applyGains (float* __restrict bins, const float* __restrict gains, int numBins) noexcept
{
    for (int k = 0; k < numBins; ++k)
    {
        bins[2 * k] *= gains[k];
        bins[2 * k + 1] *= gains[k];
    }
}

[[gnu::always_inline]] inline void overlapAdd (const float* __restrict frame, const float* __restrict window,
                                               float* __restrict ring, int position, int size) noexcept
{
    const auto older = size - position;

    for (int k = 0; k < older; ++k)
        ring[position + k] += frame[k] * window[k];

    for (int k = older; k < size; ++k)
        ring[k - older] += frame[k] * window[k];
}

// The three loops in both builds (VectorBuilds.h).
struct Loops
{
    void (*window) (const float*, int, int, const float*, float*) noexcept;
    void (*gains) (float*, const float*, int) noexcept;
    void (*overlapAdd) (const float*, const float*, float*, int, int) noexcept;
};

void windowBaseline (const float* ring, int position, int size, const float* window, float* frame) noexcept
{
    windowFrame (ring, position, size, window, frame);
}

void gainsBaseline (float* bins, const float* gains, int numBins) noexcept
{
    applyGains (bins, gains, numBins);
}

void overlapAddBaseline (const float* frame, const float* window, float* ring, int position, int size) noexcept
{
    overlapAdd (frame, window, ring, position, size);
}

CALVERIN_AVX2_BUILD void windowAvx2 (const float* ring, int position, int size, const float* window, float* frame) noexcept
{
    windowFrame (ring, position, size, window, frame);
}

CALVERIN_AVX2_BUILD void gainsAvx2 (float* bins, const float* gains, int numBins) noexcept
{
    applyGains (bins, gains, numBins);
}

CALVERIN_AVX2_BUILD void overlapAddAvx2 (const float* frame, const float* window, float* ring, int position, int size) noexcept
{
    overlapAdd (frame, window, ring, position, size);
}

constexpr Loops baselineLoops { windowBaseline, gainsBaseline, overlapAddBaseline };
constexpr Loops avx2Loops { windowAvx2, gainsAvx2, overlapAddAvx2 };

[[nodiscard]] const Loops& loopsFor (bool wideVectors) noexcept
{
    return wideVectors ? avx2Loops : baselineLoops;
}
} // namespace

void ShortTimeTransform::prepare (int order, int newNumChannels)
{
    size = 1 << order;
    hopSize = size / 4;
    numBins = size / 2 + 1;
    numChannels = newNumChannels;

    fft = std::make_unique<RealFft> (order);

    window.resize ((size_t) size);
    synthesisWindow.resize ((size_t) size);
    windowSum = 0.0;

    // Scaling by the inverse's power of two is exact, so folding it into the window gives
    // the same samples as scaling the transform's output.
    const auto inverseScale = 1.0f / fft->getInverseScale();

    for (int i = 0; i < size; ++i)
    {
        window[(size_t) i] = static_cast<float> (std::sin ((i + 0.5) * pi / size));
        windowSum += window[(size_t) i];
        synthesisWindow[(size_t) i] = window[(size_t) i] * overlapAddFactor * inverseScale;
    }

    frame = AlignedFloats ((size_t) size);
    wideVectors = machineRunsAvx2Builds();

    for (int c = 0; c < maxChannels; ++c)
    {
        inputRing[c].assign ((size_t) size, 0.0f);
        outputRing[c].assign ((size_t) size, 0.0f);
        spectrum[c] = AlignedFloats ((size_t) (2 * numBins));
    }

    reset();
}

void ShortTimeTransform::reset() noexcept
{
    position = 0;
    samplesSinceFrame = 0;

    for (int c = 0; c < maxChannels; ++c)
    {
        std::fill (inputRing[c].begin(), inputRing[c].end(), 0.0f);
        std::fill (outputRing[c].begin(), outputRing[c].end(), 0.0f);
    }
}

void ShortTimeTransform::analyse() noexcept
{
    for (int c = 0; c < numChannels; ++c)
        analyseChannel (c);
}

void ShortTimeTransform::synthesise (const float* gains) noexcept
{
    for (int c = 0; c < numChannels; ++c)
        synthesiseChannel (c, gains);
}

void ShortTimeTransform::analyseChannel (int channel) noexcept
{
    loopsFor (wideVectors).window (inputRing[channel].data(), position, size, window.data(), frame.get());
    fft->forward (frame.get(), spectrum[channel].get());
}

void ShortTimeTransform::synthesiseChannel (int channel, const float* gains) noexcept
{
    const auto& loops = loopsFor (wideVectors);
    auto* bins = spectrum[channel].get();
    loops.gains (bins, gains, numBins);
    fft->inverse (bins, frame.get());
    loops.overlapAdd (frame.get(), synthesisWindow.data(), outputRing[channel].data(), position, size);
}

void ShortTimeTransform::setWideVectorsAllowed (bool allowed) noexcept
{
    wideVectors = allowed && machineRunsAvx2Builds();
}
