#include "TakeLearning.h"

#include "dsp/DecayEstimator.h"
#include "parameters/ParameterTable.h"

#include <algorithm>
#include <cmath>

namespace
{
// Fills the buffer from position on; silence beyond end (the section's or the file's).
// Returns an error text or an empty string.
juce::String readSection (juce::AudioFormatReader& reader, juce::AudioBuffer<float>& buffer, juce::int64 position,
                          juce::int64 end, const std::function<juce::String()>& readError)
{
    buffer.clear();
    const auto available = std::clamp (end - position, juce::int64 { 0 }, (juce::int64) buffer.getNumSamples());

    if (available > 0 && ! reader.read (&buffer, 0, (int) available, position, true, true))
        return "cannot read the input";

    return readError != nullptr ? readError() : juce::String();
}

// Captures of captureFrames records, one after the other from the first frame; the last
// one ends at the last frame so that the whole section is looked at.
[[nodiscard]] std::vector<size_t> captureStarts (size_t numFrames, size_t captureFrames)
{
    std::vector<size_t> starts;

    for (size_t start = 0; start + captureFrames <= numFrames; start += captureFrames)
        starts.push_back (start);

    if (! starts.empty() && starts.back() + captureFrames < numFrames)
        starts.push_back (numFrames - captureFrames);

    return starts;
}

[[nodiscard]] float median (std::vector<float> values)
{
    std::sort (values.begin(), values.end());
    const auto middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : 0.5f * (values[middle - 1] + values[middle]);
}

[[nodiscard]] juce::String seconds (double value, int decimals)
{
    return juce::String (value, decimals) + " s";
}

[[nodiscard]] juce::String captures (int count, double captureSeconds)
{
    return juce::String (count) + (count == 1 ? " capture of " : " captures of ") + seconds (captureSeconds, 0);
}
} // namespace

int LearnOutcome::capturesWithDecay() const noexcept
{
    return (int) std::count_if (captureDecays.begin(), captureDecays.end(), [] (const auto& d) { return d.has_value(); });
}

std::optional<float> LearnOutcome::smallestDecay() const noexcept
{
    std::optional<float> smallest;

    for (const auto& decay : captureDecays)
        if (decay.has_value() && (! smallest.has_value() || *decay < *smallest))
            smallest = decay;

    return smallest;
}

std::optional<float> LearnOutcome::largestDecay() const noexcept
{
    std::optional<float> largest;

    for (const auto& decay : captureDecays)
        if (decay.has_value() && (! largest.has_value() || *decay > *largest))
            largest = decay;

    return largest;
}

