#include "SpectralEngine.h"

#include "Sanitize.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double minimumFrameSeconds = 0.032;
constexpr double historySeconds = 0.025;
constexpr double outputRampSeconds = 0.025;
constexpr double mixRampSeconds = 0.02;
constexpr double peakHoldSeconds = 0.12;
constexpr double gainFallSeconds = 0.02;
constexpr double gainRiseSeconds = 0.005;
constexpr double shortestDecaySeconds = 0.1;

template <typename T>
void fillWith (std::vector<T>& values, T value) noexcept
{
    std::fill (values.begin(), values.end(), value);
}

[[nodiscard]] int bandOfFrequency (double hz) noexcept
{
    if (hz < 250.0)
        return 0;
    if (hz < 1000.0)
        return 1;
    if (hz < 4000.0)
        return 2;
    return 3;
}

// A target within rounding of the present one leaves a running ramp alone.
template <typename Ramp>
void retarget (Ramp& ramp, double target) noexcept
{
    if (! juce::approximatelyEqual (target, ramp.getTargetValue()))
        ramp.setTargetValue (target);
}

[[nodiscard]] float toDecibels (double power) noexcept
{
    return static_cast<float> (10.0 * std::log10 (std::max (1.0e-12, power)));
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

    transform.prepare (fftOrder, numChannels);
    const auto windowSum = transform.getWindowSum();
    powerNorm = 4.0 / (windowSum * windowSum);

    for (int c = 0; c < maxChannels; ++c)
        dryDelay[c].assign ((size_t) fftSize, 0.0);

    const auto bins = (size_t) numBins;
    framePower.assign (bins, 0.0f);
    lateEstimate.assign (bins, 0.0f);
    peakHold.assign (bins, 0.0f);
    prevPower.assign (bins, 0.0f);
    rawGain.assign (bins, 1.0f);
    gain.assign (bins, 1.0f);

    historyLength = std::max (1, static_cast<int> (std::ceil (historySeconds / (hopSize / sampleRate))));
    powerHistory.assign ((size_t) historyLength * bins, 0.0f);

    outputGain.reset (static_cast<int> (std::floor (sampleRate * outputRampSeconds)));
    outputGain.setCurrentAndTargetValue (std::pow (10.0, record.outputDb / 20.0));

    const auto mixRampLength = static_cast<int> (std::floor (sampleRate * mixRampSeconds));
    bypassMix.reset (mixRampLength);
    wetMix.reset (mixRampLength);
    listenMix.reset (mixRampLength);
    bypassMix.setCurrentAndTargetValue (record.bypass ? 1.0 : 0.0);
    wetMix.setCurrentAndTargetValue (record.reduction > 0.0f ? 1.0 : 0.0);
    listenMix.setCurrentAndTargetValue (0.0);

    params = record;
    smoothedReduction = record.reduction * 0.01f;
    smoothedDecay = record.decay;
    smoothedSensitivity = record.sensitivity * 0.01f;
    smoothedPreserve = record.preserve * 0.01f;

    prepareDisplayBands();
    reset();
}

void SpectralEngine::prepareDisplayBands() noexcept
{
    const auto lastBin = numBins - 1;

    for (int b = 0; b < numDisplayBands; ++b)
    {
        const auto low = displayBandLowHz (b);
        const auto high = displayBandHighHz (b);
        const auto first = std::clamp (static_cast<int> (std::round (fftSize * low / sampleRate)), 1, lastBin);
        displayFirstBin[b] = first;
        displayLastBin[b] = std::clamp (static_cast<int> (std::round (fftSize * high / sampleRate)), first, lastBin);
        displayBandActive[b] = low < 0.49 * sampleRate;
    }
}

void SpectralEngine::reset() noexcept
{
    historyIndex = 0;
    frameCounter = 0;
    transform.reset();

    for (int c = 0; c < maxChannels; ++c)
    {
        wetSample[c] = 0.0;
        drySample[c] = 0.0;
    }

    bandEnergies = {};

    for (int c = 0; c < maxChannels; ++c)
        fillWith (dryDelay[c], 0.0);

    fillWith (framePower, 0.0f);
    fillWith (lateEstimate, 0.0f);
    fillWith (peakHold, 0.0f);
    fillWith (prevPower, 0.0f);
    fillWith (powerHistory, 0.0f);
    fillWith (gain, 1.0f);
}

