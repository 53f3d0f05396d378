#pragma once

#include "VintageDonationLink.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

// The about card, laid over the whole editor: the window dims and a small lacquered
// plate shows the product, its version, the maker, a web-site link, DONATE and CLOSE.
// Everything is laid out on a 960 x 410 design frame scaled into the overlay's bounds.
// The overlay never closes itself: CLOSE, a click outside the card and Escape call
// onClose, and the owner decides what closing means (the editor hides it for reuse).
class AboutOverlay final : public juce::Component
{
public:
    explicit AboutOverlay (std::function<void()> closeAction);

    void mouseDown (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;

    // The card's rectangle in component pixels, unrounded: what a click must hit to keep
    // the overlay open.
    [[nodiscard]] juce::Rectangle<float> getCardBounds() const noexcept;

private:
    std::function<void()> onClose;
    std::array<juce::Label, 3> infoLabels; // title, version line, credit line
    VintageDonationLink donationLink;
    juce::HyperlinkButton websiteLink;
    juce::TextButton closeButton { "CLOSE" };
    float uiScale = 1.0f;
    float uiOffsetX = 0.0f;
    float uiOffsetY = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AboutOverlay)
};
