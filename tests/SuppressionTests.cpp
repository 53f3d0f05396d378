/*
 * Pins down the suppression stage of SpectralEngine in two ways. The first tests call its
 * stateless functions with fixed settings and compare the results with worked numbers. The later
 * ones prepare an engine, feed it a synthetic signal and read the gains it holds afterwards, so
 * prepare, run and read must stay in that order. Where a test runs an engine twice, the second run
 * continues from the state the first one left. The last test listens from outside instead,
 * comparing output energy with input energy at the engine's delay.
 */
#include "EngineTestHelpers.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr double hopSeconds48k = 512.0 / 48000.0;

TEST (Suppression, FrameConstantsAt48kHz)
{
    const struct
    {
        float decay;
        double decayFactor;
    } decays[] = { { 0.1f, 0.2291 }, { 0.3f, 0.6119 }, { 0.6f, 0.7822 }, { 1.0f, 0.8630 }, { 3.0f, 0.9521 } };

    for (const auto& row : decays)
    {
        // The factor is the power left after one hop of a 60 dB decay, exp (-ln (1e6) * hop /
        // decay). For 0.6 s that is exp (-13.816 * 0.010667 / 0.6) = exp (-0.2456) = 0.7822.
        const auto constants = SpectralEngine::computeFrameConstants (hopSeconds48k, row.decay, 0.45f, 0.5f);
        EXPECT_NEAR (constants.decayFactor, row.decayFactor, 5.0e-5) << "decay " << row.decay;
    }

    const auto defaults = SpectralEngine::computeFrameConstants (hopSeconds48k, 0.6f, 0.45f, 0.5f);
    EXPECT_NEAR (defaults.peakFall, 0.9149, 5.0e-5);
    EXPECT_NEAR (defaults.fallCoeff, 0.5866, 5.0e-5);
    EXPECT_NEAR (defaults.riseCoeff, 0.1184, 5.0e-5);
    EXPECT_NEAR (defaults.floorGain, 0.2884, 5.0e-5);
    EXPECT_NEAR (defaults.overEstimation, 1.215, 1.0e-6);
    EXPECT_NEAR (defaults.sensitivity, 0.55, 1.0e-6);
}

TEST (Suppression, DecayBelowATenthOfASecondCountsAsATenth)
{
    // Computed in double and compared exactly below, so the limit has to be the double 0.1; 0.1f
    // widened to double is slightly larger and would give another factor.
    const auto atATenth = std::exp (-std::log (1.0e6) * hopSeconds48k / 0.1);

    // Zero would otherwise divide by zero, and a negative decay would give a factor above one, an
    // estimate that grows from frame to frame.
    for (const auto decay : { 0.0999f, 0.05f, 0.0f, -1.0f })
        EXPECT_EQ (SpectralEngine::computeFrameConstants (hopSeconds48k, decay, 0.45f, 0.5f).decayFactor, atATenth);
}

TEST (Suppression, GainOfABinAtItsReference)
{
    // The same settings as the defaults in the first test, so sensitivity is 0.55 and
    // over-estimation 1.215; the expected 1.66825 is 1 + 0.55 * 1.215.
    const auto constants = SpectralEngine::computeFrameConstants (hopSeconds48k, 0.6f, 0.45f, 0.5f);

    // No protection: the Wiener-like gain alone, above the floor.
    EXPECT_NEAR (SpectralEngine::suppressionGain (1.0f, 1.0f, 0.0f, 0.75f, constants), 1.0 / 1.66825, 1.0e-6);

    // Far below the reference the floor holds; protection gives back its share of the gap.
    EXPECT_FLOAT_EQ (SpectralEngine::suppressionGain (1.0e-6f, 1.0f, 0.0f, 0.75f, constants), constants.floorGain);
    // With a floor of 0.2884 the gap to one is 0.7116, and half of it comes back: 0.2884 + 0.3558
    // = 0.6442.
    EXPECT_FLOAT_EQ (SpectralEngine::suppressionGain (1.0e-6f, 1.0f, 0.5f, 1.0f, constants),
                     constants.floorGain + (1.0f - constants.floorGain) * 0.5f);
}

TEST (Suppression, SteadyToneIsProtectedByPreserve)
{
    EngineParameters record;
    record.reduction = 100.0f;
    record.preserve = 100.0f;
    SpectralEngine engine;
    engine.prepare (48000.0, 1, record);

    const auto bin = 100;
    // 2343.75 Hz, the exact centre of bin 100 in a 2048-point frame, so the tone peaks in the one
    // bin that is read back.
    const auto frequency = bin * 48000.0 / 2048.0;
    runEngine (engine, TestSignals::sine (48000, frequency, 48000.0, 0.5));

    EXPECT_GE (engine.getRawGains()[bin], 0.95f);
}

TEST (Suppression, DcBinIsNeverSuppressedByItsOwnEstimate)
{
    SpectralEngine engine;
    engine.prepare (48000.0, 1, {});
    // The constant 0.2 gives bin 0 steady power that never decays, which an estimate of lingering
    // energy could take for reverberation.
    const auto reverberant = TestSignals::mix (TestSignals::whiteNoise (48000, 0.3, 1),
                                               std::vector<double> (48000, 0.2));

    for (size_t i = 0; i < reverberant.size(); ++i)
    {
        double io[2] { reverberant[i], 0.0 };

        // The gains are looked at whenever processSample returns true, so a single lowered DC gain
        // during the run fails the test, not just one at its end.
        if (engine.processSample (io, false))
        {
            ASSERT_EQ (engine.getRawGains()[0], 1.0f);
        }
    }
}

