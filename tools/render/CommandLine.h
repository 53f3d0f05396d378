#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <utility>
#include <vector>

// What the user asked for, as typed. Parameter values stay text here: their ranges
// belong to the processor, which checks them (see RenderSettings).
struct RenderOptions
{
    juce::StringArray inputs; // "-": standard input
    juce::String outputPath;  // -o: a file for one input, a folder, or "-" for standard output
    juce::String format;      // "wav", "mp3", "mkv", ... (FileFormats.h) or empty for "as the input"
    juce::String stateFile;
    juce::String reportFile;         // --report: JSON, one object per input
    std::optional<double> learnFrom; // --learn-from START[:LENGTH], seconds
    std::optional<double> learnLength;
    int jobs = 0;                                                      // files rendered side by side; 0: one per core
    int track = 0;                                                     // --track: a media file's sound track, from 1; 0: its default
    juce::int64 bitRate = 0;                                           // --bitrate, bits per second; 0: the input's
    std::vector<std::pair<juce::String, juce::String>> parameterTexts; // ID, value text
    bool floatSamples = false;
    bool learn = false;
    bool listenRemoved = false;
    bool raw = false;
    bool strict = false; // a damaged input is an error, not a warning
    bool quiet = false;
    bool showHelp = false;
    bool showVersion = false;
};

struct ParsedCommandLine
{
    RenderOptions options;
    juce::String error; // empty when the command line is usable
};

// Reads the arguments (without the program name) with getopt_long, so the usual forms
// work: "-j2", "-qo FILE", "--jobs=2", a unique prefix ("--red 70") and "--".
// parameterIds are the processor's parameter IDs, each an option of its own
// ("--decay 0.8", "--decay=0.8"). Not reentrant: getopt_long keeps its place in globals.
[[nodiscard]] ParsedCommandLine parseCommandLine (const juce::StringArray& arguments,
                                                  const juce::StringArray& parameterIds);
