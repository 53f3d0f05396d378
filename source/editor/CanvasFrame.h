#pragma once

#include <juce_graphics/juce_graphics.h>

// How the editor's 960 x 620 design canvas sits in its window: scaled uniformly by scale
// and centred, the canvas origin at (offsetX, offsetY) in window pixels. The editor, its
// cached face and its live parts all map the canvas through one frame, so a part paints
// and repaints exactly the pixels the window shows it in.
struct CanvasFrame
{
    float scale = 1.0f;
    float offsetX = 0.0f;
    float offsetY = 0.0f;

    // The largest frame that fits a window of this size, centred in it.
    [[nodiscard]] static CanvasFrame fitting (int width, int height) noexcept;

    // Canvas units to window pixels.
    [[nodiscard]] juce::AffineTransform transform() const noexcept;

    // A child's bounds: each edge on the nearest window pixel, halves to even.
    [[nodiscard]] juce::Rectangle<int> place (juce::Rectangle<float> canvasArea) const noexcept;

    // The window pixels to repaint for a change inside canvasArea: the area grown by the
    // margin (strokes and anti-aliasing reaching past its edge), then to whole pixels and
    // one more, for the pixel that anti-aliasing may touch.
    [[nodiscard]] juce::Rectangle<int> repaintArea (juce::Rectangle<float> canvasArea, float marginInUnits) const noexcept;

    // The window pixels that lie wholly inside canvasArea.
    [[nodiscard]] juce::Rectangle<int> pixelsInside (juce::Rectangle<float> canvasArea) const noexcept;
};
