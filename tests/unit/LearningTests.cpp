/*
 * Runs the learning of the decay time from end to end: start, capture of the input block by block,
 * estimate on a separate thread and hand-over of the result to the Decay parameter. The fixture
 * prepares a processor at 48 kHz and releases it again, so a test drives only the steps in
 * between. Audio moves the capture on, while the hand-over needs the message loop, so tests feed
 * blocks first and dispatch messages afterwards. Cancel, reset and release are tried at different
 * points of that path.
 */
#include "ProcessorTestHelpers.h"
#include "TestSignals.h"
#include "parameters/ParameterTable.h"

#include <gtest/gtest.h>

namespace
{
// Reverberant noise bursts of a known room decay, long enough for one capture.
std::vector<double> reverberantMaterial (double rt60, double sampleRate, double seconds = 9.0)
{
    const auto bursts = TestSignals::noiseBursts (seconds, 0.35, 1.15, sampleRate, 0.3, 81);
    return TestSignals::mix (bursts, TestSignals::roomReverb (bursts, rt60, sampleRate, -3.0, 82));
}

// Records what a host sees of the Decay parameter.
struct HostListener final : juce::AudioProcessorListener
{
    // The event text depends on whether a gesture is open at that moment, so a write before
    // "begin" or after "end" makes the recorded list differ.
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override
    {
        if (index == decayIndex)
            events.push_back (gestureOpen ? "change" : "change outside gesture");
    }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        if (index == decayIndex)
        {
            gestureOpen = true;
            events.push_back ("begin");
        }
    }

    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
    {
        if (index == decayIndex)
        {
            gestureOpen = false;
            events.push_back ("end");
        }
    }

    // Position in the host's parameter list, counted from 0; Reduction comes before it. It must
    // follow the order of the parameter table.
    static constexpr int decayIndex = 1;
    bool gestureOpen = false;
    std::vector<std::string> events;
};

class Learning : public testing::Test
{
protected:
    void SetUp() override { processor.prepareToPlay (48000.0, 512); }
    void TearDown() override { processor.releaseResources(); }

    // True for any state but the two busy ones, idle included, so it tells something only after
    // startLearning has returned true.
    bool finished() const
    {
        const auto state = processor.getLearnState();
        return state != LearnState::capturing && state != LearnState::estimating;
    }

    CalverinProcessor processor;
};

TEST_F (Learning, CaptureTakesEightSecondsOfFrames)
{
    // 750 frames of 512 samples are 384000 samples, which is 8 s at 48 kHz.
    EXPECT_EQ (processor.getCaptureLength(), 750);
    ASSERT_TRUE (processor.startLearning());

    processAll<float> (processor, std::vector<double> (375 * 512, 0.0));
    EXPECT_EQ (processor.getLearnState(), LearnState::capturing);
    // 375 of 750 frames is 0.5, which a float holds exactly, so no tolerance is needed.
    EXPECT_EQ (processor.getLearnProgress(), 0.5f);

    processAll<float> (processor, std::vector<double> (375 * 512, 0.0));
    EXPECT_EQ (processor.getLearnProgress(), 1.0f);
    // The estimator runs beside the test, so the state may already have moved on when it is read
    // here.
    EXPECT_TRUE (processor.getLearnState() == LearnState::estimating || finished());
    EXPECT_TRUE (dispatchMessagesUntil ([this] { return finished(); }));
    EXPECT_EQ (processor.getLearnState(), LearnState::notEnoughAudio);
}

TEST_F (Learning, ALearnedDecayIsWrittenInsideOneGesture)
{
    HostListener listener;
    processor.addListener (&listener);
    const auto rt60 = 0.9;

    ASSERT_TRUE (processor.startLearning());
    processAll<float> (processor, reverberantMaterial (rt60, 48000.0));
    ASSERT_TRUE (dispatchMessagesUntil ([this] { return finished(); }));
    processor.removeListener (&listener);

    ASSERT_EQ (processor.getLearnState(), LearnState::learned);
    const auto decay = parameterValue (processor, ParameterTable::decay.id);
    std::cout << "learned " << processor.getLearnedDecay() << " s for a room of " << rt60 << " s\n";
    // 15 % of 0.9 s allows 0.765 to 1.035 s.
    EXPECT_NEAR (decay, rt60, 0.15 * rt60);
    // The parameter holds the estimate rounded to hundredths: 0.873 s would arrive as 0.87 s.
    EXPECT_FLOAT_EQ (decay, std::round (processor.getLearnedDecay() * 100.0f) / 100.0f);
    // Comparing the whole list also rules out a second write or a second gesture.
    EXPECT_EQ (listener.events, (std::vector<std::string> { "begin", "change", "end" }));
}

