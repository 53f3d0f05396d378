#pragma once

#include "CheckedInput.h"

#include <vector>

// Where one input goes.
struct OutputPlan
{
    juce::File file; // none for standard output
    FileFormat format = FileFormat::wav;
    bool standardOutput = false;
};

struct OutputRequest
{
    juce::String outputPath; // -o as given ("-": standard output), or empty
    juce::String format;     // "wav", "aiff", "flac" or empty
    bool floatSamples = false;
    bool listenRemoved = false;
};

struct PlannedOutputs
{
    std::vector<OutputPlan> plans; // one per input, in input order
    juce::String error;
};

// Without -o each output goes beside its input as NAME-dereverb.EXT (NAME-removed.EXT
// for the removed signal); with -o naming a folder (or with several inputs) it goes
// into that folder under the input's name. "-o -" is standard output, WAV unless
// --format says otherwise. An output may never be one of the inputs,
// and no two inputs may share an output.
[[nodiscard]] PlannedOutputs planOutputs (const std::vector<InputFile>& inputs, const OutputRequest& request);
