#include "Renderer.h"

#include "AudioFiles.h"

#include "parameters/ParameterTable.h"

#include <algorithm>

namespace
{
constexpr int blockSize = 4096;

// Fills the buffer with the input from position on, and silence beyond its end; returns
// an error text or an empty string.
juce::String readBlock (juce::AudioFormatReader& reader, juce::AudioBuffer<float>& buffer, juce::int64 position,
                        const std::function<juce::String()>& readError)
{
    buffer.clear();
    const auto available = std::clamp (reader.lengthInSamples - position, juce::int64 { 0 }, (juce::int64) buffer.getNumSamples());

    if (available > 0 && ! reader.read (&buffer, 0, (int) available, position, true, true))
        return "cannot read the input";

    return readError != nullptr ? readError() : juce::String();
}

[[nodiscard]] juce::int64 countClipped (const juce::AudioBuffer<float>& buffer, int start, int count) noexcept
{
    juce::int64 clipped = 0;

    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = start; i < start + count; ++i)
            if (std::abs (buffer.getSample (c, i)) >= 1.0f)
                ++clipped;

    return clipped;
}
} // namespace

void Renderer::prepare (CalverinProcessor& processor, const juce::AudioFormatReader& reader) const
{
    const auto set = reader.numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    processor.setBusesLayout (layout);
    processor.setRateAndBufferSizeDetails (reader.sampleRate, blockSize);

    // The processor mutes the removed signal in offline renders (a bounce should never
    // carry a monitoring switch); here it is what was asked for, so the render runs as
    // a real-time stream would.
    processor.setNonRealtime (! request.listenRemoved);
    processor.prepareToPlay (reader.sampleRate, blockSize);
    processor.listenRemoved = request.listenRemoved;
}

void Renderer::reportProgress (double fraction) const
{
    if (onProgress != nullptr)
        onProgress (fraction);
}

LearnOutcome Renderer::learn (CalverinProcessor& processor, juce::AudioFormatReader& reader, double share) const
{
    TakeLearning learning;
    learning.shouldStop = shouldStop;
    learning.readError = readError;
    learning.onProgress = [this, share] (double fraction) { reportProgress (fraction * share); };

    const auto decayFromSettings = processor.parameters.getRawParameterValue (ParameterTable::decay.id)->load();
    auto outcome = learning.learn (processor, reader, *request.learn, decayFromSettings);

    if (outcome.verdict == LearnVerdict::learned)
    {
        auto* decay = processor.parameters.getParameter (ParameterTable::decay.id);
        decay->setValueNotifyingHost (decay->convertTo0to1 (outcome.decaySeconds));
    }

    return outcome;
}

void Renderer::process (CalverinProcessor& processor, juce::AudioFormatReader& reader,
                        juce::AudioFormatWriter& writer, RenderOutcome& outcome, double startShare) const
{
    juce::AudioBuffer<float> buffer ((int) reader.numChannels, blockSize);
    juce::MidiBuffer midi;
    const auto latency = processor.getLatencySamples();
    const auto total = reader.lengthInSamples + (request.raw ? latency : 0);
    auto toSkip = request.raw ? 0 : latency;
    juce::int64 position = 0;

    outcome.latencySamples = latency;

    if (onOutputLength != nullptr)
    {
        outcome.error = onOutputLength (total);

        if (outcome.error.isNotEmpty())
            return;
    }

    while (outcome.samplesWritten < total)
    {
        if (stopRequested())
        {
            outcome.interrupted = true;
            return;
        }

        if (outcome.error = readBlock (reader, buffer, position, readError); outcome.error.isNotEmpty())
            return;

        processor.processBlock (buffer, midi);
        position += blockSize;

        const auto start = juce::jmin (toSkip, blockSize);
        toSkip -= start;
        const auto count = (int) std::min ((juce::int64) (blockSize - start), total - outcome.samplesWritten);

        if (count > 0 && ! writeSamples (writer, buffer, start, count))
        {
            outcome.error = "writing failed (disk full?)";
            outcome.writeFailed = true;
            return;
        }

        outcome.clippedSamples += countClipped (buffer, start, juce::jmax (count, 0));
        outcome.samplesWritten += juce::jmax (count, 0);

        const auto done = (double) outcome.samplesWritten / (double) std::max (total, juce::int64 { 1 });
        reportProgress (startShare + (1.0 - startShare) * done);
    }
}

RenderOutcome Renderer::render (juce::AudioFormatReader& reader, juce::AudioFormatWriter& writer) const
{
    RenderOutcome outcome;
    CalverinProcessor processor;
    settings.applyTo (processor);

    // The learning pass costs about as much per sample as processing does.
    auto learnShare = 0.0;

    if (request.learn.has_value())
    {
        const auto length = (double) juce::jmax (reader.lengthInSamples, juce::int64 { 1 });
        const auto rest = juce::jlimit (0.0, length, length - request.learn->startSeconds * reader.sampleRate);
        const auto section = request.learn->lengthSeconds.has_value() ? juce::jmin (rest, *request.learn->lengthSeconds * reader.sampleRate)
                                                                      : rest;
        learnShare = section / (section + length);

        prepare (processor, reader);
        outcome.learning = learn (processor, reader, learnShare);

        if (outcome.learning->verdict == LearnVerdict::interrupted)
        {
            outcome.interrupted = true;
            return outcome;
        }

        if (outcome.learning->verdict == LearnVerdict::readFailed)
        {
            outcome.error = outcome.learning->readError;
            return outcome;
        }
    }

    // A fresh preparation: the learning pass leaves the engine in the middle of the file.
    prepare (processor, reader);
    outcome.parameters = describeParameters (processor);
    outcome.parameterValues = parameterValues (processor);
    process (processor, reader, writer, outcome, learnShare);
    processor.releaseResources();
    return outcome;
}
