// Speed and memory of the audio engine.
//
// realTime: the processor as a host drives it (512-sample float blocks), in audio
// seconds per second (x_realtime; x_realtime_analysis with the display analysis of an
// open editor), from the median time of runs of blocks: a run preempted by other work
// on the machine is an outlier, not an average shift.
// frameSplit: the cost of one analysis frame and of its stages, all measured in the same
// loop so that they share the machine's conditions, and reported as medians (a
// preempted measurement is an outlier, not an average shift). The engine is fed as the
// processor feeds it, through its block path: whole_us is its own frame, the one-sample
// run that completes it. forward_us and inverse_us
// repeat the engine's two FFT stages (window and forward transform; gains, inverse
// transform and windowed overlap-add; per channel) with the same transform, window and
// buffer layout; estimate_us is the engine's ReverbSuppressor on one frame of noise
// spectra (power spectrum and band powers, late estimate, gains and their smoothing);
// display_us the engine's DisplayAnalysis of that frame; ffts_alone_us the bare forward
// and inverse transforms the engine makes (one real pair per channel, or for two channels
// one complex pair); sample_io_us the block path's run over the hop's other samples
// (sanitising, delay line, ring exchange, output mix, clip check; float in and out).
// transformFloor: the transform seam, the short-time transform and the bare FFTW floor
// (one real forward and one real inverse FFTW_MEASURE transform per channel).
// memoryPerInstance: heap held by one prepared processor, and its object size.
//
// Run through scripts/maintainer/bench.sh, which writes docs/performance.md.

#include "dsp/AlignedFloats.h"
#include "dsp/DisplayAnalysis.h"
#include "dsp/RealFft.h"
#include "dsp/ReverbSuppressor.h"
#include "dsp/ShortTimeTransform.h"
#include "dsp/SpectralEngine.h"
#include "processor/CalverinProcessor.h"

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>

#include <malloc.h>

#include "TestNoise.h"

#if CALVERIN_BENCH_FFTW_FLOOR
 #include "TransformFloor.h"
#else
// Without FFTW in the build there is no floor to time.
struct TransformFloor
{
    explicit TransformFloor (int) noexcept {}
    void run (int) noexcept {}
};
#endif

#include <algorithm>
#include <chrono>
#include <map>
#include <random>
#include <string>

namespace
{
constexpr int blockSize = 512;

// The order of the frame length that the engine picks for the rate.
[[nodiscard]] int fftOrderFor (double sampleRate)
{
    SpectralEngine engine;
    engine.prepare (sampleRate, 1, EngineParameters {});
    int order = 0;

    while ((1 << order) < engine.getFftSize())
        ++order;

    return order;
}

// A processor prepared as a host prepares it, playing a second of noise in a loop.
class HostedProcessor
{
public:
    HostedProcessor (double sampleRate, int numChannels, bool analysis)
        : channels (numChannels), noise (testNoise ((size_t) sampleRate, 1)), buffer (numChannels, blockSize)
    {
        const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        processor.setBusesLayout (layout);
        processor.prepareToPlay (sampleRate, blockSize);
        processor.analysisEnabled = analysis;
    }

    ~HostedProcessor() { processor.releaseResources(); }

    void playBlock() noexcept
    {
        for (int c = 0; c < channels; ++c)
            std::copy_n (noise.data() + position, blockSize, buffer.getWritePointer (c));

        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0)[0]);
        position = (position + blockSize) % (noise.size() - blockSize);
    }

private:
    CalverinProcessor processor;
    int channels;
    std::vector<float> noise;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    size_t position = 0;
};

// An engine prepared for the benchmark's rate and channels, fed a hop of float noise at
// a time through its block path, as the processor feeds it.
class EngineFeed
{
public:
    explicit EngineFeed (const benchmark::State& state)
        : noise (testNoise ((size_t) state.range (0), 2)), channels (static_cast<int> (state.range (1)))
    {
        engine.prepare (static_cast<double> (state.range (0)), channels, EngineParameters {});
        engine.setParameters (EngineParameters {}, false);

        for (auto& samples : block)
            samples.resize ((size_t) engine.getHopSize());
    }