void SpectralEngine::setParameters (const EngineParameters& requested, bool listen) noexcept
{
    params = withFiniteControls (requested, params);
    retarget (outputGain, std::pow (10.0, params.outputDb / 20.0));
    retarget (bypassMix, params.bypass ? 1.0 : 0.0);
    retarget (wetMix, params.reduction > 0.0f ? 1.0 : 0.0);
    retarget (listenMix, listen ? 1.0 : 0.0);
}

double SpectralEngine::mixOutput (double dry, double wet, double outputGainFactor,
                                  double bypassAmount, double wetAmount, double listenAmount) noexcept
{
    auto y = wetAmount != 0.0 ? dry + (wet - dry) * wetAmount : dry;

    if (listenAmount != 0.0)
        y = y + (dry - 2.0 * y) * listenAmount;

    if (bypassAmount == 1.0)
        return dry;

    y *= outputGainFactor;
    return sanitize (y + (dry - y) * bypassAmount);
}

bool SpectralEngine::processSample (double* io, bool analyse) noexcept
{
    const auto g = outputGain.getNextValue();
    const auto b = bypassMix.getNextValue();
    const auto w = wetMix.getNextValue();
    const auto l = listenMix.getNextValue();

    const auto position = (size_t) transform.getPosition();

    for (int c = 0; c < numChannels; ++c)
    {
        const auto x = sanitize (io[c]);
        auto& dry = dryDelay[c][position];
        drySample[c] = dry;
        dry = x;

        wetSample[c] = transform.exchange (c, static_cast<float> (x));
        io[c] = mixOutput (drySample[c], wetSample[c], g, b, w, l);
    }

    if (! transform.advance())
        return false;

    processFrame (analyse);
    return true;
}

void SpectralEngine::processFrame (bool analyse) noexcept
{
    smoothControls();

    transform.analyse();
    computePowerAndBands();

    const auto constants = computeFrameConstants (hopSize / sampleRate, smoothedDecay,
                                                  smoothedReduction, smoothedSensitivity);
    computeRawGains (constants);
    smoothGains (constants);

    historyIndex = (historyIndex + 1) % historyLength;
    ++frameCounter;

    if (analyse)
        computeDisplayLevels();

    transform.synthesise (gain.data());
}

void SpectralEngine::smoothControls() noexcept
{
    smoothedReduction += 0.25f * (params.reduction * 0.01f - smoothedReduction);
    smoothedDecay += 0.15f * (params.decay - smoothedDecay);
    smoothedSensitivity += 0.25f * (params.sensitivity * 0.01f - smoothedSensitivity);
    smoothedPreserve += 0.25f * (params.preserve * 0.01f - smoothedPreserve);
}

void SpectralEngine::computePowerAndBands() noexcept
{
    bandEnergies = {};

    for (int k = 0; k < numBins; ++k)
    {
        double sum = 0.0;

        for (int c = 0; c < numChannels; ++c)
        {
            const auto* spectrum = transform.getSpectrum (c);
            const double re = spectrum[2 * k];
            const double im = spectrum[2 * k + 1];
            sum += re * re + im * im;
        }

        const auto power = static_cast<float> (sum * powerNorm / numChannels);
        framePower[(size_t) k] = power;

        const auto hz = k * sampleRate / fftSize;

        if (hz >= 20.0 && hz <= 20000.0)
            bandEnergies.power[bandOfFrequency (hz)] += power;
    }
}

SpectralEngine::FrameConstants SpectralEngine::computeFrameConstants (double hopSeconds,
                                                                      float decay,
                                                                      float reduction,
                                                                      float sensitivity) noexcept
{
    FrameConstants constants {};
    const double effectiveDecay = std::max (static_cast<double> (decay), shortestDecaySeconds);
    const double reductionFraction = reduction;

    constants.decayFactor = std::exp (-std::log (1.0e6) * hopSeconds / effectiveDecay);
    constants.peakFall = std::exp (-hopSeconds / peakHoldSeconds);
    constants.floorGain = static_cast<float> (std::pow (10.0, -24.0 * reductionFraction / 20.0));
    constants.sensitivity = 0.1 + 0.9 * static_cast<double> (sensitivity);
    constants.overEstimation = 6.0 * reductionFraction * reductionFraction;
    constants.fallCoeff = static_cast<float> (std::exp (-hopSeconds / gainFallSeconds));
    constants.riseCoeff = static_cast<float> (std::exp (-hopSeconds / gainRiseSeconds));
    return constants;
}

