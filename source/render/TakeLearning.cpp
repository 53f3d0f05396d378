/*
 * Runs a section of the input through the processor and estimates a decay from the band energies
 * it leaves behind. The section is clamped to the input, planTake decides how much of it to
 * analyse, and one energy frame is kept per hop. estimateTake then works on those frames alone.
 * The processor must be prepared beforehand, as the hop and capture length come from it.
 */
#include "TakeLearning.h"

#include "BlockReading.h"

#include <algorithm>
#include <cmath>

LearnOutcome TakeLearning::learn (CalverinProcessor& processor, juce::AudioFormatReader& reader,
                                  const LearnSection& section, float decayFromSettings) const
{
    LearnOutcome outcome;
    outcome.decaySeconds = decayFromSettings;

    const auto rate = reader.sampleRate;
    const auto hop = processor.getEngine().getHopSize();
    const auto captureFrames = (size_t) processor.getCaptureLength();
    const auto length = reader.lengthInSamples;
    // At 48000 Hz a start of 1.5 seconds is sample 72000; sections that reach past the input are
    // cut at its end.
    const auto start = std::clamp ((juce::int64) std::llround (section.startSeconds * rate), juce::int64 { 0 }, length);
    const auto end = section.lengthSeconds.has_value()
                       ? std::clamp (start + (juce::int64) std::llround (*section.lengthSeconds * rate), start, length)
                       : length;

    const auto plan = planTake (end - start, rate, hop, captureFrames);
    outcome.captureSeconds = plan.captureSeconds;
    outcome.sectionStartSeconds = (double) start / rate;
    outcome.sectionSeconds = (double) (end - start) / rate;
    outcome.wholeInput = start == 0 && end == length;

    // Leaves before the loop and its progress division, which need at least one sample.
    if (end == start)
    {
        outcome.verdict = LearnVerdict::sectionTooShort;
        return outcome;
    }

    outcome.silenceSeconds = plan.silenceSeconds;

    const auto analysedEnd = start + plan.analysedSamples;

    // One hop per block: every block completes exactly one analysis frame, whose band
    // powers are what LEARN would capture.
    juce::AudioBuffer<float> buffer ((int) reader.numChannels, hop);
    juce::MidiBuffer midi;
    std::vector<BandEnergies> frames;
    // Rounds up, since a partial last hop is a frame too: 1000 samples with a hop of 256 give 4.
    frames.reserve ((size_t) ((analysedEnd - start + hop - 1) / hop));

    for (auto position = start; position < analysedEnd; position += hop)
    {
        if (stopRequested())
            return outcome;

        // Reads up to the section's end, not analysedEnd, so a last hop that crosses analysedEnd
        // holds real input where there is some.
        if (outcome.readError = readBlock (reader, buffer, position, end, readError); outcome.readError.isNotEmpty())
        {
            outcome.verdict = LearnVerdict::readFailed;
            return outcome;
        }

        processor.processBlock (buffer, midi);
        frames.push_back (processor.getEngine().getBandEnergies());

        if (onProgress != nullptr)
            onProgress ((double) (position + hop - start) / (double) (analysedEnd - start));
    }

    // The estimate polls for a stop as well, and false from it counts as an interruption.
    if (! estimateTake (outcome, frames, captureFrames, (double) hop / rate, [this] { return stopRequested(); }))
        outcome.verdict = LearnVerdict::interrupted;

    return outcome;
}

juce::String TakeLearning::describe (const LearnOutcome& outcome)
{
    const auto text = describeTake (outcome, outcome.readError.toStdString());
    return juce::String::fromUTF8 (text.data(), (int) text.size());
}
