// The whole plug-in as a host pays for it: the built VST3 module loaded and driven through
// the bare VST3 interfaces (the host tests' core, tests/host/core), as any host drives it,
// beside a pass-through module built the same way (bench/null-plugin) in the same host and
// the FFTW floor (bench/TransformFloor.h), all timed in turn in one loop.
//
//   calverin_host_bench PLUGIN NULL_PLUGIN [--out FILE.json] [--seconds S] [--rates R,R] [--blocks B,B]
//
// PLUGIN and NULL_PLUGIN are the modules' binaries (the .so on Linux, the DLL on Windows,
// inside their .vst3 bundles). For every rate, channel count and block size it times runs
// of whole hops (16 hops a run) of float noise through a plain instance, an instance whose
// editor view is open (the controller's createView, which builds the editor and so turns
// on the display analysis), the null plug-in, and the floor: one real forward and one real
// inverse FFTW_MEASURE transform per channel and hop. Each figure is the median of its runs.
// The plug-in's cost is its time less the null plug-in's: the host's own work and the
// framework's wrapper around an empty processor. Results go to standard output as a table
// and, with --out, to a JSON file that scripts/maintainer/bench-report.py reads.

#include "TestHostCore.h"
#include "TestNoise.h"
#include "TransformFloor.h"

#include <pluginterfaces/gui/iplugview.h>

#if defined(_WIN32)
 #include <windows.h>
#else
 #include <dlfcn.h>
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using namespace Steinberg;

constexpr int hopsPerRun = 16;

// One VST3 module, opened as a host's scanner opens it and closed on destruction.
class PluginModule
{
public:
    explicit PluginModule (const std::string& path)
    {
#if defined(_WIN32)
        std::wstring wide (path.begin(), path.end());
        handle = LoadLibraryW (wide.c_str());
        const auto entry = reinterpret_cast<bool (*)()> (symbol ("InitDll"));
        entered = entry != nullptr && entry();
#else
        handle = dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL);
        const auto entry = reinterpret_cast<bool (*) (void*)> (symbol ("ModuleEntry"));
        entered = entry != nullptr && entry (handle);
#endif
        const auto getFactory = reinterpret_cast<IPluginFactory*(PLUGIN_API*) ()> (symbol ("GetPluginFactory"));
        factory = entered && getFactory != nullptr ? getFactory() : nullptr;
    }

    ~PluginModule()
    {
        if (factory != nullptr)
            factory->release();

        if (entered)
            if (const auto exit = reinterpret_cast<bool (*)()> (symbol (exitName)))
                exit();

        if (handle == nullptr)
            return;

#if defined(_WIN32)
        FreeLibrary (static_cast<HMODULE> (handle));
#else
        dlclose (handle);
#endif
    }

    PluginModule (const PluginModule&) = delete;
    PluginModule& operator= (const PluginModule&) = delete;

    [[nodiscard]] IPluginFactory* getFactory() const noexcept { return factory; }

private:
#if defined(_WIN32)
    static constexpr const char* exitName = "ExitDll";
#else
    static constexpr const char* exitName = "ModuleExit";
#endif

    [[nodiscard]] void* symbol (const char* name) const noexcept
    {
        if (handle == nullptr)
            return nullptr;
#if defined(_WIN32)
        return reinterpret_cast<void*> (GetProcAddress (static_cast<HMODULE> (handle), name));
#else
        return dlsym (handle, name);
#endif
    }

    void* handle = nullptr;
    bool entered = false;
    IPluginFactory* factory = nullptr;
};

// One instance set up for a rate, a channel count and a block size, playing a second of
// noise in a loop, in place, block by block. With the editor open its view lives as long.
class HostedInstance
{
public:
    HostedInstance (const PluginModule& module, TestHost::HostApplication& host, double sampleRate, int numChannels,
                    int blockSize, bool editorOpen)
        : instance (module.getFactory(), &host), channels (numChannels), block (blockSize),
          noise (testNoise ((size_t) sampleRate, 1)), buffers ((size_t) numChannels, std::vector<float> ((size_t) blockSize))
    {
        if (! instance.isValid())
            return;

        auto arrangement = channels == 1 ? Vst::SpeakerArr::kMono : Vst::SpeakerArr::kStereo;
        instance.processor->setBusArrangements (&arrangement, 1, &arrangement, 1);

        if (editorOpen)
            view = instance.controller->createView (Vst::ViewType::kEditor);

        instance.start (sampleRate, blockSize);

        for (auto& channel : buffers)
            pointers.push_back (channel.data());

        valid = ! editorOpen || view != nullptr;
    }

