/*
 * Fits the editor's design canvas into a window of any size with one scale and two offsets, then
 * turns canvas rectangles into window pixels, rounding to suit placing, repainting or filling.
 */
#include "CanvasFrame.h"

#include "../style/Painters.h"
#include "EditorLayout.h"

#include <algorithm>
#include <cmath>

CanvasFrame CanvasFrame::fitting (int width, int height) noexcept
{
    const auto w = static_cast<float> (width);
    const auto h = static_cast<float> (height);
    const auto scale = std::min (h / EditorLayout::canvasHeight, w / EditorLayout::canvasWidth);
    // The slack is split evenly on both sides: a 1440 x 620 window gives scale 1 and offsets (240,
    // 0).
    return { scale, (w - scale * EditorLayout::canvasWidth) * 0.5f, (h - scale * EditorLayout::canvasHeight) * 0.5f };
}

juce::AffineTransform CanvasFrame::transform() const noexcept
{
    // Scaling comes first, so the offsets stay in window pixels and are not scaled themselves.
    return juce::AffineTransform::scale (scale).translated (offsetX, offsetY);
}

juce::Rectangle<int> CanvasFrame::place (juce::Rectangle<float> canvasArea) const noexcept
{
    return placeInFrame (canvasArea, scale, offsetX, offsetY);
}

juce::Rectangle<int> CanvasFrame::repaintArea (juce::Rectangle<float> canvasArea, float marginInUnits) const noexcept
{
    return canvasArea.expanded (marginInUnits).transformedBy (transform()).getSmallestIntegerContainer().expanded (1);
}

juce::Rectangle<int> CanvasFrame::pixelsInside (juce::Rectangle<float> canvasArea) const noexcept
{
    const auto area = canvasArea.transformedBy (transform());
    // Rounding inwards drops partly covered pixels: at scale 0.85 without offsets, x from 72 to
    // 916 becomes 61.2 to 778.6, hence 62 to 778.
    return juce::Rectangle<int>::leftTopRightBottom (static_cast<int> (std::ceil (area.getX())),
                                                     static_cast<int> (std::ceil (area.getY())),
                                                     static_cast<int> (std::floor (area.getRight())),
                                                     static_cast<int> (std::floor (area.getBottom())));
}
