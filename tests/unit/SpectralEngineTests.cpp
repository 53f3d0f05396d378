#include "EngineTestHelpers.h"
#include "TestSignals.h"
#include "dsp/VectorBuilds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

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

// The block path must give processSample's output to the bit: every block size, frame
// boundaries at every offset in a block, ramps moving across blocks and frames, wild input.
struct RunCase
{
    double sampleRate;
    int numChannels;
    int blockSize;
    bool secondChannelMissing; // the caller has one channel fewer than the engine processes
};

void PrintTo (const RunCase& c, std::ostream* os)
{
    *os << c.sampleRate << " Hz, " << c.numChannels << " ch, blocks of " << c.blockSize
        << (c.secondChannelMissing ? ", second channel missing" : "");
}

class EngineRuns : public testing::TestWithParam<RunCase>
{
};

// Controls for the block starting at `start`: every 30 ms a change of bypass, listen,
// reduction or output gain, so that ramps start mid-run and settle in between.
EngineParameters controlsAt (int start, double sampleRate, bool& listen)
{
    EngineParameters record;
    const auto phase = static_cast<int> (start / (0.03 * sampleRate)) % 8;
    record.bypass = phase == 1 || phase == 5;
    listen = phase == 2 || phase == 5;
    record.reduction = phase == 3 ? 0.0f : phase == 4 ? 90.0f
                                                      : 45.0f;
    record.outputDb = phase == 4 ? 9.0f : phase == 5 ? -6.0f
                                                     : 0.0f;
    return record;
}

// Noise that clips now and then, with non-finite and out-of-range samples sprinkled in.
std::vector<double> wildInput (int length, std::uint32_t seed)
{
    auto input = TestSignals::whiteNoise (length, 1.3, seed);
    const double wild[] = { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity(), 3.0e6, -1.0e300, -0.0 };

    for (int i = 97; i < length; i += 1201)
        input[(size_t) i] = wild[(size_t) (i / 1201) % std::size (wild)];

    return input;
}

template <typename Sample>
void expectRunsGiveTheSamplesBits (const RunCase& c, bool wideVectors)
{
    SpectralEngine bySample, byRun;
    bySample.prepare (c.sampleRate, c.numChannels, {});
    byRun.prepare (c.sampleRate, c.numChannels, {});
    byRun.setWideVectorsAllowed (wideVectors);

    const auto length = static_cast<int> (0.3 * c.sampleRate);
    const auto given = c.secondChannelMissing ? 1 : c.numChannels;
    std::vector<Sample> expected[2], actual[2];

    for (int ch = 0; ch < given; ++ch)
    {
        const auto input = wildInput (length, 20u + (std::uint32_t) ch);
        expected[ch].assign (input.begin(), input.end());
        actual[ch] = expected[ch];
    }

    for (int start = 0; start < length; start += c.blockSize)
    {
        const auto count = std::min (c.blockSize, length - start);
        bool listen = false;
        const auto record = controlsAt (start, c.sampleRate, listen);
        const auto analyse = (start / c.blockSize) % 3 != 1;
        bySample.setParameters (record, listen);
        byRun.setParameters (record, listen);
        bool clippedBySample[2] {}, clippedByRun[2] {};
        std::vector<int> framesBySample, framesByRun;

        for (int j = start; j < start + count; ++j)
        {
            double io[2] {};

            for (int ch = 0; ch < given; ++ch)
                io[ch] = static_cast<double> (expected[ch][(size_t) j]);

            if (bySample.processSample (io, analyse))
                framesBySample.push_back (j);

            for (int ch = 0; ch < given; ++ch)
            {
                expected[ch][(size_t) j] = static_cast<Sample> (io[ch]);
                clippedBySample[ch] |= std::abs (io[ch]) >= 1.0;
            }
        }

        for (int done = start; done < start + count;)
        {
            Sample* io[2] {};

            for (int ch = 0; ch < given; ++ch)
                io[ch] = actual[ch].data() + done;

            const auto result = byRun.processRun (io, start + count - done, analyse);
            ASSERT_GT (result.numSamples, 0);
            done += result.numSamples;

            for (int ch = 0; ch < 2; ++ch)
                clippedByRun[ch] |= result.clipped[ch];

            if (result.frameDone)
                framesByRun.push_back (done - 1);
        }

        ASSERT_EQ (framesByRun, framesBySample) << "block at " << start;
        ASSERT_EQ (byRun.getFrameCounter(), bySample.getFrameCounter());
        ASSERT_EQ (clippedByRun[0], clippedBySample[0]) << "block at " << start;
        ASSERT_EQ (clippedByRun[1], clippedBySample[1]) << "block at " << start;
        ASSERT_EQ (std::memcmp (&byRun.getBandEnergies(), &bySample.getBandEnergies(), sizeof (BandEnergies)), 0);
        ASSERT_EQ (std::memcmp (&byRun.getDisplayPowers(), &bySample.getDisplayPowers(), sizeof (DisplayPowers)), 0);
        ASSERT_EQ (byRun.getDisplayStamp(), bySample.getDisplayStamp());
    }

    for (int ch = 0; ch < given; ++ch)
        for (int j = 0; j < length; ++j)
            ASSERT_EQ (std::memcmp (&actual[ch][(size_t) j], &expected[ch][(size_t) j], sizeof (Sample)), 0)
                << "channel " << ch << ", sample " << j << ": " << actual[ch][(size_t) j] << " against "
                << expected[ch][(size_t) j];
}

