#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A knob's value read-out, created by CalverinLookAndFeel::createSliderTextBox and owned
// by the knob. It only changes the in-place text editor so that typing a value looks
// like the read-out window it replaces (same typeface, cream on near-black); drawing
// belongs to the look-and-feel, text and editing to juce::Label.
class ValueLabel final : public juce::Label
{
public:
    ValueLabel() = default;

protected:
    juce::TextEditor* createEditorComponent() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ValueLabel)
};
