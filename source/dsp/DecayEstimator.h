#pragma once

#include "BandEnergies.h"

#include <functional>
#include <vector>

// The room decay (RT60) estimated from captured band powers, or why there is none.
struct DecayEstimate
{
    float decaySeconds = 0.6f; // 0.1..3.0 s with a tail found, 0.6 otherwise
    bool audible = false;      // the loudest broadband frame is above -65 dB
    bool tailFound = false;    // a consistent decay time was found (implies audible)
};

// One fitted stretch of falling level: its decay time, its weight in the median, and
// the curve it came from (0..3 the bands, 4 the broadband sum).
struct TailCandidate
{
    double decaySeconds;
    double weight;
    int curve;
};

// Steps after the search: enough evidence, weighted median, and agreement between the
// band curves and the median. The result is audible by assumption.
[[nodiscard]] DecayEstimate combineTailCandidates (std::vector<TailCandidate> candidates);

// Finds exposed tails (stretches where the material stops and the room rings on), fits
// a line to their level in dB, and combines the decay times of the clean ones into a
// weighted median. Pure computation, run on the learning thread: it allocates, keeps no
// state, and polls shouldAbort once per curve and once per start frame, returning a
// not-audible result as soon as it says true.
[[nodiscard]] DecayEstimate estimateRoomDecay (const BandEnergies* frames, int numFrames, double framePeriod,
                                               const std::function<bool()>& shouldAbort);
