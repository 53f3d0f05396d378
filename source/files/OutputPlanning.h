#pragma once

#include "CheckedInput.h"

#include <vector>

// Where one input goes.
struct OutputPlan
{
    juce::File file; // none for standard output
    FileFormat format = FileFormat::wav;
    bool standardOutput = false;
    juce::int64 bitRate = 0; // a compressed output's, bits per second; 0: the input's
};

struct OutputRequest
{
    juce::String outputPath; // -o as given ("-": standard output), or empty
    juce::String format;     // "wav", "mp3", "mkv", ... (FileFormats.h) or empty
    bool floatSamples = false;
    bool listenRemoved = false;
    juce::int64 bitRate = 0; // --bitrate, which only compressed formats take; 0: none
};

struct PlannedOutputs
{
    std::vector<OutputPlan> plans; // one per input, in input order
    juce::String error;
};

// Without -o each output goes beside its input as NAME-dereverb.EXT (NAME-removed.EXT
// for the removed signal); with -o naming a folder (or with several inputs) it goes
// into that folder under the input's name, in its format unless --format says otherwise.
// "-o -" is standard output, WAV unless --format says otherwise. An output may never be
// one of the inputs, and no two inputs may share an output.
[[nodiscard]] PlannedOutputs planOutputs (const std::vector<InputFile>& inputs, const OutputRequest& request);
