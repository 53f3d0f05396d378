#include "ValueLabel.h"

#include "Painters.h"
#include "Palette.h"

juce::TextEditor* ValueLabel::createEditorComponent()
{
    auto* textEditor = Label::createEditorComponent();

    // Sized from the label's height at the moment the editor opens, never below 11 px.
    textEditor->applyFontToAllText (makeConsolasFont (std::max (0.54f * static_cast<float> (getHeight()), 11.0f)));
    textEditor->setColour (juce::TextEditor::backgroundColourId, Palette::panelDark);
    textEditor->setColour (juce::TextEditor::textColourId, Palette::ink);
    textEditor->setColour (juce::TextEditor::highlightColourId, Palette::lacquerRed);
    textEditor->setColour (juce::TextEditor::focusedOutlineColourId, Palette::metal);
    textEditor->setJustification (juce::Justification::centred);
    return textEditor;
}