TEST_F (Learning, WorksWhileBypassed)
{
    setParameter (processor, ParameterTable::bypass.id, 1.0f);
    ASSERT_TRUE (processor.startLearning());
    processAll<float> (processor, reverberantMaterial (0.6, 48000.0));
    ASSERT_TRUE (dispatchMessagesUntil ([this] { return finished(); }));
    EXPECT_EQ (processor.getLearnState(), LearnState::learned);
}

TEST_F (Learning, CancelDuringCaptureStopsIt)
{
    ASSERT_TRUE (processor.startLearning());
    processAll<float> (processor, std::vector<double> (100 * 512, 0.1));
    processor.cancelLearning();
    EXPECT_EQ (processor.getLearnState(), LearnState::cancelled);

    // With the 100 blocks before the cancel this makes 800, more than the 750 of a full capture,
    // so a capture that had quietly gone on would reach its end here.
    processAll<float> (processor, std::vector<double> (700 * 512, 0.1));
    EXPECT_EQ (processor.getLearnState(), LearnState::cancelled);
    EXPECT_EQ (processor.getLearnProgress(), 0.0f);
    EXPECT_FALSE (processor.isEstimatorBusy());
}

TEST_F (Learning, ACancelBeforeTheHandOverLeavesDecayAlone)
{
    ASSERT_TRUE (processor.startLearning());
    // A room of 1.5 s is far from the default of 0.6 s, so a result written despite the cancel
    // would show in the last check.
    processAll<float> (processor, reverberantMaterial (1.5, 48000.0));

    // Let the thread store its result without running the message loop.
    while (processor.isEstimatorBusy())
        juce::Thread::sleep (5);

    ASSERT_EQ (processor.getLearnState(), LearnState::estimating) << "the estimate succeeded, hand-over pending";
    processor.cancelLearning();
    // The condition never holds, so messages are dispatched up to the limit and a pending
    // hand-over gets its chance to run.
    dispatchMessagesUntil ([] { return false; }, 100);

    EXPECT_EQ (processor.getLearnState(), LearnState::cancelled);
    EXPECT_FLOAT_EQ (parameterValue (processor, ParameterTable::decay.id), 0.6f);
}

TEST_F (Learning, StartIsRefusedWhileTheEstimatorIsBusy)
{
    ASSERT_TRUE (processor.startLearning());
    processAll<float> (processor, reverberantMaterial (0.8, 48000.0, 8.0));

    // The estimate may already be done on a fast machine, so the refusal can be checked only if
    // the thread is still at work.
    if (processor.isEstimatorBusy())
    {
        EXPECT_FALSE (processor.startLearning());
    }

    processor.cancelLearning();
    // Cancelling does not free the estimator at once; a new start is accepted only after it has
    // stopped.
    ASSERT_TRUE (dispatchMessagesUntil ([this] { return ! processor.isEstimatorBusy(); }));
    EXPECT_TRUE (processor.startLearning());
    EXPECT_FLOAT_EQ (parameterValue (processor, ParameterTable::decay.id), 0.6f);
}

TEST_F (Learning, ReleaseWhileEstimatingLeavesNothingRunning)
{
    ASSERT_TRUE (processor.startLearning());
    processAll<float> (processor, reverberantMaterial (0.8, 48000.0, 8.0));
    // TearDown releases a second time, so releaseResources has to accept a processor that is
    // already released.
    processor.releaseResources();

    EXPECT_EQ (processor.getLearnState(), LearnState::idle);
    EXPECT_FALSE (processor.isLearningThreadRunning());
    dispatchMessagesUntil ([] { return false; }, 100);
    EXPECT_FLOAT_EQ (parameterValue (processor, ParameterTable::decay.id), 0.6f);
    EXPECT_FALSE (processor.startLearning());
}

TEST_F (Learning, ResetCancelsACapture)
{
    ASSERT_TRUE (processor.startLearning());
    processAll<float> (processor, std::vector<double> (50 * 512, 0.1));
    processor.reset();
    EXPECT_EQ (processor.getLearnState(), LearnState::cancelled);

    // If the capture were still running, this block would lift the progress to 1/750.
    processAll<float> (processor, std::vector<double> (512, 0.1));
    EXPECT_EQ (processor.getLearnProgress(), 0.0f);
}

TEST (LearningBeforePreparation, StartIsRefused)
{
    // Uses its own processor because the fixture would already have prepared one.
    CalverinProcessor processor;
    EXPECT_FALSE (processor.startLearning());
    EXPECT_EQ (processor.getLearnState(), LearnState::idle);
}
} // namespace
