// The engine for the web page: the plug-in's SpectralEngine and its LEARN analysis,
// driven as calverin-render drives the plug-in (tools/render/Renderer.cpp and
// TakeLearning.cpp), exposed to JavaScript with embind. The worker renders with it and
// the AudioWorklet plays through it; both see the same code.

#include "dsp/DecayEstimator.h"
#include "dsp/SpectralEngine.h"
#include "parameters/ParameterTable.h"

#include <emscripten/bind.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace
{
constexpr double lowestSampleRate = 8000.0;
constexpr double highestSampleRate = 384000.0;
constexpr double captureSeconds = 8.0;
constexpr int captureCapacity = 2048; // the processor's capture buffer, in frames

[[nodiscard]] juce::NormalisableRange<float> rangeOf (const ParameterTable::Parameter& parameter)
{
    juce::NormalisableRange<float> range { parameter.minimum, parameter.maximum, parameter.step };

    if (parameter.skewCentre != 0.0f)
        range.setSkewForCentre (parameter.skewCentre);

    return range;
}

// The raw value the plug-in's parameter holds after a host sets it to plain (as the
// renderer sets its options): snapped, through the normalised value and back.
[[nodiscard]] float hostValue (int index, float plain)
{
    if (index < 0 || index >= (int) ParameterTable::count)
        return 0.0f;

    const auto& parameter = *ParameterTable::all[(size_t) index];

    if (parameter.kind == ParameterTable::Kind::toggle)
        return plain > 0.5f ? 1.0f : 0.0f;

    const auto range = rangeOf (parameter);
    const auto normalised = range.convertTo0to1 (range.snapToLegalValue (plain));
    return range.snapToLegalValue (range.convertFrom0to1 (normalised));
}

[[nodiscard]] std::string seconds (double value, int decimals)
{
    char text[64];
    std::snprintf (text, sizeof text, "%.*f s", decimals, value);
    return text;
}

[[nodiscard]] float median (std::vector<float> values)
{
    std::sort (values.begin(), values.end());
    const auto middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : 0.5f * (values[middle - 1] + values[middle]);
}
} // namespace

// One prepared engine with channel buffers in the module's memory, which JavaScript
// fills, processes in place and reads back.
class WebEngine
{
public:
    WebEngine (double rate, int channels, int capacity)
        : sampleRate (std::clamp (rate, lowestSampleRate, highestSampleRate)),
          numChannels (std::clamp (channels, 1, SpectralEngine::maxChannels)),
          blockCapacity (std::max (capacity, 1))
    {
        for (auto& buffer : buffers)
            buffer.assign ((size_t) blockCapacity, 0.0f);

        engine.prepare (sampleRate, numChannels, record);
    }

    // Plain values as the plug-in's parameters hold them (see hostValue).
    void setParameters (float reduction, float decay, float sensitivity, float preserve, float outputDb,
                        bool bypass, bool listenRemoved)
    {
        record.reduction = reduction;
        record.decay = decay;
        record.sensitivity = sensitivity;
        record.preserve = preserve;
        record.outputDb = outputDb;
        record.bypass = bypass;
        listen = listenRemoved;
    }

    // A fresh start with the current settings taken at once, without ramps: as the
    // renderer prepares a processor that has its settings applied.
    void restart() { engine.prepare (sampleRate, numChannels, record); }

    // Clears the engine's history without allocating (a seek during playback).
    void reset() { engine.reset(); }

    [[nodiscard]] std::uintptr_t channel (int c) const
    {
        return reinterpret_cast<std::uintptr_t> (buffers[(size_t) std::clamp (c, 0, SpectralEngine::maxChannels - 1)].data());
    }

    // Processes numSamples samples of every channel in place, as the processor processes
    // a block; returns a bit per channel that reached full scale.
    int process (int numSamples)
    {
        numSamples = std::clamp (numSamples, 0, blockCapacity);
        engine.setParameters (record, listen);
        float* samples[SpectralEngine::maxChannels] {};

        for (int c = 0; c < numChannels; ++c)
            samples[c] = buffers[(size_t) c].data();

        int clipped = 0;

        for (int done = 0; done < numSamples;)
        {
            float* run[SpectralEngine::maxChannels] {};

            for (int c = 0; c < numChannels; ++c)
                run[c] = samples[c] + done;

            const auto result = engine.processRun (run, numSamples - done, false);
            done += result.numSamples;

            for (int c = 0; c < numChannels; ++c)
                if (result.clipped[c])
                    clipped |= 1 << c;

            if (result.frameDone && capturing)
                frames.push_back (engine.getBandEnergies());
        }

        return clipped;
    }

    [[nodiscard]] int latency() const { return engine.getFftSize(); }
    [[nodiscard]] int hop() const { return engine.getHopSize(); }
    [[nodiscard]] double rate() const { return sampleRate; }

