#pragma once

#include "RenderSettings.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <optional>

struct RenderRequest
{
    bool learn = false;         // learn the decay from the input before processing
    bool listenRemoved = false; // write the removed signal
    bool raw = false;           // keep the latency: no trimming at the start
};

struct LearnOutcome
{
    LearnState state = LearnState::idle; // learned, or the reason there is no value
    float decaySeconds = 0.0f;           // the Decay the file is then processed with
};

struct RenderOutcome
{
    std::optional<LearnOutcome> learning;
    juce::String parameters; // the settings the file was processed with
    juce::int64 samplesWritten = 0;
    juce::int64 clippedSamples = 0;
    int latencySamples = 0;
    bool interrupted = false;
    juce::String error;
};

// Runs one file through a fresh CalverinProcessor, as a host would run the plug-in.
//
// Learning is the plug-in's own: the processor captures the first eight seconds of the
// input (silence after the end of a shorter file), its learning thread estimates the
// decay, and the message loop, which this thread must run, hands the result over to
// the Decay parameter. The file is then processed from the start by a re-prepared
// processor. The output is aligned with the input by default: the first latency
// samples are dropped and the same number of zeros is fed after the end, so the
// processor's tail reaches the file.
class Renderer
{
public:
    Renderer (const RenderSettings& settingsToUse, const RenderRequest& requestToUse) noexcept
        : settings (settingsToUse), request (requestToUse)
    {
    }

    std::function<void (double)> onProgress; // fraction of the processing done
    std::function<bool()> shouldStop;        // polled once per block

    RenderOutcome render (juce::AudioFormatReader& reader, juce::AudioFormatWriter& writer) const;

private:
    [[nodiscard]] bool stopRequested() const { return shouldStop != nullptr && shouldStop(); }
    void prepare (CalverinProcessor& processor, const juce::AudioFormatReader& reader) const;
    [[nodiscard]] std::optional<LearnOutcome> learn (CalverinProcessor& processor, juce::AudioFormatReader& reader) const;
    void process (CalverinProcessor& processor, juce::AudioFormatReader& reader,
                  juce::AudioFormatWriter& writer, RenderOutcome& outcome) const;

    const RenderSettings& settings;
    RenderRequest request;
};
