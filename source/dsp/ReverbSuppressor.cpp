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

// Sum of the six neighbours of an interior bin, in pairs around it.
[[nodiscard]] inline float interiorNeighbourSum (const float* power, int k) noexcept
{
    return (power[k - 3] + power[k + 3]) + (power[k - 2] + power[k + 2]) + (power[k - 1] + power[k + 1]);
}

// The same near the ends of the spectrum, over the neighbours that exist, as a sum of six
// with the missing ones zero; neighbourCount() says how many there are.
[[nodiscard]] inline float edgeNeighbourSum (const float* power, int k, int numBins) noexcept
{
    const auto at = [&] (int n) { return n >= 0 && n < numBins ? power[n] : 0.0f; };
    return (at (k - 3) + at (k + 3)) + (at (k - 2) + at (k + 2)) + (at (k - 1) + at (k + 1));
}

[[nodiscard]] inline int neighbourCount (int k, int numBins) noexcept
{
    return std::min (k + neighbourReach, numBins - 1) - std::max (k - neighbourReach, 0);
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
    float referenceWeight; // sensitivity x over-estimation, as the gain's float arithmetic uses it
    float preserve;
    float unsuppressedBelow; // bins with less power keep a raw gain of 1
    int numBins;
};

// One run of bins: late estimate, peak hold, onset, steadiness, tonality, protection and
// raw gain. Four float divisions a bin: onset and steadiness share the reciprocal of the
// larger of the two powers, and the tonality's mean is folded into its one quotient.
// The neighbours' powers are the same array read through a pointer of its own: through
// power itself the compiler carries power[k + 1] over to the next bin, a recurrence that
// keeps the loop scalar where the vectoriser cannot sink it (WebAssembly's).
template <bool interior>
[[gnu::always_inline]] inline void estimateRun (int begin, int end, const EstimateTerms& terms,
                                                const float* __restrict power, const float* __restrict neighbours,
                                                float* __restrict late,
                                                float* __restrict history, float* __restrict peakHold,
                                                float* __restrict previous, float* __restrict raw) noexcept
{
    // Copies, so that no store in the loop could change them.
    const auto constants = terms.constants;
    const auto referenceWeight = terms.referenceWeight;
    const auto preserve = terms.preserve;
    const auto unsuppressedBelow = terms.unsuppressedBelow;
    const auto numBins = terms.numBins;
    const auto a = constants.decayFactor;
    const auto oneMinusA = 1.0 - a;

    for (int k = begin; k < end; ++k)
    {
        const auto u = power[k];
        const auto v = previous[k];

        late[k] = static_cast<float> (a * late[k] + oneMinusA * history[k]);
        history[k] = u;

        const auto peak = std::max (static_cast<float> (peakHold[k] * constants.peakFall), u);
        peakHold[k] = peak;

        const auto decaying = clampUnit (3.0f * (peak - u) / (peak + 1.0e-18f));

        // With u above v the larger guarded power is u's, the onset's own denominator;
        // otherwise the onset is clamped to 0 either way.
        const auto guardedU = u + 1.0e-18f;
        const auto guardedV = v + 1.0e-18f;
        const auto inverseLarger = 1.0f / std::max (guardedU, guardedV);
        const auto onset = clampUnit ((u - v) * inverseLarger);
        // exp (-4 |ln (U / V)|) is (min / max)^4 exactly: no logarithm or exponential per bin.
        const auto steadyRatio = std::min (guardedU, guardedV) * inverseLarger;
        const auto steadySquared = steadyRatio * steadyRatio;
        const auto steadiness = steadySquared * steadySquared;

        // (u / m - 1) / 3 for the neighbours' guarded mean m = (sum + count 1e-18) / count,
        // as one quotient.
        const auto neighbourSum = interior ? interiorNeighbourSum (neighbours, k)
                                           : edgeNeighbourSum (neighbours, k, numBins);
        const auto count = interior ? 6.0f : static_cast<float> (neighbourCount (k, numBins));
        const auto guardedSum = neighbourSum + count * 1.0e-18f;
        const auto tonality = clampUnit ((u * count - guardedSum) / (3.0f * guardedSum));

        const auto protection = std::max ((1.0f - 0.9f * decaying) * 0.95f * steadiness * tonality, 0.98f * onset);
        const auto reference = std::max (0.15f * peak * decaying, late[k]);
        const auto wiener = u / (reference * referenceWeight + u + 1.0e-24f);
        const auto clamped = std::min (std::max (wiener, constants.floorGain), 1.0f);
        const auto suppressed = clamped + (1.0f - clamped) * protection * preserve;
        raw[k] = u < unsuppressedBelow ? 1.0f : suppressed;

        previous[k] = 0.5f * (v + u);
    }
}

