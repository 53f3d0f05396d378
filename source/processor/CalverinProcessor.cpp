#include "CalverinProcessor.h"

#include "editor/CalverinEditor.h"
#include "parameters/Limits.h"
#include "parameters/ParameterRange.h"
#include "CalverinIdentity.h"
#include "StateXml.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace
{
constexpr int learningPollMilliseconds = 20;
constexpr auto bypassIndex = ParameterTable::indexOf (ParameterTable::bypass);
static_assert (bypassIndex < ParameterTable::count);

[[nodiscard]] std::unique_ptr<juce::RangedAudioParameter> makeParameter (const ParameterTable::Parameter& parameter)
{
    const juce::ParameterID id { parameter.id, ParameterTable::versionHint };

    if (parameter.kind == ParameterTable::Kind::toggle)
        return std::make_unique<juce::AudioParameterBool> (id, parameter.name, parameter.defaultValue > 0.5f);

    return std::make_unique<juce::AudioParameterFloat> (id, parameter.name, rangeOf (parameter), parameter.defaultValue);
}

// The framework reads a parameter's value with its exponent summed in an int, which
// overflows on an exponent of ten digits or more. Such an exponent is read as 9999, which
// gives what any exponent past a double's range gives: an infinity, or zero below it.
[[nodiscard]] juce::String withExponentInRange (const juce::String& value)
{
    auto text = value.toStdString();
    auto changed = false;

    for (auto e = text.find_first_of ("eE"); e != std::string::npos; e = text.find_first_of ("eE", e + 1))
    {
        const auto digits = e + 1 < text.size() && (text[e + 1] == '+' || text[e + 1] == '-') ? e + 2 : e + 1;
        const auto end = std::min (text.find_first_not_of ("0123456789", digits), text.size());
        const auto significant = std::min (text.find_first_not_of ('0', digits), end);

        if (end - significant > 9)
        {
            text.replace (digits, end - digits, "9999");
            changed = true;
        }
    }

    return changed ? juce::String::fromUTF8 (text.data(), (int) text.size()) : value;
}
// A parameter's value as the framework can read it into its range: any exponent in range,
// and "nan", which no range holds, read as any other text that is not a number is (0).
[[nodiscard]] juce::String readableValue (const juce::String& value)
{
    const auto text = withExponentInRange (value);
    return std::isnan (text.getDoubleValue()) ? juce::String ("0") : text;
}
} // namespace

CalverinProcessor::CalverinProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      Thread ("Calverin learning"),
      parameters (*this, nullptr, "CalverinState", createParameterLayout()),
      rawValues (lookUpRawValues (parameters)),
      bypassParameter (parameters.getParameter (ParameterTable::bypass.id))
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
    return engine.getFftSize() / std::max (preparedSampleRate, Limits::lowestSampleRate);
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
    return bypassParameter;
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

    preparedSampleRate = std::clamp (sampleRate, Limits::lowestSampleRate, Limits::highestSampleRate);
    numChannels = std::clamp (getTotalNumInputChannels(), 1, 2);

    engine.prepare (preparedSampleRate, numChannels, readParameters (false));

    if (getLatencySamples() != engine.getFftSize())
        setLatencySamples (engine.getFftSize());

    learning.prepare (preparedSampleRate, engine.getHopSize());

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
    learning.release();
}

void CalverinProcessor::reset()
{
    resetRequested = true;
    listenRemoved = false;
    learning.cancel();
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

    // A plain load first: the exchange, a locked instruction, only when a reset is posted.
    if (resetRequested.load (std::memory_order_relaxed) && resetRequested.exchange (false))
        engine.reset();

    learning.takeCommand();

    const auto analyse = analysisEnabled.load();
    const auto channels = std::min (numChannels, buffer.getNumChannels());
    const auto numSamples = buffer.getNumSamples();
    Sample* samples[SpectralEngine::maxChannels] {};

    for (int c = 0; c < channels; ++c)
        samples[c] = buffer.getWritePointer (c);

    engine.processBlock (samples, channels, numSamples, analyse, [this, channels, analyse] (const SpectralEngine::RunResult& result) {
        for (int c = 0; c < channels; ++c)
            if (result.clipped[c])
                clipFlags[c].store (true);

        if (result.frameDone)
        {
            if (analyse)
                spectrumSnapshot.publish (engine.getDisplayPowers(), engine.getDisplayStamp());

            learning.captureFrame (engine.getBandEnergies());
        }
    });
}

template void CalverinProcessor::processSamples (juce::AudioBuffer<float>&, bool) noexcept;
template void CalverinProcessor::processSamples (juce::AudioBuffer<double>&, bool) noexcept;

//==============================================================================
bool CalverinProcessor::startLearning() noexcept
{
    return prepared.load() && learning.requestStart();
}

void CalverinProcessor::cancelLearning() noexcept
{
    learning.cancel();
}

void CalverinProcessor::run()
{
    while (! threadShouldExit())
    {
        learning.estimatePending (engine.getHopSize() / preparedSampleRate, [this] { return threadShouldExit(); },
                                  [this] { triggerAsyncUpdate(); });
        wait (learningPollMilliseconds);
    }
}

void CalverinProcessor::handleAsyncUpdate()
{
    if (! prepared.load() || ! learning.isResultCurrent())
        return;

    if (auto* decay = parameters.getParameter (ParameterTable::decay.id))
    {
        const auto& range = parameters.getParameterRange (ParameterTable::decay.id);
        const auto snapped = range.snapToLegalValue (learning.getLearnedDecay());
        decay->beginChangeGesture();
        decay->setValueNotifyingHost (range.convertTo0to1 (snapped));
        decay->endChangeGesture();
    }

    learning.markLearned();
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
    const auto xml = StateXml::parseBlock (data, sizeInBytes);

    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (parameters.state.getType().toString()))
        return;

    learning.cancel();
    listenRemoved = false;
    parameters.replaceState (completedState (juce::ValueTree::fromXml (*xml)));
}

// The restored tree keeps the canonical type name whatever the block's letter case, each
// parameter's value is one the framework can read into its range, and a parameter the block does not
// mention keeps its current value: the framework would otherwise reset it to its default
// when it creates the missing child.
juce::ValueTree CalverinProcessor::completedState (const juce::ValueTree& restored) const
{
    juce::ValueTree state { parameters.state.getType() };
    state.copyPropertiesAndChildrenFrom (restored, nullptr);

    for (auto* parameter : getParameters())
    {
        const auto* ranged = dynamic_cast<const juce::RangedAudioParameter*> (parameter);

        if (ranged == nullptr)
            continue;

        for (auto child : state)
            if (child.getProperty ("id") == ranged->paramID && child.hasProperty ("value"))
                child.setProperty ("value", readableValue (child.getProperty ("value").toString()), nullptr);

        if (state.getChildWithProperty ("id", ranged->paramID).isValid())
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
