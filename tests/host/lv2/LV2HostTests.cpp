#include "LV2Host.h"

#include <gtest/gtest.h>
#include <lv2/core/lv2.h>
#include <lv2/port-props/port-props.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

// The built LV2 bundle, driven through liblilv as an LV2 host drives it.
namespace
{
using Channels = std::vector<std::vector<float>>;

lv2host::World& sharedWorld()
{
    static lv2host::World world (CALVERIN_LV2_BUNDLE, CALVERIN_LV2_URI);
    return world;
}

class Lv2Bundle : public testing::Test
{
protected:
    void SetUp() override { ASSERT_NE (world.plugin, nullptr) << "no plug-in <" CALVERIN_LV2_URI "> in " CALVERIN_LV2_BUNDLE; }

    lv2host::World& world = sharedWorld();
};

// Noise bursts with exponential tails, different on each channel.
Channels testSignal (double sampleRate, double seconds, std::uint32_t seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
    const auto length = (size_t) (sampleRate * seconds);
    const auto burstPeriod = (size_t) (sampleRate * 0.25);
    const auto decayPerSample = std::exp (-6.9 / (0.3 * sampleRate));
    Channels channels (2, std::vector<float> (length));

    for (auto& channel : channels)
    {
        auto envelope = 0.0;

        for (size_t i = 0; i < length; ++i)
        {
            envelope = i % burstPeriod < burstPeriod / 5 ? 0.4 : envelope * decayPerSample;
            channel[i] = (float) envelope * uniform (random);
        }
    }

    return channels;
}

// Runs the whole signal through the instance in blocks of random size up to maxBlock.
Channels runInBlocks (lv2host::Instance& instance, Channels signal, uint32_t maxBlock, std::uint32_t seed)
{
    std::mt19937 random (seed);
    const auto length = signal[0].size();

    for (size_t start = 0; start < length;)
    {
        const auto size = std::min<size_t> (1 + random() % maxBlock, length - start);
        instance.run (signal, start, (uint32_t) size);
        start += size;
    }

    return signal;
}

//==============================================================================
// 32-bit float WAV files, for the renderer's input and output.
void writeWav (const std::string& path, const Channels& channels, int sampleRate)
{
    const auto numChannels = (std::uint16_t) channels.size();
    const auto numFrames = (std::uint32_t) channels[0].size();
    const auto dataBytes = numFrames * numChannels * 4u;
    std::ofstream file (path, std::ios::binary);
    const auto put = [&file] (auto value) { file.write (reinterpret_cast<const char*> (&value), sizeof (value)); };

    file.write ("RIFF", 4);
    put ((std::uint32_t) (36 + dataBytes));
    file.write ("WAVEfmt ", 8);
    put ((std::uint32_t) 16);
    put ((std::uint16_t) 3); // IEEE float
    put (numChannels);
    put ((std::uint32_t) sampleRate);
    put ((std::uint32_t) (sampleRate * numChannels * 4));
    put ((std::uint16_t) (numChannels * 4));
    put ((std::uint16_t) 32);
    file.write ("data", 4);
    put (dataBytes);

    for (std::uint32_t i = 0; i < numFrames; ++i)
        for (const auto& channel : channels)
            put (channel[i]);
}

Channels readFloatWav (const std::string& path)
{
    std::ifstream file (path, std::ios::binary);
    const std::vector<char> bytes ((std::istreambuf_iterator<char> (file)), std::istreambuf_iterator<char>());
    const auto read16 = [&bytes] (size_t at) { std::uint16_t v; std::memcpy (&v, bytes.data() + at, 2); return v; };
    const auto read32 = [&bytes] (size_t at) { std::uint32_t v; std::memcpy (&v, bytes.data() + at, 4); return v; };
    size_t numChannels = 0, bits = 0;

    for (size_t at = 12; at + 8 <= bytes.size();)
    {
        const std::string id (bytes.data() + at, 4);
        const auto size = read32 (at + 4);

        if (id == "fmt ")
        {
            numChannels = read16 (at + 10);
            bits = read16 (at + 22);
        }
        else if (id == "data" && numChannels > 0 && bits == 32)
        {
            const auto numFrames = std::min<size_t> (size, bytes.size() - at - 8) / (4 * numChannels);
            Channels channels (numChannels, std::vector<float> (numFrames));

            for (size_t i = 0; i < numFrames; ++i)
                for (size_t c = 0; c < numChannels; ++c)
                    std::memcpy (&channels[c][i], bytes.data() + at + 8 + 4 * (i * numChannels + c), 4);

            return channels;
        }

        at += 8 + size + (size & 1);
    }

    return {};
}

// The processor run directly: calverin-render with its latency kept, as float samples.
Channels renderDirectly (const Channels& input, int sampleRate)
{
    const auto directory = std::filesystem::path (testing::TempDir())
                         / ("calverin-lv2-" + std::to_string (sampleRate) + "-" + std::to_string (input.size()));
    std::filesystem::create_directories (directory);
    const auto in = (directory / "input.wav").string();
    const auto out = (directory / "direct.wav").string();
    writeWav (in, input, sampleRate);
    const auto command = std::string ("'" CALVERIN_RENDER_BINARY "' --raw --float --quiet -o '") + out + "' '" + in + "'";
    return std::system (command.c_str()) == 0 ? readFloatWav (out) : Channels {};
}

//==============================================================================
TEST_F (Lv2Bundle, DescribesAStereoEffectWithTheHostsPorts)
{
    auto* name = lilv_plugin_get_name (world.plugin);
    EXPECT_STREQ (lilv_node_as_string (name), "Calverin");
    lilv_node_free (name);
    EXPECT_TRUE (lilv_plugin_verify (world.plugin));

    // JUCE's client offers the default layout only: stereo in and out.
    const auto count = [this] (const char* a, const char* b) {
        return lilv_plugin_get_num_ports_of_class (world.plugin, world.node (a), world.node (b), nullptr);
    };
    EXPECT_EQ (count (LV2_CORE__InputPort, LV2_CORE__AudioPort), 2u);
    EXPECT_EQ (count (LV2_CORE__OutputPort, LV2_CORE__AudioPort), 2u);

    ASSERT_TRUE (lilv_plugin_has_latency (world.plugin));
    const auto* latency = lilv_plugin_get_port_by_index (world.plugin, lilv_plugin_get_latency_port_index (world.plugin));
    EXPECT_TRUE (lilv_port_is_a (world.plugin, latency, world.node (LV2_CORE__OutputPort)));
    EXPECT_TRUE (lilv_port_is_a (world.plugin, latency, world.node (LV2_CORE__ControlPort)));
    EXPECT_TRUE (lilv_port_has_property (world.plugin, latency, world.node (LV2_CORE__reportsLatency)));

    const auto* enabled = lilv_plugin_get_port_by_designation (world.plugin, world.node (LV2_CORE__InputPort),
                                                               world.node (LV2_CORE__enabled));
    ASSERT_NE (enabled, nullptr);
    EXPECT_TRUE (lilv_port_has_property (world.plugin, enabled, world.node (LV2_CORE__toggled)));

    // Whatever a host offers, nothing is required of it, and no MIDI is taken.
    auto* required = lilv_plugin_get_required_features (world.plugin);
    EXPECT_EQ (lilv_nodes_size (required), 0u);
    lilv_nodes_free (required);

    const auto* control = lilv_plugin_get_port_by_designation (world.plugin, world.node (LV2_CORE__InputPort),
                                                               world.node (LV2_CORE__control));
    ASSERT_NE (control, nullptr);
    EXPECT_FALSE (lilv_port_supports_event (world.plugin, control, world.node ("http://lv2plug.in/ns/ext/midi#MidiEvent")));
}

TEST_F (Lv2Bundle, OffersTheSixParametersWithTheirRangesAndDefaults)
{
    const struct
    {
        const char* id;
        const char* label;
        float minimum, maximum, defaultValue;
    } expected[] = {
        { "reduction", "Reduction", 0.0f, 100.0f, 45.0f },
        { "decay", "Decay", 0.1f, 3.0f, 0.6f },
        { "sensitivity", "Sensitivity", 0.0f, 100.0f, 50.0f },
        { "preserve", "Preserve", 0.0f, 100.0f, 75.0f },
        { "output", "Output", -12.0f, 12.0f, 0.0f },
        { "bypass", "Bypass", 0.0f, 1.0f, 0.0f },
    };

    ASSERT_EQ (world.parameters.size(), std::size (expected));

    for (const auto& row : expected)
    {
        const auto found = std::find_if (world.parameters.begin(), world.parameters.end(),
                                         [&row] (const auto& p) { return p.id == row.id; });
        ASSERT_NE (found, world.parameters.end()) << row.id;
        EXPECT_EQ (found->label, row.label);
        EXPECT_FLOAT_EQ (found->minimum, row.minimum) << row.id;
        EXPECT_FLOAT_EQ (found->maximum, row.maximum) << row.id;
        EXPECT_FLOAT_EQ (found->defaultValue, row.defaultValue) << row.id;
    }
}

TEST_F (Lv2Bundle, ReportsOneFrameOfLatencyAtEachRate)
{
    const std::pair<double, float> cases[] = {
        { 8000.0, 512.0f },
        { 32000.0, 1024.0f },
        { 44100.0, 2048.0f },
        { 48000.0, 2048.0f },
        { 96000.0, 4096.0f },
        { 384000.0, 16384.0f },
    };

    for (const auto& [rate, frames] : cases)
    {
        lv2host::Instance instance (world, rate, 256);
        Channels block (2, std::vector<float> (64));
        instance.run (block, 0, 64);
        EXPECT_EQ (instance.latency(), frames) << rate;
    }
}

// Blocks of every size up to the bound, at three rates: the output equals the processor
// run directly (the latency kept) to float precision. The ports are stereo only; a mono
// source that a host feeds into both inputs comes out of each as the mono processor's
// output.
TEST_F (Lv2Bundle, AudioEqualsTheProcessorRunDirectly)
{
    const struct
    {
        int rate;
        bool mono;
    } cases[] = {
        { 44100, false },
        { 48000, false },
        { 96000, false },
        { 48000, true },
    };

    for (const auto& [rate, mono] : cases)
    {
        auto input = testSignal (rate, 1.5, (std::uint32_t) rate);

        if (mono)
            input.resize (1);

        const auto direct = renderDirectly (input, rate);
        ASSERT_EQ (direct.size(), input.size()) << rate;

        if (mono)
            input.push_back (input[0]);

        lv2host::Instance instance (world, rate, 1024);
        const auto output = runInBlocks (instance, input, 1024, 7);
        ASSERT_GE (direct[0].size(), output[0].size()) << rate;

        auto largest = 0.0f, peak = 0.0f;

        for (size_t c = 0; c < 2; ++c)
        {
            const auto& expected = direct[std::min (c, direct.size() - 1)];

            for (size_t i = 0; i < output[c].size(); ++i)
            {
                largest = std::max (largest, std::abs (output[c][i] - expected[i]));
                peak = std::max (peak, std::abs (expected[i]));
            }
        }

        const auto title = std::to_string (rate) + (mono ? " Hz mono" : " Hz stereo");
        EXPECT_GT (peak, 0.01f) << title;
        EXPECT_LE (largest, 1.0e-6f) << title << ": largest difference " << largest;
    }
}

// Parameters arrive as patch:Set messages; the host's enable port is the Bypass switch,
// and the plug-in reports the changed Bypass back to the host.
TEST_F (Lv2Bundle, ControlsAndTheEnablePortReachTheAudio)
{
    const auto rate = 48000.0;
    lv2host::Instance instance (world, rate, 512);
    const auto input = testSignal (rate, 1.0, 3);
    const auto latency = 2048;
    const auto ramp = (size_t) (0.025 * rate);

    // Each pass starts the signal again: the first frame of output still holds the end of
    // the last pass, and the control's ramp ends within 25 ms of the change.
    const auto expectDelayedInput = [&] (const Channels& output, float gain, const char* what) {
        for (size_t c = 0; c < 2; ++c)
            for (size_t i = latency + ramp; i < output[c].size(); ++i)
                ASSERT_NEAR (output[c][i], input[c][i - latency] * gain, 1.0e-6f) << what << ", channel " << c << ", sample " << i;
    };
    const auto minus6dB = std::pow (10.0f, -6.0f / 20.0f);

    instance.setParameter ("reduction", 0.0f);
    expectDelayedInput (runInBlocks (instance, input, 512, 1), 1.0f, "Reduction 0");
    EXPECT_FLOAT_EQ (instance.values["bypass"], 0.0f);

    instance.setParameter ("output", -6.0f);
    expectDelayedInput (runInBlocks (instance, input, 512, 2), minus6dB, "Output -6 dB");

    instance.setEnabled (false);
    expectDelayedInput (runInBlocks (instance, input, 512, 3), 1.0f, "disabled");
    EXPECT_FLOAT_EQ (instance.values["bypass"], 1.0f);

    instance.setEnabled (true);
    expectDelayedInput (runInBlocks (instance, input, 512, 4), minus6dB, "enabled again");
    EXPECT_FLOAT_EQ (instance.values["bypass"], 0.0f);
}

TEST_F (Lv2Bundle, StateRoundTripsThroughTheHost)
{
    lv2host::Instance original (world, 48000.0, 512);
    const std::pair<const char*, float> settings[] = { { "reduction", 70.0f }, { "decay", 1.23f }, { "output", -7.5f } };

    for (const auto& [id, value] : settings)
        original.setParameter (id, value);

    Channels block (2, std::vector<float> (256));
    original.run (block, 0, 256);

    auto* state = original.saveState();
    ASSERT_NE (state, nullptr);
    EXPECT_NE (original.stateToTurtle (state).find (original.storedStateText()), std::string::npos);

    lv2host::Instance restored (world, 96000.0, 512);
    restored.restoreState (state);
    restored.run (block, 0, 256);
    lilv_state_free (state);

    for (const auto& parameter : world.parameters)
        EXPECT_FLOAT_EQ (restored.values[parameter.id], original.values[parameter.id]) << parameter.id;

    EXPECT_FLOAT_EQ (restored.values["decay"], 1.23f);
    EXPECT_FLOAT_EQ (restored.values["output"], -7.5f);
    EXPECT_EQ (restored.storedStateText(), original.storedStateText());
}

// Hands a stored text to the instance as a host hands over a saved session, then runs a
// block so that the plug-in reports its values.
void restoreText (lv2host::Instance& target, const std::string& text)
{
    ASSERT_TRUE (target.restoreStoredText (text));
    Channels block (2, std::vector<float> (128));
    target.run (block, 0, 128);
}

// The same with a state block, in the client's own text form.
void restoreBlock (lv2host::Instance& target, const std::vector<uint8_t>& bytes)
{
    restoreText (target, lv2host::juceBase64 (bytes));
}

// The plug-in's own block: magic, text length, the XML text and a zero byte.
std::vector<uint8_t> stateBlock (const std::string& xml)
{
    auto text = "VC2!" + std::string (4, '\0') + xml + '\0';
    const auto length = (std::uint32_t) xml.size();
    std::memcpy (text.data() + 4, &length, 4);
    return { text.begin(), text.end() };
}

// Every state that once broke the state loader, handed over as a saved session: nothing
// crashes, every parameter stays in its range, what loads saves and reloads to the same
// values, and the blocks JUCE misreads change nothing.
TEST_F (Lv2Bundle, FuzzRegressionStatesLoadSafelyThroughTheStatePath)
{
    {
        lv2host::Instance target (world, 48000.0, 512);
        restoreBlock (target, stateBlock (R"(<?xml version="1.0" encoding="UTF-8"?><CalverinState><PARAM id="output" value="3"/></CalverinState>)"));
        ASSERT_FLOAT_EQ (target.values["output"], 3.0f) << "an undamaged block loads through the same path";
    }

    const std::vector<std::string> changeNothing = { "instruction-then-text-in-element", "utf8-lead-byte-at-text-end",
                                                     "hex-reference-cut-at-text-end", "hex-reference-cut-at-text-end-as-found" };
    size_t replayed = 0;

    for (const auto& entry : std::filesystem::directory_iterator (CALVERIN_STATE_REGRESSIONS))
    {
        const auto name = entry.path().filename().string();
        std::ifstream file (entry.path(), std::ios::binary);
        const std::vector<uint8_t> bytes ((std::istreambuf_iterator<char> (file)), std::istreambuf_iterator<char>());

        lv2host::Instance target (world, 48000.0, 512);
        const auto before = target.storedStateText();
        restoreBlock (target, bytes);

        for (const auto& parameter : world.parameters)
        {
            const auto value = target.values[parameter.id];
            EXPECT_TRUE (value >= parameter.minimum && value <= parameter.maximum) << name << ": " << parameter.id << " = " << value;
        }

        const auto mustChangeNothing = std::find (changeNothing.begin(), changeNothing.end(), name) != changeNothing.end();
        EXPECT_TRUE (! mustChangeNothing || target.storedStateText() == before) << name << " changed the state";

        auto* saved = target.saveState();
        lv2host::Instance reloaded (world, 48000.0, 512);
        reloaded.restoreState (saved);
        lilv_state_free (saved);
        Channels block (2, std::vector<float> (128));
        reloaded.run (block, 0, 128);
        EXPECT_EQ (reloaded.values, target.values) << name;
        EXPECT_EQ (reloaded.storedStateText(), target.storedStateText()) << name;
        ++replayed;
    }

    EXPECT_GE (replayed, 3u);
}
// The stored text starts with the byte count of the block it encodes, which comes from a
// saved session and may be damaged. A negative count changes nothing, and a count past
// what the characters can fill loads what they hold, without the plug-in first
// allocating what the count says.
TEST_F (Lv2Bundle, AStoredTextWithADamagedByteCountLoadsNoMoreThanItHolds)
{
    const auto valid = lv2host::juceBase64 (stateBlock (R"(<CalverinState><PARAM id="output" value="3"/></CalverinState>)"));
    const auto characters = valid.substr (valid.find ('.'));
    const std::pair<std::string, float> cases[] = {
        { "-1" + characters, 0.0f },
        { "-2147483648" + characters, 0.0f },
        { "3000000000" + characters, 0.0f }, // read as a negative int
        { "2147483647" + characters, 3.0f },
        { std::to_string (std::stoul (valid) + 1000) + characters, 3.0f },
        { valid, 3.0f },
    };

    for (const auto& [text, output] : cases)
    {
        lv2host::Instance target (world, 48000.0, 512);
        restoreText (target, text);
        EXPECT_FLOAT_EQ (target.values["output"], output) << text.substr (0, 16);
    }
}
} // namespace
