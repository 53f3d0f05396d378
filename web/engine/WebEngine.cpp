// The engine for the web page: the plug-in's SpectralEngine and its LEARN analysis,
// driven as calverin-render drives the plug-in (source/render/Renderer.cpp), learning
// from a take with the engine's own take learning (source/learning/TakeCaptures.cpp),
// exposed to JavaScript with embind. The worker renders with it and the AudioWorklet plays through
// it; both see the same code. The worklet also has the engine's display analysis run, for
// the page's live spectrum; the worker gathers the take's spectrograms (Spectrogram.h).

#include "Spectrogram.h"
#include "dsp/SpectralEngine.h"
#include "learning/BandCapture.h"
#include "parameters/ParameterRange.h"
#include "parameters/Limits.h"
#include "learning/TakeCaptures.h"

#include <emscripten/bind.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace
{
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
} // namespace

// One prepared engine with channel buffers in the module's memory, which JavaScript
// fills, processes in place and reads back.
class WebEngine
{
public:
    WebEngine (double rate, int channels, int capacity)
        : sampleRate (std::clamp (rate, Limits::lowestSampleRate, Limits::highestSampleRate)),
          numChannels (std::clamp (channels, 1, SpectralEngine::maxChannels)),
          blockCapacity (std::max (capacity, 1))
    {
        for (auto& buffer : buffers)
            buffer.assign ((size_t) blockCapacity, 0.0f);

        engine.prepare (sampleRate, numChannels, record);
    }

    // The parameters' plain values in table order (ParameterTable::all), held as the
    // plug-in's parameters hold them (see hostValue).
    void setParameters (const emscripten::val& plainValues, bool listenRemoved)
    {
        const auto held = [&plainValues] (std::size_t index) {
            return hostValue ((int) index, plainValues[(unsigned) index].as<float>());
        };

        for (const auto& control : EngineParameters::continuousControls)
            record.*control.field = held (control.tableIndex);

        record.bypass = held (ParameterTable::indexOf (ParameterTable::bypass)) > 0.5f;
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

        engine.processBlock (samples, numChannels, numSamples, analysing, [this, &clipped] (const SpectralEngine::RunResult& result) {
            for (int c = 0; c < numChannels; ++c)
                if (result.clipped[c])
                    clipped |= 1 << c;

            if (result.frameDone && capturing)
                frames.push_back (engine.getBandEnergies());
        });

        return clipped;
    }

    // Whether process() runs the display analysis on every frame, as the plug-in does while
    // its editor is open. It only reads the frame: the output is the same either way.
    void analyseDisplay (bool on) { analysing = on; }

    // The display levels of the last analysed frame, made from its powers as the editor makes
    // them, in the module's memory, row by row (input, output, removed; displayValues() floats
    // in all), and that frame's number (0 before the first).
    [[nodiscard]] std::uintptr_t displayLevels()
    {
        const auto& powers = engine.getDisplayPowers();

        for (int row = 0; row < numDisplayRows; ++row)
            for (int band = 0; band < numDisplayBands; ++band)
                levels[row][band] = displayLevelOf (powers[row][band]);

        return reinterpret_cast<std::uintptr_t> (&levels[0][0]);
    }

    [[nodiscard]] int displayValues() const { return numDisplayRows * numDisplayBands; }
    [[nodiscard]] double displayStamp() const { return (double) engine.getDisplayStamp(); }

    // Samples at or past full scale among count samples of every channel from offset on, as
    // the renderer counts clipped samples in what it writes.
    [[nodiscard]] int fullScaleCount (int offset, int count) const
    {
        offset = std::clamp (offset, 0, blockCapacity);
        count = std::clamp (count, 0, blockCapacity - offset);
        int found = 0;

        for (int c = 0; c < numChannels; ++c)
            for (int i = offset; i < offset + count; ++i)
                found += std::abs (buffers[(size_t) c][(size_t) i]) >= 1.0f ? 1 : 0;

        return found;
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
        const auto plan = planTake ((std::int64_t) length, sampleRate, hop(), (std::size_t) captureFrames());
        return std::ceil ((double) plan.analysedSamples / hop());
    }

    // The learned decay (or the settings' decay when none is found) and the renderer's line.
    [[nodiscard]] emscripten::val finishCapture (double length)
    {
        capturing = false;
        const auto samples = (std::int64_t) length;
        const auto plan = planTake (samples, sampleRate, hop(), (std::size_t) captureFrames());
        TakeFindings findings;
        findings.decaySeconds = record.decay;
        findings.captureSeconds = plan.captureSeconds;
        findings.sectionSeconds = (double) samples / sampleRate;

        if (samples <= 0)
            findings.verdict = LearnVerdict::sectionTooShort;
        else
        {
            findings.silenceSeconds = plan.silenceSeconds;
            static_cast<void> (estimateTake (findings, frames, (std::size_t) captureFrames(), (double) hop() / sampleRate, nullptr));
        }

        frames.clear();
        auto result = emscripten::val::object();
        result.set ("learned", findings.verdict == LearnVerdict::learned);
        result.set ("decay", findings.decaySeconds);
        result.set ("text", describeTake (findings, {}));
        return result;
    }

private:
    [[nodiscard]] int captureFrames() const
    {
        return BandCapture::lengthFor (sampleRate, hop());
    }

    double sampleRate;
    int numChannels;
    int blockCapacity;
    EngineParameters record;
    bool listen = false;
    bool capturing = false;
    bool analysing = false;
    DisplayLevels levels {};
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
        .function ("fullScaleCount", &WebEngine::fullScaleCount)
        .function ("latency", &WebEngine::latency)
        .function ("hop", &WebEngine::hop)
        .function ("rate", &WebEngine::rate)
        .function ("startCapture", &WebEngine::startCapture)
        .function ("learnFrames", &WebEngine::learnFrames)
        .function ("finishCapture", &WebEngine::finishCapture)
        .function ("analyseDisplay", &WebEngine::analyseDisplay)
        .function ("displayLevels", &WebEngine::displayLevels)
        .function ("displayValues", &WebEngine::displayValues)
        .function ("displayStamp", &WebEngine::displayStamp);
    emscripten::class_<Spectrogram> ("Spectrogram")
        .constructor<double, int, int, double>()
        .function ("add", &Spectrogram::add)
        .function ("finish", &Spectrogram::finish)
        .function ("columns", &Spectrogram::getColumns);
}
