/*
 * Checks the room decay estimate against band powers whose answer is known beforehand. Synthetic
 * frames, either bursts with exponential tails or steady levels, go through estimateRoomDecay,
 * while hand-written candidate lists go straight to combineTailCandidates, so the final decision
 * is tested apart from the tail search. Results without a tail are expected to fall back to 0.6 s,
 * and the audible flag is checked separately from tailFound.
 */
#include "dsp/DecayEstimator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
// Abort poll for the calls that are meant to run to the end.
const auto neverAbort = [] { return false; };

// Band powers of noise bursts (equal power in every band) each followed by a clean
// exponential decay of rt60 seconds down to a floor, as the engine would capture them.
std::vector<BandEnergies> burstsWithTails (int numFrames, double framePeriod, double rt60,
                                           double burstSeconds = 0.5, double gapSeconds = 1.0,
                                           double levelDb = -10.0, double floorDb = -100.0)
{
    std::vector<BandEnergies> frames ((size_t) numFrames);

    for (int i = 0; i < numFrames; ++i)
    {
        const auto phase = std::fmod (i * framePeriod, burstSeconds + gapSeconds);
        const auto sinceStop = phase - burstSeconds;
        // With a decay of 0.5 s, a frame 0.25 s after the burst stops lies at -10 - 60 * 0.25 /
        // 0.5 = -40 dB. The floor of -100 dB is reached after 0.75 s, inside the default gap of 1
        // s; a decay of 1.2 s only gets down to about -60 dB before the next burst.
        const auto db = sinceStop <= 0.0 ? levelDb : std::max (levelDb - 60.0 * sinceStop / rt60, floorDb);

        for (auto& power : frames[(size_t) i].power)
            power = (float) std::pow (10.0, db / 10.0);
    }

    return frames;
}

std::vector<BandEnergies> steady (int numFrames, float power)
{
    std::vector<BandEnergies> frames ((size_t) numFrames);

    for (auto& frame : frames)
        for (auto& p : frame.power)
            p = power;

    return frames;
}

DecayEstimate estimate (const std::vector<BandEnergies>& frames, double framePeriod)
{
    return estimateRoomDecay (frames.data(), (int) frames.size(), framePeriod, neverAbort);
}

TEST (DecayEstimator, CombinesTheWorkedCandidates)
{
    // The middle one of the five decay times is 0.52, yet 0.5 is expected: the candidate with the
    // largest second value, 10, and the outlier at 0.90 must not pull the result away.
    const auto agreed = combineTailCandidates ({ { 0.48, 5, 4 }, { 0.50, 10, 4 }, { 0.52, 4, 2 }, { 0.55, 3, 1 }, { 0.90, 2, 0 } });
    EXPECT_TRUE (agreed.tailFound);
    EXPECT_FLOAT_EQ (agreed.decaySeconds, 0.5f);

    // Four candidates again include two broadband ones, but their times run from 0.3 to 2.0 s, so
    // the fallback is expected and not some average.
    const auto disagreed = combineTailCandidates ({ { 0.3, 1, 4 }, { 0.3, 1, 4 }, { 1.0, 1, 0 }, { 2.0, 1, 1 } });
    EXPECT_FALSE (disagreed.tailFound);
    EXPECT_FLOAT_EQ (disagreed.decaySeconds, 0.6f);
}

TEST (DecayEstimator, RefusesTooLittleEvidence)
{
    const std::vector<TailCandidate> cases[] = {
        { { 0.5, 1, 4 }, { 0.5, 1, 4 }, { 0.5, 1, 2 } },                // three candidates
        { { 0.5, 1, 4 }, { 0.5, 1, 3 }, { 0.5, 1, 2 }, { 0.5, 1, 1 } }, // one broadband
        { { 0.5, 1, 4 }, { 0.5, 1, 4 }, { 0.5, 1, 4 }, { 0.9, 1, 1 } }, // no band agrees,
    };

    for (const auto& candidates : cases)
    {
        const auto result = combineTailCandidates (candidates);
        EXPECT_FALSE (result.tailFound);
        EXPECT_TRUE (result.audible);
        EXPECT_FLOAT_EQ (result.decaySeconds, 0.6f);
    }
}

