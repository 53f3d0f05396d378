/*
 * Draws the knobs, push buttons and value windows with vector shapes sized from the component. A
 * knob is painted in two layers: fixed parts (ticks, scale, shadow, body) and, over them, moving
 * parts (grip, cap, pointer). Both layers derive centre and radius from the rectangle with the
 * same formulas, so they line up only if they get the same rectangle and those formulas stay
 * equal. Two component properties steer the drawing: one marks labels that get the value window,
 * the other tells a slider's paint to leave out the fixed layer.
 */
#include "CalverinLookAndFeel.h"

#include "../parameters/ParameterTable.h"
#include "Painters.h"
#include "Palette.h"
#include "ValueLabel.h"

#include <cmath>

namespace
{
// The scale printed around a knob belongs to the parameter whose knob carries that
// exact name; any other knob gets the percentage scale.
[[nodiscard]] const ParameterTable::ScaleMarks& scaleFor (const juce::String& knobName) noexcept
{
    // The comparison is case-sensitive and the first match wins. The result is a reference into
    // the parameter table, so nothing is copied during a paint.
    for (const auto* parameter : ParameterTable::knobs)
        if (knobName == parameter->knob.name)
            return parameter->knob.scale;

    return ParameterTable::percentScale;
}

// Angles run clockwise from 12 o'clock.
[[nodiscard]] juce::Point<float> polar (float cx, float cy, float radius, float angle) noexcept
{
    // Screen y grows downwards, hence the minus: angle 0 gives a point straight above the centre,
    // and a quarter turn gives one to its right.
    return { cx + radius * std::sin (angle), cy - radius * std::cos (angle) };
}

void drawRadialLine (juce::Graphics& g, float cx, float cy, float innerRadius, float outerRadius,
                     float angle, float thickness)
{
    g.drawLine ({ polar (cx, cy, innerRadius, angle), polar (cx, cy, outerRadius, angle) }, thickness);
}

[[nodiscard]] juce::Path circle (float cx, float cy, float radius)
{
    juce::Path path;
    path.addEllipse (cx - radius, cy - radius, 2.0f * radius, 2.0f * radius);
    return path;
}
} // namespace

CalverinLookAndFeel::CalverinLookAndFeel()
{
    setColour (juce::Label::textColourId, Palette::ink);
    setColour (juce::Slider::textBoxTextColourId, Palette::ink);
    setColour (juce::Slider::textBoxHighlightColourId, Palette::lacquerRed);
    setColour (juce::TextEditor::textColourId, Palette::ink);
    setColour (juce::TextEditor::backgroundColourId, Palette::panelDark);
}

const juce::Identifier& CalverinLookAndFeel::vintageValueProperty()
{
    // The identifier is built once, on first use, and the returned reference stays valid
    // afterwards. The code that sets the property and the code that reads it share this one
    // spelling.
    static const juce::Identifier property { "vintageValue" };
    return property;
}

const juce::Identifier& CalverinLookAndFeel::fixedPartsElsewhereProperty()
{
    static const juce::Identifier property { "knobFixedPartsElsewhere" };
    return property;
}

void CalverinLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                                bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    // The 0.7 inset keeps the 0.8 wide outline, which reaches 0.4 beyond the box, inside the
    // component. The clamp stops a button narrower than 1.4 from giving a negative size.
    const juce::Rectangle<float> box { 0.7f, 0.7f,
                                       std::max (static_cast<float> (button.getWidth()) - 1.4f, 0.0f),
                                       std::max (static_cast<float> (button.getHeight()) - 1.4f, 0.0f) };
    const auto toggled = button.getToggleState();

    // The toggled look takes precedence over the hover look; a press changes only the strength of
    // the outline below.
    if (toggled)
        g.setColour (Palette::withAlpha (Palette::amber, 46));
    else
        g.setColour (Palette::withAlpha (Palette::shadow, shouldDrawButtonAsHighlighted ? 82 : 51));

    g.fillRoundedRectangle (box, 3.0f);

    g.setColour (Palette::withAlpha (toggled ? Palette::amber : Palette::ink, shouldDrawButtonAsDown ? 191 : 71));
    g.drawRoundedRectangle (box, 3.0f, 0.8f);
}

void CalverinLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button,
                                          bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    drawEngravedText (g, button.getButtonText(), button.getWidth(), button.getHeight(), shouldDrawButtonAsHighlighted,
                      shouldDrawButtonAsDown, EngravedFit::squeezed);
}

void CalverinLookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    // A label without the property counts as false, so ordinary labels keep the stock drawing.
    if (! static_cast<bool> (label.getProperties().getWithDefault (vintageValueProperty(), false)))
    {
        LookAndFeel_V4::drawLabel (g, label);
        return;
    }

    const auto width = static_cast<float> (label.getWidth());
    const auto boxWidth = std::max (width - 1.4f, 0.0f);
    const auto boxHeight = std::max (static_cast<float> (label.getHeight()) - 1.4f, 0.0f);
    const juce::Rectangle<float> box { 0.7f, 0.7f, boxWidth, boxHeight };

    g.setGradientFill (juce::ColourGradient (Palette::readOutTop, 0.0f, 0.0f,
                                             Palette::readOutBottom, 0.0f, boxHeight + 0.7f, false));
    g.fillRoundedRectangle (box, 2.0f);

    g.setColour (Palette::withAlpha (Palette::shadow, 217));
    g.drawRoundedRectangle (box, 2.0f, 1.1f);

    // Drawn after the outline because it lies on the box's bottom edge. It starts at 2.7, the
    // inset plus the corner radius of 2, so it covers only the straight part of that edge.
    g.setColour (Palette::withAlpha (Palette::metal, 71));
    g.drawLine (2.7f, boxHeight + 0.7f, width - 2.7f, boxHeight + 0.7f, 0.7f);

    // The open text editor covers the window and shows the text itself.
    if (label.isBeingEdited())
        return;

    // The text follows the window height with a floor of 11: a label 24 high gives 0.55 * 22.6 =
    // 12.4, while one 20 high gives 10.2 and is raised to 11.
    g.setFont (makeConsolasFont (std::max (0.55f * boxHeight, 11.0f)));
    g.setColour (Palette::ink);
    g.drawText (label.getText(), juce::Rectangle<float> { 3.7f, 0.7f, std::max (boxWidth - 6.0f, 0.0f), boxHeight },
                juce::Justification::centred, true);
}

void CalverinLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                            float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    // When the property is set, whoever set it must have the fixed parts drawn beneath the slider.
    // Otherwise they are painted first here, since the grip has to cover the middle of the body.
    if (! static_cast<bool> (slider.getProperties().getWithDefault (fixedPartsElsewhereProperty(), false)))
        drawKnobFixedParts (g, x, y, width, height, rotaryStartAngle, rotaryEndAngle, slider);

    drawKnobMovingParts (g, x, y, width, height, sliderPos, rotaryStartAngle, rotaryEndAngle);
}