    // The next hop of input, left and right of opposite sign; not part of any timing.
    void load() noexcept
    {
        for (size_t i = 0; i < block[0].size(); ++i)
        {
            block[0][i] = noise[position];
            block[1][i] = -noise[position];
            position = (position + 1) % noise.size();
        }
    }

    // The hop's samples before the last, in one run: no frame is due.
    bool betweenFrames() noexcept { return run (0, hop() - 1); }

    // The hop's last sample, which completes the frame. True when it did.
    bool completeFrame() noexcept { return run (hop() - 1, 1); }

    [[nodiscard]] int hop() const noexcept { return engine.getHopSize(); }

private:
    bool run (int offset, int count) noexcept
    {
        float* io[SpectralEngine::maxChannels] { block[0].data() + offset, channels > 1 ? block[1].data() + offset : nullptr };
        const auto result = engine.processRun (io, count, false);
        return result.numSamples == count && result.frameDone;
    }

    SpectralEngine engine;
    std::vector<float> noise;
    int channels;
    std::vector<float> block[SpectralEngine::maxChannels];
    size_t position = 0;
};

// One forward and one inverse transform of the kind the engine makes for the channels:
// per channel for one, once for the pair for two.
void runTransforms (RealFft& fft, float* time, float* spectrum) noexcept
{
    if (fft.getSignals() == RealFft::Signals::pair)
    {
        fft.forwardPair (time, spectrum);
        fft.inversePair (spectrum, time);
        return;
    }

    fft.forward (time, spectrum);
    fft.inverse (spectrum, time);
}

// The engine's two transform stages, run by its own ShortTimeTransform on a ring of
// noise, and the bare transforms of the same back end on the same sizes.
class TransformStages
{
public:
    TransformStages (int order, int numChannels)
        : fft (order, numChannels == 2 ? RealFft::Signals::pair : RealFft::Signals::one), channels (numChannels),
          time ((size_t) (2 * fft.getSize())), spectrum ((size_t) (2 * fft.getSize()))
    {
        transform.prepare (order, channels);
        gains.assign ((size_t) transform.getNumBins(), 0.7f);
        const auto noise = testNoise ((size_t) fft.getSize(), 3);

        for (const auto sample : noise)
        {
            for (int c = 0; c < channels; ++c)
                transform.exchange (c, sample);

            transform.advance();
        }

        std::copy (noise.begin(), noise.end(), time.begin());
    }

    // Window the input ring and transform, per channel.
    void forward() noexcept { transform.analyse(); }

    // Apply the gains, transform back and overlap-add the windowed frame, per channel.
    void inverseAndOverlapAdd() noexcept { transform.synthesise (gains.data()); }

    void transformsOnly() noexcept
    {
        runTransforms (fft, time.get(), spectrum.get());

        // The back end's inverse may grow the frame by N per round: scaling back keeps it finite.
        time[0] = spectrum[0] * 1.0e-9f;
    }

    [[nodiscard]] float probe() const noexcept { return time[1] + transform.getSpectrum()[1]; }

private:
    RealFft fft;
    ShortTimeTransform transform;
    int channels;
    AlignedFloats time, spectrum;
    std::vector<float> gains;
};

// The engine's estimate and display stages on their own, fed with a cycle of noise
// spectra at the engine's frame length.
class EstimateStages
{
public:
    EstimateStages (double sampleRate, int order, int numChannels)
        : size (1 << order), channels (numChannels)
    {
        suppressor.prepare (sampleRate, size, channels, 4.0 / ((double) size * size), EngineParameters {});
        display.prepare (sampleRate, size);
        std::mt19937 random (4);
        std::normal_distribution<float> normal (0.0f, 3.0f);

        // Room for the pair's whole spectrum; one channel reads the first half.
        for (auto& frame : spectra)
        {
            frame.resize ((size_t) (2 * size));

            for (auto& value : frame)
                value = normal (random);
        }
    }

