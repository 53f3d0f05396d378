#pragma once

#include "processor/CalverinProcessor.h"

#include <utility>
#include <vector>

// The plug-in settings a render starts from: an optional state block saved by the
// plug-in, then the parameters given on the command line on top of it. Checked once
// against a probe processor, then applied to the fresh processor of every file.
class RenderSettings
{
public:
    // Each returns an error text, or an empty string when the file or every value is
    // acceptable to the probe processor.
    juce::String loadState (const juce::String& stateFile, const CalverinProcessor& probe);
    juce::String loadStateData (const juce::MemoryBlock& fileData, const CalverinProcessor& probe);
    juce::String loadParameters (const std::vector<std::pair<juce::String, juce::String>>& parameterTexts,
                                 CalverinProcessor& probe);

    void applyTo (CalverinProcessor& processor) const;

private:
    juce::MemoryBlock stateBlock;
    std::vector<std::pair<juce::String, float>> values; // parameter ID, plain value
};

// A state block from a file: the block a host stores, the same block inside a VST3
// preset or project (found by its header), or the XML document itself. The block is
// empty and the error set when the file holds no Calverin state.
struct LoadedState
{
    juce::MemoryBlock block;
    juce::String error;
};

[[nodiscard]] LoadedState loadStateFile (const juce::File& file);
// The same from the file's bytes, read elsewhere.
[[nodiscard]] LoadedState findState (const juce::MemoryBlock& fileData);

// The processor's parameters in the plain units the command line takes.
[[nodiscard]] juce::String describeParameters (const CalverinProcessor& processor);
[[nodiscard]] std::vector<std::pair<juce::String, float>> parameterValues (const CalverinProcessor& processor);
[[nodiscard]] juce::String describeParameterOptions (const CalverinProcessor& processor);
