#pragma once

#include "dsp/SpectralEngine.h"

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
