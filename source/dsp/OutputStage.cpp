#include "OutputStage.h"

#include <cmath>

namespace
{
constexpr double outputRampSeconds = 0.025;
constexpr double mixRampSeconds = 0.02;

[[nodiscard]] double gainFactor (float decibels) noexcept
{
    return std::pow (10.0, decibels / 20.0);
}

// A target within rounding of the present one leaves a running ramp alone.
template <typename Ramp>
void retarget (Ramp& ramp, double target) noexcept
{
    if (! juce::approximatelyEqual (target, ramp.getTargetValue()))
        ramp.setTargetValue (target);
}
} // namespace

void OutputStage::prepare (double sampleRate, const EngineParameters& record) noexcept
{
    outputGain.reset (static_cast<int> (std::floor (sampleRate * outputRampSeconds)));
    outputDb = record.outputDb;
    outputFactor = gainFactor (outputDb);
    outputGain.setCurrentAndTargetValue (outputFactor);

    const auto mixRampLength = static_cast<int> (std::floor (sampleRate * mixRampSeconds));
    bypassMix.reset (mixRampLength);
    wetMix.reset (mixRampLength);
    listenMix.reset (mixRampLength);
    bypassMix.setCurrentAndTargetValue (record.bypass ? 1.0 : 0.0);
    wetMix.setCurrentAndTargetValue (record.reduction > 0.0f ? 1.0 : 0.0);
    listenMix.setCurrentAndTargetValue (0.0);
}

void OutputStage::setTargets (const EngineParameters& record, bool listen) noexcept
{
    // The factor of an unchanged gain is the one already worked out: one power less per block.
    if (record.outputDb != outputDb)
    {
        outputDb = record.outputDb;
        outputFactor = gainFactor (outputDb);
    }

    retarget (outputGain, outputFactor);
    retarget (bypassMix, record.bypass ? 1.0 : 0.0);
    retarget (wetMix, record.reduction > 0.0f ? 1.0 : 0.0);
    retarget (listenMix, listen ? 1.0 : 0.0);
}
