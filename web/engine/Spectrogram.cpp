/*
 * Turns a take, fed in pieces of any size, into a grid of levels per column and display band. Both
 * add() and finish() feed push(), which fills one ring per channel and has analyseFrame() add each
 * completed frame's band powers to its column; finish() then turns the sums into mean levels. The
 * rings, their write position and the frame counters carry over between calls, so pieces must come
 * in order, and add() must not follow finish(), which may have run past the take's end.
 */
#include "Spectrogram.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double frameSeconds = 0.04; // bins about 25 Hz apart at any rate

// Rounds up to a power of two for the FFT: 48000 Hz gives 1920 samples, so order 11 and 2048
// samples. The clamp keeps frames between 512 and 16384 samples. The rate must be above zero for
// the logarithm.
[[nodiscard]] int frameOrderFor (double sampleRate)
{
    return std::clamp (static_cast<int> (std::ceil (std::log2 (sampleRate * frameSeconds))), 9, 14);
}
} // namespace

// The hop is one column's width, capped at a frame: 480000 samples in 1000 columns give 480.
// Starting received at half a frame centres the first frame on the take's first sample.
Spectrogram::Spectrogram (double sampleRate, int channels, int columns, double takeLength)
    : numChannels (std::clamp (channels, 1, SpectralEngine::maxChannels)),
      numColumns (std::max (columns, 1)),
      length (std::max (takeLength, 0.0)),
      frameLength (1 << frameOrderFor (sampleRate)),
      hop (std::clamp (static_cast<int> (length / numColumns), 1, frameLength)),
      fft (frameOrderFor (sampleRate)),
      window ((size_t) frameLength),
      frame ((size_t) frameLength),
      spectrum ((size_t) fft.getNumBins() * 2),
      power ((size_t) fft.getNumBins()),
      received (frameLength / 2),
      nextFrameEnd (frameLength),
      sums ((size_t) numColumns * numDisplayBands, 0.0),
      frames ((size_t) numColumns, 0),
      levels ((size_t) numColumns * numDisplayBands, displayFloorDb)
{
    const auto pi = std::acos (-1.0);
    double windowSum = 0.0;

    for (int j = 0; j < frameLength; ++j)
    {
        window[(size_t) j] = static_cast<float> (0.5 - 0.5 * std::cos (2.0 * pi * j / frameLength));
        windowSum += window[(size_t) j];
    }

    // A full-scale sine on a bin peaks at half the window's sum. With 2048 samples the sum is 1024
    // and the peak 512, and 512 squared times 4 / 1024 squared is 1.
    powerScale = 4.0 / (windowSum * windowSum) / numChannels;

    for (auto& channel : history)
        channel.assign ((size_t) frameLength, 0.0f);

    written = frameLength / 2; // the silence before the take's start

    for (int b = 0; b < numDisplayBands; ++b)
        bands[b] = displayBandBins (sampleRate, frameLength, b);
}

void Spectrogram::add (std::uintptr_t first, std::uintptr_t second, int count)
{
    const float* channels[] { reinterpret_cast<const float*> (first),
                              reinterpret_cast<const float*> (numChannels > 1 ? second : first) };
    // Both length + frameLength / 2 and received include the leading silence, so the difference is
    // what the take still lacks.
    const auto takeLeft = static_cast<std::int64_t> (length) + frameLength / 2 - received;
    push (channels, static_cast<int> (std::clamp<std::int64_t> (count, 0, takeLeft)));
}

std::uintptr_t Spectrogram::finish()
{
    const std::vector<float> silence ((size_t) hop, 0.0f);
    const float* channels[] { silence.data(), silence.data() };

    // The silence buffer is one hop long, which bounds each push. An empty take skips the loop and
    // keeps every level at the floor.
    while (static_cast<double> (frameCentre) < length)
        push (channels, static_cast<int> (std::min<std::int64_t> (hop, nextFrameEnd - received)));

    // Powers are averaged before the change to decibels. A column without a frame keeps the floor
    // and avoids a division by zero.
    for (size_t column = 0; column < frames.size(); ++column)
        if (frames[column] > 0)
            for (size_t b = 0; b < (size_t) numDisplayBands; ++b)
                levels[column * numDisplayBands + b] = displayLevelOf (sums[column * numDisplayBands + b] / frames[column]);

    return reinterpret_cast<std::uintptr_t> (levels.data());
}

// Into the rings a run at a time, each run ending where the next frame is complete.
void Spectrogram::push (const float* const* channels, int count)
{
    for (int done = 0; done < count;)
    {
        // Each bound is at least 1, as the frame end moves on once reached and written wraps, so
        // the loop always advances.
        const auto run = static_cast<int> (std::min<std::int64_t> ({ count - done, nextFrameEnd - received, frameLength - written }));

        for (int c = 0; c < numChannels; ++c)
            std::copy (channels[c] + done, channels[c] + done + run, history[c].begin() + written);

        done += run;
        received += run;
        written = (written + run) % frameLength;

        if (received == nextFrameEnd)
        {
            // A centre below length also means length is above zero, which analyseFrame() divides
            // by.
            if (static_cast<double> (frameCentre) < length)
                analyseFrame();

            nextFrameEnd += hop;
            frameCentre += hop;
        }
    }
}

void Spectrogram::analyseFrame()
{
    const auto bins = fft.getNumBins();
    std::fill (power.begin(), power.end(), 0.0);

    for (int c = 0; c < numChannels; ++c)
    {
        // The ring's oldest sample is where the next one goes.
        const auto oldest = (size_t) written;
        const auto* ring = history[c].data();
        const auto toEnd = (size_t) frameLength - oldest;

        // Unrolls the ring in time order so the window lines up: with written at 480 of 2048,
        // places 480 to 2047 come first, then 0 to 479.
        for (size_t j = 0; j < toEnd; ++j)
            frame[j] = ring[oldest + j] * window[j];

        for (size_t j = toEnd; j < (size_t) frameLength; ++j)
            frame[j] = ring[j - toEnd] * window[j];

        fft.forward (frame.get(), spectrum.get());

        for (int k = 0; k < bins; ++k)
            power[(size_t) k] += (double) spectrum[(size_t) (2 * k)] * spectrum[(size_t) (2 * k)]
                               + (double) spectrum[(size_t) (2 * k + 1)] * spectrum[(size_t) (2 * k + 1)];
    }

    // Centre 960 of 480000 samples falls in column 2 of 1000. The minimum guards against rounding
    // up past the last column.
    const auto column = std::min<std::int64_t> (numColumns - 1, static_cast<std::int64_t> (frameCentre * (double) numColumns / length));
    auto* sum = sums.data() + column * numDisplayBands;

    for (int b = 0; b < numDisplayBands; ++b)
    {
        if (! bands[b].active)
            continue;

        double strongest = 0.0;

        for (int k = bands[b].first; k <= bands[b].last; ++k)
            strongest = std::max (strongest, power[(size_t) k]);

        sum[b] += strongest * powerScale;
    }

    // Counted once per frame, not per channel, as powerScale already holds the division by the
    // channels.
    ++frames[(size_t) column];
}
