/*
 * Renders one input through a processor into a writer, or only learns a decay from it. Settings
 * are applied first, then the processor is prepared; an optional learning pass may change the
 * decay, after which the processor is prepared again and the input is read from its start. The
 * block loop drops the latency at the front and feeds silence past the input's end until the
 * promised length is written. Stops and errors travel back in the outcome, which keeps the counts
 * reached so far.
 */
#include "Renderer.h"

#include "BlockReading.h"
#include "parameters/ParameterTable.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
constexpr int blockSize = Limits::renderBlockSize;

// Writes count samples from start, rounded to the file's resolution. The framework's
// own float-to-integer path scales by 2^31 - 1 and then truncates to 24 bits, which
// takes one step off loud positive samples: a file passed through unchanged would not
// come back bit for bit.
[[nodiscard]] bool writeSamples (juce::AudioFormatWriter& writer, const juce::AudioBuffer<float>& buffer, int start, int count)
{
    if (writer.isFloatingPoint())
        return writer.writeFromAudioSampleBuffer (buffer, start, count);

    // Integer writers take 32-bit samples and keep their top bits.
    const auto bits = writer.getBitsPerSample();
    // For 24 bits full scale is 8388608 and a step is 256. A sample of 0.5 becomes 4194304, then
    // 1073741824 in the 32-bit value the writer takes.
    const auto fullScale = (double) (1 << (bits - 1));
    const auto step = 1 << (32 - bits);
    const auto channels = buffer.getNumChannels();
    std::vector<std::vector<int>> samples ((size_t) channels, std::vector<int> ((size_t) count));
    // One entry more than there are channels: the writer expects the list to end with a null
    // pointer.
    std::vector<const int*> pointers ((size_t) channels + 1, nullptr);

    for (int c = 0; c < channels; ++c)
    {
        const auto* source = buffer.getReadPointer (c, start);
        auto& destination = samples[(size_t) c];

        for (int i = 0; i < count; ++i)
            destination[(size_t) i] = (int) juce::jlimit (-fullScale, fullScale - 1.0, std::round (source[i] * fullScale)) * step;

        pointers[(size_t) c] = destination.data();
    }

    return writer.write (pointers.data(), count);
}

// Counts samples and not frames: full scale on both channels at once adds two. Exactly 1.0 counts,
// in either direction.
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

// The layout, rate and offline mode are set before prepareToPlay, so that the processor can see
// them while it prepares. Any channel count but 1 gets the stereo layout.
void prepareForRender (CalverinProcessor& processor, double sampleRate, int channels, bool listenRemoved)
{
    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    processor.setBusesLayout (layout);
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.setNonRealtime (! listenRemoved);
    processor.prepareToPlay (sampleRate, blockSize);
    processor.listenRemoved = listenRemoved;
}

void Renderer::prepare (CalverinProcessor& processor, const juce::AudioFormatReader& reader) const
{
    prepareForRender (processor, reader.sampleRate, (int) reader.numChannels, request.listenRemoved);
}

void Renderer::reportProgress (double fraction) const
{
    if (onProgress != nullptr)
        onProgress (fraction);
}

// Lends this renderer's callbacks to the learning and squeezes its progress into the given share:
// with a share of 0.5, learning half done reports 0.25. Needs a prepared processor that already
// has the settings, since the decay it starts from is read from there.
LearnOutcome Renderer::learn (CalverinProcessor& processor, juce::AudioFormatReader& reader, const LearnSection& section,
                              double share) const
{
    TakeLearning learning;
    learning.shouldStop = shouldStop;
    learning.readError = readError;
    learning.onProgress = [this, share] (double fraction) { reportProgress (fraction * share); };

    const auto decayFromSettings = processor.parameters.getRawParameterValue (ParameterTable::decay.id)->load();
    auto outcome = learning.learn (processor, reader, section, decayFromSettings);

    // With any other verdict the parameter keeps the decay the settings gave it.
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
    // Raw output is longer by the latency, because nothing is dropped at the front and the tail
    // still has to come out.
    const auto total = reader.lengthInSamples + (request.raw ? latency : 0);
    auto toSkip = request.raw ? 0 : latency;
    juce::int64 position = 0;

    outcome.latencySamples = latency;

    if (onOutputLength != nullptr)
    {
        // Asked even when the length is 0, and before any sample is written.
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

        // Positions past the input's length give silence, which pushes the delayed tail out of the
        // processor.
        if (outcome.error = readBlock (reader, buffer, position, reader.lengthInSamples, readError); outcome.error.isNotEmpty())
            return;

        processor.processBlock (buffer, midi);
        position += blockSize;

        // Latency can span several blocks. With 1000 samples to skip and blocks of 512, the first
        // block is dropped whole, the second loses 488 and writes 24.
        const auto start = juce::jmin (toSkip, blockSize);
        toSkip -= start;
        // The second limit cuts the last block, so the output never exceeds the total.
        const auto count = (int) std::min ((juce::int64) (blockSize - start), total - outcome.samplesWritten);

        if (count > 0 && ! writeSamples (writer, buffer, start, count))
        {
            outcome.error = "writing failed (disk full?)";
            outcome.writeFailed = true;
            return;
        }

        // Only the written part is counted, so skipped latency and the cut end of the last block
        // do not add to the clipping.
        outcome.clippedSamples += countClipped (buffer, start, juce::jmax (count, 0));
        outcome.samplesWritten += juce::jmax (count, 0);

        const auto done = (double) outcome.samplesWritten / (double) std::max (total, juce::int64 { 1 });
        reportProgress (startShare + (1.0 - startShare) * done);
    }
}

// Follows the same order as render() up to the learning: settings, preparation, learning. Progress
// runs over the full range here, as no processing follows.
LearnOutcome Renderer::learnOnly (juce::AudioFormatReader& reader) const
{
    CalverinProcessor processor;
    settings.applyTo (processor);
    prepare (processor, reader);
    auto outcome = learn (processor, reader, request.learn.value_or (LearnSection {}), 1.0);
    processor.releaseResources();
    return outcome;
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
        // The learning's part of all samples to go through: 30 seconds learned from a 60-second
        // file give 30 / 90, a third, and the whole file gives a half. The length of at least 1
        // above keeps an empty file from dividing by zero.
        learnShare = section / (section + length);

        prepare (processor, reader);
        outcome.learning = learn (processor, reader, *request.learn, learnShare);

        // Only a stop or a failed read ends the render here. After other verdicts the file is
        // still processed, with the settings' decay if none was learned.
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
    // Taken after learning, so a learned decay appears in the reported settings.
    outcome.parameters = describeParameters (processor);
    outcome.parameterValues = parameterValues (processor);
    process (processor, reader, writer, outcome, learnShare);
    processor.releaseResources();
    return outcome;
}