TEST_P (EngineRuns, GiveTheBitsOfSampleBySampleProcessing)
{
    // processSample runs the widest per-bin passes the machine has; the block loop is
    // checked in both of its builds against it.
    for (const auto wideVectors : { true, false })
    {
        SCOPED_TRACE (wideVectors ? "widest vectors" : "baseline vectors");
        expectRunsGiveTheSamplesBits<float> (GetParam(), wideVectors);
        expectRunsGiveTheSamplesBits<double> (GetParam(), wideVectors);
    }
}

// The baseline and the AVX2 builds of every loop on the same input, float blocks through the
// block path with the display analysis on and the controls moving: the same output bytes,
// band energies and display powers, frame by frame.
TEST (SpectralEngine, BaselineAndAvx2BuildsGiveTheSameBytes)
{
    if (! machineRunsAvx2Builds())
        GTEST_SKIP() << "this machine has no AVX2: only the baseline build runs here, so there is nothing to compare";

    for (const auto& [rate, channels] : { std::pair { 48000.0, 2 }, std::pair { 48000.0, 1 }, std::pair { 192000.0, 2 },
                                          std::pair { 8000.0, 1 } })
    {
        SCOPED_TRACE (std::to_string (rate) + " Hz, " + std::to_string (channels) + " channels");
        SpectralEngine builds[2];
        std::vector<float> samples[2][2];

        for (int b = 0; b < 2; ++b)
        {
            builds[b].prepare (rate, channels, {});
            builds[b].setWideVectorsAllowed (b == 1);

            for (int ch = 0; ch < channels; ++ch)
            {
                const auto input = wildInput (static_cast<int> (0.4 * rate), 40u + (std::uint32_t) ch);
                samples[b][ch].assign (input.begin(), input.end());
            }
        }

        const auto length = (int) samples[0][0].size();

        for (int start = 0; start < length;)
        {
            bool listen = false;
            const auto record = controlsAt (start, rate, listen);
            SpectralEngine::RunResult results[2];

            for (int b = 0; b < 2; ++b)
            {
                float* io[2] { samples[b][0].data() + start, channels > 1 ? samples[b][1].data() + start : nullptr };
                builds[b].setParameters (record, listen);
                results[b] = builds[b].processRun (io, std::min (700, length - start), true);
            }

            ASSERT_EQ (results[0].numSamples, results[1].numSamples);
            ASSERT_EQ (std::memcmp (&results[0].clipped, &results[1].clipped, sizeof results[0].clipped), 0);
            ASSERT_EQ (std::memcmp (&builds[0].getBandEnergies(), &builds[1].getBandEnergies(), sizeof (BandEnergies)), 0);
            ASSERT_EQ (std::memcmp (&builds[0].getDisplayPowers(), &builds[1].getDisplayPowers(), sizeof (DisplayPowers)), 0);
            start += results[0].numSamples;
        }

        for (int ch = 0; ch < channels; ++ch)
            ASSERT_EQ (std::memcmp (samples[0][ch].data(), samples[1][ch].data(), samples[0][ch].size() * sizeof (float)), 0);
    }
}

std::vector<RunCase> runCases()
{
    std::vector<RunCase> cases;

    for (const auto blockSize : { 1, 7, 511, 512, 513, 4096 })
    {
        cases.push_back ({ 48000.0, 2, blockSize, false });
        cases.push_back ({ 44100.0, 1, blockSize, false });
    }

    cases.push_back ({ 8000.0, 2, 100, false });
    cases.push_back ({ 192000.0, 2, 1000, false });
    cases.push_back ({ 48000.0, 2, 513, true });
    return cases;
}

INSTANTIATE_TEST_SUITE_P (BlockSizes, EngineRuns, testing::ValuesIn (runCases()));
} // namespace
