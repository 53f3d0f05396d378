#include "LivePart.h"

LivePart::LivePart (juce::Rectangle<float> canvasArea)
    : area (canvasArea)
{
    setInterceptsMouseClicks (false, false);
}

// Every pixel a repaint of anything inside the part's area may cover, so that the part
// never cuts short a repaint it asks for.
void LivePart::setFrame (const CanvasFrame& newFrame)
{
    frame = newFrame;
    setBounds (frame.repaintArea (area, edgeMargin));
}

std::unique_ptr<juce::AccessibilityHandler> LivePart::createAccessibilityHandler()
{
    return createIgnoredAccessibilityHandler (*this);
}

// Back at the editor's origin, then the editor's canvas transform: on a plain context
// the origin moves by whole pixels only, so the result is the editor's transform to the
// last bit, which a transform made relative to the part's own origin would not be.
void LivePart::useCanvas (juce::Graphics& g) const
{
    g.setOrigin (-getPosition());
    g.addTransform (frame.transform());
}

bool LivePart::needsDrawing (juce::Graphics& g, juce::Rectangle<float> canvasArea)
{
    return g.clipRegionIntersects (canvasArea.expanded (edgeMargin).getSmallestIntegerContainer());
}

void LivePart::repaintCanvasArea (juce::Rectangle<float> canvasArea, float marginInUnits, juce::RectangleList<int>& repainted)
{
    const auto window = frame.repaintArea (canvasArea, marginInUnits).getIntersection (getBounds());
    repainted.addWithoutMerging (window);
    repaint (window - getPosition());
}
