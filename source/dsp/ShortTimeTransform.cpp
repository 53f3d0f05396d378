#include "ShortTimeTransform.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double pi = 3.14159265358979323846;

// At a hop of N/4 the squared sine windows of the four overlapping frames add up to 2.
constexpr float overlapAddFactor = 0.5f;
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

// The ring is read as its two contiguous spans: position already points past the newest
// sample, so the oldest sample, frame index 0, is at position.
void ShortTimeTransform::analyseChannel (int channel) noexcept
{
    const auto* ring = inputRing[channel].data();
    const auto* w = window.data();
    auto* out = frame.get();
    const auto older = size - position;

    for (int k = 0; k < older; ++k)
        out[k] = ring[position + k] * w[k];

    for (int k = older; k < size; ++k)
        out[k] = ring[k - older] * w[k];

    fft->forward (out, spectrum[channel].get());
}

void ShortTimeTransform::synthesiseChannel (int channel, const float* gains) noexcept
{
    auto* bins = spectrum[channel].get();

    for (int k = 0; k < numBins; ++k)
    {
        bins[2 * k] *= gains[k];
        bins[2 * k + 1] *= gains[k];
    }

    auto* in = frame.get();
    fft->inverse (bins, in);

    auto* ring = outputRing[channel].data();
    const auto* w = synthesisWindow.data();
    const auto older = size - position;

    for (int k = 0; k < older; ++k)
        ring[position + k] += in[k] * w[k];

    for (int k = older; k < size; ++k)
        ring[k - older] += in[k] * w[k];
}
