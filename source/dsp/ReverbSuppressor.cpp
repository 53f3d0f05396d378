#include "ReverbSuppressor.h"

#include "VectorBuilds.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
constexpr double historySeconds = 0.025;
constexpr double peakHoldSeconds = 0.12;
constexpr double gainFallSeconds = 0.02;
constexpr double gainRiseSeconds = 0.005;
constexpr double shortestDecaySeconds = 0.1;
constexpr int neighbourReach = 3; // bins on each side that the tonality compares with

template <typename T>
void fillWith (std::vector<T>& values, T value) noexcept
{
    std::fill (values.begin(), values.end(), value);
}

// Band of a bin centred at hz, or -1 outside 20 Hz to 20 kHz.
[[nodiscard]] int bandOfFrequency (double hz) noexcept
{
    if (hz < 20.0 || hz > 20000.0)
        return -1;
    if (hz < 250.0)
        return 0;
    if (hz < 1000.0)
        return 1;
    if (hz < 4000.0)
        return 2;
    return 3;
}

// min and max in this argument order are std::clamp to [0, 1] bit for bit, signed zeros
// included, and compile to vector min and max instructions.
[[nodiscard]] inline float clampUnit (float x) noexcept
{
    return std::min (std::max (x, 0.0f), 1.0f);
}

// exp (-4 |ln (U / V)|) is (min / max)^4 exactly: no logarithm or exponential per bin.
[[nodiscard]] inline float steadinessOf (float u, float v) noexcept
{
    const auto guardedU = u + 1.0e-18f;
    const auto guardedV = v + 1.0e-18f;
    const auto ratio = std::min (guardedU, guardedV) / std::max (guardedU, guardedV);
    const auto squared = ratio * ratio;
    return squared * squared;
}

// Mean of the six neighbours of an interior bin, summed in double from the lowest up.
[[nodiscard]] inline double interiorNeighbourMean (const float* power, int k) noexcept
{
    const auto sum = static_cast<double> (power[k - 3]) + power[k - 2] + power[k - 1]
                   + power[k + 1] + power[k + 2] + power[k + 3];
    return sum / 6.0;
}

// The same near the ends of the spectrum, over the neighbours that exist.
[[nodiscard]] inline double edgeNeighbourMean (const float* power, int k, int numBins) noexcept
{
    double sum = 0.0;
    int count = 0;

    for (int n = k - neighbourReach; n <= k + neighbourReach; ++n)
    {
        if (n != k && n >= 0 && n < numBins)
        {
            sum += power[n];
            ++count;
        }
    }

    return sum / std::max (1, count);
}

// Gain smoothing of one bin from its raw gain and its two neighbours'.
[[nodiscard]] inline float smoothedGain (float left, float centre, float right, float current,
                                         const ReverbSuppressor::FrameConstants& constants) noexcept
{
    const auto target = 0.15f * left + 0.7f * centre + 0.15f * right;
    const auto c = current > target ? constants.fallCoeff : constants.riseCoeff;
    return std::min (std::max ((1.0f - c) * target + c * current, constants.floorGain), 1.0f);
}

// The per-bin arrays of the estimate, as separate non-aliasing pointers so that the
// vectoriser needs no run-time overlap checks.
struct EstimateTerms
{
    ReverbSuppressor::FrameConstants constants;
    float preserve;
    float unsuppressedBelow; // bins with less power keep a raw gain of 1
    int numBins;
};

