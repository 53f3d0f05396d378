// The LV2 plug-in in the small lilv host for a given time, as a session that never ends:
// instances made and freed at rates from 8 to 384 kHz, blocks of random sizes up to each
// instance's bound, parameters changed through the host's controls, the state saved and
// restored, damaged states among the restored ones, and input with NaN, infinities,
// denormals and full-scale samples. It fails when an output sample is not finite or the
// reported latency is not one frame that stays the same, and reports how memory went
// between instances: the heap in use (what a leak raises) as its highest in the last
// quarter of the run against its highest in the second, and the resident size beside it
// (which also holds the allocator's arenas and the thread stacks the C library keeps for
// reuse, each instance having started and ended a thread); heap growth past the bound
// fails the run too.
//   calverin_lv2_soak SECONDS [SEED]
#include "LV2Host.h"

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;
using Channels = std::vector<std::vector<float>>;

constexpr double rates[] = { 8000.0, 11025.0, 16000.0, 22050.0, 32000.0, 44100.0, 48000.0,
                             88200.0, 96000.0, 176400.0, 192000.0, 352800.0, 384000.0 };
constexpr uint32_t largestBlock = 8192;
constexpr double memoryBoundMiB = 1.0;

[[nodiscard]] double heapInUseMiB()
{
    const auto heap = mallinfo2();
    return (double) (heap.uordblks + heap.hblkhd) / (1024.0 * 1024.0);
}