TEST (DecayEstimator, FindsTheDecayOfCleanTails)
{
    // The frame counts give about 8 s of material in each case, such as 750 * 512 / 48000 = 8.0 s,
    // which holds five full burst and gap periods of 1.5 s.
    const struct
    {
        double framePeriod, rt60;
        int numFrames;
    } cases[] = {
        { 512.0 / 48000.0, 0.5, 750 },
        { 512.0 / 44100.0, 0.5, 690 },
        { 512.0 / 48000.0, 1.2, 750 },
        { 512.0 / 44100.0, 0.3, 690 },
        { 128.0 / 8000.0, 0.8, 500 },
    };

    for (const auto& c : cases)
    {
        const auto result = estimate (burstsWithTails (c.numFrames, c.framePeriod, c.rt60), c.framePeriod);
        EXPECT_TRUE (result.audible);
        ASSERT_TRUE (result.tailFound) << c.rt60 << " s at " << c.framePeriod;
        // The tolerance is relative: 0.015 s for a decay of 0.5 s, 0.036 s for one of 1.2 s.
        EXPECT_NEAR (result.decaySeconds, c.rt60, 0.03 * c.rt60) << c.framePeriod;
    }
}

TEST (DecayEstimator, FindsNoTailWhereThereIsNone)
{
    const auto period = 512.0 / 48000.0;

    // Four-second decays fit outside the accepted range; steady material never drops.
    for (const auto& frames : { burstsWithTails (750, period, 4.0), steady (750, 0.01f) })
    {
        const auto result = estimate (frames, period);
        EXPECT_TRUE (result.audible);
        EXPECT_FALSE (result.tailFound);
        EXPECT_FLOAT_EQ (result.decaySeconds, 0.6f);
    }
}

TEST (DecayEstimator, BroadbandOnlyDecaysGiveNoTail)
{
    // Each band alone holds, one after the other, so only the sum falls smoothly.
    const auto period = 512.0 / 48000.0;
    auto frames = burstsWithTails (750, period, 0.5);

    // One band at a time carries four times its power for eight frames, about 85 ms, and the
    // others drop to almost nothing. The sum therefore stays that of the original four equal
    // bands, whose decay is smooth.
    for (size_t i = 0; i < frames.size(); ++i)
        for (int band = 0; band < 4; ++band)
            frames[i].power[band] = (i / 8) % 4 == (size_t) band ? frames[i].power[band] * 4.0f : 1.0e-12f;

    EXPECT_FALSE (estimate (frames, period).tailFound);
}

TEST (DecayEstimator, AudibilityEdgeAndGuards)
{
    const auto period = 512.0 / 48000.0;
    // Each of the four bands gets a quarter of the power, so their sum is the level named in the
    // call.
    const auto quarterOf = [] (double db) { return (float) (std::pow (10.0, db / 10.0) / 4.0); };

    EXPECT_FALSE (estimate (steady (750, quarterOf (-65.001)), period).audible);
    EXPECT_TRUE (estimate (steady (750, quarterOf (-64.9)), period).audible);
    EXPECT_FALSE (estimate (steady (750, 0.0f), period).audible);
    EXPECT_FALSE (estimate (steady (750, -1.0f), period).audible);

    const auto loud = burstsWithTails (750, period, 0.5);
    // Only the first 19 of 750 loud frames are passed, so the refusal comes from the count and not
    // from the level.
    const auto nineteen = estimateRoomDecay (loud.data(), 19, period, neverAbort);
    EXPECT_FALSE (nineteen.audible);
    EXPECT_FALSE (estimate (loud, 0.0).audible);
    EXPECT_FALSE (estimate (loud, -period).audible);
    EXPECT_FLOAT_EQ (nineteen.decaySeconds, 0.6f);
}

TEST (DecayEstimator, StopsAtTheNextPollOnceAborted)
{
    const auto period = 512.0 / 48000.0;
    const auto frames = burstsWithTails (750, period, 0.5);
    int polls = 0;
    // Answers false ten times and true from the eleventh call on. A final count of exactly 11
    // shows that polling ended with the first true answer.
    const auto abortAfterTen = [&polls] { return ++polls > 10; };

    const auto result = estimateRoomDecay (frames.data(), 750, period, abortAfterTen);
    EXPECT_FALSE (result.audible);
    EXPECT_FALSE (result.tailFound);
    EXPECT_EQ (polls, 11);
}
} // namespace