TEST (Suppression, SilenceReturnsEveryGainToOne)
{
    SpectralEngine engine;
    engine.prepare (48000.0, 1, {});
    const auto bursts = TestSignals::noiseBursts (1.0, 0.2, 0.1, 48000.0, 0.5, 5);
    runEngine (engine, TestSignals::mix (bursts, TestSignals::roomReverb (bursts, 1.0, 48000.0, -3.0, 6)));

    auto suppressed = 0;

    for (const auto gain : engine.getGains())
        suppressed += gain < 0.99f ? 1 : 0;

    // Proves that the bursts really were suppressed; otherwise an engine that never lowers a gain
    // would pass the check after the silence.
    ASSERT_GT (suppressed, 100);

    // Twelve hops of 512 samples: after four, a 2048-sample frame holds nothing but zeros, which
    // leaves eight for the smoothed gains to recover.
    runEngine (engine, std::vector<double> (512 * 12, 0.0));

    for (const auto gain : engine.getGains())
        ASSERT_GT (gain, 0.9999f);
}

TEST (Suppression, MonoAndIdenticalStereoGiveTheSameGains)
{
    SpectralEngine mono, stereo;
    mono.prepare (44100.0, 1, {});
    stereo.prepare (44100.0, 2, {});
    const auto input = TestSignals::noiseBursts (0.5, 0.1, 0.1, 44100.0, 0.4, 9);

    runEngine (mono, input);
    runEngine (stereo, input);

    // Exact equality needs a stereo power that does not grow with the channel count: for equal
    // channels, the mean of p and p is p without rounding, while their sum would be 2p.
    EXPECT_EQ (mono.getGains(), stereo.getGains());
    EXPECT_EQ (mono.getFramePower(), stereo.getFramePower());
}

TEST (Suppression, ReductionAtZeroLetsTheRawGainsReturnToOne)
{
    SpectralEngine engine;
    engine.prepare (48000.0, 1, {});
    const auto bursts = TestSignals::noiseBursts (0.5, 0.1, 0.1, 48000.0, 0.5, 2);
    runEngine (engine, TestSignals::mix (bursts, TestSignals::roomReverb (bursts, 1.0, 48000.0, 0.0, 3)));

    EngineParameters off;
    off.reduction = 0.0f;
    engine.setParameters (off, false);

    // A quarter per frame: 0.45 * 0.75^n falls below 1e-5 after 38 frames.
    runEngine (engine, TestSignals::whiteNoise (512 * 45, 0.3, 4));
    // The 45 hops leave a margin of seven over the 38 needed. Noise keeps power in the frames, so
    // the gains cannot return to one merely because the input is silent.
    EXPECT_LT (engine.getSmoothedReduction(), 1.0e-5f);

    for (const auto gain : engine.getRawGains())
        ASSERT_EQ (gain, 1.0f);
}

// Energy of a signal over the stretches where a mask is true.
double maskedEnergy (const std::vector<double>& signal, const std::vector<bool>& mask, size_t delay)
{
    double energy = 0.0;

    // Only the signal index is shifted, so the mask stays on the input's timeline: with a delay of
    // 2048, mask[1000] selects signal[3048].
    for (size_t i = 0; i + delay < signal.size() && i < mask.size(); ++i)
        if (mask[i])
            energy += signal[i + delay] * signal[i + delay];

    return energy;
}

TEST (Suppression, RemovesExposedTailsAndKeepsTheDirectSound)
{
    const auto rate = 48000.0;
    const auto burst = 0.3, gap = 0.7;
    const auto bursts = TestSignals::noiseBursts (6.0, burst, gap, rate, 0.3, 21);
    const auto reverb = TestSignals::roomReverb (bursts, 0.8, rate, -6.0, 22);
    const auto input = TestSignals::mix (bursts, reverb);

    EngineParameters record;
    record.decay = 0.8f;
    SpectralEngine engine;
    engine.prepare (rate, 1, record);
    auto padded = input;
    // The output lags by 2048 samples; without these zeros the end of the input would never come
    // out and the last tail would be measured short.
    padded.resize (input.size() + 2048, 0.0);
    const auto output = runEngine (engine, padded);

    // From 50 ms after a burst starts to its end is the direct sound, measured against
    // the dry bursts; from 50 ms after its end to the next burst is the exposed tail. The first second lets the estimates settle.
    std::vector<bool> direct (input.size()), tail (input.size());

    for (size_t i = (size_t) rate; i < input.size(); ++i)
    {
        // The position within the one-second cycle: 2.2 s gives 0.2, direct sound, and 2.5 s gives
        // 0.5, tail. The 50 ms after each edge belong to neither mask.
        const auto phase = std::fmod (i / rate, burst + gap);
        direct[i] = phase > 0.05 && phase < burst;
        tail[i] = phase > burst + 0.05;
    }

    const auto tailBefore = maskedEnergy (input, tail, 0);
    const auto tailAfter = maskedEnergy (output, tail, 2048);
    const auto directBefore = maskedEnergy (bursts, direct, 0);
    const auto directAfter = maskedEnergy (output, direct, 2048);
    const auto tailReductionDb = 10.0 * std::log10 (tailBefore / tailAfter);
    const auto directChangeDb = 10.0 * std::log10 (directAfter / directBefore);

    std::cout << "tail reduction " << tailReductionDb << " dB, direct change " << directChangeDb << " dB\n";
    // 6 dB means that about a quarter of the tail energy may remain; 2 dB either way keeps the
    // direct energy between 0.63 and 1.58 times the dry bursts'.
    EXPECT_GT (tailReductionDb, 6.0);
    EXPECT_LT (std::abs (directChangeDb), 2.0);
}
} // namespace
