#pragma once

#include "AlignedFloats.h"
#include "RealFft.h"

#include <complex>
#include <memory>
#include <vector>

// The short-time transform of one or two channels: sine-windowed frames of N samples
// every N/4 samples, their half spectra, and the resynthesis by weighted overlap-add.
//
// Sample by sample, exchange() stores each channel's input at the current position and
// returns the output that the overlap-add completed there; advance() then moves on and
// reports when a hop is complete. At that point analyse() transforms the last N input
// samples of every channel, the caller may read and change the spectra, and synthesise()
// applies one real gain per bin, transforms back and adds the frames into the output
// rings. With every gain at 1 the output is the input delayed by exactly N samples.
//
// Two channels go through one complex transform per direction (RealFft::Signals::pair):
// the spectrum is then the pair's whole N-point spectrum, which a real gain per bin
// scales for both channels at once.
//
// prepare() allocates and plans; everything else runs on the audio thread.
class ShortTimeTransform final
{
public:
    static constexpr int maxChannels = 2;

    void prepare (int order, int numChannels);
    void reset() noexcept;

    // Channel's input sample at the current position in, the finished output sample there out.
    float exchange (int channel, float input) noexcept
    {
        inputRing[channel][(size_t) position] = input;
        auto& overlap = outputRing[channel][(size_t) position];
        const auto output = overlap;
        overlap = 0.0f;
        return output;
    }

    // Moves to the next sample; true when that completed a hop and a frame is due.
    bool advance() noexcept { return advanceBy (1); }

    // Samples from the current position up to and including the one that completes the
    // hop. Frames fall on multiples of the hop, so the rings run on without wrapping there.
    [[nodiscard]] int getSamplesUntilFrame() const noexcept { return hopSize - samplesSinceFrame; }

    // Channel's rings from the current position on, for runs of up to getSamplesUntilFrame()
    // samples: store the inputs in the first, take the finished outputs from the second and
    // clear them, as exchange() does sample by sample.
    [[nodiscard]] float* getInputRun (int channel) noexcept { return inputRing[channel].data() + position; }
    [[nodiscard]] float* getOutputRun (int channel) noexcept { return outputRing[channel].data() + position; }

    // Moves on by count samples, at most getSamplesUntilFrame(); true when that completed a hop.
    bool advanceBy (int count) noexcept
    {
        position = (position + count) & (size - 1);
        samplesSinceFrame += count;

        if (samplesSinceFrame < hopSize)
            return false;

        samplesSinceFrame = 0;
        return true;
    }

    // The window, gain and overlap-add loops have a baseline build and, on x86 machines that
    // have it, an AVX2 build that gives the same bits; prepare() picks the widest the machine
    // runs. This keeps to the baseline (for comparing the two).
    void setWideVectorsAllowed (bool allowed) noexcept;

    // Windows the last N input samples of every channel and transforms them.
    void analyse() noexcept;

    // Multiplies every channel's spectrum by the gains (one per bin), transforms it back
    // and adds it, windowed again, to the output ring.
    void synthesise (const float* gains) noexcept;

    // The spectrum of the last analysis as interleaved (real, imaginary) pairs: for one
    // channel its B bins, for two the N values of the pair's transform (RealFft.h). The
    // buffer runs on to a multiple of the vector width past its values.
    [[nodiscard]] const float* getSpectrum() const noexcept { return spectrum.get(); }

    // Bin k of a channel's half spectrum in the last analysis (for checks, not per frame).
    [[nodiscard]] std::complex<float> getBin (int channel, int k) const noexcept;

    [[nodiscard]] int getSize() const noexcept { return size; }
    [[nodiscard]] int getHopSize() const noexcept { return hopSize; }
    [[nodiscard]] int getNumBins() const noexcept { return numBins; }
    [[nodiscard]] int getNumChannels() const noexcept { return numChannels; }
    [[nodiscard]] int getPosition() const noexcept { return position; }
    [[nodiscard]] const std::vector<float>& getWindow() const noexcept { return window; }

    // The sum of the stored window values, summed in double.
    [[nodiscard]] double getWindowSum() const noexcept { return windowSum; }

private:
    int size = 2048;
    int hopSize = 512;
    int numBins = 1025;
    int numChannels = 2;
    int position = 0;
    int samplesSinceFrame = 0;
    double windowSum = 0.0;
    bool wideVectors = false;         // the AVX2 build of the loops runs on this machine
    bool silentFrame[maxChannels] {}; // the pair's channel was all zeros in the last analysis
    std::unique_ptr<RealFft> fft;     // real for one channel, the pair's complex one for two
    std::vector<float> window;
    std::vector<float> synthesisWindow; // the window with the overlap-add factor and the inverse's scale
    std::vector<float> inputRing[maxChannels];
    std::vector<float> outputRing[maxChannels];
    AlignedFloats frame;    // N samples, or N interleaved pairs
    AlignedFloats spectrum; // B bins, or the pair's N values
};
