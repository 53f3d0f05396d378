/*
 * Collects the processor's parameter values in getParameters() order, so that a fuzz target can
 * compare two calls with == around a save and a load.
 */
#pragma once

#include "FuzzChecks.h"
#include "processor/CalverinProcessor.h"

#include <cmath>
#include <vector>

// The processor's plain parameter values, each checked to lie inside its range.
inline std::vector<float> checkedParameterValues (const CalverinProcessor& processor)
{
    std::vector<float> values;

    for (auto* parameter : processor.getParameters())
    {
        const auto* ranged = dynamic_cast<const juce::RangedAudioParameter*> (parameter);
        require (ranged != nullptr, "every parameter is ranged");
        // getValue() is normalised to 0 to 1; the limits below are in the parameter's own units.
        const auto value = ranged->convertFrom0to1 (ranged->getValue());
        const auto& range = ranged->getNormalisableRange();
        require (std::isfinite (value) && value >= range.start && value <= range.end, "values stay in range");
        values.push_back (value);
    }

    return values;
}