// Sum of a band's powers in eight interleaved partial sums, combined pairwise: the same
// order in every build, and no chain of dependent additions through the band.
[[gnu::always_inline]] inline float bandSumOf (const float* __restrict power, int begin, int end) noexcept
{
    float lanes[8] {};
    auto k = begin;

    for (; k + 8 <= end; k += 8)
        for (int lane = 0; lane < 8; ++lane)
            lanes[lane] += power[k + lane];

    for (int lane = 0; k < end; ++k, ++lane)
        lanes[lane] += power[k];

    return ((lanes[0] + lanes[1]) + (lanes[2] + lanes[3])) + ((lanes[4] + lanes[5]) + (lanes[6] + lanes[7]));
}

// Power spectrum of one channel: re^2 + im^2 in double, scaled, as float.
[[gnu::always_inline]] inline void powerPass (const float* __restrict bins, float* __restrict power, int numBins,
                                              double scale) noexcept
{
    for (int k = 0; k < numBins; ++k)
    {
        const double re = bins[2 * k], im = bins[2 * k + 1];
        power[k] = static_cast<float> ((re * re + im * im) * scale);
    }
}

// The same for two channels from the spectrum Z of their pair (RealFft.h): the channels'
// |X1[k]|^2 + |X2[k]|^2 is (|Z[k]|^2 + |Z[N-k]|^2) / 2, and at bins 0 and N/2, where
// N - k is k itself (mod N), |Z[k]|^2. The vectoriser takes a loop whose reads run
// backwards only where nothing in it is narrowed to float, so the sums are made in three
// loops over squared (N doubles): every |Z[j]|^2 in order, the lower half's sums with
// their mirrors in place, then their conversion.
[[gnu::always_inline]] inline void pairPowerPass (const float* __restrict bins, double* __restrict squared,
                                                  float* __restrict power, int numBins, double scale) noexcept
{
    const auto size = 2 * (numBins - 1);
    const auto half = numBins - 1;
    const auto halfScale = 0.5 * scale;

    for (int j = 0; j < size; ++j)
    {
        const double re = bins[2 * j], im = bins[2 * j + 1];
        squared[j] = re * re + im * im;
    }

    for (const auto k : { 0, half })
        power[k] = static_cast<float> (squared[k] * scale);

    // Bins 1 to N/2 - 1 and their mirrors N - 1 down to N/2 + 1: apart.
    double* __restrict sums = squared;
    const double* __restrict mirrors = squared + size;

    for (int k = 1; k < half; ++k)
        sums[k] = (sums[k] + mirrors[-k]) * halfScale;

    for (int k = 1; k < half; ++k)
        power[k] = static_cast<float> (sums[k]);
}

