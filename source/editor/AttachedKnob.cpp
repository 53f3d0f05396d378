/*
 * Builds rotary sliders bound to entries of the parameter table and lets a parent component paint
 * their fixed parts. makeKnobRow() expands the table into one knob per index. For split painting,
 * setFixedPartsDrawnElsewhere() leaves a property on the knob, and paintFixedPartsInParent() draws
 * those parts through the parent's graphics context.
 */
#include "AttachedKnob.h"

#include "../style/CalverinLookAndFeel.h"

namespace
{
// Styled before the attachment is made: the attachment then takes over the range, the
// value and the read-out's text from the parameter.
const ParameterTable::Parameter& styleKnob (juce::Slider& knob, const ParameterTable::Parameter& parameter,
                                            juce::LookAndFeel& lookAndFeel)
{
    const auto& face = parameter.knob;

    knob.setLookAndFeel (&lookAndFeel);
    knob.setName (face.name);
    knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    // Angles run clockwise from the top: 225 to 495 degrees is a 270 degree sweep from lower left
    // to lower right, and true stops the drag at the ends.
    knob.setRotaryParameters (1.25f * juce::MathConstants<float>::pi, 2.75f * juce::MathConstants<float>::pi, true);
    knob.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 116, 24);
    knob.setNumDecimalPlacesToDisplay (face.decimalPlaces);
    knob.setTextValueSuffix (face.suffix);
    return parameter;
}

template <std::size_t... index>
KnobRow makeKnobs (juce::AudioProcessorValueTreeState& parameters, juce::LookAndFeel& lookAndFeel,
                   std::index_sequence<index...>)
{
    // Each knob is constructed in place, never moved, since its attachment refers to the slider's
    // address.
    return { { AttachedKnob (parameters, *ParameterTable::knobs[index], lookAndFeel)... } };
}
} // namespace

AttachedKnob::AttachedKnob (juce::AudioProcessorValueTreeState& parameters, const ParameterTable::Parameter& parameter,
                            juce::LookAndFeel& knobLookAndFeel)
    : attachment (parameters, styleKnob (*this, parameter, knobLookAndFeel).id, *this)
{
    setTooltip (parameter.knob.tooltip);
}

void AttachedKnob::setFixedPartsDrawnElsewhere (bool drawnElsewhere)
{
    getProperties().set (CalverinLookAndFeel::fixedPartsElsewhereProperty(), drawnElsewhere);
}

void AttachedKnob::paintFixedPartsInParent (juce::Graphics& g)
{
    const juce::Graphics::ScopedSaveState inKnob (g);

    // The bounds are in the parent's coordinates, so the clip has to come before the origin moves.
    // A false result means nothing of this knob needs painting.
    if (! g.reduceClipRegion (getBounds()))
        return;

    g.setOrigin (getPosition());
    const auto area = getLookAndFeel().getSliderLayout (*this).sliderBounds;
    const auto rotary = getRotaryParameters();
    CalverinLookAndFeel::drawKnobFixedParts (g, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                                             rotary.startAngleRadians, rotary.endAngleRadians, *this);
}

KnobRow makeKnobRow (juce::AudioProcessorValueTreeState& parameters, juce::LookAndFeel& lookAndFeel)
{
    return makeKnobs (parameters, lookAndFeel, std::make_index_sequence<ParameterTable::numKnobs>());
}
