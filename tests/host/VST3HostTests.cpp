#include "CalverinIdentity.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <random>

// The built module, loaded through JUCE's own VST3 hosting as a host would load it.
namespace
{
juce::File bundle()
{
    // .../Calverin.vst3/Contents/x86_64-linux/Calverin.so
    return juce::File (CALVERIN_VST3_BINARY).getParentDirectory().getParentDirectory().getParentDirectory();
}

class HostedPlugin : public testing::Test
{
protected:
    void SetUp() override
    {
        format.findAllTypesForFile (descriptions, bundle().getFullPathName());
        ASSERT_EQ (descriptions.size(), 1);
        juce::String error;
        plugin = format.createInstanceFromDescription (*descriptions[0], 48000.0, 512, error);
        ASSERT_NE (plugin, nullptr) << error;
    }

    void TearDown() override
    {
        if (plugin != nullptr)
            plugin->releaseResources();
    }

    // The plug-in announces a latency change to its host asynchronously, as a restart
    // request that the host handles on its message thread.
    void prepare (double rate, int blockSize)
    {
        plugin->prepareToPlay (rate, blockSize);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    }

    juce::AudioProcessorParameter* parameterNamed (const juce::String& name) const
    {
        for (auto* parameter : plugin->getParameters())
            if (parameter->getName (100) == name)
                return parameter;

        return nullptr;
    }

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> descriptions;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
};

TEST_F (HostedPlugin, DescribesItselfAsTheProduct)
{
    const auto& description = *descriptions[0];
    EXPECT_EQ (description.name, "Calverin");
    EXPECT_EQ (description.manufacturerName, Identity::makerName);
    EXPECT_EQ (description.category, "Fx|Restoration");
    EXPECT_EQ (description.version, "1.3.2");
    EXPECT_FALSE (description.isInstrument);
    EXPECT_EQ (description.numInputChannels, 2);
    EXPECT_EQ (description.numOutputChannels, 2);
    EXPECT_EQ (plugin->getName(), "Calverin");
    EXPECT_FALSE (plugin->acceptsMidi());
    EXPECT_FALSE (plugin->producesMidi());
    EXPECT_TRUE (plugin->supportsDoublePrecisionProcessing());
    EXPECT_TRUE (plugin->hasEditor());
}

TEST_F (HostedPlugin, OffersTheSixParametersWithBypassAsTheHostsBypass)
{
    const struct
    {
        const char* name;
        const char* defaultText;
    } expected[] = {
        { "Reduction", "45.0" },
        { "Decay", "0.60" },
        { "Sensitivity", "50.0" },
        { "Preserve", "75.0" },
        { "Output", "0.0" },
        { "Bypass", nullptr },
    };

    for (const auto& row : expected)
    {
        const auto* parameter = parameterNamed (row.name);
        ASSERT_NE (parameter, nullptr) << row.name;
        EXPECT_TRUE (parameter->isAutomatable()) << row.name;

        if (row.defaultText != nullptr)
        {
            EXPECT_EQ (parameter->getCurrentValueAsText(), row.defaultText) << row.name;
        }
    }

    ASSERT_NE (plugin->getBypassParameter(), nullptr);
    EXPECT_EQ (plugin->getBypassParameter()->getName (100), "Bypass");
}

TEST_F (HostedPlugin, AcceptsEqualMonoOrStereoLayoutsOnly)
{
    using Set = juce::AudioChannelSet;
    const struct
    {
        Set input, output;
        bool accepted;
    } cases[] = {
        { Set::mono(), Set::mono(), true },
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::stereo(), false },
        { Set::create5point1(), Set::create5point1(), false },
    };

    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.input);
        layout.outputBuses.add (c.output);
        EXPECT_EQ (plugin->checkBusesLayoutSupported (layout), c.accepted) << c.input.getDescription();
    }
}

TEST_F (HostedPlugin, ReportsOneFrameOfLatencyPerRate)
{
    const std::pair<double, int> cases[] = {
        { 44100.0, 2048 },
        { 48000.0, 2048 },
        { 96000.0, 4096 },
    };

    for (const auto& [rate, latency] : cases)
    {
        prepare (rate, 512);
        EXPECT_EQ (plugin->getLatencySamples(), latency) << rate;
        EXPECT_NEAR (plugin->getTailLengthSeconds(), latency / rate, 1.0e-6) << rate;
        plugin->releaseResources();
    }
}

TEST_F (HostedPlugin, AudioComesOutAsTheInputDelayedByTheLatency)
{
    auto* reduction = parameterNamed ("Reduction");
    ASSERT_NE (reduction, nullptr);
    reduction->setValueNotifyingHost (0.0f);

    plugin->setPlayConfigDetails (2, 2, 48000.0, 512);
    prepare (48000.0, 512);
    const auto latency = plugin->getLatencySamples();
    ASSERT_EQ (latency, 2048);

    std::mt19937 random (5);
    std::uniform_real_distribution<float> uniform (-0.5f, 0.5f);
    std::vector<float> input (94 * 512); // whole blocks: the loop copies 512 at a time

    for (auto& sample : input)
        sample = uniform (random);

    std::vector<float> output;
    juce::MidiBuffer midi;

    for (size_t start = 0; start < input.size(); start += 512)
    {
        juce::AudioBuffer<float> buffer (2, 512);

        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, input.data() + start, 512);

        plugin->processBlock (buffer, midi);
        output.insert (output.end(), buffer.getReadPointer (1), buffer.getReadPointer (1) + 512);
    }

    // The parameter change reaches the audio at the first block; after its 20 ms fade
    // the output is the delayed input.
    for (size_t i = 4096; i < output.size(); ++i)
        ASSERT_EQ (output[i], input[i - (size_t) latency]) << i;
}

TEST_F (HostedPlugin, StateSavedByThePluginRoundTripsThroughTheHost)
{
    auto* output = parameterNamed ("Output");
    ASSERT_NE (output, nullptr);
    output->setValueNotifyingHost (output->getValueForText ("-7.5"));

    juce::MemoryBlock state;
    plugin->getStateInformation (state);

    juce::String error;
    const auto fresh = format.createInstanceFromDescription (*descriptions[0], 48000.0, 512, error);
    ASSERT_NE (fresh, nullptr) << error;
    fresh->setStateInformation (state.getData(), (int) state.getSize());

    for (auto* parameter : fresh->getParameters())
        if (parameter->getName (100) == "Output")
        {
            EXPECT_EQ (parameter->getCurrentValueAsText(), "-7.5");
        }
}
} // namespace
