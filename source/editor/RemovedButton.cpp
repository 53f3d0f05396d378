#include "RemovedButton.h"

void RemovedButton::mouseDown (const juce::MouseEvent& event)
{
    TextButton::mouseDown (event);

    if (isEnabled() && onHoldChange)
        onHoldChange (true);
}

void RemovedButton::mouseUp (const juce::MouseEvent& event)
{
    TextButton::mouseUp (event);

    if (onHoldChange)
        onHoldChange (false);
}
