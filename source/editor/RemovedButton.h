#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// A momentary button: onHoldChange (true) on press, onHoldChange (false) on release.
// JUCE delivers the release to the pressed component even when the pointer has left it,
// so every hold ends. Whether the button shows as on is left to its owner, which mirrors
// what the processor actually plays.
class RemovedButton final : public juce::TextButton
{
public:
    RemovedButton() = default;
    using TextButton::TextButton;

    std::function<void (bool held)> onHoldChange;

    void mouseDown (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RemovedButton)
};
