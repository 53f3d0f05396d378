#include "CalverinProcessor.h"

#include "../dsp/DecayEstimator.h"
#include "../editor/CalverinEditor.h"
#include "../parameters/ParameterRange.h"
#include "CalverinIdentity.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace
{
constexpr double lowestSampleRate = 8000.0;
constexpr double highestSampleRate = 384000.0;
constexpr double captureSeconds = 8.0;
constexpr int learningPollMilliseconds = 20;
constexpr auto bypassIndex = ParameterTable::indexOf (ParameterTable::bypass);
static_assert (bypassIndex < ParameterTable::count);

[[nodiscard]] int toInt (LearnState state) noexcept { return static_cast<int> (state); }
[[nodiscard]] int toInt (LearnCommand command) noexcept { return static_cast<int> (command); }

[[nodiscard]] std::unique_ptr<juce::RangedAudioParameter> makeParameter (const ParameterTable::Parameter& parameter)
{
    const juce::ParameterID id { parameter.id, ParameterTable::versionHint };

    if (parameter.kind == ParameterTable::Kind::toggle)
        return std::make_unique<juce::AudioParameterBool> (id, parameter.name, parameter.defaultValue > 0.5f);

    return std::make_unique<juce::AudioParameterFloat> (id, parameter.name, rangeOf (parameter), parameter.defaultValue);
}

// Guards against two faults of JUCE 7.0.5's text and XML reading that only a damaged
// block can trigger, so that such a block is ignored like any other that does not parse:
// text that is not valid UTF-8 is read past its end (a lead byte at the end pulls in the
// bytes behind it), and a processing instruction followed by text inside an element
// ("<a><?x?>b</a>") makes the reader loop for ever. The processor writes valid UTF-8
// with the declaration as its only processing instruction, at the start.
[[nodiscard]] bool isReadableStateText (const void* data, int sizeInBytes)
{
    if (sizeInBytes <= 8)
        return true;

    const auto length = std::min (sizeInBytes - 8, (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4)));

    if (length <= 0)
        return true;

    const auto* text = static_cast<const char*> (data) + 8;
    const std::string_view instruction { "<?" };
    return juce::CharPointer_UTF8::isValidString (text, length)
        && std::search (text + 1, text + length, instruction.begin(), instruction.end()) == text + length;
}

// XML that repeats an attribute gives a tree node that holds the property twice: reads
// find the first, saves write the last, so a restored parameter and the value saved for
// it would differ. Each property is kept once, as read.
[[nodiscard]] juce::ValueTree withEachPropertyOnce (const juce::ValueTree& tree)
{
    juce::ValueTree result { tree.getType() };

    for (int i = 0; i < tree.getNumProperties(); ++i)
    {
        const auto name = tree.getPropertyName (i);

        if (! result.hasProperty (name))
            result.setProperty (name, tree.getProperty (name), nullptr);
    }

    for (const auto& child : tree)
        result.appendChild (withEachPropertyOnce (child), nullptr);

    return result;
}
} // namespace

CalverinProcessor::CalverinProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      Thread ("Calverin learning"),
      parameters (*this, nullptr, "CalverinState", createParameterLayout()),
      rawValues (lookUpRawValues (parameters))
{
}

CalverinProcessor::~CalverinProcessor()
{
    prepared = false;
    stopLearningThread();
    cancelPendingUpdate();
}

juce::AudioProcessorValueTreeState::ParameterLayout CalverinProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    for (const auto* parameter : ParameterTable::all)
        layout.add (makeParameter (*parameter));

    return layout;
}

CalverinProcessor::RawValues CalverinProcessor::lookUpRawValues (const juce::AudioProcessorValueTreeState& tree)
{
    RawValues values {};

    for (size_t i = 0; i < ParameterTable::count; ++i)
        values[i] = tree.getRawParameterValue (ParameterTable::all[i]->id);

    return values;
}

const juce::String CalverinProcessor::getName() const
{
    return Identity::productName;
}

// JUCE's VST3 client publishes a one-entry program list, and a strict host rejects a
// program without a name: the single program carries the product name.
const juce::String CalverinProcessor::getProgramName (int)
{
    return Identity::productName;
}

double CalverinProcessor::getTailLengthSeconds() const
{
    return engine.getFftSize() / std::max (preparedSampleRate, lowestSampleRate);
}

bool CalverinProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto input = layouts.getMainInputChannelSet();
    const auto output = layouts.getMainOutputChannelSet();

    if (input != output)
        return false;

    return input == juce::AudioChannelSet::mono() || input == juce::AudioChannelSet::stereo();
}

