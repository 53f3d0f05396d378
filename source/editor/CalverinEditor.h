#pragma once

#include "../processor/CalverinProcessor.h"
#include "../style/AboutOverlay.h"
#include "../style/CalverinLookAndFeel.h"
#include "../style/VintageDonationLink.h"
#include "AttachedKnob.h"
#include "EditorLayout.h"
#include "RemovedButton.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <cstdint>
#include <memory>

// The plug-in window. Everything is laid out and painted on a 960 x 620 design canvas,
// scaled uniformly and centred in whatever size the host gives the window. A 33 ms timer
// polls what the processor publishes (learning state, listen flag, clip flags, spectrum)
// and repaints only what that changed. Everything that never changes between ticks (the
// plate, texts, panel frames, the knobs' scales, shadows and bodies) is painted once
// into an image at the window's pixel scale and rebuilt only when the size or the scale
// changes; a paint copies the part of it that is being repainted and draws the live
// parts (clip lamps, status lines, spectrum curves) over it.
//
// Message thread only. The processor outlives the editor; the editor shares with the
// audio thread only atomics and the spectrum's sequence counter, so it never blocks it.
class CalverinEditor final : public juce::AudioProcessorEditor,
                             public juce::Timer
{
public:
    explicit CalverinEditor (CalverinProcessor& processorToEdit);
    ~CalverinEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // One poll of the processor: LEARN/CANCEL text, listen toggle, clip lamps, spectrum,
    // then a repaint of whatever of the lamps, the status lines and the curves changed.
    void timerCallback() override;

    struct StatusLines
    {
        juce::String title;
        juce::String explanation;
    };

    // The two status lines for a learning state; listening wins over every state.
    [[nodiscard]] static StatusLines statusLinesFor (LearnState state, float learnProgress,
                                                     float learnedDecay, bool listening);

    [[nodiscard]] float getUiScale() const noexcept { return uiScale; }
    [[nodiscard]] juce::Point<float> getUiOffset() const noexcept { return { uiOffsetX, uiOffsetY }; }
    [[nodiscard]] float getDisplayedLevel (int row, int band) const noexcept { return displayedSpectra[row][band]; }
    [[nodiscard]] int getClipHoldTicks (int channel) const noexcept { return clipHoldTicks[channel]; }
    [[nodiscard]] const AboutOverlay* getAboutOverlay() const noexcept { return aboutOverlay.get(); }

    // For the render comparisons and the paint benchmark: true paints every layer
    // afresh on every paint and repaints the whole window on every tick, the way the
    // editor drew before it cached anything. The picture must be the same either way.
    void setImmediateModePaint (bool shouldPaintImmediately);

    // The window areas the last tick asked to repaint (the children repaint themselves).
    [[nodiscard]] const juce::RectangleList<int>& getAreasRepaintedByLastTick() const noexcept { return tickRepaints; }

private:
    // Everything the status lines and the progress bar are drawn from: a tick compares it
    // to decide whether they need repainting, without building their texts.
    struct StatusView
    {
        LearnState state = LearnState::idle;
        bool listening = false;
        float progress = 0.0f;     // only while capturing
        float learnedDecay = 0.0f; // only once learned

        [[nodiscard]] bool operator== (const StatusView& other) const noexcept;
    };

    // The paint sequence draws the face layer, the live layer or both; each step keeps
    // its place in the sequence whichever layers are drawn.
    enum class Layer
    {
        face = 1,
        live = 2,
        both = 3
    };

    [[nodiscard]] static bool drawsFace (Layer layer) noexcept { return (static_cast<int> (layer) & 1) != 0; }
    [[nodiscard]] static bool drawsLive (Layer layer) noexcept { return (static_cast<int> (layer) & 2) != 0; }

    void learnClicked();
    void showAbout();
    void updateClipHold() noexcept;
    [[nodiscard]] bool takeSpectrumSnapshot() noexcept; // true when the displayed curves moved
    void repaintWhatChanged (bool spectrumMoved);
    void repaintCanvasArea (juce::Rectangle<float> canvasArea, float marginInUnits = 2.0f);
    [[nodiscard]] StatusView currentStatusView() const noexcept;
    void traceCurve (juce::Path& line, int row) const;
    void updateCurveStrokes();

    void paintCanvas (juce::Graphics& g, Layer layer) const;
    void paintClipLamps (juce::Graphics& g, Layer layer) const;
    void paintPilotLamp (juce::Graphics& g) const;
    void paintStatusPanel (juce::Graphics& g, Layer layer) const;
    void paintKnobCells (juce::Graphics& g) const;
    void paintSpectrumPanel (juce::Graphics& g, Layer layer) const;
    void paintSpectrumCurves (juce::Graphics& g) const;
    static void paintSpectrumGround (juce::Graphics& g);
    void paintFooter (juce::Graphics& g) const;
    void paintKnobFixedParts (juce::Graphics& g);
    [[nodiscard]] const juce::Image& faceAt (float pixelScale);
    void setKnobsDrawFixedParts (bool drawFixedParts);

    [[nodiscard]] juce::Rectangle<int> toWindow (juce::Rectangle<float> canvasArea) const noexcept;
    [[nodiscard]] juce::Rectangle<int> plotGroundInWindow() const noexcept;
    [[nodiscard]] juce::AffineTransform canvasTransform() const noexcept;

    static constexpr int numKnobs = EditorLayout::numKnobs;

    CalverinProcessor& processorRef;
    CalverinLookAndFeel lookAndFeel;
    KnobRow knobs;
    juce::TextButton learnButton { "LEARN" };
    juce::TextButton bypassButton { "BYPASS" };
    juce::TextButton aboutButton { "ABOUT" };
    RemovedButton listenButton;
    std::unique_ptr<VintageDonationLink> donationLink;
    std::unique_ptr<AboutOverlay> aboutOverlay;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> bypassAttachment;
    juce::TooltipWindow tooltipWindow { this, 600 };
    float displayedSpectra[numDisplayRows][numDisplayBands];
    int clipHoldTicks[2] { 0, 0 };
    std::uint64_t lastSnapshotStamp = 0;
    int staleTicks = 0;
    float uiScale = 1.0f;
    float uiOffsetX = 0.0f;
    float uiOffsetY = 0.0f;
    bool immediateModePaint = false;
    juce::Image faceImage;                               // the static face in physical pixels, opaque; invalid until painted
    float faceScale = 0.0f;                              // the pixel scale faceImage was drawn at
    juce::Path curveLine;                                // scratch for building a curve, reused
    std::array<juce::Path, numDisplayRows> curveStrokes; // the curves' outlines, canvas units
    juce::Rectangle<float> curvesArea;                   // what the outlines cover, canvas units
    bool lampsShownLit[2] { false, false };
    StatusView statusShown;
    juce::RectangleList<int> tickRepaints;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CalverinEditor)
};