// Each bin's neighbours come through a pointer of their own, as in estimateRun; the two
// end bins' too, or the compiler carries raw[1] into the loop and raw[last - 1] out of it.
[[gnu::always_inline]] inline void smoothingPass (const float* __restrict raw, const float* __restrict neighbours,
                                                  float* __restrict smoothed, int numBins,
                                                  const ReverbSuppressor::FrameConstants& constants) noexcept
{
    const auto last = numBins - 1;
    smoothed[0] = smoothedGain (raw[0], raw[0], neighbours[1], smoothed[0], constants);

    for (int k = 1; k < last; ++k)
        smoothed[k] = smoothedGain (neighbours[k - 1], raw[k], neighbours[k + 1], smoothed[k], constants);

    smoothed[last] = smoothedGain (neighbours[last - 1], raw[last], raw[last], smoothed[last], constants);
}

// The three vectorised passes, built once for the baseline instruction set and, where
// the compiler can pick a build at run time, once more for AVX2. Both builds do the same
// operations in the same order (AVX2 alone brings no fused multiply-add), eight floats
// or four doubles at a time instead of four and two, so they give the same bits.
struct Passes
{
    void (*power) (const float*, float*, int, double) noexcept;
    void (*pairPower) (const float*, double*, float*, int, double) noexcept;
    void (*interiorEstimate) (int, int, const EstimateTerms&, const float*, const float*, float*, float*, float*,
                              float*, float*) noexcept;
    float (*bandSum) (const float*, int, int) noexcept;
    void (*smoothing) (const float*, const float*, float*, int, const ReverbSuppressor::FrameConstants&) noexcept;
};

void powerBaseline (const float* __restrict bins, float* __restrict power, int numBins, double scale) noexcept
{
    powerPass (bins, power, numBins, scale);
}

void pairPowerBaseline (const float* __restrict bins, double* __restrict squared, float* __restrict power, int numBins,
                        double scale) noexcept
{
    pairPowerPass (bins, squared, power, numBins, scale);
}

void interiorEstimateBaseline (int begin, int end, const EstimateTerms& terms, const float* __restrict power,
                               const float* __restrict neighbours, float* __restrict late,
                               float* __restrict history, float* __restrict peakHold, float* __restrict previous,
                               float* __restrict raw) noexcept
{
    estimateRun<true> (begin, end, terms, power, neighbours, late, history, peakHold, previous, raw);
}

float bandSumBaseline (const float* __restrict power, int begin, int end) noexcept
{
    return bandSumOf (power, begin, end);
}

void smoothingBaseline (const float* __restrict raw, const float* __restrict neighbours, float* __restrict smoothed,
                        int numBins, const ReverbSuppressor::FrameConstants& constants) noexcept
{
    smoothingPass (raw, neighbours, smoothed, numBins, constants);
}

// Bins near the ends of the spectrum, with fewer than six neighbours: a few, scalar.
void estimateEdge (int begin, int end, const EstimateTerms& terms, const float* power, const float* neighbours,
                   float* late, float* history, float* peakHold, float* previous, float* raw) noexcept
{
    estimateRun<false> (begin, end, terms, power, neighbours, late, history, peakHold, previous, raw);
}

constexpr Passes baselinePasses { powerBaseline, pairPowerBaseline, interiorEstimateBaseline, bandSumBaseline,
                                  smoothingBaseline };

#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
[[gnu::target ("avx2")]] void powerAvx2 (const float* __restrict bins, float* __restrict power, int numBins,
                                         double scale) noexcept
{
    powerPass (bins, power, numBins, scale);
}

[[gnu::target ("avx2")]] void pairPowerAvx2 (const float* __restrict bins, double* __restrict squared,
                                             float* __restrict power, int numBins, double scale) noexcept
{
    pairPowerPass (bins, squared, power, numBins, scale);
}

[[gnu::target ("avx2")]] void interiorEstimateAvx2 (int begin, int end, const EstimateTerms& terms,
                                                    const float* __restrict power,
                                                    const float* __restrict neighbours, float* __restrict late,
                                                    float* __restrict history, float* __restrict peakHold,
                                                    float* __restrict previous, float* __restrict raw) noexcept
{
    estimateRun<true> (begin, end, terms, power, neighbours, late, history, peakHold, previous, raw);
}

