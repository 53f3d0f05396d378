#include "StrictHostModule.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <mutex>
#include <random>
#include <thread>

// The built module in JUCE's VST3 hosting, driven the way careless hosts and users drive
// a plug-in: every round prepares it for a random rate, layout, precision and block
// size, then three threads go at it at once. The audio thread processes random blocks of
// hostile material with host bypass toggling; an automation thread moves parameters;
// the message thread resets in storms and saves and loads valid, truncated, damaged and
// garbage states. After every block every output sample must be finite and the latency
// must not have moved.
//
// CALVERIN_TORTURE_SEED picks the run and CALVERIN_TORTURE_ROUNDS the round it stops
// before (a soak is a large number); CALVERIN_TORTURE_FIRST_ROUND starts it later, at the
// beginning of that round's plug-in instance. Everything random follows from the seed and
// the round; only the interleaving of the threads differs between two runs of one seed.
namespace
{
using Random = std::mt19937_64;

std::uint64_t environmentNumber (const char* name, std::uint64_t fallback)
{
    const auto* text = std::getenv (name);
    return text != nullptr ? std::strtoull (text, nullptr, 10) : fallback;
}

Random generator (std::uint64_t seed, std::uint64_t round, std::uint64_t stream)
{
    std::seed_seq sequence { (std::uint32_t) seed, (std::uint32_t) (seed >> 32), (std::uint32_t) round, (std::uint32_t) stream };
    return Random (sequence);
}

template <typename T>
T pick (Random& random, std::initializer_list<T> choices)
{
    return choices.begin()[random() % choices.size()];
}

bool chance (Random& random, double probability)
{
    return std::uniform_real_distribution<double> (0.0, 1.0) (random) < probability;
}

// One analysis frame of at least 32 ms, as a power of two between 512 and 16384.
int expectedLatency (double sampleRate)
{
    const auto rate = std::clamp (sampleRate, 8000.0, 384000.0);
    int frame = 512;

    while (frame < 16384 && frame < rate * 0.032)
        frame *= 2;

    return frame;
}

// Rounds of one- and two-sample blocks end after this many blocks.
constexpr int maxBlocksPerRound = 20000;

// Each plug-in instance lives for this many rounds; a round is reproduced from the start
// of its instance.
constexpr std::uint64_t roundsPerInstance = 6;

std::uint64_t instanceStart (std::uint64_t round)
{
    return round - round % roundsPerInstance;
}

struct RoundPlan
{
    double sampleRate;
    bool stereo;
    bool doublePrecision;
    int maxBlockSize;
    long totalSamples;

    std::string describe() const
    {
        return juce::String::formatted ("%.1f Hz, %s, %s, blocks up to %d", sampleRate, stereo ? "stereo" : "mono",
                                        doublePrecision ? "double" : "float", maxBlockSize)
            .toStdString();
    }
};

RoundPlan planRound (Random& random)
{
    RoundPlan plan;
    plan.sampleRate = chance (random, 0.75)
                        ? pick (random, { 8000.0, 11025.0, 16000.0, 22050.0, 32000.0, 44100.0, 48000.0, 88200.0,
                                          96000.0, 176400.0, 192000.0, 352800.0, 384000.0 })
                        : std::uniform_real_distribution<double> (8000.0, 384000.0) (random);
    plan.stereo = chance (random, 0.6);
    plan.doublePrecision = chance (random, 0.4);
    plan.maxBlockSize = chance (random, 0.7) ? pick (random, { 1, 2, 17, 64, 441, 512, 1024, 4096, 8192 })
                                             : 1 + (int) (random() % 8192);
    plan.totalSamples = (long) (plan.sampleRate * std::uniform_real_distribution<double> (0.2, 1.2) (random));
    return plan;
}

enum class Material
{
    silence,
    noise,
    loudNoise,
    sine,
    impulses,
    notANumber,
    infinities,
    huge,
    denormals
};

template <typename Sample>
Sample sampleOf (Material material, Random& random, int index)
{
    std::uniform_real_distribution<double> uniform (-1.0, 1.0);

    switch (material)
    {
        case Material::silence: return 0;
        case Material::noise: return (Sample) (0.5 * uniform (random));
        case Material::loudNoise: return (Sample) (8.0 * uniform (random));
        case Material::sine: return (Sample) std::sin (0.05 * index);
        case Material::impulses: return index % 97 == 0 ? (Sample) 1 : (Sample) 0;
        case Material::notANumber: return index % 3 == 0 ? std::numeric_limits<Sample>::quiet_NaN() : (Sample) uniform (random);
        case Material::infinities: return (index % 2 == 0 ? 1 : -1) * std::numeric_limits<Sample>::infinity();
        case Material::huge: return (index % 2 == 0 ? 1 : -1) * std::numeric_limits<Sample>::max() / (Sample) (1 + index % 4);
        case Material::denormals: return (Sample) (index % 2 == 0 ? 1 : -1) * std::numeric_limits<Sample>::denorm_min() * (Sample) (1 + index % 1000);
    }

    return 0;
}

Steinberg::Vst::IComponent* componentOf (const juce::AudioPluginInstance& plugin)
{
    struct Visitor final : juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
        Steinberg::Vst::IComponent* component = nullptr;
    } visitor;