float SpectralEngine::suppressionGain (float power, float reference, float protection,
                                       float preserve, const FrameConstants& constants) noexcept
{
    const auto wiener = power / (reference * constants.sensitivity * constants.overEstimation + power + 1.0e-24);
    const auto clamped = std::clamp (static_cast<float> (wiener), constants.floorGain, 1.0f);
    return clamped + (1.0f - clamped) * protection * preserve;
}

void SpectralEngine::computeRawGains (const FrameConstants& constants) noexcept
{
    const auto a = constants.decayFactor;
    const auto suppressing = smoothedReduction >= 1.0e-5f;
    float* history = powerHistory.data() + (size_t) historyIndex * (size_t) numBins;

    for (int k = 0; k < numBins; ++k)
    {
        const auto i = (size_t) k;
        const auto u = framePower[i];
        const auto v = prevPower[i];

        lateEstimate[i] = static_cast<float> (a * lateEstimate[i] + (1.0 - a) * history[i]);
        history[i] = u;

        peakHold[i] = std::max (static_cast<float> (peakHold[i] * constants.peakFall), u);
        const auto peak = peakHold[i];

        const auto decaying = std::clamp (3.0f * (peak - u) / (peak + 1.0e-18f), 0.0f, 1.0f);
        const auto onset = std::clamp ((u - v) / (u + 1.0e-18f), 0.0f, 1.0f);
        const auto steadiness = std::exp (-4.0f * std::abs (std::log ((u + 1.0e-18f) / (v + 1.0e-18f))));

        double neighbourSum = 0.0;
        int neighbourCount = 0;

        for (int n = k - 3; n <= k + 3; ++n)
        {
            if (n != k && n >= 0 && n < numBins)
            {
                neighbourSum += framePower[(size_t) n];
                ++neighbourCount;
            }
        }

        const auto neighbourMean = neighbourSum / std::max (1, neighbourCount);
        const auto ratio = static_cast<float> (u / (neighbourMean + 1.0e-18));
        const auto tonality = std::clamp ((ratio - 1.0f) / 3.0f, 0.0f, 1.0f);

        const auto protection = std::max ((1.0f - 0.9f * decaying) * 0.95f * steadiness * tonality,
                                          0.98f * onset);
        const auto reference = std::max (0.15f * peak * decaying, lateEstimate[i]);
        const auto unsuppressed = k == 0 || u < 1.0e-16f || ! suppressing;
        rawGain[i] = unsuppressed ? 1.0f : suppressionGain (u, reference, protection, smoothedPreserve, constants);

        prevPower[i] = 0.5f * (v + u);
    }
}

void SpectralEngine::smoothGains (const FrameConstants& constants) noexcept
{
    const auto lastBin = numBins - 1;

    for (int k = 0; k < numBins; ++k)
    {
        const auto target = 0.15f * rawGain[(size_t) std::max (k - 1, 0)]
                          + 0.7f * rawGain[(size_t) k]
                          + 0.15f * rawGain[(size_t) std::min (k + 1, lastBin)];
        auto& current = gain[(size_t) k];
        const auto c = current > target ? constants.fallCoeff : constants.riseCoeff;
        current = std::clamp ((1.0f - c) * target + c * current, constants.floorGain, 1.0f);
    }
}

void SpectralEngine::computeDisplayLevels() noexcept
{
    displayStamp = frameCounter;
    const auto og = outputGain.getCurrentValue();
    const auto wm = wetMix.getCurrentValue();

    for (int b = 0; b < numDisplayBands; ++b)
    {
        double in = 0.0, out = 0.0, removed = 0.0;

        if (displayBandActive[b])
        {
            for (int k = displayFirstBin[b]; k <= displayLastBin[b]; ++k)
            {
                const double p = framePower[(size_t) k];
                const double heard = 1.0 + (gain[(size_t) k] - 1.0) * wm;
                in = std::max (in, p);
                out = std::max (out, p * heard * heard * og * og);
                removed = std::max (removed, (1.0 - heard) * (1.0 - heard) * p);
            }
        }

        displayLevels[0][b] = toDecibels (in);
        displayLevels[1][b] = toDecibels (out);
        displayLevels[2][b] = toDecibels (removed);
    }
}
