#include "SpectralEngine.h"

#include "Sanitize.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double minimumFrameSeconds = 0.032;

template <typename T>
void fillWith (std::vector<T>& values, T value) noexcept
{
    std::fill (values.begin(), values.end(), value);
}

// A host can send NaN for a parameter and the framework passes it on. In the per-frame
// smoothing it would stay for good and silence the output, so a control that is not
// finite keeps its previous value.
[[nodiscard]] EngineParameters withFiniteControls (EngineParameters record, const EngineParameters& previous) noexcept
{
    const auto keepFinite = [] (float& value, float last) noexcept
    {
        if (! std::isfinite (value))
            value = last;
    };

    keepFinite (record.reduction, previous.reduction);
    keepFinite (record.decay, previous.decay);
    keepFinite (record.sensitivity, previous.sensitivity);
    keepFinite (record.preserve, previous.preserve);
    keepFinite (record.outputDb, previous.outputDb);
    return record;
}
} // namespace

void SpectralEngine::prepare (double newSampleRate, int newNumChannels, const EngineParameters& requested)
{
    jassert (newSampleRate > 0.0);
    jassert (newNumChannels == 1 || newNumChannels == 2);

    const auto record = withFiniteControls (requested, params);

    sampleRate = newSampleRate;
    numChannels = newNumChannels;

    fftOrder = std::clamp (static_cast<int> (std::ceil (std::log2 (sampleRate * minimumFrameSeconds))), 9, 14);
    fftSize = 1 << fftOrder;
    hopSize = fftSize / 4;
    numBins = fftSize / 2 + 1;

    fft = std::make_unique<juce::dsp::FFT> (fftOrder);

    window.resize (static_cast<size_t> (fftSize));
    double windowSum = 0.0;

    for (int i = 0; i < fftSize; ++i)
    {
        window[(size_t) i] = static_cast<float> (std::sin ((i + 0.5) * juce::MathConstants<double>::pi / fftSize));
        windowSum += window[(size_t) i];
    }

    powerNorm = 4.0 / (windowSum * windowSum);

    for (int c = 0; c < maxChannels; ++c)
    {
        inputRing[c].assign ((size_t) fftSize, 0.0f);
        outputRing[c].assign ((size_t) fftSize, 0.0f);
        dryDelay[c].assign ((size_t) fftSize, 0.0);
        fftBuffer[c].assign ((size_t) (2 * fftSize), 0.0f);
    }

    suppressor.prepare (sampleRate, fftSize, numChannels, powerNorm, record);
    outputStage.prepare (sampleRate, record);
    display.prepare (sampleRate, fftSize);
    params = record;
    reset();
}

void SpectralEngine::reset() noexcept
{
    writePos = 0;
    samplesSinceFrame = 0;
    frameCounter = 0;

    for (int c = 0; c < maxChannels; ++c)
    {
        wetSample[c] = 0.0;
        drySample[c] = 0.0;
    }

    for (int c = 0; c < maxChannels; ++c)
    {
        fillWith (inputRing[c], 0.0f);
        fillWith (outputRing[c], 0.0f);
        fillWith (dryDelay[c], 0.0);
    }

    suppressor.reset();
}

void SpectralEngine::setParameters (const EngineParameters& requested, bool listen) noexcept
{
    params = withFiniteControls (requested, params);
    outputStage.setTargets (params, listen);
}

bool SpectralEngine::processSample (double* io, bool analyse) noexcept
{
    const auto ramps = outputStage.advance();

    for (int c = 0; c < numChannels; ++c)
    {
        const auto x = sanitize (io[c]);
        auto& dry = dryDelay[c][(size_t) writePos];
        drySample[c] = dry;
        dry = x;

        auto& overlap = outputRing[c][(size_t) writePos];
        wetSample[c] = overlap;
        overlap = 0.0f;

        inputRing[c][(size_t) writePos] = static_cast<float> (x);
        io[c] = OutputStage::mix (drySample[c], wetSample[c], ramps);
    }

    writePos = (writePos + 1) & (fftSize - 1);

    if (++samplesSinceFrame < hopSize)
        return false;

    samplesSinceFrame = 0;
    processFrame (analyse);
    return true;
}

void SpectralEngine::processFrame (bool analyse) noexcept
{
    suppressor.smoothControls (params);

    for (int c = 0; c < numChannels; ++c)
        analyseChannel (c);

    const float* spectra[maxChannels] { fftBuffer[0].data(), fftBuffer[1].data() };
    suppressor.processFrame (spectra);
    ++frameCounter;

    if (analyse)
        display.analyse (suppressor.getFramePower().data(), suppressor.getGains().data(),
                         outputStage.getOutputGain(), outputStage.getWetMix(), frameCounter);

    for (int c = 0; c < numChannels; ++c)
        synthesiseChannel (c);
}

void SpectralEngine::analyseChannel (int channel) noexcept
{
    auto& buffer = fftBuffer[channel];
    const auto& ring = inputRing[channel];
    fillWith (buffer, 0.0f);

    // writePos already points past the newest sample: k = 0 is the oldest one.
    for (int k = 0; k < fftSize; ++k)
        buffer[(size_t) k] = ring[(size_t) ringIndex (k)] * window[(size_t) k];

    fft->performRealOnlyForwardTransform (buffer.data(), true);
}

void SpectralEngine::synthesiseChannel (int channel) noexcept
{
    auto& buffer = fftBuffer[channel];
    const auto& gain = suppressor.getGains();

    for (int k = 0; k < numBins; ++k)
    {
        buffer[(size_t) (2 * k)] *= gain[(size_t) k];
        buffer[(size_t) (2 * k + 1)] *= gain[(size_t) k];
    }

    fft->performRealOnlyInverseTransform (buffer.data());

    auto& ring = outputRing[channel];

    for (int k = 0; k < fftSize; ++k)
        ring[(size_t) ringIndex (k)] += buffer[(size_t) k] * window[(size_t) k] * 0.5f;
}
