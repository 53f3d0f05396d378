/*
 * Moves a learning session from request to result through atomics, without a lock. requestStart
 * and cancel post a command, takeCommand applies it, captureFrame fills the capture and hands it
 * over once full, and estimatePending turns it into a decay or a failure state. Preparing,
 * cancelling and accepting a start each raise generation, so work carrying an older number is
 * dropped.
 */
#include "LearnSession.h"

#include "dsp/DecayEstimator.h"

namespace
{
[[nodiscard]] int toInt (LearnState state) noexcept { return static_cast<int> (state); }
[[nodiscard]] int toInt (LearnCommand command) noexcept { return static_cast<int> (command); }
} // namespace

void LearnSession::prepare (double sampleRate, int hop) noexcept
{
    capture.prepare (sampleRate, hop);
    ++generation;
    state = toInt (LearnState::idle);
    command = toInt (LearnCommand::none);
    progress = 0.0f;
    estimateRequested = false;
    estimatorBusy = false;
}

void LearnSession::release() noexcept
{
    state = toInt (LearnState::idle);
}

bool LearnSession::requestStart() noexcept
{
    // Both are checked because a cancel changes the state at once, while the learning thread may
    // still be reading the capture.
    if (estimatorBusy.load() || isEstimating())
        return false;

    command = toInt (LearnCommand::start);
    return true;
}

void LearnSession::cancel() noexcept
{
    ++generation;
    state = toInt (LearnState::cancelled);
    command = toInt (LearnCommand::cancel);
}

void LearnSession::takeCommand() noexcept
{
    // A plain load first: the exchange, a locked instruction, only when a command is posted.
    if (command.load (std::memory_order_relaxed) == toInt (LearnCommand::none))
        return;

    // There is a single slot, so a cancel posted after an untaken start replaces it.
    const auto taken = command.exchange (toInt (LearnCommand::none));

    if (taken == toInt (LearnCommand::cancel))
    {
        state = toInt (LearnState::cancelled);
        progress = 0.0f;
    }
    else if (taken == toInt (LearnCommand::start) && ! estimatorBusy.load() && ! isEstimating())
    {
        capture.restart();
        progress = 0.0f;
        // If generation was 4, both become 5; a later cancel makes it 6, and the capture numbered
        // 5 no longer matches.
        captureGeneration = ++generation;
        state = toInt (LearnState::capturing);
    }
}

void LearnSession::captureFrame (const BandEnergies& energies) noexcept
{
    if (state.load() != toInt (LearnState::capturing) || capture.isComplete())
        return;

    const auto completed = capture.append (energies);
    progress = capture.progress();

    if (! completed)
        return;

    // Raised before the hand-over, so no start can restart the buffer once it is full.
    estimatorBusy = true;

    // After a cancel during this frame the state stays cancelled; the capture is still handed
    // over, and estimatePending discards it.
    if (captureGeneration.load() == generation.load())
        state = toInt (LearnState::estimating);

    // The capture now belongs to the learning thread.
    estimateRequested.store (true, std::memory_order_release);
}

void LearnSession::estimatePending (double framePeriod, const std::function<bool()>& threadShouldExit,
                                    const std::function<void()>& onDecayFound)
{
    if (! estimateRequested.exchange (false))
        return;

    const auto id = captureGeneration.load();

    if (id == generation.load())
    {
        try
        {
            const auto estimate = estimateRoomDecay (capture.data(), capture.getCount(), framePeriod,
                                                     [this, id, &threadShouldExit] { return threadShouldExit() || generation.load() != id; });

            // Checked again because the estimate may have been abandoned partway, which leaves no
            // result to trust.
            if (! threadShouldExit() && id == generation.load())
            {
                if (! estimate.audible)
                {
                    state = toInt (LearnState::notEnoughAudio);
                }
                else if (! estimate.tailFound)
                {
                    state = toInt (LearnState::noClearTail);
                }
                else
                {
                    // Stored before resultGeneration, so a reader that finds the result current
                    // also reads its decay.
                    learnedDecay = estimate.decaySeconds;
                    resultGeneration = id;
                    onDecayFound();
                }
            }
        }
        catch (...)
        {
            if (generation.load() == id)
                state = toInt (LearnState::unavailable);
        }
    }

    // The capture is the audio thread's again.
    estimatorBusy = false;
}
