#pragma once

#include "../processor/CalverinProcessor.h"
#include "../style/AboutOverlay.h"
#include "../style/CalverinLookAndFeel.h"
#include "../style/VintageDonationLink.h"
#include "AttachedKnob.h"
#include "CanvasFrame.h"
#include "ClipLamps.h"
#include "EditorFace.h"
#include "SpectrumDisplay.h"
#include "StatusPanel.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// The plug-in window. Everything is laid out on a 960 x 620 design canvas (EditorLayout),
// scaled uniformly and centred in whatever size the host gives the window. The static
// face (EditorFace) is painted once and copied; the live parts (clip lamps, status panel,
// spectrum) and the controls are children drawn over it, the live parts beneath all the
// others. A 33 ms timer polls what the processor publishes through the live parts, each
// of which repaints only what changed in it.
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

    // One poll of the processor by each live part: clip lamps, status panel, spectrum.
    void timerCallback() override;

    [[nodiscard]] float getUiScale() const noexcept { return frame.scale; }
    [[nodiscard]] juce::Point<float> getUiOffset() const noexcept { return { frame.offsetX, frame.offsetY }; }
    [[nodiscard]] float getDisplayedLevel (int row, int band) const noexcept { return spectrum.getDisplayedLevel (row, band); }
    [[nodiscard]] int getClipHoldTicks (int channel) const noexcept { return clipLamps.getHoldTicks (channel); }
    [[nodiscard]] const AboutOverlay* getAboutOverlay() const noexcept { return aboutOverlay.get(); }

    // For the render comparisons and the paint benchmark: true paints every layer
    // afresh on every paint and repaints the whole window on every tick, the way the
    // editor drew before it cached anything. The picture must be the same either way.
    void setImmediateModePaint (bool shouldPaintImmediately);

    // The window areas the last tick asked to repaint (the controls repaint themselves).
    [[nodiscard]] const juce::RectangleList<int>& getAreasRepaintedByLastTick() const noexcept { return tickRepaints; }

private:
    void showAbout();
    void letKnobsDrawFixedParts (bool drawFixedParts);

    CalverinProcessor& processorRef;
    CalverinLookAndFeel lookAndFeel;
    KnobRow knobs;
    ClipLamps clipLamps;
    StatusPanel statusPanel;
    SpectrumDisplay spectrum;
    juce::TextButton bypassButton { "BYPASS" };
    juce::TextButton aboutButton { "ABOUT" };
    std::unique_ptr<VintageDonationLink> donationLink;
    std::unique_ptr<AboutOverlay> aboutOverlay;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> bypassAttachment;
    juce::TooltipWindow tooltipWindow { this, 600 };
    CanvasFrame frame;
    bool immediateModePaint = false;
    EditorFace face { knobs };
    juce::RectangleList<int> tickRepaints;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CalverinEditor)
};