    ~HostedInstance()
    {
        if (! instance.isValid())
            return;

        instance.stop();

        if (view != nullptr)
            view->release();
    }

    HostedInstance (const HostedInstance&) = delete;
    HostedInstance& operator= (const HostedInstance&) = delete;

    [[nodiscard]] bool isValid() const noexcept { return valid; }

    // Blocks of the run, each loaded with the next noise as a host's input; false when a
    // process call failed.
    bool play (int blocks) noexcept
    {
        auto ok = true;

        for (int b = 0; b < blocks; ++b)
        {
            for (auto& channel : buffers)
                std::copy_n (noise.data() + position, block, channel.data());

            ok &= instance.process (pointers.data(), channels, pointers.data(), channels, block) == kResultOk;
            position = (position + (size_t) block) % (noise.size() - (size_t) block);
        }

        return ok;
    }

    [[nodiscard]] float probe() const noexcept { return buffers[0][0]; }

private:
    TestHost::Instance instance;
    int channels, block;
    std::vector<float> noise;
    std::vector<std::vector<float>> buffers;
    std::vector<float*> pointers;
    IPlugView* view = nullptr;
    size_t position = 0;
    bool valid = false;
};

// The frame length the engine picks for the rate (SpectralEngine::prepare): the power of
// two just above 32 ms, 2^9 to 2^14.
[[nodiscard]] int fftOrderFor (double sampleRate) noexcept
{
    return std::clamp (static_cast<int> (std::ceil (std::log2 (sampleRate * 0.032))), 9, 14);
}

[[nodiscard]] double median (std::vector<double> values)
{
    std::nth_element (values.begin(), values.begin() + (long) values.size() / 2, values.end());
    return values[values.size() / 2];
}

struct Case
{
    int rate, channels, block;
};

struct Figures
{
    double plainUs, analysedUs, nullUs, floorUs, audioUs;
    int runs;

    [[nodiscard]] double netPlain() const noexcept { return plainUs - nullUs; }
    [[nodiscard]] double netAnalysed() const noexcept { return analysedUs - nullUs; }
};

template <typename Work>
double microseconds (Work&& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::micro> (std::chrono::steady_clock::now() - start).count();
}

// Runs of the four in turn for the time given, so that all four see the same machine.
bool measure (const Case& c, const PluginModule& plugin, const PluginModule& null, double seconds, Figures& figures)
{
    TestHost::HostApplication host ("Calverin host benchmark");
    const auto order = fftOrderFor (c.rate);
    const auto samplesPerRun = hopsPerRun * ((1 << order) / 4);
    const auto blocks = std::max (1, samplesPerRun / c.block);
    HostedInstance plain (plugin, host, c.rate, c.channels, c.block, false);
    HostedInstance analysed (plugin, host, c.rate, c.channels, c.block, true);
    HostedInstance empty (null, host, c.rate, c.channels, c.block, false);
    TransformFloor floor (order);

    if (! plain.isValid() || ! analysed.isValid() || ! empty.isValid())
        return false;

    // A second of audio first: the ramps settle and every buffer is warm.
    const auto warmUp = std::max (1, c.rate / (blocks * c.block));
    auto ok = true;

    for (int i = 0; i < warmUp; ++i)
        ok &= plain.play (blocks) && analysed.play (blocks) && empty.play (blocks);

    std::vector<double> plainTimes, analysedTimes, nullTimes, floorTimes;
    const auto hopsTimed = blocks * c.block / ((1 << order) / 4);
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double> (seconds);

    while (ok && (plainTimes.size() < 20 || std::chrono::steady_clock::now() < end))
    {
        nullTimes.push_back (microseconds ([&] { ok &= empty.play (blocks); }));
        plainTimes.push_back (microseconds ([&] { ok &= plain.play (blocks); }));
        analysedTimes.push_back (microseconds ([&] { ok &= analysed.play (blocks); }));
        floorTimes.push_back (microseconds ([&] {
            for (int h = 0; h < hopsTimed; ++h)
                floor.run (c.channels);
        }));
    }

    figures = { median (plainTimes), median (analysedTimes), median (nullTimes), median (floorTimes),
                1.0e6 * blocks * c.block / c.rate, (int) plainTimes.size() };
    return ok && plain.probe() + analysed.probe() + empty.probe() + floor.probe() != 1.0e30f;
}