    void estimate() noexcept
    {
        suppressor.smoothControls (EngineParameters {});
        suppressor.processFrame (spectra[next].data());
        next = (next + 1) % numFrames;
    }

    void analyse() noexcept
    {
        display.analyse (suppressor.getFramePower().data(), suppressor.getGains().data(), 1.0, 1.0, 1);
    }

    [[nodiscard]] float probe() const noexcept { return suppressor.getGains()[1] + (float) display.getPowers()[0][64]; }

private:
    static constexpr int numFrames = 8;
    int size;
    int channels;
    int next = 0;
    ReverbSuppressor suppressor;
    DisplayAnalysis display;
    std::vector<float> spectra[numFrames];
};

// Medians of per-iteration timings, in microseconds.
class StageTimes
{
public:
    template <typename Work>
    decltype (auto) time (const char* stage, Work&& work)
    {
        const Stopwatch stopwatch { samples[stage], std::chrono::steady_clock::now() };
        return work();
    }

    [[nodiscard]] double median (const char* stage)
    {
        auto& values = samples[stage];
        std::nth_element (values.begin(), values.begin() + (long) values.size() / 2, values.end());
        return values[values.size() / 2];
    }

private:
    struct Stopwatch
    {
        ~Stopwatch()
        {
            destination.push_back (std::chrono::duration<double, std::micro> (std::chrono::steady_clock::now() - start).count());
        }

        std::vector<double>& destination;
        std::chrono::steady_clock::time_point start;
    };

    std::map<std::string, std::vector<double>> samples;
};

// Runs of blocks covering whole hops at every rate, with the display analysis off and
// on in turn, so that both see the same machine.
void realTime (benchmark::State& state)
{
    constexpr int blocksPerRun = 8;
    const auto sampleRate = static_cast<double> (state.range (0));
    const auto channels = static_cast<int> (state.range (1));
    HostedProcessor plain (sampleRate, channels, false), analysed (sampleRate, channels, true);
    StageTimes times;

    const auto playRun = [] (HostedProcessor& hosted) {
        for (int i = 0; i < blocksPerRun; ++i)
            hosted.playBlock();
    };

    for (auto _ : state)
    {
        times.time ("plain", [&] { playRun (plain); });
        times.time ("analysed", [&] { playRun (analysed); });
    }

    const auto runMicroseconds = 1.0e6 * blocksPerRun * blockSize / sampleRate;
    state.counters["x_realtime"] = runMicroseconds / times.median ("plain");
    state.counters["x_realtime_analysis"] = runMicroseconds / times.median ("analysed");
}

void frameSplit (benchmark::State& state)
{
    const juce::ScopedNoDenormals noDenormals; // as in the processor's block loop
    EngineFeed engine (state);
    const auto sampleRate = static_cast<double> (state.range (0));
    const auto channels = static_cast<int> (state.range (1));
    TransformStages stages (fftOrderFor (sampleRate), channels);
    EstimateStages estimateStages (sampleRate, fftOrderFor (sampleRate), channels);
    StageTimes times;
    const auto hop = engine.hop();
    auto framesOnTime = true;

    for (auto _ : state)
    {
        engine.load();
        framesOnTime &= ! times.time ("sample_io", [&] { return engine.betweenFrames(); });
        framesOnTime &= times.time ("whole", [&] { return engine.completeFrame(); });
        times.time ("forward", [&] { stages.forward(); });
        times.time ("estimate", [&] { estimateStages.estimate(); });
        times.time ("display", [&] { estimateStages.analyse(); });
        times.time ("inverse", [&] { stages.inverseAndOverlapAdd(); });
        times.time ("ffts_alone", [&] { stages.transformsOnly(); });
        benchmark::DoNotOptimize (stages.probe());
        benchmark::DoNotOptimize (estimateStages.probe());
    }

    if (! framesOnTime)
        state.SkipWithError ("the frame boundary moved");

    state.counters["whole_us"] = times.median ("whole");
    state.counters["forward_us"] = times.median ("forward");
    state.counters["inverse_us"] = times.median ("inverse");
    state.counters["estimate_us"] = times.median ("estimate");
    state.counters["display_us"] = times.median ("display");
    state.counters["ffts_alone_us"] = times.median ("ffts_alone");
    state.counters["sample_io_us"] = times.median ("sample_io");
    state.counters["hop"] = hop;
}