void CalverinLookAndFeel::drawKnobFixedParts (juce::Graphics& g, int x, int y, int width, int height,
                                              float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    const auto w = static_cast<float> (width);
    const auto h = static_cast<float> (height);
    // A 100 x 100 area gives r = 42, so the ticks end 37 from the centre and the scale texts are
    // centred 44.3 from it, close to the edge at 50.
    const auto r = 0.42f * std::min (w, h);
    const auto cx = static_cast<float> (x) + 0.5f * w;
    const auto cy = static_cast<float> (y) + 0.5f * h;
    const auto angleOf = [=] (float proportion) { return rotaryStartAngle + proportion * (rotaryEndAngle - rotaryStartAngle); };
    const auto gripRadius = 0.66f * r;

    // Tick ring: fixed to the panel, linear in the knob's travel.
    for (int i = 0; i <= 20; ++i)
    {
        const auto angle = angleOf (static_cast<float> (i) / 20.0f);

        // The 21 ticks bound 20 equal steps; 0, 5, 10, 15 and 20 are the long ones, at the quarter
        // points of the travel.
        if (i % 5 == 0)
        {
            g.setColour (Palette::withAlpha (Palette::ink, 229));
            drawRadialLine (g, cx, cy, 0.75f * r, 0.88f * r, angle, 1.4f);
        }
        else
        {
            g.setColour (Palette::withAlpha (Palette::ink, 128));
            drawRadialLine (g, cx, cy, 0.81f * r, 0.88f * r, angle, 0.75f);
        }
    }

    // Scale labels follow the slider's own range mapping (Decay is skewed), so a label
    // sits where the knob really points at that value.
    g.setFont (makeArialFont (std::max (0.16f * r, 10.5f), juce::Font::plain));

    for (const auto& mark : scaleFor (slider.getName()))
    {
        const auto angle = angleOf (static_cast<float> (slider.valueToProportionOfLength (mark.value)));

        g.setColour (Palette::withAlpha (Palette::ink, 230));
        // Each mark brings its own long tick, because on a skewed scale its angle can fall between
        // the ticks of the even ring.
        drawRadialLine (g, cx, cy, 0.75f * r, 0.88f * r, angle, 1.4f);

        g.setColour (Palette::withAlpha (Palette::ink, 219));
        const auto textArea = juce::Rectangle<float> (0.48f * r, 0.2f * r).withCentre (polar (cx, cy, 1.055f * r, angle));
        g.drawText (mark.text, textArea, juce::Justification::centred, true);
    }

    // This is the grip's shadow, kept in the fixed layer because it does not turn. It must come
    // before the body, which would otherwise be darkened by it.
    juce::DropShadow (Palette::withAlpha (Palette::shadow, 191), juce::roundToInt (0.1f * r),
                      { 1, juce::roundToInt (0.08f * r) })
        .drawForPath (g, circle (cx, cy, gripRadius));

    const auto bodyRadius = 0.7f * r;
    // The body is slightly wider than the grip, 0.7 r against 0.66 r, so a thin rim of this
    // gradient stays visible around it.
    g.setGradientFill (juce::ColourGradient (Palette::metal.brighter (0.35f), cx, cy - bodyRadius,
                                             Palette::metal.darker (0.65f), cx, cy + bodyRadius, false));
    g.fillPath (circle (cx, cy, bodyRadius));
    g.setColour (Palette::panelDark);
    g.strokePath (circle (cx, cy, bodyRadius), juce::PathStrokeType (1.0f));
}