// One run of bins: late estimate, peak hold, onset, steadiness, tonality, protection and
// raw gain, with the run's powers added in ascending order to its band.
template <bool interior>
[[gnu::always_inline]] inline void estimateRun (int begin, int end, const EstimateTerms& terms, float& bandSum,
                                                const float* __restrict power, float* __restrict late,
                                                float* __restrict history, float* __restrict peakHold,
                                                float* __restrict previous, float* __restrict raw) noexcept
{
    // Copies, so that no store in the loop could change them.
    const auto constants = terms.constants;
    const auto preserve = terms.preserve;
    const auto unsuppressedBelow = terms.unsuppressedBelow;
    const auto numBins = terms.numBins;
    const auto a = constants.decayFactor;
    const auto oneMinusA = 1.0 - a;
    auto sum = bandSum;

    for (int k = begin; k < end; ++k)
    {
        const auto u = power[k];
        const auto v = previous[k];

        late[k] = static_cast<float> (a * late[k] + oneMinusA * history[k]);
        history[k] = u;

        const auto peak = std::max (static_cast<float> (peakHold[k] * constants.peakFall), u);
        peakHold[k] = peak;

        const auto decaying = clampUnit (3.0f * (peak - u) / (peak + 1.0e-18f));
        const auto onset = clampUnit ((u - v) / (u + 1.0e-18f));
        const auto steadiness = steadinessOf (u, v);

        const auto neighbourMean = interior ? interiorNeighbourMean (power, k)
                                            : edgeNeighbourMean (power, k, numBins);
        const auto ratio = static_cast<float> (u / (neighbourMean + 1.0e-18));
        const auto tonality = clampUnit ((ratio - 1.0f) / 3.0f);

        const auto protection = std::max ((1.0f - 0.9f * decaying) * 0.95f * steadiness * tonality,
                                          0.98f * onset);
        const auto reference = std::max (0.15f * peak * decaying, late[k]);
        const auto suppressed = ReverbSuppressor::suppressionGain (u, reference, protection, preserve, constants);
        raw[k] = u < unsuppressedBelow ? 1.0f : suppressed;

        previous[k] = 0.5f * (v + u);
        sum += u;
    }

    bandSum = sum;
}

// Power spectrum: re^2 + im^2 summed over the channels in double, scaled, as float.
[[gnu::always_inline]] inline void powerPass (const float* __restrict first, const float* __restrict second,
                                              float* __restrict power, int numBins, double scale) noexcept
{
    if (second == nullptr)
    {
        for (int k = 0; k < numBins; ++k)
        {
            const double re = first[2 * k], im = first[2 * k + 1];
            power[k] = static_cast<float> ((re * re + im * im) * scale);
        }

        return;
    }

    for (int k = 0; k < numBins; ++k)
    {
        const double re0 = first[2 * k], im0 = first[2 * k + 1];
        const double re1 = second[2 * k], im1 = second[2 * k + 1];
        power[k] = static_cast<float> (((re0 * re0 + im0 * im0) + (re1 * re1 + im1 * im1)) * scale);
    }
}

[[gnu::always_inline]] inline void smoothingPass (const float* __restrict raw, float* __restrict smoothed, int numBins,
                                                  const ReverbSuppressor::FrameConstants& constants) noexcept
{
    const auto last = numBins - 1;
    smoothed[0] = smoothedGain (raw[0], raw[0], raw[1], smoothed[0], constants);

    for (int k = 1; k < last; ++k)
        smoothed[k] = smoothedGain (raw[k - 1], raw[k], raw[k + 1], smoothed[k], constants);

    smoothed[last] = smoothedGain (raw[last - 1], raw[last], raw[last], smoothed[last], constants);
}

// The three vectorised passes, built once for the baseline instruction set and, where
// the compiler can pick a build at run time, once more for AVX2. Both builds do the same
// operations in the same order (AVX2 alone brings no fused multiply-add), eight floats
// or four doubles at a time instead of four and two, so they give the same bits.
struct Passes
{
    void (*power) (const float*, const float*, float*, int, double) noexcept;
    void (*interiorEstimate) (int, int, const EstimateTerms&, float&, const float*, float*, float*, float*,
                              float*, float*) noexcept;
    void (*smoothing) (const float*, float*, int, const ReverbSuppressor::FrameConstants&) noexcept;
};

