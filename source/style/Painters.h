#pragma once

#include <juce_graphics/juce_graphics.h>

// Painters shared by the editor face and the about card, so both plates look alike.

// "Arial" at the given pixel height with JUCE style flags (0 plain, 1 bold, 2 italic,
// 4 underlined). The face is asked for by name; where it is missing, JUCE's fallback
// chooses.
[[nodiscard]] juce::Font makeArialFont (float height, int styleFlags);

// "Consolas", style "Regular", at the given pixel height: the read-out windows' typeface.
[[nodiscard]] juce::Font makeConsolasFont (float height);

// How engraved text fits its control: squeezed into the box less 3 pixels a side (text
// buttons), or centred in the whole box with an ellipsis (the donation links).
enum class EngravedFit
{
    squeezed,
    ellipsis
};

// The engraved caption of a control of the given size: bold Arial at 0.57 of its height
// (at least 11), cream dimmed while held and while idle, full while hovered, with a thin
// underline while the mouse is over it.
void drawEngravedText (juce::Graphics& g, const juce::String& text, int width, int height,
                       bool highlighted, bool down, EngravedFit fit);

// The oxblood lacquered plate: diagonal gradient, a fixed hairline texture (identical on
// every paint, so the face never shimmers at 30 repaints a second) and bevel outlines.
void drawPlate (juce::Graphics& g, juce::Rectangle<float> area);

// A slotted screw head centred on centre, its slot turned by angle radians clockwise.
void drawScrew (juce::Graphics& g, juce::Point<float> centre, float angle);

// A rectangle of a design frame placed into a component whose frame is scaled by scale
// and has its origin at (offsetX, offsetY). Each edge is rounded to the nearest pixel,
// halves to even, so that children snap to whole pixels the same way at every size.
[[nodiscard]] juce::Rectangle<int> placeInFrame (juce::Rectangle<float> designArea,
                                                 float scale, float offsetX, float offsetY) noexcept;
