#pragma once

#include "BandEnergies.h"
#include "EngineParameters.h"

#include <array>
#include <vector>

// The late-reverberation estimate and the suppression gain of one frame.
//
// From the spectra of the processed channels it forms the power spectrum and the four
// band powers, predicts each bin's late reverberation from its power a little earlier,
// and turns power against prediction into one gain per bin, with onsets and steady tones
// protected and the gains smoothed across bins and over time.
//
// The per-bin passes are written for the vectoriser: no branch, no transcendental and no
// double-precision division per bin, every value formed in its own precision (double for
// the power and the late estimate's recursion, float otherwise) and every sum in a fixed
// order, so that the baseline and the wide vector builds give the same bits.
//
// prepare() allocates; everything else never does.
class ReverbSuppressor final
{
public:
    static constexpr int maxChannels = 2;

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

    // powerNorm scales a bin's re^2 + im^2 to amplitude-squared units (it depends on the
    // analysis window). The controls start at the record's values, unsmoothed.
    void prepare (double sampleRate, int fftSize, int numChannels, double powerNorm, const EngineParameters& record);

    // Silences the estimates; the smoothed controls carry on.
    void reset() noexcept;

    // The per-frame one-pole step of the four controls, first thing in a frame.
    void smoothControls (const EngineParameters& record) noexcept;

    // One frame, from the spectrum as ShortTimeTransform::getSpectrum() gives it: for one
    // channel its bins 0..numBins-1, for two the pair's N-point spectrum (RealFft.h), as
    // interleaved (re, im) pairs. Leaves the gains to apply in getGains().
    void processFrame (const float* spectrum) noexcept;

    // The per-bin passes have a baseline build and, on x86 machines that have it, an AVX2
    // build that gives the same bits; this keeps to the baseline (for comparing the two).
    void setWideVectorsAllowed (bool allowed) noexcept { wideVectors = allowed && machineHasWideVectors(); }
    [[nodiscard]] static bool machineHasWideVectors() noexcept;

    [[nodiscard]] int getNumBins() const noexcept { return numBins; }
    [[nodiscard]] int getHistoryLength() const noexcept { return historyLength; }
    [[nodiscard]] const BandEnergies& getBandEnergies() const noexcept { return bandEnergies; }
    [[nodiscard]] const std::vector<float>& getFramePower() const noexcept { return framePower; }
    [[nodiscard]] const std::vector<float>& getRawGains() const noexcept { return rawGain; }
    [[nodiscard]] const std::vector<float>& getGains() const noexcept { return gain; }
    [[nodiscard]] float getSmoothedReduction() const noexcept { return smoothedReduction; }
    [[nodiscard]] float getSmoothedDecay() const noexcept { return smoothedDecay; }

private:
    // The bins of one band.
    struct BinRange
    {
        int begin, end;
    };

    void prepareBinRuns();
    void computePower (const float* spectrum) noexcept;
    void computeRawGains (const FrameConstants&) noexcept;
    void smoothGains (const FrameConstants&) noexcept;

    double sampleRate = 48000.0;
    double hopSeconds = 512.0 / 48000.0;
    double powerScale = 1.0;
    int fftSize = 2048;
    int numChannels = 2;
    int numBins = 1025;
    int historyLength = 3;
    int historyIndex = 0;
    bool wideVectors = false; // the AVX2 build of the per-bin passes runs on this machine
    std::vector<float> framePower, lateEstimate, peakHold, prevPower, rawGain, gain;
    std::vector<float> powerHistory;
    std::vector<double> pairSquared; // two channels: |Z[j]|^2 of the pair's spectrum
    std::array<BinRange, 4> bandRanges {};
    BandEnergies bandEnergies;
    float smoothedReduction = ParameterTable::reduction.defaultValue * 0.01f;
    float smoothedDecay = ParameterTable::decay.defaultValue;
    float smoothedSensitivity = ParameterTable::sensitivity.defaultValue * 0.01f;
    float smoothedPreserve = ParameterTable::preserve.defaultValue * 0.01f;
};