void powerBaseline (const float* __restrict first, const float* __restrict second, float* __restrict power,
                    int numBins, double scale) noexcept
{
    powerPass (first, second, power, numBins, scale);
}

void interiorEstimateBaseline (int begin, int end, const EstimateTerms& terms, float& bandSum,
                               const float* __restrict power, float* __restrict late, float* __restrict history,
                               float* __restrict peakHold, float* __restrict previous, float* __restrict raw) noexcept
{
    estimateRun<true> (begin, end, terms, bandSum, power, late, history, peakHold, previous, raw);
}

void smoothingBaseline (const float* __restrict raw, float* __restrict smoothed, int numBins,
                        const ReverbSuppressor::FrameConstants& constants) noexcept
{
    smoothingPass (raw, smoothed, numBins, constants);
}

// Bins near the ends of the spectrum, with fewer than six neighbours: a few, scalar.
void estimateEdge (int begin, int end, const EstimateTerms& terms, float& bandSum, const float* power,
                   float* late, float* history, float* peakHold, float* previous, float* raw) noexcept
{
    estimateRun<false> (begin, end, terms, bandSum, power, late, history, peakHold, previous, raw);
}

constexpr Passes baselinePasses { powerBaseline, interiorEstimateBaseline, smoothingBaseline };

#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
[[gnu::target ("avx2")]] void powerAvx2 (const float* __restrict first, const float* __restrict second,
                                         float* __restrict power, int numBins, double scale) noexcept
{
    powerPass (first, second, power, numBins, scale);
}

[[gnu::target ("avx2")]] void interiorEstimateAvx2 (int begin, int end, const EstimateTerms& terms, float& bandSum,
                                                    const float* __restrict power, float* __restrict late,
                                                    float* __restrict history, float* __restrict peakHold,
                                                    float* __restrict previous, float* __restrict raw) noexcept
{
    estimateRun<true> (begin, end, terms, bandSum, power, late, history, peakHold, previous, raw);
}

[[gnu::target ("avx2")]] void smoothingAvx2 (const float* __restrict raw, float* __restrict smoothed, int numBins,
                                             const ReverbSuppressor::FrameConstants& constants) noexcept
{
    smoothingPass (raw, smoothed, numBins, constants);
}

constexpr Passes avx2Passes { powerAvx2, interiorEstimateAvx2, smoothingAvx2 };

#else
constexpr Passes avx2Passes = baselinePasses;
#endif

[[nodiscard]] const Passes& passesFor (bool wideVectors) noexcept
{
    return wideVectors ? avx2Passes : baselinePasses;
}
} // namespace

