#pragma once

#include "AttachedKnob.h"
#include "CanvasFrame.h"

#include <juce_graphics/juce_graphics.h>

// The editor's static face: everything that never changes between the timer's polls
// (the plate, its texts, the panels' frames and grounds, the clip lamps' bezels, the
// knobs' scales, shadows and bodies). It is painted once into an image at the window's
// pixel scale and rebuilt only when the size or the scale changes; the live parts and
// the controls draw over it.
class EditorFace
{
public:
    explicit EditorFace (KnobRow& knobsToDrawBeneath) : knobs (knobsToDrawBeneath) {}

    // The face on the canvas, in canvas units; the knobs' fixed parts are not part of it.
    static void paintCanvas (juce::Graphics& g);

    // The whole face of a window of the given size and frame, in physical pixels at
    // pixelScale (opaque), painted now unless it already is.
    [[nodiscard]] const juce::Image& imageFor (int width, int height, const CanvasFrame& frame, float pixelScale);

    // The window's size, its frame or what the knobs draw themselves changed.
    void forget() noexcept { image = {}; }

private:
    KnobRow& knobs;
    juce::Image image;       // invalid until painted
    float imageScale = 0.0f; // the pixel scale image was painted at

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EditorFace)
};
