#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The DONATE link of the editor's footer and of the about card. It opens the maker's
// donation page in the default browser (the base button's behaviour) and is drawn like
// the engraved button texts, without a box, so it reads as part of the face.
class VintageDonationLink final : public juce::HyperlinkButton
{
public:
    VintageDonationLink();

private:
    void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VintageDonationLink)
};
