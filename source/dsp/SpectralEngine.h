#pragma once

#include "BandEnergies.h"
#include "DisplayAnalysis.h"
#include "EngineParameters.h"
#include "OutputStage.h"
#include "ReverbSuppressor.h"
#include "ShortTimeTransform.h"
#include "SpectrumSnapshot.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <memory>
#include <vector>

// Short-time spectral de-reverberation of one or two channels.
//
// Sample in, sample out, with a fixed latency of one frame (fftSize samples). Every
// hopSize samples a frame is analysed with a sine window, a suppression gain is
// computed per bin from a late-reverberation prediction, and the frame is resynthesised
// by weighted overlap-add. A dry copy delayed by exactly the same amount feeds the
// output stage, which crossfades processed, dry and removed signal without clicks.
//
// prepare() allocates; reset(), setParameters(), processSample() and processRun() never do.
class SpectralEngine final
{
public:
    static constexpr int maxChannels = 2;

    void prepare (double newSampleRate, int newNumChannels, const EngineParameters& record);
    void reset() noexcept;
    void setParameters (const EngineParameters& record, bool listen) noexcept;

    // io holds one sample per processed channel; each is replaced by the output sample.
    // Returns true when this call completed and processed a frame.
    bool processSample (double* io, bool analyse) noexcept;

    // What processRun() did: how many samples it took, whether the last of them completed
    // a frame, and per channel whether an output sample reached full scale (judged in
    // double, before the conversion to the caller's sample type).
    struct RunResult
    {
        int numSamples = 0;
        bool frameDone = false;
        bool clipped[maxChannels] {};
    };

    // processSample() for a run of samples, with the same output to the bit: processes up
    // to numSamples samples of every processed channel in place and stops after the sample
    // that completes a frame, so that the caller can act on the frame at that sample.
    // io[c] is channel c's samples, or nullptr for a channel the caller does not have,
    // which is processed as silence. Sample is float or double.
    template <typename Sample>
    RunResult processRun (Sample* const* io, int numSamples, bool analyse) noexcept;

    // A whole block of numSamples samples of io's channels, in runs that end at the frame
    // boundaries, so that the frame's hooks run at the same sample for every channel:
    // afterRun (const RunResult&) is called after each run.
    template <typename Sample, typename AfterRun>
    void processBlock (Sample* const* io, int channels, int numSamples, bool analyse, AfterRun&& afterRun) noexcept
    {
        for (int done = 0; done < numSamples;)
        {
            Sample* run[maxChannels] {};

            for (int c = 0; c < channels; ++c)
                run[c] = io[c] + done;

            const auto result = processRun (run, numSamples - done, analyse);
            done += result.numSamples;
            afterRun (result);
        }
    }

    // The per-bin passes and the block loop have a baseline build and, on x86 machines that
    // have it, an AVX2 build that gives the same bits; prepare() picks the widest the machine
    // runs. This keeps to the baseline (for comparing the two).
    void setWideVectorsAllowed (bool allowed) noexcept;

    [[nodiscard]] int getFftSize() const noexcept { return fftSize; }
    [[nodiscard]] int getHopSize() const noexcept { return hopSize; }
    [[nodiscard]] int getNumBins() const noexcept { return numBins; }
    [[nodiscard]] int getHistoryLength() const noexcept { return suppressor.getHistoryLength(); }
    [[nodiscard]] int getNumChannels() const noexcept { return numChannels; }
    [[nodiscard]] double getSampleRate() const noexcept { return sampleRate; }
    [[nodiscard]] std::uint64_t getFrameCounter() const noexcept { return frameCounter; }

    [[nodiscard]] const BandEnergies& getBandEnergies() const noexcept { return suppressor.getBandEnergies(); }
    [[nodiscard]] const DisplayPowers& getDisplayPowers() const noexcept { return display.getPowers(); }
    [[nodiscard]] std::uint64_t getDisplayStamp() const noexcept { return display.getStamp(); }

    [[nodiscard]] const std::vector<float>& getFramePower() const noexcept { return suppressor.getFramePower(); }
    [[nodiscard]] const std::vector<float>& getRawGains() const noexcept { return suppressor.getRawGains(); }
    [[nodiscard]] const std::vector<float>& getGains() const noexcept { return suppressor.getGains(); }

    [[nodiscard]] float getSmoothedReduction() const noexcept { return suppressor.getSmoothedReduction(); }
    [[nodiscard]] float getSmoothedDecay() const noexcept { return suppressor.getSmoothedDecay(); }

private:
    void processFrame (bool analyse) noexcept;

    template <typename Sample>
    int mixRamped (Sample* const* io, int offset, int count, bool* clipped) noexcept;

    template <typename Sample>
    void mixSteady (Sample* const* io, int offset, int count, bool* clipped) noexcept;

    EngineParameters params;
    double sampleRate = 48000.0;
    double powerNorm = 1.0;
    int numChannels = 2;
    int fftOrder = 11;
    int fftSize = 2048;
    int hopSize = 512;
    int numBins = 1025;
    ShortTimeTransform transform; // rings, window, transforms and overlap-add
    std::vector<double> dryDelay[maxChannels];
    double wetSample[maxChannels] {};
    double drySample[maxChannels] {};
    std::uint64_t frameCounter = 0;
    bool wideVectors = false;    // the AVX2 build of the block loop runs on this machine
    ReverbSuppressor suppressor; // late-reverberation estimate and gains
    OutputStage outputStage;     // ramps and output mix
    DisplayAnalysis display;     // display spectrum of analysed frames
};
