#pragma once

#include "CanvasFrame.h"

#include <juce_gui_basics/juce_gui_basics.h>

// A live part of the editor's face (the clip lamps, the status panel, the spectrum): a
// direct child of the editor laid over the cached face, drawing only what changes
// between the editor's timer polls and repainting only what a poll found changed.
//
// A part draws in canvas units with exactly the transform the editor's own paint uses,
// so its strokes land on the same pixels with the same coverage as if the editor drew
// them. It is invisible to the mouse and to accessibility, so the window behaves as if
// the part were not there.
class LivePart : public juce::Component
{
public:
    // The part's place on the canvas: everything it draws lies inside.
    explicit LivePart (juce::Rectangle<float> canvasArea);

    // Follows the editor's frame; a part with buttons of its own places them too.
    virtual void setFrame (const CanvasFrame& newFrame);

    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

protected:
    // How far, in canvas units, strokes and anti-aliasing may reach past an area's edge.
    static constexpr float edgeMargin = 2.0f;

    // Sets up a paint's context to draw in canvas units, as the editor's paint would.
    void useCanvas (juce::Graphics& g) const;

    // Whether a paint on the canvas must draw what lies in canvasArea: false where the
    // repainted region misses it and its edge margin.
    [[nodiscard]] static bool needsDrawing (juce::Graphics& g, juce::Rectangle<float> canvasArea);

    // Repaints a change inside canvasArea (see CanvasFrame::repaintArea) and adds the
    // window pixels asked for to repainted.
    void repaintCanvasArea (juce::Rectangle<float> canvasArea, float marginInUnits, juce::RectangleList<int>& repainted);

private:
    const juce::Rectangle<float> area;
    CanvasFrame frame;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LivePart)
};
