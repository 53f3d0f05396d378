/*
 * Drives ShortTimeTransform sample by sample and checks reconstruction, per-bin gains, separation
 * of paired channels, frame contents and reset. Each step follows one protocol: exchange once for
 * each channel, then advance once, and when that returns true, analyse followed by synthesise. The
 * rings and the hop position persist between calls, so transforms being compared must be stepped
 * together from the same state.
 */
#include "EngineTestHelpers.h"
#include "TestSignals.h"
#include "dsp/ShortTimeTransform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

namespace
{
// Runs one channel through the transform with every gain at 1; returns the output.
std::vector<double> resynthesise (ShortTimeTransform& transform, const std::vector<double>& input)
{
    // The transform is used in whatever state it arrives and is left wherever the input ends,
    // possibly in the middle of a hop; the reset test depends on both.
    const std::vector<float> unity ((size_t) transform.getNumBins(), 1.0f);
    std::vector<double> output;

    for (const auto x : input)
    {
        // The output is taken before the frame completed by this sample is processed, so that
        // frame can only affect later outputs.
        output.push_back (transform.exchange (0, static_cast<float> (x)));

        if (transform.advance())
        {
            transform.analyse();
            transform.synthesise (unity.data());
        }
    }

    return output;
}

class ShortTimeTransformOfOrder : public testing::TestWithParam<int>
{
};

TEST_P (ShortTimeTransformOfOrder, UnityGainsReconstructTheInputDelayedByOneFrame)
{
    ShortTimeTransform transform;
    transform.prepare (GetParam(), 1);

    const auto n = transform.getSize();
    // The parameter is the base-2 logarithm of the frame length: order 9 means 512 samples, a hop
    // of 128 and 257 bins.
    ASSERT_EQ (n, 1 << GetParam());
    ASSERT_EQ (transform.getHopSize(), n / 4);
    ASSERT_EQ (transform.getNumBins(), n / 2 + 1);

    const auto input = TestSignals::whiteNoise (6 * n, 0.5, 7);
    expectInputDelayedBy (resynthesise (transform, input), input, n);
}

// Two channels go through one complex transform of their pair: with gains that differ from
// bin to bin, each channel must come out as it does through its own real transform, with
// nothing of the other in it.
TEST_P (ShortTimeTransformOfOrder, PairedChannelsTakeTheGainsAsSingleOnes)
{
    // The two single-channel transforms serve as the reference, stepped in lockstep with the pair
    // on the same samples.
    ShortTimeTransform pair, left, right;
    pair.prepare (GetParam(), 2);
    left.prepare (GetParam(), 1);
    right.prepare (GetParam(), 1);
    const auto n = pair.getSize();
    std::vector<float> gains ((size_t) pair.getNumBins());

    // Multiplying by 37 modulo 101 scatters the gains over 0.1 to 1, so neighbours differ clearly:
    // bins 0 to 3 get 0.1, 0.433, 0.766 and 0.19. A gain applied to the wrong bin would show in
    // the output.
    for (size_t k = 0; k < gains.size(); ++k)
        gains[k] = 0.1f + 0.9f * (float) ((k * 37) % 101) / 100.0f;

    const auto first = TestSignals::whiteNoise (4 * n, 0.5, 11);
    const auto second = TestSignals::whiteNoise (4 * n, 0.3, 12);
    double largestError = 0.0;

    for (size_t i = 0; i < first.size(); ++i)
    {
        const auto pairFirst = pair.exchange (0, static_cast<float> (first[i]));
        const auto pairSecond = pair.exchange (1, static_cast<float> (second[i]));
        largestError = std::max (largestError, (double) std::abs (pairFirst - left.exchange (0, static_cast<float> (first[i]))));
        largestError = std::max (largestError, (double) std::abs (pairSecond - right.exchange (0, static_cast<float> (second[i]))));

        // advance moves the position on, so it is called once per sample and its result kept for
        // both the comparison and the branch.
        const auto due = pair.advance();
        ASSERT_EQ (left.advance(), due);
        ASSERT_EQ (right.advance(), due);

        if (due)
            for (auto* transform : { &pair, &left, &right })
            {
                transform->analyse();
                transform->synthesise (gains.data());
            }
    }

    EXPECT_LT (largestError, 2.0e-6);
}

// A silent channel beside a loud one stays digital silence, whichever side it is on.
TEST_P (ShortTimeTransformOfOrder, ASilentChannelOfThePairComesOutAsExactZeros)
{
    // Both sides are tried because the two channels take different roles in the joint spectrum X1
    // + i X2. Equality is exact, so even a rounding residue from the loud channel would fail.
    for (const auto silent : { 0, 1 })
    {
        ShortTimeTransform pair;
        pair.prepare (GetParam(), 2);
        const std::vector<float> gains ((size_t) pair.getNumBins(), 0.7f);
        const auto loud = TestSignals::whiteNoise (4 * pair.getSize(), 0.5, 13);

        for (const auto x : loud)
        {
            pair.exchange (1 - silent, static_cast<float> (x));
            ASSERT_EQ (pair.exchange (silent, 0.0f), 0.0f) << "silent channel " << silent;

            if (pair.advance())
            {
                pair.analyse();
                pair.synthesise (gains.data());
            }
        }
    }
}

// The upper end of Range is excluded, so the orders are 9 to 14, or 512 to 16384 samples.
INSTANTIATE_TEST_SUITE_P (EveryFrameLength, ShortTimeTransformOfOrder, testing::Range (9, 15));

// A frame is due after every hop, and it holds the last N samples oldest first: an
// impulse shows up in each analysed frame at the index its age gives, wherever the ring's
// start happens to lie.
TEST (ShortTimeTransform, EachFrameHoldsTheLastNSamplesOldestFirst)
{
    ShortTimeTransform transform;
    transform.prepare (9, 2);
    const auto n = transform.getSize();
    const auto hop = transform.getHopSize();
    // Sample 700 does not lie on a hop boundary. Exactly four frames contain it, those due at
    // calls 768, 896, 1024 and 1152, at indices 444, 316, 188 and 60.
    const auto impulseAt = 700;
    int frames = 0;

    for (int call = 1; call <= 4 * n; ++call)
    {
        const auto sample = call - 1;
        transform.exchange (0, sample == impulseAt ? 1.0f : 0.0f);
        // The other sign and height make swapped or mixed channels visible in the bins.
        transform.exchange (1, sample == impulseAt ? -2.0f : 0.0f);
        const auto frameDue = transform.advance();
        ASSERT_EQ (frameDue, call % hop == 0) << "call " << call;

        if (! frameDue)
            continue;

        ++frames;
        transform.analyse();
        // At call 768 the frame covers samples 256 to 767, so the index is 700 - 256 = 444. While
        // fewer than n samples have arrived, call - n is negative and the index lands beyond the
        // frame.
        const auto index = impulseAt - (call - n); // the impulse's index in this frame
        const auto inFrame = index >= 0 && index < n;
        const auto w = inFrame ? (double) transform.getWindow()[(size_t) index] : 0.0;
        // A single impulse of weight w at this index transforms to w in bin 0 and to w turned by
        // -2 pi * index / n in bin 1. Outside the frame w is 0, so both bins are expected to be
        // empty.
        const auto turn = std::polar (w, -2.0 * M_PI * index / n);

        for (int c = 0; c < 2; ++c)
        {
            const auto height = c == 0 ? 1.0 : -2.0;
            EXPECT_NEAR (transform.getBin (c, 0).real(), height * w, 1.0e-6) << "call " << call;
            EXPECT_NEAR (transform.getBin (c, 0).imag(), 0.0, 1.0e-6) << "call " << call;
            EXPECT_NEAR (transform.getBin (c, 1).real(), height * turn.real(), 1.0e-6) << "call " << call;
            EXPECT_NEAR (transform.getBin (c, 1).imag(), height * turn.imag(), 1.0e-6) << "call " << call;
        }
    }

    // 2048 calls at a hop of 128; the first frame is already due after one hop, with the rest of
    // its ring still silent.
    EXPECT_EQ (frames, 16);
}

TEST (ShortTimeTransform, ResetSilencesTheRingsAndRestartsTheHop)
{
    ShortTimeTransform used, fresh;
    used.prepare (10, 1);
    fresh.prepare (10, 1);
    // With a hop of 256, 1500 samples are five hops and 220 samples, so reset has to clear both
    // sounding rings and a position inside a hop.
    resynthesise (used, TestSignals::whiteNoise (1500, 0.5, 3));

    used.reset();
    EXPECT_EQ (used.getPosition(), 0);

    const auto material = TestSignals::whiteNoise (5000, 0.5, 4);
    // The comparison is exact, so any sample or partial hop left over from the first run would
    // show.
    EXPECT_EQ (resynthesise (used, material), resynthesise (fresh, material));
}

TEST (ShortTimeTransform, GainsScaleTheirBins)
{
    ShortTimeTransform transform;
    transform.prepare (9, 1);
    const auto n = transform.getSize();
    std::vector<float> gains ((size_t) transform.getNumBins(), 0.25f);
    std::vector<double> output;
    const auto input = TestSignals::whiteNoise (6 * n, 0.5, 9);

    for (const auto x : input)
    {
        output.push_back (transform.exchange (0, static_cast<float> (x)));

        if (transform.advance())
        {
            transform.analyse();
            transform.synthesise (gains.data());
        }
    }

    // The first n outputs are the start-up delay and have no input sample to match; starting
    // earlier would also wrap the unsigned index.
    for (size_t i = (size_t) n; i < output.size(); ++i)
        ASSERT_NEAR (output[i], 0.25 * input[i - (size_t) n], 1.0e-6) << "sample " << i;
}
} // namespace
