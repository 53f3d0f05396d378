#include "FuzzChecks.h"
#include "dsp/DecayEstimator.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

// Any capture the learning thread could be handed, with any frame period the engine can
// have and an abort that may come at any poll. Whatever the powers (denormal, huge,
// infinite or NaN), the estimate is a decay time inside 0.1 to 3.0 s when a tail was
// found and the neutral 0.6 s otherwise.

// The entry points libFuzzer calls, declared as its own header would.
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;

    // Frame periods from 4 to 24 ms, around the engine's 8 to 16 ms.
    const auto framePeriod = 0.004 + 0.02 * data[0] / 255.0;
    const int pollsBeforeAbort = data[1];
    data += 2;
    size -= 2;

    const auto numFrames = std::min (size / sizeof (BandEnergies), (std::size_t) 2048);
    std::vector<BandEnergies> frames (std::max (numFrames, (std::size_t) 1));
    std::memcpy (frames.data(), data, numFrames * sizeof (BandEnergies));

    int polls = 0;
    const auto estimate = estimateRoomDecay (frames.data(), (int) numFrames, framePeriod,
                                             [&] { return pollsBeforeAbort > 0 && ++polls >= pollsBeforeAbort; });

    if (estimate.tailFound)
        require (estimate.audible && estimate.decaySeconds >= 0.1f && estimate.decaySeconds <= 3.0f,
                 "a found tail is audible and between 0.1 and 3.0 s");
    else
        require (estimate.decaySeconds == 0.6f, "no tail gives the neutral 0.6 s");

    return 0;
}
