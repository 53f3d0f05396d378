#pragma once

#include "parameters/ParameterTable.h"
#include "processor/CalverinProcessor.h"

#include <optional>
#include <utility>
#include <vector>

// A plain value its parameter admits (ParameterTable::admits). Made only here, so every
// value a front end hands to the settings has passed that one check; the front end says
// why a value failed in its own words.
class ParameterValue
{
public:
    // Nothing when the parameter does not admit the value.
    [[nodiscard]] static std::optional<ParameterValue> of (const ParameterTable::Parameter& parameter, float plain) noexcept
    {
        return ParameterTable::admits (parameter, plain) ? std::optional (ParameterValue (parameter, plain)) : std::nullopt;
    }

    // A switch's on value is its range's top, off its bottom.
    [[nodiscard]] static ParameterValue ofSwitch (const ParameterTable::Parameter& aSwitch, bool on) noexcept
    {
        jassert (aSwitch.kind == ParameterTable::Kind::toggle);
        return { aSwitch, on ? aSwitch.maximum : aSwitch.minimum };
    }

    [[nodiscard]] const ParameterTable::Parameter& parameter() const noexcept { return *entry; }
    [[nodiscard]] float plain() const noexcept { return value; }

private:
    ParameterValue (const ParameterTable::Parameter& parameterEntry, float plainValue) noexcept
        : entry (&parameterEntry), value (plainValue)
    {
    }

    const ParameterTable::Parameter* entry;
    float value;
};

// The plug-in settings a render starts from: an optional state block saved by the
// plug-in, then the parameters given on the command line (or as Python keywords) on top
// of it. Checked once, then applied to the fresh processor of every file.
class RenderSettings
{
public:
    // Each returns an error text, or an empty string when the file or every value is
    // acceptable to the probe processor.
    juce::String loadState (const juce::String& stateFile, const CalverinProcessor& probe);
    juce::String loadStateData (const juce::MemoryBlock& fileData, const CalverinProcessor& probe);
    // The command line's option texts, parsed, checked and set as setParameters sets values.
    juce::String loadParameters (const std::vector<std::pair<juce::String, juce::String>>& parameterTexts,
                                 CalverinProcessor& probe);

    // Values on top of the state, in order: the last one for a parameter wins.
    void setParameters (const std::vector<ParameterValue>& parameterValues);

    void applyTo (CalverinProcessor& processor) const;

private:
    juce::MemoryBlock stateBlock;
    std::vector<ParameterValue> values;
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
