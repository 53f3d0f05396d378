#pragma once

#include "../dsp/SpectrumSnapshot.h"
#include "LivePart.h"

#include <array>
#include <cstdint>

// The spectrum panel's curves: input, output and removed, 20 Hz .. 20 kHz across,
// 0 dB .. -90 dB down. A poll takes the processor's latest snapshot (instant rise, 30 %
// fall per poll, a slow sink once the snapshots stop) and repaints only the strip the old
// and the new curves cover. The ground, the grid, the legend and the scale belong to the
// cached face.
class SpectrumDisplay final : public LivePart
{
public:
    explicit SpectrumDisplay (const SpectrumSnapshot& snapshotToShow);

    // One poll: the displayed levels follow the snapshot; a repaint where the curves moved.
    void poll (juce::RectangleList<int>& repainted);

    // True strokes the curves afresh on every paint (the immediate-mode paint); false
    // fills outlines made once per change of the levels. Both give the same pixels.
    void setStrokesAfresh (bool shouldStrokeAfresh) noexcept { strokesAfresh = shouldStrokeAfresh; }

    [[nodiscard]] float getDisplayedLevel (int row, int band) const noexcept { return displayed[row][band]; }

    // The panel's part of the face, in canvas units.
    static void paintFace (juce::Graphics& g);

    // What the face shows inside the plot's ground (EditorLayout::spectrumPlotGround),
    // in the face's order: filling it afresh gives the face's own pixels there.
    static void paintGround (juce::Graphics& g);

    void paint (juce::Graphics& g) override;

private:
    [[nodiscard]] bool takeSnapshot() noexcept; // true when the displayed curves moved
    void traceCurve (juce::Path& line, int row) const;
    void updateCurveStrokes();

    const SpectrumSnapshot& snapshot;
    DisplayLevels displayed;
    std::uint64_t lastStamp = 0;
    int staleTicks = 0;
    bool strokesAfresh = false;
    juce::Path curveLine;                                // scratch for building a curve, reused
    std::array<juce::Path, numDisplayRows> curveStrokes; // the curves' outlines, canvas units
    juce::Rectangle<float> curvesArea;                   // what the outlines cover, canvas units

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpectrumDisplay)
};
