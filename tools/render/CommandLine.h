#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <utility>
#include <vector>

// What the user asked for, as typed. Parameter values stay text here: their ranges
// belong to the processor, which checks them (see RenderSettings).
struct RenderOptions
{
    juce::StringArray inputs;
    juce::String outputPath; // -o: a file for one input, or a folder
    juce::String format;     // "wav", "aiff", "flac" or empty for "as the input"
    juce::String stateFile;
    juce::String reportFile;         // --report: JSON, one object per input
    std::optional<double> learnFrom; // --learn-from START[:LENGTH], seconds
    std::optional<double> learnLength;
    int jobs = 0;                                                      // files rendered side by side; 0: one per core
    std::vector<std::pair<juce::String, juce::String>> parameterTexts; // ID, value text
    bool floatSamples = false;
    bool learn = false;
    bool listenRemoved = false;
    bool raw = false;
    bool quiet = false;
    bool showHelp = false;
    bool showVersion = false;
};

struct ParsedCommandLine
{
    RenderOptions options;
    juce::String error; // empty when the command line is usable
};

// Reads the arguments (without the program name). parameterIds are the processor's
// parameter IDs, each accepted as an option of its own ("--decay 0.8", "--decay=0.8").
[[nodiscard]] ParsedCommandLine parseCommandLine (const juce::StringArray& arguments,
                                                  const juce::StringArray& parameterIds);
