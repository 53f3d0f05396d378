// The benchmark library first: the X11 headers below define macros that may clash with its names.
#include <benchmark/benchmark.h>

// For the X error handler below: the framework declares its X11 bindings on request.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "editor/CalverinEditor.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <ctime>
#include <thread>

// The editor's cost on the message thread, the thread a host also needs for its own GUI
// and automation. Needs a display (or xvfb-run).
namespace juce
{
// The framework's own step of an application's message loop: waits in poll() for the next
// event and dispatches it. runDispatchLoopUntil would instead poll every millisecond, and
// that busy waiting would be counted as the editor's.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr double tickSeconds = 0.033;

// Curves with some shape, so the spectrum paths are as long as they get.
void publishShapedSpectrum (CalverinProcessor& processor)
{
    DisplayPowers powers;

    for (int row = 0; row < numDisplayRows; ++row)
        for (int band = 0; band < numDisplayBands; ++band)
            powers[row][band] = std::pow (10.0, -3.0 - 1.0 * row + 1.2 * std::sin (0.21 * band));

    processor.spectrumSnapshot.publish (powers, 1);
}

// One full paint of the whole window (face, knobs, read-outs, buttons, spectrum) into an
// offscreen image; the third argument 1 paints the way the editor did before it cached
// anything (every layer afresh), which is what every tick used to cost.
void paintEditor (benchmark::State& state)
{
    CalverinProcessor processor;
    processor.prepareToPlay (sampleRate, blockSize);
    CalverinEditor editor (processor);
    editor.setSize (static_cast<int> (state.range (0)), static_cast<int> (state.range (1)));
    editor.setImmediateModePaint (state.range (2) != 0);
    publishShapedSpectrum (processor);
    editor.timerCallback();

    juce::Image image (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);

    for (auto _ : state)
    {
        juce::Graphics g (image);
        editor.paintEntireComponent (g, true);
        benchmark::DoNotOptimize (image.getPixelAt (480, 300));
    }
}

// What a tick with a moving spectrum paints, offscreen: the strip of the plot that the
// old and the new curves cover.
void paintSpectrumRegion (benchmark::State& state)
{
    CalverinProcessor processor;
    processor.prepareToPlay (sampleRate, blockSize);
    CalverinEditor editor (processor);
    editor.setSize (static_cast<int> (state.range (0)), static_cast<int> (state.range (1)));
    publishShapedSpectrum (processor);
    editor.timerCallback();
    const auto region = editor.getAreasRepaintedByLastTick().getBounds();

    juce::Image image (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);
    {
        juce::Graphics g (image);
        editor.paintEntireComponent (g, true); // the face is drawn once, as on opening
    }

    for (auto _ : state)
    {
        juce::Graphics g (image);
        g.reduceClipRegion (region);
        editor.paintEntireComponent (g, true);
        benchmark::DoNotOptimize (image.getPixelAt (480, 500));
    }
}

// Opening the editor as a host does: construction, sizing and the first paint, which
// also draws the cached face.
void openEditor (benchmark::State& state)
{
    CalverinProcessor processor;
    processor.prepareToPlay (sampleRate, blockSize);
    juce::Image image (juce::Image::ARGB, static_cast<int> (state.range (0)), static_cast<int> (state.range (1)), true);

    for (auto _ : state)
    {
        CalverinEditor editor (processor);
        editor.setSize (image.getWidth(), image.getHeight());
        juce::Graphics g (image);
        editor.paintEntireComponent (g, true);
        benchmark::DoNotOptimize (image.getPixelAt (480, 300));
    }
}

[[nodiscard]] double threadCpuSeconds() noexcept
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double> (now.tv_sec) + 1.0e-9 * static_cast<double> (now.tv_nsec);
}

// Feeds the processor in real time from its own thread, as a host's audio thread would:
// noise under a tone whose level swells, so the spectrum never settles.
class RunningAudio
{
public:
    explicit RunningAudio (CalverinProcessor& processorToFeed)
        : processor (processorToFeed), thread ([this] { run(); })
    {
    }