juce::AudioProcessorParameter* CalverinProcessor::getBypassParameter() const
{
    return parameters.getParameter (ParameterTable::bypass.id);
}

EngineParameters CalverinProcessor::readParameters (bool hostBypassed) const noexcept
{
    EngineParameters record;

    for (const auto& control : EngineParameters::continuousControls)
        record.*control.field = rawValues[control.tableIndex]->load();

    record.bypass = rawValues[bypassIndex]->load() > 0.5f || hostBypassed;
    return record;
}

void CalverinProcessor::stopLearningThread()
{
    stopThread (-1);
}

void CalverinProcessor::prepareToPlay (double sampleRate, int)
{
    prepared = false;
    stopLearningThread();
    cancelPendingUpdate();

    preparedSampleRate = std::clamp (sampleRate, lowestSampleRate, highestSampleRate);
    numChannels = std::clamp (getTotalNumInputChannels(), 1, 2);

    engine.prepare (preparedSampleRate, numChannels, readParameters (false));

    if (getLatencySamples() != engine.getFftSize())
        setLatencySamples (engine.getFftSize());

    captureLength = std::clamp (static_cast<int> (std::ceil (preparedSampleRate * captureSeconds / engine.getHopSize())),
                                1, captureCapacity);
    ++learnGeneration;
    captureCount = 0;
    learnState = toInt (LearnState::idle);
    learnCommand = toInt (LearnCommand::none);
    learnProgress = 0.0f;
    estimateRequested = false;
    estimatorBusy = false;

    resetRequested = false;
    listenRemoved = false;
    spectrumSnapshot.publishEmpty();

    for (auto& flag : clipFlags)
        flag = false;

    prepared = true;
    startThread (juce::Thread::Priority::low);
}

void CalverinProcessor::releaseResources()
{
    prepared = false;
    stopLearningThread();
    cancelPendingUpdate();
    listenRemoved = false;
    learnState = toInt (LearnState::idle);
}

void CalverinProcessor::reset()
{
    resetRequested = true;
    listenRemoved = false;
    invalidateLearning();
}

void CalverinProcessor::invalidateLearning() noexcept
{
    ++learnGeneration;
    learnState = toInt (LearnState::cancelled);
    learnCommand = toInt (LearnCommand::cancel);
}

void CalverinProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    processSamples (buffer, false);
}

void CalverinProcessor::processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer&)
{
    processSamples (buffer, false);
}

void CalverinProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    processSamples (buffer, true);
}

void CalverinProcessor::processBlockBypassed (juce::AudioBuffer<double>& buffer, juce::MidiBuffer&)
{
    processSamples (buffer, true);
}

template <typename Sample>
void CalverinProcessor::processSamples (juce::AudioBuffer<Sample>& buffer, bool hostBypassed) noexcept
{
    const juce::ScopedNoDenormals noDenormals;

    if (! prepared.load())
        return;

    for (int c = numChannels; c < buffer.getNumChannels(); ++c)
        buffer.clear (c, 0, buffer.getNumSamples());

    const auto listen = listenRemoved.load() && ! isNonRealtime();
    engine.setParameters (readParameters (hostBypassed), listen);

    if (resetRequested.exchange (false))
        engine.reset();

    takeLearnCommand();

    const auto analyse = analysisEnabled.load();
    const auto channels = std::min (numChannels, buffer.getNumChannels());
    const auto numSamples = buffer.getNumSamples();
    Sample* samples[SpectralEngine::maxChannels] {};

    for (int c = 0; c < channels; ++c)
        samples[c] = buffer.getWritePointer (c);

    // The engine takes the block in runs that end at its frame boundaries, so the frame's
    // hooks run at the same sample for every channel.
    for (int done = 0; done < numSamples;)
    {
        Sample* run[SpectralEngine::maxChannels] {};

        for (int c = 0; c < channels; ++c)
            run[c] = samples[c] + done;

        const auto result = engine.processRun (run, numSamples - done, analyse);
        done += result.numSamples;

        for (int c = 0; c < channels; ++c)
            if (result.clipped[c])
                clipFlags[c].store (true);

        if (result.frameDone)
        {
            if (analyse)
                spectrumSnapshot.publish (engine.getDisplayLevels(), engine.getDisplayStamp());

            captureFrame (engine.getBandEnergies());
        }
    }
}

template void CalverinProcessor::processSamples (juce::AudioBuffer<float>&, bool) noexcept;
template void CalverinProcessor::processSamples (juce::AudioBuffer<double>&, bool) noexcept;

//==============================================================================
bool CalverinProcessor::startLearning() noexcept
{
    if (! prepared.load() || estimatorBusy.load() || learnState.load() == toInt (LearnState::estimating))
        return false;

    learnCommand = toInt (LearnCommand::start);
    return true;
}

