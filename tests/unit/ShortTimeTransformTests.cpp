#include "EngineTestHelpers.h"
#include "TestSignals.h"
#include "dsp/ShortTimeTransform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace
{
// Runs one channel through the transform with every gain at 1; returns the output.
std::vector<double> resynthesise (ShortTimeTransform& transform, const std::vector<double>& input)
{
    const std::vector<float> unity ((size_t) transform.getNumBins(), 1.0f);
    std::vector<double> output;

    for (const auto x : input)
    {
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
    ASSERT_EQ (n, 1 << GetParam());
    ASSERT_EQ (transform.getHopSize(), n / 4);
    ASSERT_EQ (transform.getNumBins(), n / 2 + 1);

    const auto input = TestSignals::whiteNoise (6 * n, 0.5, 7);
    expectInputDelayedBy (resynthesise (transform, input), input, n);
}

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
    const auto impulseAt = 700;
    int frames = 0;

    for (int call = 1; call <= 4 * n; ++call)
    {
        const auto sample = call - 1;
        transform.exchange (0, sample == impulseAt ? 1.0f : 0.0f);
        transform.exchange (1, sample == impulseAt ? -2.0f : 0.0f);
        const auto frameDue = transform.advance();
        ASSERT_EQ (frameDue, call % hop == 0) << "call " << call;

        if (! frameDue)
            continue;

        ++frames;
        transform.analyse();
        const auto index = impulseAt - (call - n); // the impulse's index in this frame
        const auto inFrame = index >= 0 && index < n;
        const auto w = inFrame ? (double) transform.getWindow()[(size_t) index] : 0.0;
        const auto turn = std::polar (w, -2.0 * M_PI * index / n);

        for (int c = 0; c < 2; ++c)
        {
            const auto* bins = transform.getSpectrum (c);
            const auto height = c == 0 ? 1.0 : -2.0;
            EXPECT_NEAR (bins[0], height * w, 1.0e-6) << "call " << call;
            EXPECT_NEAR (bins[2], height * turn.real(), 1.0e-6) << "call " << call;
            EXPECT_NEAR (bins[3], height * turn.imag(), 1.0e-6) << "call " << call;
        }
    }

    EXPECT_EQ (frames, 16);
}

TEST (ShortTimeTransform, ResetSilencesTheRingsAndRestartsTheHop)
{
    ShortTimeTransform used, fresh;
    used.prepare (10, 1);
    fresh.prepare (10, 1);
    resynthesise (used, TestSignals::whiteNoise (1500, 0.5, 3));

    used.reset();
    EXPECT_EQ (used.getPosition(), 0);

    const auto material = TestSignals::whiteNoise (5000, 0.5, 4);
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

    for (size_t i = (size_t) n; i < output.size(); ++i)
        ASSERT_NEAR (output[i], 0.25 * input[i - (size_t) n], 1.0e-6) << "sample " << i;
}
} // namespace
