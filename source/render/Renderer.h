#pragma once

#include "parameters/Limits.h"
#include "RenderSettings.h"
#include "TakeLearning.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <optional>

struct RenderRequest
{
    std::optional<LearnSection> learn; // learn the decay from this part of the input first
    bool listenRemoved = false;        // write the removed signal
    bool raw = false;                  // keep the latency: no trimming at the start
};

struct RenderOutcome
{
    std::optional<LearnOutcome> learning;
    juce::String parameters;                                     // the settings the file was processed with
    std::vector<std::pair<juce::String, float>> parameterValues; // the same, parameter ID and plain value
    juce::int64 samplesWritten = 0;
    juce::int64 clippedSamples = 0;
    int latencySamples = 0;
    bool interrupted = false;
    bool writeFailed = false; // the error is the writer's: its stream knows why
    juce::String error;
};

// Prepares a processor as the renderer prepares it for a file: the channel layout, the
// render block and, unless the removed signal is asked for, the offline mode (in which the
// processor mutes it, since a bounce should never carry a monitoring switch).
void prepareForRender (CalverinProcessor& processor, double sampleRate, int channels, bool listenRemoved);

// Runs one file through a fresh CalverinProcessor, as a host would run the plug-in.
//
// With learning asked for, the processor first analyses the asked part of the file
// (see TakeLearning) and a learned decay goes into its Decay parameter; the file is then
// processed from the start by a re-prepared processor. The output is aligned with the
// input by default: the first latency samples are dropped and the same number of zeros
// is fed after the end, so the processor's tail reaches the file. Everything happens on
// the calling thread, so files can be rendered side by side, each with its own Renderer.
class Renderer
{
public:
    Renderer (const RenderSettings& settingsToUse, const RenderRequest& requestToUse) noexcept
        : settings (settingsToUse), request (requestToUse)
    {
    }

    std::function<void (double)> onProgress; // fraction of the work on this file done
    std::function<bool()> shouldStop;        // polled once per block

    // Why a read of the input fell short, or empty: polled after every read, since the
    // readers fill what they could not read with silence and carry on.
    std::function<juce::String()> readError;

    // Told the output's length in frames before the first is written (a stream that
    // cannot go back writes its header first); a non-empty text stops the render with
    // that error.
    std::function<juce::String (juce::int64)> onOutputLength;

    RenderOutcome render (juce::AudioFormatReader& reader, juce::AudioFormatWriter& writer) const;

    // Learning alone, as render() learns before it processes: the request's section, or
    // the whole take when the request asks for none.
    LearnOutcome learnOnly (juce::AudioFormatReader& reader) const;

private:
    [[nodiscard]] bool stopRequested() const { return shouldStop != nullptr && shouldStop(); }
    void reportProgress (double fraction) const;
    void prepare (CalverinProcessor& processor, const juce::AudioFormatReader& reader) const;
    [[nodiscard]] LearnOutcome learn (CalverinProcessor& processor, juce::AudioFormatReader& reader,
                                      const LearnSection& section, double share) const;
    void process (CalverinProcessor& processor, juce::AudioFormatReader& reader,
                  juce::AudioFormatWriter& writer, RenderOutcome& outcome, double startShare) const;

    const RenderSettings& settings;
    RenderRequest request;
};