    ~RunningAudio()
    {
        running = false;
        thread.join();
    }

private:
    void run()
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        juce::Random random (5);
        const auto blockDuration = std::chrono::duration<double> (blockSize / sampleRate);
        auto deadline = std::chrono::steady_clock::now();
        double phase = 0.0;
        long long sampleIndex = 0;

        while (running.load())
        {
            for (int i = 0; i < blockSize; ++i, ++sampleIndex)
            {
                const auto swell = 0.5 + 0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * 0.7 * static_cast<double> (sampleIndex) / sampleRate);
                phase += 2.0 * juce::MathConstants<double>::pi * 440.0 / sampleRate;
                const auto sample = static_cast<float> (0.3 * swell * std::sin (phase) + 0.05 * (random.nextDouble() * 2.0 - 1.0));
                buffer.setSample (0, i, sample);
                buffer.setSample (1, i, sample);
            }

            processor.processBlock (buffer, midi);
            deadline += std::chrono::duration_cast<std::chrono::steady_clock::duration> (blockDuration);
            std::this_thread::sleep_until (deadline);
        }
    }

    CalverinProcessor& processor;
    std::atomic<bool> running { true };
    std::thread thread;
};

// The editor in a real window, its own 33 ms timer and the window's repaints driven by
// the message loop, attached to a processor that audio runs through: the message
// thread's CPU time per timer tick (manual time, one iteration = two seconds of ticks).
// The third argument 1 measures the immediate-mode paint for comparison.
void timerTicksWithAudio (benchmark::State& state)
{
    // The framework installs a forgiving X error handler only in applications; without a
    // window manager a new window names atoms that do not exist yet, and Xlib's default
    // handler would end the process over it.
#if JUCE_LINUX
    juce::XWindowSystem::getInstance();
    juce::X11Symbols::getInstance()->xSetErrorHandler ([] (::Display*, XErrorEvent*) { return 0; });
#endif
    CalverinProcessor processor;
    processor.prepareToPlay (sampleRate, blockSize);
    CalverinEditor editor (processor);
    editor.setImmediateModePaint (state.range (2) != 0);
    editor.setSize (static_cast<int> (state.range (0)), static_cast<int> (state.range (1)));
    editor.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    editor.setVisible (true);

    const RunningAudio audio (processor);
    auto* messageManager = juce::MessageManager::getInstance();
    messageManager->runDispatchLoopUntil (500); // first paint and the face behind us

    for (auto _ : state)
    {
        const auto wallStart = std::chrono::steady_clock::now();
        const auto cpuStart = threadCpuSeconds();

        while (std::chrono::steady_clock::now() - wallStart < std::chrono::seconds (2))
            juce::dispatchNextMessageOnSystemQueue (false);

        const auto cpu = threadCpuSeconds() - cpuStart;
        const auto wall = std::chrono::duration<double> (std::chrono::steady_clock::now() - wallStart).count();
        state.SetIterationTime (cpu / (wall / tickSeconds));
    }

    editor.removeFromDesktop();
}
} // namespace

BENCHMARK (paintEditor)
    ->Args ({ 960, 620, 0 })
    ->Args ({ 1440, 930, 0 })
    ->Args ({ 960, 620, 1 })
    ->Args ({ 1440, 930, 1 })
    ->Unit (benchmark::kMillisecond);
BENCHMARK (paintSpectrumRegion)->Args ({ 960, 620 })->Args ({ 1440, 930 })->Unit (benchmark::kMillisecond);
BENCHMARK (openEditor)->Args ({ 1440, 930 })->Unit (benchmark::kMillisecond);
BENCHMARK (timerTicksWithAudio)
    ->Args ({ 960, 620, 0 })
    ->Args ({ 1440, 930, 0 })
    ->Args ({ 960, 620, 1 })
    ->Args ({ 1440, 930, 1 })
    ->UseManualTime()
    ->Iterations (5)
    ->Unit (benchmark::kMillisecond);