    plugin.getExtensions (visitor);
    return visitor.component;
}

// The first failure any thread sees; the others stop soon after.
class Failures
{
public:
    void report (const std::string& message)
    {
        const std::lock_guard<std::mutex> lock (mutex);

        if (first.empty())
            first = message;

        failed = true;
    }

    bool any() const noexcept { return failed.load(); }
    std::string message() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return first;
    }

private:
    mutable std::mutex mutex;
    std::string first;
    std::atomic<bool> failed { false };
};

struct Totals
{
    long blocks = 0, samples = 0, stateLoads = 0, resets = 0, automations = 0;
};

class Torture : public testing::Test
{
protected:
    void SetUp() override
    {
        const auto bundle = juce::File (CALVERIN_VST3_BINARY).getParentDirectory().getParentDirectory().getParentDirectory();
        format.findAllTypesForFile (descriptions, bundle.getFullPathName());
        ASSERT_EQ (descriptions.size(), 1);
    }

    std::unique_ptr<juce::AudioPluginInstance> createPlugin()
    {
        juce::String error;
        auto plugin = format.createInstanceFromDescription (*descriptions[0], 48000.0, 512, error);
        EXPECT_NE (plugin, nullptr) << error;
        return plugin;
    }

    static void pump (int milliseconds) { juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds); }

    bool prepare (juce::AudioPluginInstance& plugin, const RoundPlan& plan)
    {
        const auto set = plan.stereo ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::mono();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);

        if (! plugin.setBusesLayout (layout))
            return false;

        plugin.setProcessingPrecision (plan.doublePrecision ? juce::AudioProcessor::doublePrecision
                                                            : juce::AudioProcessor::singlePrecision);
        plugin.prepareToPlay (plan.sampleRate, plan.maxBlockSize);

        // JUCE's host reads the latency before it activates the plug-in, which reports the
        // new latency while it prepares: the host learns it from the restart request that
        // follows, handled on this (the message) thread.
        for (int wait = 0; wait < 5000 && plugin.getLatencySamples() != expectedLatency (plan.sampleRate); ++wait)
            pump (1);

        return true;
    }

    template <typename Sample>
    void processRound (juce::AudioPluginInstance& plugin, const RoundPlan& plan, Random random, int latency,
                       const std::string& where)
    {
        const auto channels = plan.stereo ? 2 : 1;
        juce::AudioBuffer<Sample> buffer (channels, plan.maxBlockSize);
        juce::MidiBuffer midi;
        long done = 0;

        for (int block = 0; done < plan.totalSamples && block < maxBlocksPerRound && ! failures.any(); ++block)
        {
            const auto size = chance (random, 0.05) ? 0
                            : chance (random, 0.1)  ? plan.maxBlockSize
                                                    : 1 + (int) (random() % (std::uint64_t) plan.maxBlockSize);
            const auto material = (Material) (random() % 9);
            const auto bypassed = chance (random, 0.15);
            buffer.setSize (channels, size, false, false, true);

            for (int c = 0; c < channels; ++c)
                for (int j = 0; j < size; ++j)
                    buffer.setSample (c, j, sampleOf<Sample> (material, random, j));

            if (bypassed)
                plugin.processBlockBypassed (buffer, midi);
            else
                plugin.processBlock (buffer, midi);

            for (int c = 0; c < channels; ++c)
                for (int j = 0; j < size; ++j)
                    if (! std::isfinite (buffer.getSample (c, j)))
                        return failures.report (where + juce::String::formatted (": block %d (%d samples, material %d%s): "
                                                                                 "sample %d of channel %d is not finite",
                                                                                 block, size, (int) material, bypassed ? ", host bypass" : "", j, c)
                                                            .toStdString());

            if (plugin.getLatencySamples() != latency)
                return failures.report (where + ": the latency moved to " + std::to_string (plugin.getLatencySamples())
                                        + " at block " + std::to_string (block));

            done += size;
            ++totals.blocks;
        }

        totals.samples += done;
    }

    void automate (juce::AudioPluginInstance& plugin, Random random, const std::atomic<bool>& running)
    {
        const auto parameters = plugin.getParameters();

        while (running.load())
        {
            const auto value = chance (random, 0.9) ? std::uniform_real_distribution<float> (0.0f, 1.0f) (random)
                                                    : pick (random, { 0.0f, 1.0f, -0.5f, 1.5f });
            parameters[(int) (random() % (std::uint64_t) parameters.size())]->setValue (value);
            ++totals.automations;
            std::this_thread::sleep_for (std::chrono::microseconds (random() % 2000));
        }
    }

    // The message thread's part: reset storms and state traffic, pumping messages between.
    void control (juce::AudioPluginInstance& plugin, Random random, const std::atomic<bool>& running)
    {
        auto* component = componentOf (plugin);
        StrictHost::Bytes saved;
        juce::MemoryBlock hostState;

        while (running.load())
        {
            const auto action = random() % 10;

            if (action == 0)
            {
                for (auto storm = 1 + random() % 8; storm > 0; --storm, ++totals.resets)
                    plugin.reset();
            }
            else if (action <= 2)
            {
                Steinberg::MemoryStream stream;

                if (component->getState (&stream) == Steinberg::kResultOk)
                    saved.assign (stream.getData(), stream.getData() + stream.getSize());
            }
            else if (action <= 6)
            {
                auto bytes = damaged (saved, random);
                StrictHost::SizeableStream stream (bytes.data(), (Steinberg::TSize) bytes.size());
                component->setState (&stream);
                ++totals.stateLoads;
            }
            else if (action == 7)
            {
                plugin.getStateInformation (hostState);
                const auto size = chance (random, 0.5) ? hostState.getSize() : random() % (hostState.getSize() + 1);
                plugin.setStateInformation (hostState.getData(), (int) size);
                ++totals.stateLoads;
            }

            pump (1 + (int) (random() % 3));
        }
    }

    // A state block as it may come back from a project file: intact, cut short, with a
    // flipped bit, or not a state at all.
    static StrictHost::Bytes damaged (StrictHost::Bytes bytes, Random& random)
    {
        switch (bytes.empty() ? 3 : random() % 4)
        {
            case 0: return bytes;
            case 1: bytes.resize (random() % bytes.size()); return bytes;
            case 2: bytes[random() % bytes.size()] ^= (char) (1 << (random() % 8)); return bytes;
            default: break;
        }

        StrictHost::Bytes garbage (random() % 1024);

        for (auto& byte : garbage)
            byte = (char) random();

        return garbage;
    }

    void runRound (juce::AudioPluginInstance& plugin, std::uint64_t seed, std::uint64_t round)
    {
        auto random = generator (seed, round, 0);
        const auto plan = planRound (random);
        const auto where = "seed " + std::to_string (seed) + " round " + std::to_string (round) + " (" + plan.describe() + ")";

        // A host may prepare twice without releasing in between (changing the layout
        // needs a release, so that stays).
        if (chance (random, 0.2))
        {
            auto early = planRound (random);
            early.stereo = plan.stereo;
            prepare (plugin, early);
        }

        if (! prepare (plugin, plan))
            return failures.report (where + ": the layout was refused");

        const auto latency = plugin.getLatencySamples();

        if (latency != expectedLatency (plan.sampleRate))
            return failures.report (where + ": latency " + std::to_string (latency));

        std::atomic<bool> running { true };
        std::thread automation ([&] { automate (plugin, generator (seed, round, 1), running); });
        std::thread audio ([&] {
            if (plan.doublePrecision)
                processRound<double> (plugin, plan, generator (seed, round, 2), latency, where);
            else
                processRound<float> (plugin, plan, generator (seed, round, 2), latency, where);

            running = false;
        });

        control (plugin, generator (seed, round, 3), running);
        audio.join();
        automation.join();
        plugin.releaseResources();
        pump (1);
    }

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> descriptions;
    Failures failures;
    Totals totals;
};