    // LEARN on a whole take, as calverin-render --learn does: the caller feeds the take
    // one hop per process() call (with silence after a take shorter than one capture,
    // see learnFrames()), then asks for the result.
    void startCapture()
    {
        frames.clear();
        frames.reserve ((size_t) captureFrames());
        capturing = true;
    }

    // How many hops to feed for a take of length samples.
    [[nodiscard]] double learnFrames (double length) const
    {
        const auto captureLength = (double) captureFrames() * hop();
        const auto padded = length < (double) std::llround (std::round (captureLength / sampleRate) * sampleRate);
        const auto analysed = padded ? captureLength : length;
        return std::ceil (analysed / hop());
    }

    // The learned decay (or the settings' decay when none is found) and the renderer's line.
    [[nodiscard]] emscripten::val finishCapture (double length)
    {
        capturing = false;
        const auto rate = sampleRate;
        const auto captureFrameCount = (size_t) captureFrames();
        const auto roundedCapture = std::round ((double) captureFrameCount * hop() / rate);
        const auto padded = length < std::llround (roundedCapture * rate);
        const auto silence = padded ? ((double) captureFrameCount * hop() - length) / rate : 0.0;
        auto decay = record.decay;
        std::vector<std::optional<float>> decays;
        auto anyAudible = false;

        if (length > 0)
        {
            for (const auto first : captureStarts (frames.size(), captureFrameCount))
            {
                const auto estimate = estimateRoomDecay (frames.data() + first, (int) captureFrameCount,
                                                         (double) hop() / rate, [] { return false; });
                anyAudible = anyAudible || estimate.audible;
                decays.push_back (estimate.tailFound ? std::optional<float> (estimate.decaySeconds) : std::nullopt);
            }
        }

        std::vector<float> found;

        for (const auto& d : decays)
            if (d.has_value())
                found.push_back (*d);

        const auto count = (int) decays.size();
        const auto looked = padded ? "1 capture (" + seconds (length / rate, 1) + " of audio, " + seconds (silence, 1) + " of silence)"
                                   : std::to_string (count) + (count == 1 ? " capture of " : " captures of ") + seconds (roundedCapture, 0);
        std::string text;
        auto learned = false;

        if (length <= 0)
            text = "no decay learned: the input holds no audio; using decay " + seconds (decay, 2);
        else if (found.empty())
            text = std::string ("no decay learned: ") + (anyAudible ? "no clear room tail in " : "not enough audio in ") + looked
                 + "; using decay " + seconds (decay, 2);
        else
        {
            learned = true;
            decay = rangeOf (ParameterTable::decay).snapToLegalValue (median (found));
            const auto [smallest, largest] = std::minmax_element (found.begin(), found.end());

            if (padded)
                text = "learned decay " + seconds (decay, 2) + " from " + looked;
            else
            {
                text = "learned decay " + seconds (decay, 2) + " from " + std::to_string (found.size()) + " of " + looked;

                if (found.size() > 1)
                {
                    char spread[64];
                    std::snprintf (spread, sizeof spread, " (spread %.2f to %.2f s)", *smallest, *largest);
                    text += spread;
                }
            }
        }

        frames.clear();
        auto result = emscripten::val::object();
        result.set ("learned", learned);
        result.set ("decay", decay);
        result.set ("text", text);
        return result;
    }

private:
    [[nodiscard]] int captureFrames() const
    {
        return std::clamp ((int) std::ceil (sampleRate * captureSeconds / hop()), 1, captureCapacity);
    }

    // Captures one after the other from the first frame; the last ends at the last frame.
    [[nodiscard]] static std::vector<size_t> captureStarts (size_t numFrames, size_t captureFrames)
    {
        std::vector<size_t> starts;

        for (size_t start = 0; start + captureFrames <= numFrames; start += captureFrames)
            starts.push_back (start);

        if (! starts.empty() && starts.back() + captureFrames < numFrames)
            starts.push_back (numFrames - captureFrames);

        return starts;
    }

    double sampleRate;
    int numChannels;
    int blockCapacity;
    EngineParameters record;
    bool listen = false;
    bool capturing = false;
    SpectralEngine engine;
    std::vector<float> buffers[SpectralEngine::maxChannels];
    std::vector<BandEnergies> frames;
};

EMSCRIPTEN_BINDINGS (calverin)
{
    emscripten::function ("hostValue", &hostValue);
    emscripten::class_<WebEngine> ("Engine")
        .constructor<double, int, int>()
        .function ("setParameters", &WebEngine::setParameters)
        .function ("restart", &WebEngine::restart)
        .function ("reset", &WebEngine::reset)
        .function ("channel", &WebEngine::channel)
        .function ("process", &WebEngine::process)
        .function ("latency", &WebEngine::latency)
        .function ("hop", &WebEngine::hop)
        .function ("rate", &WebEngine::rate)
        .function ("startCapture", &WebEngine::startCapture)
        .function ("learnFrames", &WebEngine::learnFrames)
        .function ("finishCapture", &WebEngine::finishCapture);
}