ReverbSuppressor::FrameConstants ReverbSuppressor::computeFrameConstants (double hopSeconds,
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

float ReverbSuppressor::suppressionGain (float power, float reference, float protection,
                                         float preserve, const FrameConstants& constants) noexcept
{
    const auto wiener = power / (reference * constants.sensitivity * constants.overEstimation + power + 1.0e-24);
    const auto clamped = std::min (std::max (static_cast<float> (wiener), constants.floorGain), 1.0f);
    return clamped + (1.0f - clamped) * protection * preserve;
}

void ReverbSuppressor::prepare (double newSampleRate, int newFftSize, int newNumChannels, double powerNorm,
                                const EngineParameters& record)
{
    sampleRate = newSampleRate;
    fftSize = newFftSize;
    numChannels = newNumChannels;
    numBins = fftSize / 2 + 1;

    const auto hopSize = fftSize / 4;
    hopSeconds = hopSize / sampleRate;

    // (sum x powerNorm) / channels, with the division by 1 or 2 exact as a product.
    powerScale = powerNorm / numChannels;

    const auto bins = (size_t) numBins;
    framePower.assign (bins, 0.0f);
    lateEstimate.assign (bins, 0.0f);
    peakHold.assign (bins, 0.0f);
    prevPower.assign (bins, 0.0f);
    rawGain.assign (bins, 1.0f);
    gain.assign (bins, 1.0f);

    historyLength = std::max (1, static_cast<int> (std::ceil (historySeconds / hopSeconds)));
    powerHistory.assign ((size_t) historyLength * bins, 0.0f);

    smoothedReduction = record.reduction * 0.01f;
    smoothedDecay = record.decay;
    smoothedSensitivity = record.sensitivity * 0.01f;
    smoothedPreserve = record.preserve * 0.01f;

    wideVectors = machineHasWideVectors();
    prepareBinRuns();
    reset();
}

bool ReverbSuppressor::machineHasWideVectors() noexcept
{
    return machineRunsAvx2Builds();
}

void ReverbSuppressor::prepareBinRuns()
{
    binRuns.clear();

    for (int k = 0; k < numBins; ++k)
    {
        const auto band = bandOfFrequency (k * sampleRate / fftSize);
        const auto interior = k >= neighbourReach && k + neighbourReach < numBins;

        if (binRuns.empty() || binRuns.back().band != band || binRuns.back().interior != interior)
            binRuns.push_back ({ k, k + 1, band, interior });
        else
            binRuns.back().end = k + 1;
    }
}

void ReverbSuppressor::reset() noexcept
{
    historyIndex = 0;
    bandEnergies = {};
    fillWith (framePower, 0.0f);
    fillWith (lateEstimate, 0.0f);
    fillWith (peakHold, 0.0f);
    fillWith (prevPower, 0.0f);
    fillWith (powerHistory, 0.0f);
    fillWith (gain, 1.0f);
}

void ReverbSuppressor::smoothControls (const EngineParameters& record) noexcept
{
    smoothedReduction += 0.25f * (record.reduction * 0.01f - smoothedReduction);
    smoothedDecay += 0.15f * (record.decay - smoothedDecay);
    smoothedSensitivity += 0.25f * (record.sensitivity * 0.01f - smoothedSensitivity);
    smoothedPreserve += 0.25f * (record.preserve * 0.01f - smoothedPreserve);
}

void ReverbSuppressor::processFrame (const float* const* spectra) noexcept
{
    computePower (spectra);

    const auto constants = computeFrameConstants (hopSeconds, smoothedDecay, smoothedReduction, smoothedSensitivity);
    computeRawGains (constants);
    smoothGains (constants);

    historyIndex = (historyIndex + 1) % historyLength;
}

void ReverbSuppressor::computePower (const float* const* spectra) noexcept
{
    passesFor (wideVectors).power (spectra[0], numChannels > 1 ? spectra[1] : nullptr, framePower.data(), numBins, powerScale);
}

void ReverbSuppressor::computeRawGains (const FrameConstants& constants) noexcept
{
    // Without reduction every raw gain is 1; every power is finite, so below infinity says so.
    const auto suppressing = smoothedReduction >= 1.0e-5f;
    const auto unsuppressedBelow = suppressing ? 1.0e-16f : std::numeric_limits<float>::infinity();
    const EstimateTerms terms { constants, smoothedPreserve, unsuppressedBelow, numBins };
    float* history = powerHistory.data() + (size_t) historyIndex * (size_t) numBins;
    float outsideEveryBand = 0.0f;
    const auto& passes = passesFor (wideVectors);
    bandEnergies = {};

    for (const auto& run : binRuns)
    {
        auto& bandSum = run.band < 0 ? outsideEveryBand : bandEnergies.power[run.band];
        const auto estimate = run.interior ? passes.interiorEstimate : estimateEdge;
        estimate (run.begin, run.end, terms, bandSum, framePower.data(), lateEstimate.data(), history,
                  peakHold.data(), prevPower.data(), rawGain.data());
    }

    // The DC bin is never suppressed by its own estimate.
    rawGain[0] = 1.0f;
}

void ReverbSuppressor::smoothGains (const FrameConstants& constants) noexcept
{
    passesFor (wideVectors).smoothing (rawGain.data(), gain.data(), numBins, constants);
}