// The transform seam and the short-time transform as the engine runs them, and the floor
// beneath them (TransformFloor.h). seam_us is RealFft (the back end this build uses) alone;
// transform_us is ShortTimeTransform's analyse and synthesise (window, transforms, gains,
// overlap-add); floor_us the bare FFTW transforms.
void transformFloor (benchmark::State& state)
{
    const auto order = fftOrderFor (static_cast<double> (state.range (0)));
    const auto channels = static_cast<int> (state.range (1));
    const auto n = 1 << order;
    TransformFloor floor (order);
    RealFft fft (order, channels == 2 ? RealFft::Signals::pair : RealFft::Signals::one);
    ShortTimeTransform transform;
    transform.prepare (order, channels);
    AlignedFloats time ((size_t) (2 * n)), spectrum ((size_t) (2 * n));
    const auto noise = testNoise ((size_t) n, 5);
    const std::vector<float> gains ((size_t) transform.getNumBins(), 0.7f);
    StageTimes times;

    for (int i = 0; i < n; ++i)
        for (int c = 0; c < channels; ++c)
            transform.exchange (c, noise[(size_t) i]);

    for (auto _ : state)
    {
        times.time ("seam", [&] {
            std::copy (noise.begin(), noise.end(), time.begin());
            runTransforms (fft, time.get(), spectrum.get());
        });
        times.time ("transform", [&] {
            transform.analyse();
            transform.synthesise (gains.data());
        });
        times.time ("floor", [&] { floor.run (channels); });
        benchmark::DoNotOptimize (time[1] + transform.getSpectrum()[1]);
    }

    state.counters["seam_us"] = times.median ("seam");
    state.counters["transform_us"] = times.median ("transform");

    if (CALVERIN_BENCH_FFTW_FLOOR)
        state.counters["floor_us"] = times.median ("floor");

    state.SetLabel (RealFft::getBackendName());
}

// Bytes handed out by malloc, small (arena) and large (mapped) blocks alike.
[[nodiscard]] size_t heapInUse()
{
    const auto info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

void memoryPerInstance (benchmark::State& state)
{
    const auto sampleRate = static_cast<double> (state.range (0));

    // Framework singletons and lazily built tables are made by a first instance.
    {
        CalverinProcessor warmUp;
        warmUp.prepareToPlay (sampleRate, blockSize);
        warmUp.releaseResources();
    }

    size_t heap = 0;

    for (auto _ : state)
    {
        const auto heapBefore = heapInUse();
        auto processor = std::make_unique<CalverinProcessor>();
        processor->prepareToPlay (sampleRate, blockSize);
        heap = heapInUse() - heapBefore;
        processor->releaseResources();
    }

    // heap_bytes includes the object itself; the learning thread's stack is mapped
    // separately and is not counted.
    state.counters["heap_bytes"] = (double) heap;
    state.counters["object_bytes"] = (double) sizeof (CalverinProcessor);
}

void rateAndChannels (benchmark::internal::Benchmark* b)
{
    for (const auto rate : { 44100, 48000, 96000, 192000 })
        for (const auto channels : { 1, 2 })
            b->Args ({ rate, channels });
}
} // namespace

BENCHMARK (realTime)->Apply (rateAndChannels)->ArgNames ({ "rate", "channels" })->Unit (benchmark::kMicrosecond);

BENCHMARK (frameSplit)->Apply (rateAndChannels)->ArgNames ({ "rate", "channels" })->Unit (benchmark::kMicrosecond);
BENCHMARK (transformFloor)->Apply (rateAndChannels)->ArgNames ({ "rate", "channels" })->Unit (benchmark::kMicrosecond);
BENCHMARK (memoryPerInstance)->Arg (48000)->Arg (384000)->ArgName ("rate")->Iterations (1);
