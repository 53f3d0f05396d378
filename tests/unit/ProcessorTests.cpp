/*
 * Drives CalverinProcessor as an audio host would and checks what it reports and the samples it
 * returns. Each test builds its own processor, so no state passes between tests. The usual order
 * is parameters, prepareToPlay, blocks, then releaseResources, and several tests depend on a step
 * being left out or repeated. Many sample checks rest on one property: with reduction at 0 the
 * processor is a pure delay, so at 44.1 or 48 kHz output sample i must equal input sample i - 2048
 * exactly, after rounding to float.
 */
#include "ProcessorTestHelpers.h"
#include "TestSignals.h"
#include "parameters/ParameterTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
using Layout = juce::AudioProcessor::BusesLayout;

// Builds one bus each way. JUCE's checkBusesLayoutSupported refuses a layout whose bus counts
// differ from the processor's, so any other count would be refused before the channel sets were
// looked at.
Layout layoutOf (const juce::AudioChannelSet& input, const juce::AudioChannelSet& output)
{
    Layout layout;
    layout.inputBuses.add (input);
    layout.outputBuses.add (output);
    return layout;
}

TEST (Processor, AnswersTheHostsQuestions)
{
    CalverinProcessor processor;
    EXPECT_EQ (processor.getName(), "Calverin");
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.supportsMPE());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_TRUE (processor.supportsDoublePrecisionProcessing());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "Calverin");
    EXPECT_EQ (processor.getLatencySamples(), 0);
    // Before any prepareToPlay the latency is still 0, while the tail already assumes a
    // 2048-sample frame at 48 kHz, about 0.043 s.
    EXPECT_DOUBLE_EQ (processor.getTailLengthSeconds(), 2048.0 / 48000.0);
    // Compares pointers: the host must get the very parameter object held in the processor's own
    // tree, not one with equal values.
    EXPECT_EQ (processor.getBypassParameter(), processor.parameters.getParameter (ParameterTable::bypass.id));
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
}

