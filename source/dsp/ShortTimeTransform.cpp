#include "ShortTimeTransform.h"

#include "VectorBuilds.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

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

[[nodiscard]] inline std::uint32_t bitsOf (float x) noexcept
{
    std::uint32_t bits;
    std::memcpy (&bits, &x, sizeof bits);
    return bits;
}

// The pair's frame: the two channels' windowed samples interleaved. Returns per channel
// the OR of its windowed samples' bits: without the sign bit, zero exactly when every
// sample is zero of either sign. Such a channel must come out as exact zeros, which the
// pair's transform, rounding the other channel's values into it, would not give by itself.
struct PairBits
{
    std::uint32_t first, second;
};

[[gnu::always_inline]] inline PairBits windowPair (const float* __restrict first, const float* __restrict second,
                                                   int position, int size, const float* __restrict window,
                                                   float* __restrict frame) noexcept
{
    const auto older = size - position;
    std::uint32_t firstBits = 0, secondBits = 0;

    for (int k = 0; k < older; ++k)
    {
        const auto a = first[position + k] * window[k];
        const auto b = second[position + k] * window[k];
        frame[2 * k] = a;
        frame[2 * k + 1] = b;
        firstBits |= bitsOf (a);
        secondBits |= bitsOf (b);
    }

    for (int k = older; k < size; ++k)
    {
        const auto a = first[k - older] * window[k];
        const auto b = second[k - older] * window[k];
        frame[2 * k] = a;
        frame[2 * k + 1] = b;
        firstBits |= bitsOf (a);
        secondBits |= bitsOf (b);
    }

    return { firstBits, secondBits };
}

// Bins 0 to N/2 - 1 of a half spectrum, or of the pair's spectrum: N/2 is a multiple of
// the vector width, so no bin is left to a scalar loop.
[[gnu::always_inline]] inline void applyGains (float* __restrict bins, const float* __restrict gains, int half) noexcept
{
    for (int k = 0; k < half; ++k)
    {
        bins[2 * k] *= gains[k];
        bins[2 * k + 1] *= gains[k];
    }
}

