#pragma once

#include <juce_graphics/juce_graphics.h>

// Painters shared by the editor face and the about card, so both plates look alike.

// "Arial" at the given pixel height with JUCE style flags (0 plain, 1 bold, 2 italic,
// 4 underlined). The face is asked for by name; where it is missing, JUCE's fallback
// chooses.
[[nodiscard]] juce::Font makeArialFont (float height, int styleFlags);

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
