#pragma once

#include "EngineParameters.h"
#include "Sanitize.h"

#include <juce_audio_basics/juce_audio_basics.h>

// What leaves the engine, sample by sample: the processed signal, the dry signal or the
// removed signal (dry minus processed), with the output gain on the first and last. Every
// change between them is a linear ramp (25 ms for the gain, 20 ms for the three mixes),
// so switching never clicks and never moves the latency.
class OutputStage final
{
public:
    // Ramp lengths for the rate; the record's values are taken at once, without a ramp.
    void prepare (double sampleRate, const EngineParameters& record) noexcept;

    // Once per block: new ramp targets from the record and the listen switch.
    void setTargets (const EngineParameters& record, bool listen) noexcept;

    // This sample's value of each ramp.
    struct RampValues
    {
        double outputGain, bypass, wet, listen;
    };

    // Once per sample: moves each ramp on by one sample and returns the values reached.
    [[nodiscard]] RampValues advance() noexcept
    {
        return { outputGain.getNextValue(), bypassMix.getNextValue(), wetMix.getNextValue(), listenMix.getNextValue() };
    }

    // One channel's output sample at this sample's ramp values.
    [[nodiscard]] static double mix (double dry, double wet, const RampValues& ramps) noexcept
    {
        return mixOutput (dry, wet, ramps.outputGain, ramps.bypass, ramps.wet, ramps.listen);
    }

    [[nodiscard]] double getOutputGain() const noexcept { return outputGain.getCurrentValue(); }
    [[nodiscard]] double getWetMix() const noexcept { return wetMix.getCurrentValue(); }

    // The mix for given ramp values: the processed signal crossfaded in by wetAmount, the
    // removed signal by listenAmount, the output gain, then the dry signal by bypassAmount.
    // The dry path never carries the output gain; the result is sanitised.
    // Inline: it runs for every channel and sample.
    [[nodiscard]] static double mixOutput (double dry, double wet, double outputGainFactor,
                                           double bypassAmount, double wetAmount, double listenAmount) noexcept
    {
        auto y = wetAmount != 0.0 ? withWet (dry, wet, wetAmount) : dry;

        if (listenAmount != 0.0)
            y = withRemoved (dry, y, listenAmount);

        if (bypassAmount == 1.0)
            return dry;

        return withGainAndBypass (dry, y, outputGainFactor, bypassAmount);
    }

    // The three steps of the mix on their own, for block loops that take the branches
    // above once for a run of samples whose ramps hold still.
    [[nodiscard]] static double withWet (double dry, double wet, double wetAmount) noexcept
    {
        return dry + (wet - dry) * wetAmount;
    }

    [[nodiscard]] static double withRemoved (double dry, double y, double listenAmount) noexcept
    {
        return y + (dry - 2.0 * y) * listenAmount;
    }

    [[nodiscard]] static double withGainAndBypass (double dry, double y, double outputGainFactor,
                                                   double bypassAmount) noexcept
    {
        y *= outputGainFactor;
        return sanitize (y + (dry - y) * bypassAmount);
    }

    // True while any ramp is still moving; otherwise advance() returns the same values
    // for every sample and changes nothing.
    [[nodiscard]] bool isRamping() const noexcept
    {
        return outputGain.isSmoothing() || bypassMix.isSmoothing() || wetMix.isSmoothing() || listenMix.isSmoothing();
    }

private:
    using Ramp = juce::SmoothedValue<double, juce::ValueSmoothingTypes::Linear>;

    Ramp outputGain, bypassMix, wetMix, listenMix;
    float outputDb = 0.0f;     // the output gain last asked for, in decibels
    double outputFactor = 1.0; // and as a factor
};
