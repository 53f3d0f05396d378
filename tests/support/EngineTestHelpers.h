#pragma once

#include "dsp/SpectralEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

// Runs mono or identical-stereo material through an engine and returns channel 0.
inline std::vector<double> runEngine (SpectralEngine& engine, const std::vector<double>& input,
                                      bool analyse = false)
{
    std::vector<double> output (input.size());

    for (size_t i = 0; i < input.size(); ++i)
    {
        double io[2] { input[i], input[i] };
        engine.processSample (io, analyse);
        output[i] = io[0];
    }

    return output;
}

// Parameters whose suppression stays off (raw gains 1) while the wet path is in use,
// so the output is the resynthesised signal itself.
inline EngineParameters unityGainParameters()
{
    EngineParameters record;
    record.reduction = 1.0e-4f;
    return record;
}

// The output is the input delayed by `delay` samples: nothing but transform rounding
// before the first frame arrives, and within 2e-6 of the input after it.
inline void expectInputDelayedBy (const std::vector<double>& output, const std::vector<double>& input, int delay)
{
    for (int i = 0; i < delay; ++i)
        ASSERT_LT (std::abs (output[(size_t) i]), 1.0e-6) << "sample " << i;

    double worst = 0.0;

    for (size_t i = (size_t) delay; i < output.size(); ++i)
        worst = std::max (worst, std::abs (output[i] - input[i - (size_t) delay]));

    EXPECT_LT (worst, 2.0e-6);
}
