/*
 * Compares the display levels with a plain recomputation of the strongest bin in each band. Random
 * power and gain frames go through DisplayAnalysis at several rates and transform sizes, and the
 * three rows, input, output and removed signal, are checked band by band. A second test uses flat
 * frames to check which bands stay at the floor near half the sample rate.
 */
#include "dsp/DisplayAnalysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace
{
struct Frame
{
    std::vector<float> power, gains;
};

[[nodiscard]] Frame randomFrame (int numBins, unsigned seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> level (-14.0f, 0.0f), gain (0.25f, 1.0f);
    Frame frame { std::vector<float> ((size_t) numBins), std::vector<float> ((size_t) numBins) };

    for (int k = 0; k < numBins; ++k)
    {
        // Powers span 10^-14 to 1, so some lie below the 10^-12 limit that decibels applies and
        // exercise the clamp.
        frame.power[(size_t) k] = std::pow (10.0f, level (random));
        frame.gains[(size_t) k] = gain (random);
    }

    return frame;
}

[[nodiscard]] float decibels (double power)
{
    return static_cast<float> (10.0 * std::log10 (std::max (1.0e-12, power)));
}

// The parameter is the sample rate paired with the transform size.
class DisplayAtRates : public testing::TestWithParam<std::pair<double, int>>
{
};

// Every band shows its strongest bin, found here band by band from the band's edges.
TEST_P (DisplayAtRates, EachBandShowsItsStrongestBinInEveryRow)
{
    const auto [rate, fftSize] = GetParam();
    const auto numBins = fftSize / 2 + 1;
    const auto frame = randomFrame (numBins, 71);
    const auto outputGain = 1.5, wetMix = 0.6;

    DisplayAnalysis display;
    display.prepare (rate, fftSize);
    display.analyse (frame.power.data(), frame.gains.data(), outputGain, wetMix, 17);

    EXPECT_EQ (display.getStamp(), 17u);
    const auto& levels = display.getLevels();

    for (int band = 0; band < numDisplayBands; ++band)
    {
        const auto low = displayBandLowHz (band);
        // Bin 0 is left out by the lower limit of 1, and last is never below first, so a band
        // narrower than one bin still shows one.
        const auto first = std::clamp ((int) std::round (fftSize * low / rate), 1, numBins - 1);
        const auto last = std::clamp ((int) std::round (fftSize * displayBandHighHz (band) / rate), first, numBins - 1);
        double in = 0.0, out = 0.0, removed = 0.0;

        // Bands starting at or above 0.49 of the rate skip the loop, keep zero power and come out
        // at -120 dB.
        for (int k = first; low < 0.49 * rate && k <= last; ++k)
        {
            const double p = frame.power[(size_t) k];
            // With a gain of 0.5 and a wet mix of 0.6, heard is 0.7: the output power is p * 0.49
            // * 2.25 and the removed power p * 0.09.
            const double heard = 1.0 + (frame.gains[(size_t) k] - 1.0) * wetMix;
            in = std::max (in, p);
            out = std::max (out, p * heard * heard * outputGain * outputGain);
            removed = std::max (removed, (1.0 - heard) * (1.0 - heard) * p);
        }

        ASSERT_EQ (levels[0][band], decibels (in)) << "band " << band;
        ASSERT_EQ (levels[1][band], decibels (out)) << "band " << band;
        ASSERT_EQ (levels[2][band], decibels (removed)) << "band " << band;
    }
}

INSTANTIATE_TEST_SUITE_P (Rates, DisplayAtRates,
                          testing::Values (std::make_pair (8000.0, 512), std::make_pair (44100.0, 2048),
                                           std::make_pair (48000.0, 2048), std::make_pair (384000.0, 16384)));

TEST (DisplayAnalysis, BandsAtOrAboveAlmostNyquistStayAtTheFloor)
{
    const std::vector<float> power (257, 1.0e-3f), gains (257, 0.5f);
    DisplayAnalysis display;
    display.prepare (8000.0, 512);
    display.analyse (power.data(), gains.data(), 1.0, 1.0, 1);

    for (int band = 0; band < numDisplayBands; ++band)
        for (const auto& row : display.getLevels())
        {
            // At 8000 Hz the limit of 0.49 times the rate is 3920 Hz. Below it the flat frames
            // give about -30 dB in and -36 dB for the other two rows, far above -100.
            if (band >= 98)
                EXPECT_EQ (row[band], displayFloorDb) << band;
            else
                EXPECT_GT (row[band], -100.0f) << band;
        }
}
} // namespace
