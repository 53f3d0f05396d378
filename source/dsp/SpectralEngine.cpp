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
    for (const auto& control : EngineParameters::continuousControls)
        if (! std::isfinite (record.*control.field))
            record.*control.field = previous.*control.field;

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

    transform.prepare (fftOrder, numChannels);
    const auto windowSum = transform.getWindowSum();
    powerNorm = 4.0 / (windowSum * windowSum);

    for (int c = 0; c < maxChannels; ++c)
        dryDelay[c].assign ((size_t) fftSize, 0.0);

    suppressor.prepare (sampleRate, fftSize, numChannels, powerNorm, record);
    outputStage.prepare (sampleRate, record);
    display.prepare (sampleRate, fftSize);
    params = record;
    reset();
}

void SpectralEngine::reset() noexcept
{
    frameCounter = 0;
    transform.reset();

    for (int c = 0; c < maxChannels; ++c)
    {
        wetSample[c] = 0.0;
        drySample[c] = 0.0;
    }

    for (int c = 0; c < maxChannels; ++c)
        fillWith (dryDelay[c], 0.0);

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
    const auto position = (size_t) transform.getPosition();

    for (int c = 0; c < numChannels; ++c)
    {
        const auto x = sanitize (io[c]);
        auto& dry = dryDelay[c][position];
        drySample[c] = dry;
        dry = x;

        wetSample[c] = transform.exchange (c, static_cast<float> (x));
        io[c] = OutputStage::mix (drySample[c], wetSample[c], ramps);
    }

    if (! transform.advance())
        return false;

    processFrame (analyse);
    return true;
}

void SpectralEngine::processFrame (bool analyse) noexcept
{
    suppressor.smoothControls (params);
    transform.analyse();

    const float* spectra[maxChannels] { transform.getSpectrum (0), transform.getSpectrum (1) };
    suppressor.processFrame (spectra);
    ++frameCounter;

    if (analyse)
        display.analyse (suppressor.getFramePower().data(), suppressor.getGains().data(),
                         outputStage.getOutputGain(), outputStage.getWetMix(), frameCounter);

    transform.synthesise (suppressor.getGains().data());
}
