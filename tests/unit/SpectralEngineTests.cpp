#include "EngineTestHelpers.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
struct FrameSizeCase
{
    double sampleRate;
    int fftSize;
    int historyLength;
};

class EngineAtEveryRate : public testing::TestWithParam<FrameSizeCase>
{
};

TEST_P (EngineAtEveryRate, SizesFollowTheRate)
{
    const auto& expected = GetParam();
    SpectralEngine engine;
    engine.prepare (expected.sampleRate, 2, {});

    EXPECT_EQ (engine.getFftSize(), expected.fftSize);
    EXPECT_EQ (engine.getHopSize(), expected.fftSize / 4);
    EXPECT_EQ (engine.getNumBins(), expected.fftSize / 2 + 1);
    EXPECT_EQ (engine.getHistoryLength(), expected.historyLength);
}

INSTANTIATE_TEST_SUITE_P (SizeTable, EngineAtEveryRate,
                          testing::Values (FrameSizeCase { 8000.0, 512, 2 },
                                           FrameSizeCase { 16000.0, 512, 4 },
                                           FrameSizeCase { 22050.0, 1024, 3 },
                                           FrameSizeCase { 32000.0, 1024, 4 },
                                           FrameSizeCase { 44100.0, 2048, 3 },
                                           FrameSizeCase { 48000.0, 2048, 3 },
                                           FrameSizeCase { 88200.0, 4096, 3 },
                                           FrameSizeCase { 96000.0, 4096, 3 },
                                           FrameSizeCase { 176400.0, 8192, 3 },
                                           FrameSizeCase { 192000.0, 8192, 3 },
                                           FrameSizeCase { 352800.0, 16384, 3 },
                                           FrameSizeCase { 384000.0, 16384, 3 }));

// The transform's reconstruction at every frame length is ShortTimeTransform's own test;
// this one checks that the engine lines its wet path up with the dry one.
TEST (SpectralEngine, UnityGainsGiveTheInputDelayedByOneFrame)
{
    SpectralEngine engine;
    engine.prepare (48000.0, 2, unityGainParameters());

    const auto n = engine.getFftSize();
    const auto input = TestSignals::whiteNoise (6 * n, 0.5, 7);
    expectInputDelayedBy (runEngine (engine, input), input, n);
}

TEST (SpectralEngine, ProcessesAFrameOnEveryHopAndSaysSo)
{
    SpectralEngine engine;
    engine.prepare (48000.0, 2, {});

    for (int call = 1; call <= 4096; ++call)
    {
        double io[2] { 0.1, -0.1 };
        const auto frameDone = engine.processSample (io, false);
        ASSERT_EQ (frameDone, call % 512 == 0) << "call " << call;
    }

    EXPECT_EQ (engine.getFrameCounter(), 8u);
}

TEST (SpectralEngine, AfterAResetNothingOfTheEarlierSignalRemains)
{
    SpectralEngine used, fresh;
    used.prepare (48000.0, 1, {});
    fresh.prepare (48000.0, 1, {});
    runEngine (used, TestSignals::whiteNoise (5000, 0.5, 3));

    used.reset();
    EXPECT_EQ (used.getFrameCounter(), 0u);

    const auto material = TestSignals::noiseBursts (0.3, 0.05, 0.05, 48000.0, 0.4, 4);
    EXPECT_EQ (runEngine (used, material), runEngine (fresh, material));
}

TEST (SpectralEngine, MonoNeverTouchesTheSecondSlot)
{
    SpectralEngine engine;
    engine.prepare (48000.0, 1, {});
    const auto sentinel = 12345.0;

    for (int i = 0; i < 3000; ++i)
    {
        double io[2] { std::sin (i * 0.01), sentinel };
        engine.processSample (io, true);
        ASSERT_EQ (io[1], sentinel);
    }
}

TEST (SpectralEngine, ReductionZeroGivesTheDelayedInputScaledByTheOutputGain)
{
    EngineParameters record;
    record.reduction = 0.0f;
    record.outputDb = 6.0f;
    SpectralEngine engine;
    engine.prepare (44100.0, 1, record);

    const auto input = TestSignals::whiteNoise (8000, 0.3, 11);
    const auto output = runEngine (engine, input);
    const auto gain = std::pow (10.0, 6.0 / 20.0);

    for (size_t i = 2048; i < input.size(); ++i)
        ASSERT_DOUBLE_EQ (output[i], input[i - 2048] * gain);
}

TEST (SpectralEngine, SanitisesWhatComesIn)
{
    EngineParameters record;
    record.reduction = 0.0f;
    SpectralEngine engine;
    engine.prepare (8000.0, 2, record);

    const double inputs[] = { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity(), 1.0e9, -1.0e9 };
    const double expected[] = { 0.0, 0.0, 0.0, 1.0e6, -1.0e6 };
    std::vector<double> output;

    for (int i = 0; i < 512 + 5; ++i)
    {
        double io[2] { i < 5 ? inputs[i] : 0.0, 0.0 };
        engine.processSample (io, true);
        output.push_back (io[0]);
    }

    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (output[(size_t) (512 + i)], expected[i]);

    for (const auto value : engine.getFramePower())
        ASSERT_TRUE (std::isfinite (value));
}
} // namespace
