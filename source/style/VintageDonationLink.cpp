#include "VintageDonationLink.h"

#include "CalverinIdentity.h"
#include "Painters.h"

VintageDonationLink::VintageDonationLink()
    : HyperlinkButton ("DONATE", juce::URL (Identity::donationUrl))
{
    setTooltip ("Make a donation");
}

void VintageDonationLink::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    drawEngravedText (g, getButtonText(), getWidth(), getHeight(), shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown,
                      EngravedFit::ellipsis);
}
