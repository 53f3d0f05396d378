#include "VintageDonationLink.h"

#include "CalverinIdentity.h"
#include "Painters.h"
#include "Palette.h"

VintageDonationLink::VintageDonationLink()
    : HyperlinkButton ("DONATE", juce::URL (Identity::donationUrl))
{
    setTooltip ("Make a donation");
}

void VintageDonationLink::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    const auto width = static_cast<float> (getWidth());
    const auto height = static_cast<float> (getHeight());
    const auto alpha = shouldDrawButtonAsDown ? 166 : (shouldDrawButtonAsHighlighted ? 255 : 178);

    g.setFont (makeArialFont (std::max (0.57f * height, 11.0f), juce::Font::bold));
    g.setColour (Palette::withAlpha (Palette::ink, alpha));
    g.drawText (getButtonText(), getLocalBounds().toFloat(), juce::Justification::centred, true);

    if (shouldDrawButtonAsHighlighted)
        g.drawLine (8.0f, height - 3.0f, width - 8.0f, height - 3.0f, 0.7f);
}
