#pragma once

#include "ParameterTable.h"

#include <juce_audio_basics/juce_audio_basics.h>

// A parameter's range as the host sees it: every front end that snaps or maps a value
// (the processor, the renderer's learning, the web page's engine) builds it here.
[[nodiscard]] inline juce::NormalisableRange<float> rangeOf (const ParameterTable::Parameter& parameter)
{
    juce::NormalisableRange<float> range { parameter.minimum, parameter.maximum, parameter.step };

    if (parameter.skewCentre != 0.0f)
        range.setSkewForCentre (parameter.skewCentre);

    return range;
}