void CalverinProcessor::cancelLearning() noexcept
{
    invalidateLearning();
}

void CalverinProcessor::takeLearnCommand() noexcept
{
    const auto command = learnCommand.exchange (toInt (LearnCommand::none));

    if (command == toInt (LearnCommand::cancel))
    {
        learnState = toInt (LearnState::cancelled);
        learnProgress = 0.0f;
    }
    else if (command == toInt (LearnCommand::start)
             && ! estimatorBusy.load()
             && learnState.load() != toInt (LearnState::estimating))
    {
        captureCount = 0;
        learnProgress = 0.0f;
        captureGeneration = ++learnGeneration;
        learnState = toInt (LearnState::capturing);
    }
}

void CalverinProcessor::captureFrame (const BandEnergies& energies) noexcept
{
    if (learnState.load() != toInt (LearnState::capturing) || captureCount >= captureLength)
        return;

    captureBuffer[(size_t) captureCount] = energies;
    ++captureCount;
    learnProgress = static_cast<float> (captureCount) / static_cast<float> (captureLength);

    if (captureCount != captureLength)
        return;

    estimatorBusy = true;

    if (captureGeneration.load() == learnGeneration.load())
        learnState = toInt (LearnState::estimating);

    estimateRequested.store (true, std::memory_order_release);
}

void CalverinProcessor::run()
{
    while (! threadShouldExit())
    {
        if (estimateRequested.exchange (false))
        {
            const auto id = captureGeneration.load();

            if (id == learnGeneration.load())
            {
                try
                {
                    const auto estimate = estimateRoomDecay (captureBuffer.data(), captureCount,
                                                             engine.getHopSize() / preparedSampleRate,
                                                             [this, id] { return threadShouldExit() || learnGeneration.load() != id; });

                    if (! threadShouldExit() && id == learnGeneration.load())
                    {
                        if (! estimate.audible)
                        {
                            learnState = toInt (LearnState::notEnoughAudio);
                        }
                        else if (! estimate.tailFound)
                        {
                            learnState = toInt (LearnState::noClearTail);
                        }
                        else
                        {
                            learnedDecay = estimate.decaySeconds;
                            resultGeneration = id;
                            triggerAsyncUpdate();
                        }
                    }
                }
                catch (...)
                {
                    if (learnGeneration.load() == id)
                        learnState = toInt (LearnState::unavailable);
                }
            }

            estimatorBusy = false;
        }

        wait (learningPollMilliseconds);
    }
}

void CalverinProcessor::handleAsyncUpdate()
{
    if (! prepared.load() || resultGeneration.load() != learnGeneration.load())
        return;

    if (auto* decay = parameters.getParameter (ParameterTable::decay.id))
    {
        const auto& range = parameters.getParameterRange (ParameterTable::decay.id);
        const auto snapped = range.snapToLegalValue (learnedDecay.load());
        decay->beginChangeGesture();
        decay->setValueNotifyingHost (range.convertTo0to1 (snapped));
        decay->endChangeGesture();
    }

    learnState = toInt (LearnState::learned);
}

//==============================================================================
void CalverinProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const auto state = parameters.copyState();

    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void CalverinProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (! isReadableStateText (data, sizeInBytes))
        return;

    const auto xml = getXmlFromBinary (data, sizeInBytes);

    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (parameters.state.getType().toString()))
        return;

    invalidateLearning();
    listenRemoved = false;
    parameters.replaceState (completedState (juce::ValueTree::fromXml (*xml)));
}

// The restored tree keeps the canonical type name whatever the block's letter case, and
// a parameter the block does not mention keeps its current value: the framework would
// otherwise reset it to its default when it creates the missing child.
juce::ValueTree CalverinProcessor::completedState (const juce::ValueTree& restored) const
{
    juce::ValueTree state { parameters.state.getType() };
    state.copyPropertiesAndChildrenFrom (withEachPropertyOnce (restored), nullptr);

    for (auto* parameter : getParameters())
    {
        const auto* ranged = dynamic_cast<const juce::RangedAudioParameter*> (parameter);

        if (ranged == nullptr || state.getChildWithProperty ("id", ranged->paramID).isValid())
            continue;

        state.appendChild (juce::ValueTree { "PARAM", { { "id", ranged->paramID }, { "value", ranged->convertFrom0to1 (ranged->getValue()) } } },
                           nullptr);
    }

    return state;
}

juce::AudioProcessorEditor* CalverinProcessor::createEditor()
{
    return new CalverinEditor (*this);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new CalverinProcessor();
}