[[gnu::target ("avx2")]] float bandSumAvx2 (const float* __restrict power, int begin, int end) noexcept
{
    return bandSumOf (power, begin, end);
}

[[gnu::target ("avx2")]] void smoothingAvx2 (const float* __restrict raw, const float* __restrict neighbours,
                                             float* __restrict smoothed, int numBins,
                                             const ReverbSuppressor::FrameConstants& constants) noexcept
{
    smoothingPass (raw, neighbours, smoothed, numBins, constants);
}

constexpr Passes avx2Passes { powerAvx2, pairPowerAvx2, interiorEstimateAvx2, bandSumAvx2, smoothingAvx2 };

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
    const auto referenceWeight = static_cast<float> (constants.sensitivity * constants.overEstimation);
    const auto wiener = power / (reference * referenceWeight + power + 1.0e-24f);
    const auto clamped = std::min (std::max (wiener, constants.floorGain), 1.0f);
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

    pairSquared.assign (numChannels > 1 ? (size_t) fftSize : 0, 0.0);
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
    for (auto& range : bandRanges)
        range = { 0, 0 };

    for (int k = numBins - 1; k >= 0; --k)
    {
        const auto band = bandOfFrequency (k * sampleRate / fftSize);

        if (band < 0)
            continue;

        auto& range = bandRanges[(size_t) band];
        range.end = range.end == 0 ? k + 1 : range.end;
        range.begin = k;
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

void ReverbSuppressor::processFrame (const float* spectrum) noexcept
{
    computePower (spectrum);

    const auto constants = computeFrameConstants (hopSeconds, smoothedDecay, smoothedReduction, smoothedSensitivity);
    computeRawGains (constants);
    smoothGains (constants);

    historyIndex = (historyIndex + 1) % historyLength;
}

void ReverbSuppressor::computePower (const float* spectrum) noexcept
{
    const auto& passes = passesFor (wideVectors);

    if (numChannels > 1)
        passes.pairPower (spectrum, pairSquared.data(), framePower.data(), numBins, powerScale);
    else
        passes.power (spectrum, framePower.data(), numBins, powerScale);

    for (size_t band = 0; band < bandRanges.size(); ++band)
        bandEnergies.power[band] = passes.bandSum (framePower.data(), bandRanges[band].begin, bandRanges[band].end);
}

void ReverbSuppressor::computeRawGains (const FrameConstants& constants) noexcept
{
    // Without reduction every raw gain is 1; every power is finite, so below infinity says so.
    const auto suppressing = smoothedReduction >= 1.0e-5f;
    const auto unsuppressedBelow = suppressing ? 1.0e-16f : std::numeric_limits<float>::infinity();
    const auto referenceWeight = static_cast<float> (constants.sensitivity * constants.overEstimation);
    const EstimateTerms terms { constants, referenceWeight, smoothedPreserve, unsuppressedBelow, numBins };
    float* history = powerHistory.data() + (size_t) historyIndex * (size_t) numBins;
    const auto interiorEnd = numBins - neighbourReach;
    const auto run = [&] (auto estimate, int begin, int end) {
        estimate (begin, end, terms, framePower.data(), framePower.data(), lateEstimate.data(), history,
                  peakHold.data(), prevPower.data(), rawGain.data());
    };

    run (estimateEdge, 0, neighbourReach);
    run (passesFor (wideVectors).interiorEstimate, neighbourReach, interiorEnd);
    run (estimateEdge, interiorEnd, numBins);

    // The DC bin is never suppressed by its own estimate.
    rawGain[0] = 1.0f;
}

void ReverbSuppressor::smoothGains (const FrameConstants& constants) noexcept
{
    passesFor (wideVectors).smoothing (rawGain.data(), rawGain.data(), gain.data(), numBins, constants);
}