LearnOutcome TakeLearning::learn (CalverinProcessor& processor, juce::AudioFormatReader& reader,
                                  const LearnSection& section, float decayFromSettings) const
{
    LearnOutcome outcome;
    outcome.decaySeconds = decayFromSettings;

    const auto rate = reader.sampleRate;
    const auto hop = processor.getEngine().getHopSize();
    const auto captureFrames = (size_t) processor.getCaptureLength();
    const auto length = reader.lengthInSamples;
    const auto start = std::clamp ((juce::int64) std::llround (section.startSeconds * rate), juce::int64 { 0 }, length);
    const auto end = section.lengthSeconds.has_value()
                       ? std::clamp (start + (juce::int64) std::llround (*section.lengthSeconds * rate), start, length)
                       : length;

    outcome.captureSeconds = std::round ((double) captureFrames * hop / rate);
    outcome.sectionStartSeconds = (double) start / rate;
    outcome.sectionSeconds = (double) (end - start) / rate;
    outcome.wholeInput = start == 0 && end == length;

    if (end == start)
    {
        outcome.verdict = LearnVerdict::sectionTooShort;
        return outcome;
    }

    // Shorter than one capture: the capture runs on into silence, as when a clip ends
    // while the plug-in learns. Longer sections are never padded.
    const auto analysedEnd = end - start < (juce::int64) std::llround (outcome.captureSeconds * rate)
                               ? start + (juce::int64) captureFrames * hop
                               : end;
    outcome.silenceSeconds = (double) (analysedEnd - end) / rate;

    // One hop per block: every block completes exactly one analysis frame, whose band
    // powers are what LEARN would capture.
    juce::AudioBuffer<float> buffer ((int) reader.numChannels, hop);
    juce::MidiBuffer midi;
    std::vector<BandEnergies> frames;
    frames.reserve ((size_t) ((analysedEnd - start + hop - 1) / hop));

    for (auto position = start; position < analysedEnd; position += hop)
    {
        if (stopRequested())
            return outcome;

        if (outcome.readError = readSection (reader, buffer, position, end, readError); outcome.readError.isNotEmpty())
        {
            outcome.verdict = LearnVerdict::readFailed;
            return outcome;
        }

        processor.processBlock (buffer, midi);
        frames.push_back (processor.getEngine().getBandEnergies());

        if (onProgress != nullptr)
            onProgress ((double) (position + hop - start) / (double) (analysedEnd - start));
    }

    auto anyAudible = false;
    const auto framePeriod = (double) hop / rate;

    for (const auto first : captureStarts (frames.size(), captureFrames))
    {
        const auto estimate = estimateRoomDecay (frames.data() + first, (int) captureFrames, framePeriod,
                                                 [this] { return stopRequested(); });

        if (stopRequested())
            return outcome;

        anyAudible = anyAudible || estimate.audible;
        outcome.captureDecays.push_back (estimate.tailFound ? std::optional<float> (estimate.decaySeconds) : std::nullopt);
    }

    std::vector<float> found;

    for (const auto& decay : outcome.captureDecays)
        if (decay.has_value())
            found.push_back (*decay);

    if (found.empty())
    {
        outcome.verdict = anyAudible ? LearnVerdict::noClearTail : LearnVerdict::notEnoughAudio;
        return outcome;
    }

    // As LEARN writes its result into Decay: snapped to the parameter's step.
    outcome.verdict = LearnVerdict::learned;
    outcome.decaySeconds = processor.parameters.getParameterRange (ParameterTable::decay.id).snapToLegalValue (median (found));
    return outcome;
}

juce::String TakeLearning::describe (const LearnOutcome& outcome)
{
    const auto count = (int) outcome.captureDecays.size();
    const auto fallback = "; using decay " + seconds (outcome.decaySeconds, 2);
    const auto padded = outcome.silenceSeconds > 0.0;
    const auto looked = padded ? juce::String ("1 capture (") + seconds (outcome.sectionSeconds, 1) + " of audio, "
                                     + seconds (outcome.silenceSeconds, 1) + " of silence)"
                               : captures (count, outcome.captureSeconds);

    switch (outcome.verdict)
    {
        case LearnVerdict::learned:
        {
            if (padded)
                return "learned decay " + seconds (outcome.decaySeconds, 2) + " from " + looked;

            auto text = "learned decay " + seconds (outcome.decaySeconds, 2) + " from " + juce::String (outcome.capturesWithDecay())
                      + " of " + looked;

            if (outcome.capturesWithDecay() > 1)
                text << " (spread " << juce::String (*outcome.smallestDecay(), 2) << " to " << seconds (*outcome.largestDecay(), 2) << ")";

            return text;
        }
        case LearnVerdict::sectionTooShort:
            return "no decay learned: "
                 + (outcome.wholeInput ? juce::String ("the input holds no audio")
                                       : "the section from " + seconds (outcome.sectionStartSeconds, 1) + " holds no audio")
                 + fallback;
        case LearnVerdict::notEnoughAudio:
            return "no decay learned: not enough audio in " + looked + fallback;
        case LearnVerdict::noClearTail:
            return "no decay learned: no clear room tail in " + looked + fallback;
        case LearnVerdict::readFailed:
            return "no decay learned: " + outcome.readError;
        case LearnVerdict::interrupted:
            break;
    }

    return "interrupted";
}
