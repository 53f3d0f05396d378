#pragma once

#include "learning/TakeCaptures.h"

#include "processor/CalverinProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <optional>
#include <vector>

// The part of a file that learning looks at, in seconds from the start.
struct LearnSection
{
    double startSeconds = 0.0;
    std::optional<double> lengthSeconds; // empty: to the end of the file
};

// What learning found, and why a read of the input fell short when it did.
struct LearnOutcome : TakeFindings
{
    juce::String readError;
};

// Learns the room's decay from a whole take with the plug-in's own analysis and
// estimator: the prepared processor runs over the section one hop at a time, its
// per-frame band powers are cut into successive captures of the plug-in's length
// (eight seconds; the last one ends at the end of the section, overlapping the one
// before, so that no capture holds anything but the take), each capture is estimated as
// LEARN estimates it, and the median of the captures that gave a decay is the result,
// snapped to the Decay parameter's step. A section shorter than one capture is one
// capture of the section followed by silence: what the plug-in hears when a clip ends
// in a host while it learns. The processor's own LEARN is not used: it would hand
// every result over through the message thread.
class TakeLearning
{
public:
    std::function<void (double)> onProgress; // fraction of the section analysed
    std::function<bool()> shouldStop;        // polled once per hop and per capture
    std::function<juce::String()> readError; // why a read fell short, or empty (see Renderer)

    // The processor is prepared for the reader's rate and layout, with the settings
    // applied; it is left in the middle of the audio and must be prepared again.
    LearnOutcome learn (CalverinProcessor& processor, juce::AudioFormatReader& reader,
                        const LearnSection& section, float decayFromSettings) const;

    // "learned decay 1.21 s from 5 of 6 captures of 8 s (spread 1.12 to 1.30 s)",
    // "learned decay 0.52 s from 1 capture (5.9 s of audio, 2.1 s of silence)", or why
    // there is none.
    [[nodiscard]] static juce::String describe (const LearnOutcome& outcome);

private:
    [[nodiscard]] bool stopRequested() const { return shouldStop != nullptr && shouldStop(); }
};
