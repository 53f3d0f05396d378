#pragma once

#include "../parameters/ParameterTable.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <utility>

// A knob bound to its parameter: the rotary slider with its value read-out, styled from
// the parameter table's entry, and the attachment that keeps knob and parameter in step
// (host automation, typing into the read-out, a double-click back to the default).
//
// The component's name doubles as the knob's caption and selects the printed scale in
// the look-and-feel, so "DECAY" and "OUTPUT" must stay spelled exactly so.
class AttachedKnob final : public juce::Slider
{
public:
    AttachedKnob (juce::AudioProcessorValueTreeState& parameters, const ParameterTable::Parameter& parameter,
                  juce::LookAndFeel& knobLookAndFeel);

    // True when the owner draws the fixed parts (scale, shadow, body) beneath the knob,
    // from its cached face, so the knob draws only its moving parts.
    void setFixedPartsDrawnElsewhere (bool drawnElsewhere);

    // The fixed parts as the knob itself would draw them: from its own origin and clipped
    // to its bounds, into its parent's context.
    void paintFixedPartsInParent (juce::Graphics& g);

private:
    // Declared last, so it detaches before the slider it holds is destroyed.
    juce::AudioProcessorValueTreeState::SliderAttachment attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AttachedKnob)
};

// The editor's row of knobs, one per knob of the parameter table, in its order.
using KnobRow = std::array<AttachedKnob, ParameterTable::numKnobs>;

[[nodiscard]] KnobRow makeKnobRow (juce::AudioProcessorValueTreeState& parameters, juce::LookAndFeel& lookAndFeel);
