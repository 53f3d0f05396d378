#pragma once

#include "../processor/CalverinProcessor.h"
#include "../style/AboutOverlay.h"
#include "../style/CalverinLookAndFeel.h"
#include "../style/VintageDonationLink.h"
#include "RemovedButton.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <cstdint>
#include <memory>

// The plug-in window. Everything is laid out and painted on a 960 x 620 design canvas,
// scaled uniformly and centred in whatever size the host gives the window. A 33 ms timer
// polls what the processor publishes (learning state, listen flag, clip flags, spectrum)
// and repaints the whole window on every tick; nothing is cached between paints.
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
    // then a full repaint.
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

private:
    void learnClicked();
    void showAbout();
    void updateClipHold() noexcept;
    void takeSpectrumSnapshot() noexcept;

    void paintClipLamps (juce::Graphics& g) const;
    void paintPilotLamp (juce::Graphics& g) const;
    void paintStatusPanel (juce::Graphics& g) const;
    void paintKnobCells (juce::Graphics& g) const;
    void paintSpectrumPanel (juce::Graphics& g) const;
    void paintFooter (juce::Graphics& g) const;

    [[nodiscard]] juce::Rectangle<int> toWindow (float x, float y, float w, float h) const noexcept;

    static constexpr int numKnobs = 5;

    CalverinProcessor& processorRef;
    CalverinLookAndFeel lookAndFeel;
    std::array<juce::Slider, numKnobs> knobs;
    std::array<std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>, numKnobs> knobAttachments;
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

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CalverinEditor)
};
