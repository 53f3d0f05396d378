#pragma once

#include "dsp/AlignedFloats.h"
#include "dsp/DisplayAnalysis.h"
#include "dsp/RealFft.h"
#include "dsp/SpectralEngine.h"

#include <cstdint>
#include <vector>

// The spectrogram of a whole take for the page's before-and-after picture, gathered as the
// samples go by and reduced in time to a fixed number of columns as it goes, so that an
// hour takes no more memory than a second. Frames of about 40 ms with a Hann window, on
// the display's 128 bands as the live spectrum shows them (a band's strongest bin, a
// full-scale sine at 0 dB, the channels' mean power); per column the mean power of the
// frames centred in it, in decibels. Frames follow each other end to end in a long take
// (a column then holds many), and overlap where the take is too short for every column
// to have one otherwise.
class Spectrogram final
{
public:
    Spectrogram (double sampleRate, int channels, int columns, double length);

    // count samples of each channel, at addresses in the module's memory (second is
    // ignored for a mono take). Samples past the take's length are ignored.
    void add (std::uintptr_t first, std::uintptr_t second, int count);

    // Analyses the frames that reach past the take's end (with silence there) and
    // returns the address of the levels: columns x 128 floats, column by column.
    [[nodiscard]] std::uintptr_t finish();

    [[nodiscard]] int getColumns() const { return numColumns; }

private:
    void push (const float* const* channels, int count);
    void analyseFrame();

    int numChannels;
    int numColumns;
    double length;
    int frameLength;
    int hop;
    RealFft fft;
    AlignedFloats window, frame, spectrum;
    std::vector<double> power; // a frame's, per bin, summed over the channels

    // The last frameLength samples of each channel, a ring, and its next place. The
    // counts run over the take with frameLength / 2 samples of silence before it.
    std::vector<float> history[SpectralEngine::maxChannels];
    int written = 0;
    std::int64_t received = 0;
    std::int64_t nextFrameEnd;    // where the next frame ends
    std::int64_t frameCentre = 0; // the next frame's centre, in the take itself

    double powerScale; // a full-scale sine's strongest bin at 1, averaged over the channels
    DisplayBandBins bands[numDisplayBands];
    std::vector<double> sums; // per column and band
    std::vector<int> frames;  // per column
    std::vector<float> levels;
};
