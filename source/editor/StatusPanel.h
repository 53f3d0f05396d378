#pragma once

#include "../processor/CalverinProcessor.h"
#include "LivePart.h"
#include "RemovedButton.h"

// The status panel's live side: LEARN (CANCEL while learning), LISTEN REMOVED held to
// hear the removed signal, and the two status lines with the capture's progress bar
// between them. BYPASS sits on the same engraved panel but belongs to the editor; the
// panel's frame belongs to the cached face.
//
// The two buttons are the panel's, but they sit on the editor itself, above the panel,
// as every control does: on a screen scaled by a factor such as 1.2, a control nested
// one component deeper is placed through one more rounded float product, and its
// anti-aliased edges can come out a level or two apart from the same button's on the
// editor.
class StatusPanel final : public LivePart
{
public:
    explicit StatusPanel (CalverinProcessor& processorToShow);

    struct Lines
    {
        juce::String title;
        juce::String explanation;
    };

    // The two status lines for a learning state; listening wins over every state.
    [[nodiscard]] static Lines linesFor (LearnState state, float learnProgress, float learnedDecay, bool listening);

    // One poll: LEARN or CANCEL, the listen toggle as the processor plays it, and a
    // repaint of the lines and the bar when what they show changed.
    void poll (juce::RectangleList<int>& repainted);

    // The panel's frame, in canvas units.
    static void paintFace (juce::Graphics& g);

    // Puts LEARN and LISTEN REMOVED on the editor; once, after the panel itself.
    void addButtonsTo (juce::Component& editor);

    void setFrame (const CanvasFrame& newFrame) override;
    void paint (juce::Graphics& g) override;

private:
    // Everything the lines and the bar are drawn from: a poll compares it to decide
    // whether they need repainting, without building their texts.
    struct View
    {
        LearnState state = LearnState::idle;
        bool listening = false;
        float progress = 0.0f;     // only while capturing
        float learnedDecay = 0.0f; // only once learned

        [[nodiscard]] bool operator== (const View& other) const noexcept;
    };

    [[nodiscard]] View currentView() const noexcept;
    void learnClicked();

    CalverinProcessor& processor;
    juce::TextButton learnButton { "LEARN" };
    RemovedButton listenButton;
    View shown;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StatusPanel)
};