// The pair's upper half, Z[N/2] to Z[N-1]: Z[j] belongs to bin N - j of both channels.
[[gnu::always_inline]] inline void applyMirroredGains (float* __restrict bins, const float* __restrict gains, int size) noexcept
{
    const auto half = size / 2;

    for (int j = half; j < size; ++j)
    {
        bins[2 * j] *= gains[size - j];
        bins[2 * j + 1] *= gains[size - j];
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

[[gnu::always_inline]] inline void overlapAddPair (const float* __restrict frame, const float* __restrict window,
                                                   float* __restrict first, float* __restrict second, int position,
                                                   int size) noexcept
{
    const auto older = size - position;

    for (int k = 0; k < older; ++k)
    {
        first[position + k] += frame[2 * k] * window[k];
        second[position + k] += frame[2 * k + 1] * window[k];
    }

    for (int k = older; k < size; ++k)
    {
        first[k - older] += frame[2 * k] * window[k];
        second[k - older] += frame[2 * k + 1] * window[k];
    }
}

void clearLane (float* frame, int size, int lane) noexcept
{
    for (int k = 0; k < size; ++k)
        frame[2 * k + lane] = 0.0f;
}

// The loops in both builds (VectorBuilds.h).
struct Loops
{
    void (*window) (const float*, int, int, const float*, float*) noexcept;
    PairBits (*windowPair) (const float*, const float*, int, int, const float*, float*) noexcept;
    void (*gains) (float*, const float*, int) noexcept;
    void (*mirroredGains) (float*, const float*, int) noexcept;
    void (*overlapAdd) (const float*, const float*, float*, int, int) noexcept;
    void (*overlapAddPair) (const float*, const float*, float*, float*, int, int) noexcept;
};

template <int build>
struct LoopBuild;

template <>
struct LoopBuild<0>
{
    static void window (const float* ring, int position, int size, const float* window, float* frame) noexcept
    {
        windowFrame (ring, position, size, window, frame);
    }

    static PairBits pair (const float* first, const float* second, int position, int size, const float* window,
                          float* frame) noexcept
    {
        return windowPair (first, second, position, size, window, frame);
    }

    static void gains (float* bins, const float* gains, int half) noexcept { applyGains (bins, gains, half); }

    static void mirrored (float* bins, const float* gains, int size) noexcept { applyMirroredGains (bins, gains, size); }

    static void add (const float* frame, const float* window, float* ring, int position, int size) noexcept
    {
        overlapAdd (frame, window, ring, position, size);
    }

    static void addPair (const float* frame, const float* window, float* first, float* second, int position, int size) noexcept
    {
        overlapAddPair (frame, window, first, second, position, size);
    }
};

template <>
struct LoopBuild<1>
{
    CALVERIN_AVX2_BUILD static void window (const float* ring, int position, int size, const float* window, float* frame) noexcept
    {
        windowFrame (ring, position, size, window, frame);
    }

    CALVERIN_AVX2_BUILD static PairBits pair (const float* first, const float* second, int position, int size,
                                              const float* window, float* frame) noexcept
    {
        return windowPair (first, second, position, size, window, frame);
    }

    CALVERIN_AVX2_BUILD static void gains (float* bins, const float* gains, int half) noexcept
    {
        applyGains (bins, gains, half);
    }

    CALVERIN_AVX2_BUILD static void mirrored (float* bins, const float* gains, int size) noexcept
    {
        applyMirroredGains (bins, gains, size);
    }

    CALVERIN_AVX2_BUILD static void add (const float* frame, const float* window, float* ring, int position, int size) noexcept
    {
        overlapAdd (frame, window, ring, position, size);
    }

    CALVERIN_AVX2_BUILD static void addPair (const float* frame, const float* window, float* first, float* second,
                                             int position, int size) noexcept
    {
        overlapAddPair (frame, window, first, second, position, size);
    }
};

template <int build>
constexpr Loops loopsOf { LoopBuild<build>::window, LoopBuild<build>::pair, LoopBuild<build>::gains,
                          LoopBuild<build>::mirrored, LoopBuild<build>::add, LoopBuild<build>::addPair };

[[nodiscard]] const Loops& loopsFor (bool wideVectors) noexcept
{
    return wideVectors ? loopsOf<1> : loopsOf<0>;
}

// Floats of a spectrum of count complex values, run on to a multiple of 16 floats (one
// 64-byte line) so that vector loops over whole lines stay inside it.
[[nodiscard]] size_t paddedSpectrumFloats (int count) noexcept
{
    return (size_t) ((2 * count + 15) / 16 * 16);
}
} // namespace

void ShortTimeTransform::prepare (int order, int newNumChannels)
{
    size = 1 << order;
    hopSize = size / 4;
    numBins = size / 2 + 1;
    numChannels = newNumChannels;

    fft = std::make_unique<RealFft> (order, numChannels == 2 ? RealFft::Signals::pair : RealFft::Signals::one);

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

    frame = AlignedFloats ((size_t) (numChannels * size));
    spectrum = AlignedFloats (paddedSpectrumFloats (numChannels == 2 ? size : numBins));
    wideVectors = machineRunsAvx2Builds();

    for (int c = 0; c < maxChannels; ++c)
    {
        inputRing[c].assign ((size_t) size, 0.0f);
        outputRing[c].assign ((size_t) size, 0.0f);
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
    const auto& loops = loopsFor (wideVectors);

    if (numChannels == 2)
    {
        const auto bits = loops.windowPair (inputRing[0].data(), inputRing[1].data(), position, size, window.data(),
                                            frame.get());
        silentFrame[0] = (bits.first & 0x7fffffffu) == 0;
        silentFrame[1] = (bits.second & 0x7fffffffu) == 0;

        fft->forwardPair (frame.get(), spectrum.get());
        return;
    }

    loops.window (inputRing[0].data(), position, size, window.data(), frame.get());
    fft->forward (frame.get(), spectrum.get());
}

void ShortTimeTransform::synthesise (const float* gains) noexcept
{
    const auto& loops = loopsFor (wideVectors);
    auto* bins = spectrum.get();
    const auto half = size / 2;
    loops.gains (bins, gains, half);

    if (numChannels == 2)
    {
        loops.mirroredGains (bins, gains, size);
        fft->inversePair (bins, frame.get());

        for (int c = 0; c < maxChannels; ++c)
            if (silentFrame[c])
                clearLane (frame.get(), size, c);

        loops.overlapAddPair (frame.get(), synthesisWindow.data(), outputRing[0].data(), outputRing[1].data(), position, size);
        return;
    }

    // The Nyquist bin, the one bin past the vector loop.
    bins[2 * half] *= gains[half];
    bins[2 * half + 1] *= gains[half];
    fft->inverse (bins, frame.get());
    loops.overlapAdd (frame.get(), synthesisWindow.data(), outputRing[0].data(), position, size);
}

std::complex<float> ShortTimeTransform::getBin (int channel, int k) const noexcept
{
    const auto* bins = spectrum.get();

    if (numChannels == 1)
        return { bins[2 * k], bins[2 * k + 1] };

    const auto mirror = (size - k) % size;
    const std::complex<float> z { bins[2 * k], bins[2 * k + 1] };
    const std::complex<float> zMirror { bins[2 * mirror], -bins[2 * mirror + 1] }; // conj Z[N-k]
    return channel == 0 ? 0.5f * (z + zMirror) : std::complex<float> { 0.0f, -0.5f } * (z - zMirror);
}

void ShortTimeTransform::setWideVectorsAllowed (bool allowed) noexcept
{
    wideVectors = allowed && machineRunsAvx2Builds();
}
