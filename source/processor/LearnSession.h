#pragma once

#include "LearnState.h"
#include "learning/BandCapture.h"
#include "parameters/ParameterTable.h"

#include <atomic>
#include <functional>

// LEARN's state machine, shared by four threads: the message thread asks for a start or
// a cancel, the audio thread takes the command at its next block and captures frames, the
// learning thread estimates a completed capture, and the message thread hands a found
// decay over to the Decay parameter. Everything they share is atomic; the capture buffer
// changes owner through estimatorBusy and estimateRequested, and stale work is recognised
// by the generation counter.
class LearnSession final
{
public:
    // Control thread, with the learning thread stopped: a capture's length for the rate
    // and hop, and nothing learning.
    void prepare (double sampleRate, int hop) noexcept;
    void release() noexcept;

    // Message thread. false when a start cannot be taken now (the last capture is still
    // being estimated). cancel() abandons any capture or estimate and always succeeds.
    bool requestStart() noexcept;
    void cancel() noexcept;

    // Audio thread: the command posted since the last block, then each frame's powers.
    void takeCommand() noexcept;
    void captureFrame (const BandEnergies& energies) noexcept;

    // Learning thread: estimates a capture handed over since the last call, if any, and
    // calls onDecayFound when it found a decay that is still wanted.
    void estimatePending (double framePeriod, const std::function<bool()>& threadShouldExit,
                          const std::function<void()>& onDecayFound);

    // Message thread, at the hand-over: whether the decay found is still wanted, and the
    // state once it has been applied.
    [[nodiscard]] bool isResultCurrent() const noexcept { return resultGeneration.load() == generation.load(); }
    void markLearned() noexcept { state = static_cast<int> (LearnState::learned); }

    [[nodiscard]] LearnState getState() const noexcept { return static_cast<LearnState> (state.load()); }
    [[nodiscard]] float getProgress() const noexcept { return progress.load(); }
    [[nodiscard]] float getLearnedDecay() const noexcept { return learnedDecay.load(); }
    [[nodiscard]] bool isEstimatorBusy() const noexcept { return estimatorBusy.load(); }
    [[nodiscard]] int getCaptureLength() const noexcept { return capture.getLength(); }

private:
    [[nodiscard]] bool isEstimating() const noexcept { return state.load() == static_cast<int> (LearnState::estimating); }

    BandCapture capture;

    std::atomic<int> state { static_cast<int> (LearnState::idle) };
    std::atomic<int> command { static_cast<int> (LearnCommand::none) };
    std::atomic<float> progress { 0.0f };
    std::atomic<float> learnedDecay { ParameterTable::decay.defaultValue };
    std::atomic<int> generation { 0 };
    std::atomic<int> captureGeneration { 0 };
    std::atomic<int> resultGeneration { 0 };

    std::atomic<bool> estimatorBusy { false };
    std::atomic<bool> estimateRequested { false };
};
