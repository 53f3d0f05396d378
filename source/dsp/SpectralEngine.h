#pragma once

#include "BandEnergies.h"
#include "EngineParameters.h"
#include "ShortTimeTransform.h"
#include "SpectrumSnapshot.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <vector>

// Short-time spectral de-reverberation of one or two channels.
//
// Sample in, sample out, with a fixed latency of one frame (fftSize samples). Every
// hopSize samples a frame is analysed with a sine window, a suppression gain is
// computed per bin from a late-reverberation prediction, and the frame is resynthesised
// by weighted overlap-add. A dry copy delayed by exactly the same amount feeds the
// output stage, which crossfades processed, dry and removed signal without clicks.
//
// prepare() allocates; reset(), setParameters() and processSample() never do.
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

    [[nodiscard]] int getFftSize() const noexcept { return fftSize; }
    [[nodiscard]] int getHopSize() const noexcept { return hopSize; }
    [[nodiscard]] int getNumBins() const noexcept { return numBins; }
    [[nodiscard]] int getHistoryLength() const noexcept { return historyLength; }
    [[nodiscard]] int getNumChannels() const noexcept { return numChannels; }
    [[nodiscard]] double getSampleRate() const noexcept { return sampleRate; }
    [[nodiscard]] double getPowerNorm() const noexcept { return powerNorm; }
    [[nodiscard]] std::uint64_t getFrameCounter() const noexcept { return frameCounter; }

    [[nodiscard]] const BandEnergies& getBandEnergies() const noexcept { return bandEnergies; }
    [[nodiscard]] const DisplayLevels& getDisplayLevels() const noexcept { return displayLevels; }
    [[nodiscard]] std::uint64_t getDisplayStamp() const noexcept { return displayStamp; }

    [[nodiscard]] const std::vector<float>& getFramePower() const noexcept { return framePower; }
    [[nodiscard]] const std::vector<float>& getRawGains() const noexcept { return rawGain; }
    [[nodiscard]] const std::vector<float>& getGains() const noexcept { return gain; }

    [[nodiscard]] float getSmoothedReduction() const noexcept { return smoothedReduction; }
    [[nodiscard]] float getSmoothedDecay() const noexcept { return smoothedDecay; }

    // Per-frame constants of the suppression; public so that they can be checked.
    struct FrameConstants
    {
        double decayFactor;    // a: power fall of the room in one hop
        double peakFall;       // q: fall of the peak hold in one hop
        float floorGain;       // F
        double sensitivity;    // S
        double overEstimation; // O
        float fallCoeff;       // cF
        float riseCoeff;       // cR
    };

    [[nodiscard]] static FrameConstants computeFrameConstants (double hopSeconds,
                                                               float smoothedDecay,
                                                               float smoothedReduction,
                                                               float smoothedSensitivity) noexcept;

    // Raw gain of one bin: the Wiener-like gain of its power against the reverberation
    // reference, clamped to the floor, with the protected share of the gap given back.
    [[nodiscard]] static float suppressionGain (float power, float reference, float protection,
                                                float preserve, const FrameConstants&) noexcept;

    // The output stage for one channel sample, given this sample's ramp values.
    [[nodiscard]] static double mixOutput (double dry, double wet, double outputGainFactor,
                                           double bypassAmount, double wetAmount, double listenAmount) noexcept;

private:
    void processFrame (bool analyse) noexcept;
    void smoothControls() noexcept;
    void computePowerAndBands() noexcept;
    void computeRawGains (const FrameConstants&) noexcept;
    void smoothGains (const FrameConstants&) noexcept;
    void computeDisplayLevels() noexcept;
    void prepareDisplayBands() noexcept;

    using Ramp = juce::SmoothedValue<double, juce::ValueSmoothingTypes::Linear>;

    EngineParameters params;
    double sampleRate = 48000.0;
    double powerNorm = 1.0;
    int numChannels = 2;
    int fftOrder = 11;
    int fftSize = 2048;
    int hopSize = 512;
    int numBins = 1025;
    int historyLength = 3;
    int historyIndex = 0;
    ShortTimeTransform transform;
    std::vector<double> dryDelay[maxChannels];
    std::vector<float> framePower, lateEstimate, peakHold, prevPower, rawGain, gain;
    std::vector<float> powerHistory;
    double wetSample[maxChannels] {};
    double drySample[maxChannels] {};
    BandEnergies bandEnergies;
    DisplayLevels displayLevels {};
    std::uint64_t displayStamp = 0;
    std::uint64_t frameCounter = 0;
    float smoothedReduction = 0.45f;
    float smoothedDecay = 0.6f;
    float smoothedSensitivity = 0.5f;
    float smoothedPreserve = 0.75f;
    Ramp outputGain, bypassMix, wetMix, listenMix;

    // Bin range of each display band for the prepared rate, and whether the band is
    // below 0.49 x the sample rate at all.
    int displayFirstBin[numDisplayBands] {};
    int displayLastBin[numDisplayBands] {};
    bool displayBandActive[numDisplayBands] {};
};
