#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The vintage-hardware look: machined knobs with a printed scale, dark read-out windows
// under them and engraved-text buttons. The editor installs one instance on itself (so
// every child inherits it) and, explicitly, on each knob. Stateless beyond the colour
// ids set in the constructor.
class CalverinLookAndFeel final : public juce::LookAndFeel_V4
{
public:
    CalverinLookAndFeel();

    void drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawButtonText (juce::Graphics& g, juce::TextButton& button,
                         bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    // Labels marked with the "vintageValue" property (the knobs' read-outs) get the
    // read-out window; every other label keeps the inherited drawing.
    void drawLabel (juce::Graphics& g, juce::Label& label) override;

    // The printed scale follows the knob's name: "DECAY" and "OUTPUT" carry their own
    // values, every other knob a 0..100 scale.
    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;
    juce::Label* createSliderTextBox (juce::Slider& slider) override;

    // The knob in two layers. The fixed parts (scale, labels, drop shadow, body) depend
    // only on the knob's size, name and range; the moving parts (grip, cap, pointer) are
    // drawn over them and follow the value. drawRotarySlider draws both, in that order.
    static void drawKnobFixedParts (juce::Graphics& g, int x, int y, int width, int height,
                                    float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider);
    static void drawKnobMovingParts (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                     float rotaryStartAngle, float rotaryEndAngle);

    // The component property that marks a label as a knob read-out.
    [[nodiscard]] static const juce::Identifier& vintageValueProperty();

    // A knob property: true when its owner has already drawn the fixed parts beneath it
    // (from a cached picture), so drawRotarySlider draws only the moving parts.
    [[nodiscard]] static const juce::Identifier& fixedPartsElsewhereProperty();
};