[[nodiscard]] double residentMiB()
{
    std::ifstream statm ("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return (double) resident * (double) sysconf (_SC_PAGESIZE) / (1024.0 * 1024.0);
}

// Noise with, now and then, a sample of every abnormal kind a host may pass on.
float inputSample (std::mt19937& random)
{
    static constexpr float abnormal[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                          -std::numeric_limits<float>::infinity(), 1.0e-40f, -1.0e-42f, 1.0f, -1.0f, 1.0e30f };
    std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
    return random() % 4096 == 0 ? abnormal[random() % std::size (abnormal)] : noise (random);
}

// Stored texts a damaged session may hold: cut, garbage, damaged byte counts, and the
// blocks that once broke the state loader.
std::vector<std::string> damagedTexts (const std::string& valid, std::mt19937& random)
{
    std::vector<std::string> texts { "", ".", "-1.", "-1" + valid.substr (valid.find ('.')), "2147483647.AAAA",
                                     valid.substr (0, valid.size() / 2), valid + "garbage" };

    for (int i = 0; i < 8; ++i)
    {
        auto flipped = valid;
        flipped[random() % flipped.size()] = (char) ('+' + random() % 80);
        texts.push_back (flipped);
    }

    for (const auto& entry : std::filesystem::directory_iterator (CALVERIN_STATE_REGRESSIONS))
    {
        std::ifstream file (entry.path(), std::ios::binary);
        const std::vector<uint8_t> bytes ((std::istreambuf_iterator<char> (file)), std::istreambuf_iterator<char>());
        texts.push_back (lv2host::juceBase64 (bytes));
    }

    return texts;
}

struct Figures
{
    long long instances = 0, blocks = 0, samples = 0, parameterChanges = 0, restores = 0, damagedRestores = 0;
    long long nonFinite = 0, latencyFaults = 0, restoreFaults = 0;
};

// One instance's life: its blocks, controls and state loads.
void runInstance (lv2host::World& world, std::mt19937& random, const std::vector<std::string>& damaged, Figures& figures,
                  Clock::time_point end)
{
    const auto rate = rates[random() % std::size (rates)];
    const auto maxBlock = 1 + (uint32_t) (random() % largestBlock);
    lv2host::Instance instance (world, rate, maxBlock);
    ++figures.instances;
    Channels block (2, std::vector<float> (maxBlock));
    float latency = -1.0f;
    std::vector<std::string> saved;

    for (int b = 0, count = 20 + (int) (random() % 400); b < count && Clock::now() < end; ++b)
    {
        const auto size = 1 + (uint32_t) (random() % maxBlock);

        for (auto& channel : block)
            for (uint32_t i = 0; i < size; ++i)
                channel[i] = inputSample (random);

        if (random() % 8 == 0)
        {
            const auto& parameter = world.parameters[random() % world.parameters.size()];
            std::uniform_real_distribution<float> value (parameter.minimum, parameter.maximum);
            instance.setParameter (parameter.id, value (random));
            ++figures.parameterChanges;
        }

        if (random() % 32 == 0)
            instance.setEnabled (random() % 2 == 0);

        instance.run (block, 0, size);
        ++figures.blocks;
        figures.samples += size;

        for (const auto& channel : block)
            for (uint32_t i = 0; i < size; ++i)
                if (! std::isfinite (channel[i]))
                    ++figures.nonFinite;

        if (latency < 0.0f)
            latency = instance.latency();

        if (instance.latency() != latency || latency < 512.0f || latency > 16384.0f || std::exp2 (std::round (std::log2 (latency))) != latency)
            ++figures.latencyFaults;

        if (random() % 64 == 0)
            saved.push_back (instance.storedStateText());

        if (random() % 64 == 0)
        {
            const auto useDamaged = saved.empty() || random() % 2 == 0;
            const auto& text = useDamaged ? damaged[random() % damaged.size()] : saved[random() % saved.size()];

            if (! instance.restoreThroughInterface (text))
                ++figures.restoreFaults;

            ++figures.restores;
            figures.damagedRestores += useDamaged ? 1 : 0;
        }
    }
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 2 || argc > 3 || std::atof (argv[1]) <= 0.0)
    {
        std::fprintf (stderr, "usage: calverin_lv2_soak SECONDS [SEED]\n");
        return 2;
    }

    const auto seconds = std::atof (argv[1]);
    const auto seed = argc == 3 ? (unsigned) std::strtoul (argv[2], nullptr, 10) : 1u;
    std::mt19937 random (seed);
    lv2host::World world (CALVERIN_LV2_BUNDLE, CALVERIN_LV2_URI);

    const auto start = Clock::now();
    const auto end = start + std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double> (seconds));
    std::vector<std::string> damaged;
    {
        lv2host::Instance first (world, 48000.0, 512);
        damaged = damagedTexts (first.storedStateText(), random);
    }

    Figures figures;
    struct Sample
    {
        double seconds, heap, resident; // since the start; MiB after each instance
    };
    std::vector<Sample> samples;
    auto nextReport = start;

    while (Clock::now() < end)
    {
        runInstance (world, random, damaged, figures, end);
        samples.push_back ({ std::chrono::duration<double> (Clock::now() - start).count(), heapInUseMiB(), residentMiB() });

        if (Clock::now() >= nextReport)
        {
            std::printf ("%6.0f s  %lld instances  %lld blocks  heap in use %.2f MiB  resident %.1f MiB\n", samples.back().seconds,
                         figures.instances, figures.blocks, samples.back().heap, samples.back().resident);
            std::fflush (stdout);
            nextReport += std::chrono::seconds (30);
        }
    }

    const auto highestBetween = [&samples, seconds] (double from, double to, double Sample::*figure) {
        auto highest = 0.0;

        for (const auto& sample : samples)
            if (sample.seconds >= from * seconds && sample.seconds < to * seconds)
                highest = std::max (highest, sample.*figure);

        return highest;
    };
    const auto second = highestBetween (0.25, 0.5, &Sample::heap), last = highestBetween (0.75, 1.01, &Sample::heap);
    const auto growth = last - second;
    std::printf ("seed %u, %.0f s: %lld instances, %lld blocks, %lld samples a channel, %lld parameter changes, "
                 "%lld state restores (%lld damaged)\n",
                 seed, seconds, figures.instances, figures.blocks, figures.samples, figures.parameterChanges, figures.restores,
                 figures.damagedRestores);
    std::printf ("non-finite output samples %lld, latency faults %lld, restores without a state interface %lld\n", figures.nonFinite,
                 figures.latencyFaults, figures.restoreFaults);
    std::printf ("heap in use between instances: highest %.2f MiB in the second quarter, %.2f MiB in the last: "
                 "growth %.3f MiB (bound %.0f MiB); resident %.1f MiB then %.1f MiB\n",
                 second, last, growth, memoryBoundMiB, highestBetween (0.25, 0.5, &Sample::resident),
                 highestBetween (0.75, 1.01, &Sample::resident));

    const auto passed = figures.nonFinite == 0 && figures.latencyFaults == 0 && figures.restoreFaults == 0 && growth <= memoryBoundMiB;
    std::printf ("%s\n", passed ? "PASS" : "FAIL");
    return passed ? 0 : 1;
}
