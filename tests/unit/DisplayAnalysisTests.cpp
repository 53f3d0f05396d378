/*
 * Checks the levels that DisplayAnalysis gives each display band against a plain reference worked
 * out in the test. A frame of bin powers and gains goes through prepare and analyse, and the three
 * rows of getPowers, for input, output and removed signal, are compared with maxima taken straight
 * from the bins. A second test uses a flat frame at a low rate to look at the bands near and above
 * Nyquist.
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

// The powers are spread evenly in decades, from 1e-14 to 1, so neighbouring bins differ widely.
// The fixed seed repeats the same frame on every run.
[[nodiscard]] Frame randomFrame (int numBins, unsigned seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> level (-14.0f, 0.0f), gain (0.25f, 1.0f);
    Frame frame { std::vector<float> ((size_t) numBins), std::vector<float> ((size_t) numBins) };

    for (int k = 0; k < numBins; ++k)
    {
        frame.power[(size_t) k] = std::pow (10.0f, level (random));
        frame.gains[(size_t) k] = gain (random);
    }

    return frame;
}

class DisplayAtRates : public testing::TestWithParam<std::pair<double, int>>
{
};

// Every band shows its strongest bin, found here band by band from the band's edges, in
// both builds of the band loop.
TEST_P (DisplayAtRates, EachBandShowsItsStrongestBinInEveryRow)
{
    const auto [rate, fftSize] = GetParam();
    const auto numBins = fftSize / 2 + 1;
    const auto frame = randomFrame (numBins, 71);
    const auto outputGain = 1.5, wetMix = 0.6;

    for (const auto wideVectors : { false, true })
    {
        DisplayAnalysis display;
        display.prepare (rate, fftSize);
        display.setWideVectorsAllowed (wideVectors);
        display.analyse (frame.power.data(), frame.gains.data(), outputGain, wetMix, 17);

        EXPECT_EQ (display.getStamp(), 17u);
        const auto& powers = display.getPowers();

        for (int band = 0; band < numDisplayBands; ++band)
        {
            const auto low = displayBandLowHz (band);
            // Edges go to the nearest bin: at 48000 Hz and 2048 points, 1000 Hz gives 42.67 and so
            // bin 43. The clamps leave out bin 0 and keep last from falling below first, so a
            // narrow band still has one bin.
            const auto first = std::clamp ((int) std::round (fftSize * low / rate), 1, numBins - 1);
            const auto last = std::clamp ((int) std::round (fftSize * displayBandHighHz (band) / rate), first, numBins - 1);
            double in = 0.0, out = 0.0, removed = 0.0;

            // A band starting at 0.49 of the rate or higher takes no bins, so its expected powers
            // stay 0.
            for (int k = first; low < 0.49 * rate && k <= last; ++k)
            {
                const double p = frame.power[(size_t) k];
                // With gain 0.25 and wet mix 0.6, heard is 0.55: the output row gets 0.3025 p
                // times 2.25, the removed row 0.2025 p.
                const double heard = 1.0 + (frame.gains[(size_t) k] - 1.0) * wetMix;
                in = std::max (in, p);
                out = std::max (out, p * heard * heard * outputGain * outputGain);
                removed = std::max (removed, (1.0 - heard) * (1.0 - heard) * p);
            }

            ASSERT_EQ (powers[0][band], in) << "band " << band << (wideVectors ? ", wide" : "");
            ASSERT_EQ (powers[1][band], out) << "band " << band << (wideVectors ? ", wide" : "");
            ASSERT_EQ (powers[2][band], removed) << "band " << band << (wideVectors ? ", wide" : "");
        }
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
        for (const auto& row : display.getPowers())
        {
            if (band >= 98)
                EXPECT_EQ (displayLevelOf (row[band]), displayFloorDb) << band;
            else
                EXPECT_GT (displayLevelOf (row[band]), -100.0f) << band;
        }
}
} // namespace
