#pragma once

#include "render/Renderer.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <optional>

// What --report says about one input: a JSON object with the file, the learning, the
// settings it was processed with, latency, clipping, warnings and the error, if any. Every key is
// always present; what does not apply is null.
struct FileReport
{
    juce::String input;  // as the user typed it
    juce::String output; // the written file's full path; empty when none was written
    std::optional<double> sampleRate;
    std::optional<int> channels;
    std::optional<double> durationSeconds;
    std::optional<RenderOutcome> outcome;
    juce::StringArray warnings; // e.g. a damaged input, read as far as it goes
    juce::String error;         // empty on success

    void setInput (const juce::AudioFormatReader& reader);
    void setOutcome (const RenderOutcome& rendered) { outcome = rendered; }

    [[nodiscard]] juce::var toVar() const;
};

// Writes the objects as one JSON array, under a temporary name first: the report is
// either complete or absent. Returns an error text or an empty string.
[[nodiscard]] juce::String writeReport (const juce::File& file, const juce::Array<juce::var>& objects);
