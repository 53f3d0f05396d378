#include "SpectralEngine.h"

#include "Sanitize.h"
#include "VectorBuilds.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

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

// Ramp values are gathered for at most this many samples at a time while a ramp moves.
constexpr int rampChunk = 64;

// One channel's dry delay and transform rings over a run, from the current position on.
struct ChannelRun
{
    double* dry;
    float* input;
    float* output;
};

[[nodiscard]] ChannelRun channelRun (std::vector<double>& dryDelay, ShortTimeTransform& transform, int channel) noexcept
{
    return { dryDelay.data() + transform.getPosition(), transform.getInputRun (channel), transform.getOutputRun (channel) };
}

// A channel the caller does not have enters as silence; its output goes nowhere.
void silentChannel (const ChannelRun& run, int count) noexcept
{
    std::fill_n (run.dry, count, 0.0);
    std::fill_n (run.input, count, 0.0f);
    std::fill_n (run.output, count, 0.0f);
}

// processSample's steps 2.1 to 2.4 for sample i of a run: the sanitised input goes into
// the dry delay and the input ring; the delayed input and the finished output come out.
struct DryAndWet
{
    double dry, wet;
};

template <typename Sample>
[[gnu::always_inline]] inline DryAndWet exchangeSample (const Sample* __restrict io, double* __restrict dry,
                                                        float* __restrict input, float* __restrict output,
                                                        int i) noexcept
{
    const DryAndWet values { dry[i], static_cast<double> (output[i]) };
    output[i] = 0.0f;

    if constexpr (std::is_same_v<Sample, float>)
    {
        const auto x = sanitizeFloat (io[i]);
        dry[i] = x;
        input[i] = x;
    }
    else
    {
        const auto x = sanitize (io[i]);
        dry[i] = x;
        input[i] = static_cast<float> (x);
    }

    return values;
}

// The sign bit of x: 1 for negative values and -0.
[[nodiscard]] inline std::uint64_t signBitOf (double x) noexcept
{
    std::uint64_t bits;
    std::memcpy (&bits, &x, sizeof bits);
    return bits >> 63;
}

// processSample's per-channel steps over a run of samples whose ramps hold still: the
// mix's branches are taken once for the run and the loop is left to the vectoriser,
// with the same operations in the same order for every sample. Returns whether an
// output sample reached full scale.
template <bool fullBypass, bool wetOn, bool listenOn, typename Sample>
[[gnu::always_inline]] inline bool mixSteadyRun (Sample* __restrict io, int count, double* __restrict dry,
                                                 float* __restrict input, float* __restrict output,
                                                 const OutputStage::RampValues ramps) noexcept
{
    // |y| - 1 is negative exactly when |y| < 1 (it never rounds to zero then), so the AND
    // of its sign bits stays 1 while every output is below full scale. An integer AND
    // keeps the check inside the vectorised loop.
    auto belowFullScale = ~std::uint64_t {};

    for (int i = 0; i < count; ++i)
    {
        const auto [delayed, wet] = exchangeSample (io, dry, input, output, i);
        auto y = delayed;

        if constexpr (! fullBypass)
        {
            if constexpr (wetOn)
                y = OutputStage::withWet (delayed, wet, ramps.wet);

            if constexpr (listenOn)
                y = OutputStage::withRemoved (delayed, y, ramps.listen);

            y = OutputStage::withGainAndBypass (delayed, y, ramps.outputGain, ramps.bypass);
        }

        belowFullScale &= signBitOf (std::abs (y) - 1.0);
        io[i] = static_cast<Sample> (y);
    }

    return belowFullScale == 0;
}

// The branches of OutputStage::mixOutput, taken once for the run.
template <typename Sample>
[[gnu::always_inline]] inline bool mixSteadyChannel (Sample* io, int count, const ChannelRun& run,
                                                     const OutputStage::RampValues& ramps) noexcept
{
    if (ramps.bypass == 1.0)
        return mixSteadyRun<true, false, false> (io, count, run.dry, run.input, run.output, ramps);

    if (ramps.wet != 0.0)
        return ramps.listen != 0.0 ? mixSteadyRun<false, true, true> (io, count, run.dry, run.input, run.output, ramps)
                                   : mixSteadyRun<false, true, false> (io, count, run.dry, run.input, run.output, ramps);

    return ramps.listen != 0.0 ? mixSteadyRun<false, false, true> (io, count, run.dry, run.input, run.output, ramps)
                               : mixSteadyRun<false, false, false> (io, count, run.dry, run.input, run.output, ramps);
}