TEST (Processor, AcceptsOnlyEqualMonoOrStereoLayouts)
{
    using Set = juce::AudioChannelSet;
    CalverinProcessor processor;

    const struct
    {
        Set input, output;
        bool accepted;
    } cases[] = {
        { Set::mono(), Set::mono(), true },
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::stereo(), false },
        { Set::stereo(), Set::mono(), false },
        { Set::disabled(), Set::disabled(), false },
        { Set::create5point1(), Set::create5point1(), false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (processor.checkBusesLayoutSupported (layoutOf (c.input, c.output)), c.accepted)
            << c.input.getDescription() << " -> " << c.output.getDescription();
}

TEST (Processor, LatencyAndTailAreOneFrame)
{
    // The last two rates lie outside 8000 to 384000 Hz and must give the latency of the nearest
    // limit: 500000 gives 16384 like 384000, and 4000 gives 512 like 8000.
    const struct
    {
        double requested;
        int latency;
    } cases[] = {
        { 44100.0, 2048 },
        { 48000.0, 2048 },
        { 88200.0, 4096 },
        { 96000.0, 4096 },
        { 8000.0, 512 },
        { 32000.0, 1024 },
        { 384000.0, 16384 },
        { 500000.0, 16384 },
        { 4000.0, 512 },
    };

    CalverinProcessor processor;

    for (const auto& c : cases)
    {
        // The same processor is prepared again for each rate with no release between, so every
        // call must replace the previous latency and tail.
        processor.prepareToPlay (c.requested, 512);
        EXPECT_EQ (processor.getLatencySamples(), c.latency) << c.requested;
        // The tail is timed at the clamped rate: for a request of 4000 Hz it is 512 / 8000 = 0.064
        // s, not 512 / 4000 = 0.128 s.
        const auto rate = std::clamp (c.requested, 8000.0, 384000.0);
        EXPECT_DOUBLE_EQ (processor.getTailLengthSeconds(), c.latency / rate) << c.requested;
    }

    processor.releaseResources();
}

TEST (Processor, PassesBlocksUntouchedWhileNotPrepared)
{
    CalverinProcessor processor;
    const auto input = TestSignals::whiteNoise (512, 0.5, 71);

    const auto before = processBlockOf<float> (processor, input, 3, 0, 512);
    processor.prepareToPlay (48000.0, 512);
    processor.releaseResources();
    const auto after = processBlockOf<float> (processor, input, 3, 0, 512);

    // Both unprepared states count, before the first prepareToPlay and after releaseResources. The
    // third channel must pass through too, whereas a prepared stereo processor clears it, as the
    // next test checks.
    for (const auto* buffer : { &before, &after })
        for (int c = 0; c < 3; ++c)
            for (int j = 0; j < 512; ++j)
                ASSERT_EQ (buffer->getSample (c, j), static_cast<float> (input[(size_t) j]));
}

TEST (Processor, NonFiniteInputGivesFiniteOutputAndExtraChannelsAreCleared)
{
    CalverinProcessor processor;
    processor.setPlayConfigDetails (2, 2, 48000.0, 256);
    processor.prepareToPlay (48000.0, 256);

    auto input = TestSignals::whiteNoise (48000, 0.5, 72);

    // The step of 97 is odd, so the index parity alternates: NaN at 0, infinity at 97, NaN at 194.
    // Each full block of 256 holds two or three bad samples.
    for (size_t i = 0; i < input.size(); i += 97)
        input[i] = i % 2 == 0 ? std::numeric_limits<double>::quiet_NaN() : std::numeric_limits<double>::infinity();

    for (size_t start = 0; start < input.size(); start += 256)
    {
        const auto buffer = processBlockOf<float> (processor, input, 3, start, 256);

        for (int j = 0; j < 256; ++j)
        {
            ASSERT_TRUE (std::isfinite (buffer.getSample (0, j)));
            ASSERT_TRUE (std::isfinite (buffer.getSample (1, j)));
            ASSERT_EQ (buffer.getSample (2, j), 0.0f);
        }
    }

    processor.releaseResources();
}

TEST (Processor, DoublePrecisionMatchesSinglePrecision)
{
    const auto bursts = TestSignals::noiseBursts (1.5, 0.2, 0.3, 48000.0, 0.4, 73);
    auto input = TestSignals::mix (bursts, TestSignals::roomReverb (bursts, 0.7, 48000.0, -3.0, 74));

    // Rounds the input to float first, so both processors receive identical values. Otherwise only
    // the double path would see the extra bits, and the exact comparison below could fail.
    for (auto& sample : input)
        sample = static_cast<float> (sample);

    CalverinProcessor single, twice;
    single.prepareToPlay (48000.0, 512);
    twice.prepareToPlay (48000.0, 512);

    const auto a = processAll<float> (single, input);
    const auto b = processAll<double> (twice, input);

    for (size_t i = 0; i < a.size(); ++i)
        ASSERT_EQ (a[i], static_cast<float> (b[i])) << i;

    single.releaseResources();
    twice.releaseResources();
}

TEST (Processor, OutputIsTheInputDelayedByTheLatencyAtReductionZero)
{
    CalverinProcessor processor;
    setParameter (processor, ParameterTable::reduction.id, 0.0f);
    // 300 does not divide 2048 (6 * 300 + 248), so the delayed signal starts inside the seventh
    // block and the latency has to hold across block boundaries.
    processor.prepareToPlay (44100.0, 300);

    const auto input = TestSignals::whiteNoise (20000, 0.5, 75);
    const auto output = processAll<float> (processor, input, 2, 300);

    for (size_t i = 0; i < output.size(); ++i)
        ASSERT_EQ (output[i], i < 2048 ? 0.0 : static_cast<float> (input[i - 2048]));

    processor.releaseResources();
}

TEST (Processor, ResetFlushesTheEngineAtTheNextBlock)
{
    CalverinProcessor processor;
    setParameter (processor, ParameterTable::reduction.id, 0.0f);
    processor.prepareToPlay (48000.0, 512);
    processAll<float> (processor, TestSignals::whiteNoise (8192, 0.5, 76));

    processor.reset();
    // The new input is exactly one latency long, so none of its 0.7 can come out yet. Without the
    // flush, the last 2048 noise samples would appear here instead of zeros.
    const auto output = processAll<float> (processor, std::vector<double> (2048, 0.7));

    for (const auto sample : output)
        ASSERT_EQ (sample, 0.0);

    processor.releaseResources();
}

TEST (Processor, HostBypassStillRunsTheEngineAtConstantLatency)
{
    CalverinProcessor processor;
    processor.prepareToPlay (48000.0, 480);
    const auto input = TestSignals::whiteNoise (48000, 0.5, 77);
    // A gain of 12 dB is a factor of about 4, so the equality below fails if bypassed audio still
    // passes through the output gain.
    setParameter (processor, ParameterTable::output.id, 12.0f);

    for (size_t start = 0; start < input.size(); start += 480)
    {
        const auto buffer = processBlockOf<float> (processor, input, 2, start, 480, true);

        // Skips the latency plus two blocks, 3008 samples, so the first block compared starts at
        // 3360. This also keeps the index start + j - 2048 from wrapping below zero.
        for (int j = 0; start >= 2048 + 960 && j < 480; ++j)
            ASSERT_EQ (buffer.getSample (0, j), static_cast<float> (input[start + (size_t) j - 2048]));
    }

    processor.releaseResources();
}

TEST (Processor, ListenRemovedIsIgnoredWhileRenderingOffline)
{
    CalverinProcessor processor;
    // At reduction 0 the removed signal is silence and the processed one is the delayed input, so
    // the comparison below tells clearly which was rendered.
    setParameter (processor, ParameterTable::reduction.id, 0.0f);
    processor.prepareToPlay (48000.0, 512);
    processor.setNonRealtime (true);
    processor.listenRemoved = true;

    const auto input = TestSignals::whiteNoise (8192, 0.5, 78);
    const auto output = processAll<float> (processor, input);

    for (size_t i = 2048; i < output.size(); ++i)
        ASSERT_EQ (output[i], static_cast<float> (input[i - 2048])) << "silence would mean the removed signal";

    processor.releaseResources();
}

TEST (Processor, ClipFlagsAreSetPerChannelAtFullScale)
{
    // Full scale itself counts as clipping, in either polarity, while 0.999 does not.
    const struct
    {
        double left, right;
        bool leftFlag, rightFlag;
    } cases[] = {
        { 1.0, 0.0, true, false },
        { 0.0, -1.0, false, true },
        { 0.999, -0.999, false, false },
    };

    for (const auto& c : cases)
    {
        // A fresh processor for each case keeps a flag raised by one case from showing up in the
        // next.
        CalverinProcessor processor;
        setParameter (processor, ParameterTable::reduction.id, 0.0f);
        // The block is longer than the 2048 latency, so the sample written at 10 comes out at 2058
        // within the same call.
        processor.prepareToPlay (48000.0, 4096);

        juce::AudioBuffer<float> buffer (2, 4096);
        buffer.clear();
        buffer.setSample (0, 10, static_cast<float> (c.left));
        buffer.setSample (1, 10, static_cast<float> (c.right));
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);

        EXPECT_EQ (processor.clipFlags[0].load(), c.leftFlag) << c.left;
        EXPECT_EQ (processor.clipFlags[1].load(), c.rightFlag) << c.right;
        processor.releaseResources();
    }
}

TEST (Processor, PublishesTheSpectrumOnlyWhileAnalysisIsEnabled)
{
    CalverinProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    const auto input = TestSignals::whiteNoise (4096, 0.5, 79);

    processAll<float> (processor, input);
    EXPECT_EQ (processor.spectrumSnapshot.frameStamp.load(), 0u);

    processor.analysisEnabled = true;
    processAll<float> (processor, input);
    // One stamp per 256 input samples: 4096 / 256 = 16. The 4096 samples processed before analysis
    // was enabled add nothing.
    EXPECT_EQ (processor.spectrumSnapshot.frameStamp.load(), 16u);
    EXPECT_GT (displayLevelOf (processor.spectrumSnapshot.powers[0][60].load()), -100.0f);

    // Preparing again must clear both the stamp and the published powers, even with analysis still
    // enabled. The level then reads -120, well under the -100 that the noise had to exceed.
    processor.prepareToPlay (48000.0, 512);
    EXPECT_EQ (processor.spectrumSnapshot.frameStamp.load(), 0u);
    EXPECT_EQ (displayLevelOf (processor.spectrumSnapshot.powers[0][60].load()), -120.0f);
    processor.releaseResources();
}
} // namespace