[[nodiscard]] std::vector<int> listOf (const char* text)
{
    std::vector<int> values;
    std::stringstream stream (text);
    std::string item;

    while (std::getline (stream, item, ','))
        values.push_back (std::atoi (item.c_str()));

    return values;
}

std::string caseJson (const Case& c, const Figures& f)
{
    char line[512];
    std::snprintf (line, sizeof line,
                   "{\"rate\": %d, \"channels\": %d, \"block\": %d, \"runs\": %d, \"audio_us\": %.3f, "
                   "\"plugin_us\": %.3f, \"analysed_us\": %.3f, \"null_us\": %.3f, \"floor_us\": %.3f}",
                   c.rate, c.channels, c.block, f.runs, f.audioUs, f.plainUs, f.analysedUs, f.nullUs, f.floorUs);
    return line;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf (stderr, "usage: calverin_host_bench PLUGIN NULL_PLUGIN [--out FILE.json] [--seconds S] "
                              "[--rates R,R] [--blocks B,B]\n");
        return 2;
    }

    const char* out = nullptr;
    double seconds = 1.0;
    auto rates = listOf ("44100,48000,96000,192000");
    auto blocks = listOf ("32,128,512,4096");

    for (int i = 3; i + 1 < argc; i += 2)
    {
        const std::string option = argv[i];

        if (option == "--out")
            out = argv[i + 1];
        else if (option == "--seconds")
            seconds = std::atof (argv[i + 1]);
        else if (option == "--rates")
            rates = listOf (argv[i + 1]);
        else if (option == "--blocks")
            blocks = listOf (argv[i + 1]);
    }

    const PluginModule plugin (argv[1]), null (argv[2]);

    if (plugin.getFactory() == nullptr || null.getFactory() == nullptr)
    {
        std::fprintf (stderr, "error: cannot open %s\n", plugin.getFactory() == nullptr ? argv[1] : argv[2]);
        return 1;
    }

    std::printf ("%8s %3s %5s %10s %10s %10s %10s %8s %8s %9s\n", "rate", "ch", "block", "plugin us", "editor us",
                 "null us", "floor us", "x rt", "x floor", "editor x");
    std::string json = "[\n";

    for (const auto rate : rates)
        for (const auto channels : { 1, 2 })
            for (const auto block : blocks)
            {
                const Case c { rate, channels, block };
                Figures f {};

                if (! measure (c, plugin, null, seconds, f))
                {
                    std::fprintf (stderr, "error: the instances failed at %d Hz, %d channels, %d samples\n", rate,
                                  channels, block);
                    return 1;
                }

                std::printf ("%8d %3d %5d %10.2f %10.2f %10.2f %10.2f %8.0f %8.2f %9.2f\n", rate, channels, block,
                             f.plainUs, f.analysedUs, f.nullUs, f.floorUs, f.audioUs / f.netPlain(),
                             f.netPlain() / f.floorUs, f.netAnalysed() / f.netPlain());
                std::fflush (stdout);
                json += (json.size() > 2 ? ",\n  " : "  ") + caseJson (c, f);
            }

    json += "\n]\n";

    if (out != nullptr)
    {
        auto* file = std::fopen (out, "w");
        const auto written = file != nullptr && std::fputs (json.c_str(), file) >= 0;
        const auto closed = file != nullptr && std::fclose (file) == 0;

        if (! written || ! closed)
        {
            std::fprintf (stderr, "error: cannot write %s\n", out);
            return 1;
        }
    }

    return 0;
}