void CalverinLookAndFeel::drawKnobMovingParts (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                               float rotaryStartAngle, float rotaryEndAngle)
{
    const auto w = static_cast<float> (width);
    const auto h = static_cast<float> (height);
    const auto r = 0.42f * std::min (w, h);
    const auto cx = static_cast<float> (x) + 0.5f * w;
    const auto cy = static_cast<float> (y) + 0.5f * h;
    // sliderPos is the proportion of the travel, 0 at the start angle and 1 at the end angle, with
    // any skew already applied by the slider.
    const auto pointerAngle = rotaryStartAngle + sliderPos * (rotaryEndAngle - rotaryStartAngle);
    const auto gripRadius = 0.66f * r;
    const auto capRadius = 0.63f * gripRadius;
    const auto twoPi = juce::MathConstants<float>::twoPi;

    // The knurled grip and its lines are laid out from the pointer angle, so they turn
    // with the value like a real knob.
    juce::Path grip;

    for (int k = 0; k < 144; ++k)
    {
        // Bit 1 of k switches the radius after each pair of vertices: 0 and 1 are outer, 2 and 3
        // inner, 4 and 5 outer again. The 144 vertices thus form 36 teeth of 10 degrees.
        const auto radius = (k & 2) == 0 ? gripRadius : 0.975f * gripRadius;
        const auto vertex = polar (cx, cy, radius, pointerAngle + twoPi * static_cast<float> (k) / 144.0f);

        if (k == 0)
            grip.startNewSubPath (vertex);
        else
            grip.lineTo (vertex);
    }

    grip.closeSubPath();
    // The gradient is fixed to the panel rather than to the pointer, so the light keeps coming
    // from the top left while the teeth turn.
    g.setGradientFill (juce::ColourGradient (Palette::gripLight, cx - gripRadius, cy - gripRadius,
                                             Palette::gripDark, cx + gripRadius, cy + gripRadius, false));
    g.fillPath (grip);
    g.setColour (Palette::shadow);
    g.strokePath (grip, juce::PathStrokeType (0.9f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

    // There is one line for each tooth: line j has the angle of vertex 4 * j, where a tooth
    // begins.
    for (int j = 0; j < 36; ++j)
    {
        const auto angle = pointerAngle + twoPi * static_cast<float> (j) / 36.0f;
        // The cosine is positive in the upper half of the knob, so lines there are brighter
        // whatever the pointer angle. It also accepts angles beyond a full turn without wrapping.
        g.setColour (Palette::withAlpha (Palette::metal, std::cos (angle) > 0.0f ? 51 : 18));
        drawRadialLine (g, cx, cy, 0.87f * gripRadius, 0.97f * gripRadius, angle, 1.0f);
    }

    g.setColour (Palette::capBase);
    // This disc ends at 0.84 of the grip radius, just inside the grip lines that start at 0.87, so
    // it does not cover them.
    g.fillPath (circle (cx, cy, 0.84f * gripRadius));

    const auto capFace = circle (cx, cy, capRadius);
    g.setGradientFill (juce::ColourGradient (Palette::capLight, cx - capRadius, cy - capRadius,
                                             Palette::capDark, cx + capRadius, cy + capRadius, false));
    g.fillPath (capFace);

    {
        // The clip to the cap must end with this block: the rim and the pointer drawn later reach
        // outside the cap face.
        const juce::Graphics::ScopedSaveState brushed (g);
        g.reduceClipRegion (capFace);
        g.setColour (Palette::withAlpha (Palette::ink, 36));

        // The lines stay 1.6 apart at every size, so their number follows the cap. A cap radius of
        // 17.46 gives 22 lines, at offsets 0 to 33.6; a radius of 0 leaves the loop at once.
        for (int line = 0;; ++line)
        {
            const auto lineY = cy - capRadius + 1.6f * static_cast<float> (line);

            if (lineY >= cy + capRadius)
                break;

            g.drawLine (cx - capRadius, lineY, cx + capRadius, lineY, 0.5f);
        }
    }

    const auto outerRim = std::max (2.0f * capRadius + 1.2f, 0.0f);
    g.setColour (Palette::withAlpha (Palette::shadow, 191));
    g.drawEllipse (cx - capRadius - 0.6f, cy - capRadius - 0.6f, outerRim, outerRim, 1.5f);

    // The inner rim lies 0.8 inside the cap edge, so a cap radius under 0.8 would make its
    // diameter negative without the clamp.
    const auto innerRim = std::max (2.0f * capRadius - 1.6f, 0.0f);
    g.setColour (Palette::withAlpha (Palette::ink, 102));
    g.drawEllipse (cx - capRadius + 0.8f, cy - capRadius + 0.8f, innerRim, innerRim, 0.7f);

    // The pointer bars keep their width at every size; only their length follows the knob.
    const auto pointerTransform = juce::AffineTransform::rotation (pointerAngle).translated (cx, cy);

    juce::Path shadowBar;
    // Both bars are laid out around the origin pointing up, so rotating before moving to the
    // centre matches the angles of polar(). This one is 1.25 wider on each side and 0.02 of the
    // grip radius longer at each end than the face bar, which leaves a dark border.
    shadowBar.addRoundedRectangle (-2.9f, -0.9f * gripRadius, 5.8f, 0.61f * gripRadius, 1.2f);
    g.setColour (Palette::withAlpha (Palette::panelDark, 217));
    g.fillPath (shadowBar, pointerTransform);

    juce::Path faceBar;
    faceBar.addRoundedRectangle (-1.65f, -0.88f * gripRadius, 3.3f, 0.57f * gripRadius, 0.8f);
    g.setColour (Palette::ink);
    g.fillPath (faceBar, pointerTransform);
}

juce::Label* CalverinLookAndFeel::createSliderTextBox (juce::Slider&)
{
    // The slider takes ownership of the returned label and deletes it.
    auto* label = new ValueLabel();
    label->getProperties().set (vintageValueProperty(), true);
    label->setJustificationType (juce::Justification::centred);
    // drawLabel() picks its own font size and colour for a marked label, so the font and text
    // colour set here do not affect the painted value.
    label->setFont (makeConsolasFont (14.0f));
    label->setColour (juce::Label::textColourId, Palette::ink);
    return label;
}