TEST_F (Torture, EveryBlockStaysFiniteAtConstantLatencyWhateverTheHostDoes)
{
    const auto seed = environmentNumber ("CALVERIN_TORTURE_SEED", 1);
    const auto rounds = environmentNumber ("CALVERIN_TORTURE_ROUNDS", 60);
    const auto firstRound = instanceStart (environmentNumber ("CALVERIN_TORTURE_FIRST_ROUND", 0));
    const auto started = std::chrono::steady_clock::now();
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    std::uint64_t round = firstRound;

    for (; round < rounds && ! failures.any(); ++round)
    {
        // A fresh instance now and then: destruction must be as safe as the rest.
        if (round == instanceStart (round))
            plugin = createPlugin();

        ASSERT_NE (plugin, nullptr);
        runRound (*plugin, seed, round);
    }

    plugin.reset();
    const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();

    EXPECT_FALSE (failures.any()) << failures.message() << "\nReproduce with CALVERIN_TORTURE_SEED=" << seed
                                  << " CALVERIN_TORTURE_FIRST_ROUND=" << instanceStart (round - 1)
                                  << " CALVERIN_TORTURE_ROUNDS=" << round;

    std::cout << "[ torture  ] seed " << seed << ": " << round - firstRound << " rounds, " << totals.blocks << " blocks, "
              << totals.samples << " samples, " << totals.automations << " automation moves, " << totals.resets
              << " resets, " << totals.stateLoads << " state loads in " << seconds << " s" << std::endl;
}
} // namespace