// The steady loop in both builds (VectorBuilds.h).
template <typename Sample>
bool mixSteadyBaseline (Sample* io, int count, const ChannelRun& run, const OutputStage::RampValues& ramps) noexcept
{
    return mixSteadyChannel (io, count, run, ramps);
}

template <typename Sample>
CALVERIN_AVX2_BUILD bool mixSteadyAvx2 (Sample* io, int count, const ChannelRun& run,
                                        const OutputStage::RampValues& ramps) noexcept
{
    return mixSteadyChannel (io, count, run, ramps);
}

// The same while ramps move: each sample with its own ramp values.
template <typename Sample>
bool mixRampedChannel (Sample* io, int count, const ChannelRun& run, const OutputStage::RampValues* ramps) noexcept
{
    int clipped = 0;

    for (int i = 0; i < count; ++i)
    {
        const auto [delayed, wet] = exchangeSample (io, run.dry, run.input, run.output, i);
        const auto y = OutputStage::mix (delayed, wet, ramps[i]);
        clipped |= static_cast<int> (std::abs (y) >= 1.0);
        io[i] = static_cast<Sample> (y);
    }

    return clipped != 0;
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
    wideVectors = machineRunsAvx2Builds();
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

void SpectralEngine::setWideVectorsAllowed (bool allowed) noexcept
{
    suppressor.setWideVectorsAllowed (allowed);
    transform.setWideVectorsAllowed (allowed);
    display.setWideVectorsAllowed (allowed);
    wideVectors = allowed && machineRunsAvx2Builds();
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

    suppressor.processFrame (transform.getSpectrum());
    ++frameCounter;

    if (analyse)
        display.analyse (suppressor.getFramePower().data(), suppressor.getGains().data(),
                         outputStage.getOutputGain(), outputStage.getWetMix(), frameCounter);

    transform.synthesise (suppressor.getGains().data());
}

template <typename Sample>
SpectralEngine::RunResult SpectralEngine::processRun (Sample* const* io, int numSamples, bool analyse) noexcept
{
    RunResult result;
    const auto length = std::min (numSamples, transform.getSamplesUntilFrame());

    while (result.numSamples < length)
    {
        const auto offset = result.numSamples;
        auto count = length - offset;

        if (outputStage.isRamping())
            count = mixRamped (io, offset, count, result.clipped);
        else
            mixSteady (io, offset, count, result.clipped);

        result.frameDone = transform.advanceBy (count);
        result.numSamples += count;
    }

    if (result.frameDone)
        processFrame (analyse);

    return result;
}

// Takes the ramp values sample by sample while any ramp moves, up to rampChunk samples;
// returns how many samples that covered.
template <typename Sample>
int SpectralEngine::mixRamped (Sample* const* io, int offset, int count, bool* clipped) noexcept
{
    OutputStage::RampValues ramps[rampChunk];
    const auto limit = std::min (count, rampChunk);
    int covered = 0;

    do
        ramps[covered++] = outputStage.advance();
    while (covered < limit && outputStage.isRamping());

    for (int c = 0; c < numChannels; ++c)
    {
        const auto run = channelRun (dryDelay[c], transform, c);

        if (io[c] == nullptr)
            silentChannel (run, covered);
        else
            clipped[c] |= mixRampedChannel (io[c] + offset, covered, run, ramps);
    }

    return covered;
}

// With every ramp at rest, advance() returns the same values for every sample.
template <typename Sample>
void SpectralEngine::mixSteady (Sample* const* io, int offset, int count, bool* clipped) noexcept
{
    const auto ramps = outputStage.advance();

    for (int c = 0; c < numChannels; ++c)
    {
        const auto run = channelRun (dryDelay[c], transform, c);

        if (io[c] == nullptr)
            silentChannel (run, count);
        else
            clipped[c] |= wideVectors ? mixSteadyAvx2 (io[c] + offset, count, run, ramps)
                                      : mixSteadyBaseline (io[c] + offset, count, run, ramps);
    }
}

template SpectralEngine::RunResult SpectralEngine::processRun (float* const*, int, bool) noexcept;
template SpectralEngine::RunResult SpectralEngine::processRun (double* const*, int, bool) noexcept;
