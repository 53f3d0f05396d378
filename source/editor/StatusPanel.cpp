/*
 * Shows the learning state as two lines of text and a progress bar, and turns two buttons into
 * calls on the processor. The processor holds the state: a click or a hold writes to it, and a
 * poll reads it back, sets the button text and toggle, and asks for a repaint only when the View
 * it compares has changed. Painting reads the processor again instead of the stored View, which
 * serves for that comparison alone.
 */
#include "StatusPanel.h"

#include "../style/Painters.h"
#include "../style/Palette.h"
#include "EditorLayout.h"

namespace
{
[[nodiscard]] bool isLearning (LearnState state) noexcept
{
    // Both phases count as learning, so the button still reads CANCEL, and still cancels, while
    // the decay is being estimated after the capture.
    return state == LearnState::capturing || state == LearnState::estimating;
}
} // namespace

StatusPanel::StatusPanel (CalverinProcessor& processorToShow)
    : LivePart (EditorLayout::statusPanel),
      processor (processorToShow)
{
    listenButton.setButtonText ("LISTEN REMOVED");
    listenButton.setName ("Listen removed signal");
    listenButton.onHoldChange = [this] (bool held) { processor.listenRemoved.store (held); };
    listenButton.setTooltip ("Hold to hear the removed signal, including any original sound affected by the "
                             "processing. Release to return to normal.");

    learnButton.onClick = [this] { learnClicked(); };
    learnButton.setTooltip ("Play eight seconds including exposed room tails and pauses. Learn estimates Decay "
                            "without AI. Other controls are kept.");

    // Starting from the present state keeps the first poll from repainting when nothing has
    // changed since construction.
    shown = currentView();
}

void StatusPanel::learnClicked()
{
    // The state is asked at the click, not taken from the button's text, which can be one poll
    // old.
    if (isLearning (processor.getLearnState()))
        processor.cancelLearning();
    else
        processor.startLearning(); // a refused start leaves the status panel as it is
}

void StatusPanel::addButtonsTo (juce::Component& editor)
{
    editor.addAndMakeVisible (learnButton);
    editor.addAndMakeVisible (listenButton);
}

void StatusPanel::setFrame (const CanvasFrame& newFrame)
{
    LivePart::setFrame (newFrame);
    // The buttons are children of the editor, not of this panel, so moving the panel does not move
    // them; they have to be placed here on every new frame.
    learnButton.setBounds (newFrame.place (EditorLayout::learnButton));
    listenButton.setBounds (newFrame.place (EditorLayout::listenButton));
}

void StatusPanel::poll (juce::RectangleList<int>& repainted)
{
    learnButton.setButtonText (isLearning (processor.getLearnState()) ? "CANCEL" : "LEARN");
    // Without a notification the toggle only mirrors the processor's value and sets off no button
    // callback.
    listenButton.setToggleState (processor.listenRemoved.load(), juce::dontSendNotification);

    const auto view = currentView();

    if (! (view == shown))
    {
        shown = view;
        repaintCanvasArea (EditorLayout::statusLines, edgeMargin, repainted);
    }
}

StatusPanel::View StatusPanel::currentView() const noexcept
{
    // The state is read once and decides which numbers count. The others are set to 0, so a
    // leftover decay or progress that the panel does not show cannot cause a repaint.
    const auto state = processor.getLearnState();
    return { state, processor.listenRemoved.load(),
             state == LearnState::capturing ? processor.getLearnProgress() : 0.0f,
             state == LearnState::learned ? processor.getLearnedDecay() : 0.0f };
}

bool StatusPanel::View::operator== (const View& other) const noexcept
{
    // Exact float comparison is wanted: going from 0.500 to 0.501 leaves the text at 50% and 4.0
    // seconds, but still moves the bar.
    return state == other.state && listening == other.listening && progress == other.progress
        && learnedDecay == other.learnedDecay;
}

StatusPanel::Lines StatusPanel::linesFor (LearnState state, float learnProgress, float learnedDecay, bool listening)
{
    if (listening)
        return { "LISTENING TO THE REMOVED SIGNAL",
                 "Release the button to return to the processed instrument or speech." };

    switch (state)
    {
        case LearnState::capturing:
            // The cast cuts off the fraction, so 0.255 reads 25% and 2.0 / 8 seconds, and 100%
            // appears only at a full 1. The 8 repeats the eight seconds promised in the LEARN
            // tooltip; the two must change together.
            return { "LEARNING  /  " + juce::String (static_cast<int> (learnProgress * 100.0f)) + "%",
                     "Keep playing: " + juce::String (learnProgress * 8.0f, 1)
                         + " / 8 seconds. Include pauses and room tails." };
        case LearnState::estimating:
            return { "ESTIMATING THE DECAY", "Checking exposed tails for a consistent decay time..." };
        case LearnState::learned:
            return { "DECAY LEARNED  /  " + juce::String (learnedDecay, 2) + " s",
                     "A starting point from the observed tail. Refine Decay and Reduction to taste." };
        case LearnState::notEnoughAudio:
            return { "NOT ENOUGH AUDIBLE AUDIO",
                     "Play a section with clear instrument or speech audio, then try again." };
        case LearnState::noClearTail:
            return { "NO CLEAR ROOM TAIL FOUND",
                     "Use a passage with exposed tails, or set Decay manually. Previous value kept." };
        case LearnState::cancelled:
            return { "LEARNING CANCELLED", "Your existing settings have been kept." };
        case LearnState::unavailable:
            return { "LEARNING UNAVAILABLE", "Try another passage, or set Decay manually." };
        case LearnState::idle:
        // A state without a text of its own reads as ready.
        default:
            return { "READY TO DRY UP THE ROOM", "For individual instruments and speech. Local processing, no AI." };
    }
}

void StatusPanel::paintFace (juce::Graphics& g)
{
    // Uses fixed layout and colours only, no processor state, so the result can be cached.
    g.setColour (Palette::withAlpha (Palette::shadow, 46));
    g.fillRoundedRectangle (EditorLayout::statusPanel, 3.0f);
    g.setColour (Palette::withAlpha (Palette::ink, 31));
    g.drawRoundedRectangle (EditorLayout::statusPanel, 3.0f, 0.8f);
}

void StatusPanel::paint (juce::Graphics& g)
{
    useCanvas (g);

    // This return skips the bar as well as the text, and poll repaints this same area, so the bar
    // has to lie within statusLines.
    if (! needsDrawing (g, EditorLayout::statusLines))
        return;

    // One read of each learning field: the lines and the bar agree within a paint.
    const auto state = processor.getLearnState();
    const auto progress = processor.getLearnProgress();
    const auto lines = linesFor (state, progress, processor.getLearnedDecay(), processor.listenRemoved.load());

    g.setColour (Palette::amber);
    g.setFont (makeArialFont (11.5f, juce::Font::bold));
    g.drawFittedText (lines.title, EditorLayout::statusTitle, juce::Justification::centredLeft, 1, 0.0f);

    g.setColour (Palette::withAlpha (Palette::ink, 178));
    g.setFont (makeArialFont (9.5f, juce::Font::plain));
    g.drawFittedText (lines.explanation, EditorLayout::statusExplanation, juce::Justification::centredLeft, 1, 0.0f);

    // The bar stays while listening, so a capture in progress is never hidden.
    if (state == LearnState::capturing)
    {
        g.setColour (Palette::amber);
        // The left edge stays and the width grows, a quarter of the bar at 0.25. Nothing is
        // clamped here: progress is expected within 0 to 1.
        g.fillRect (EditorLayout::progressBar.withWidth (EditorLayout::progressBar.getWidth() * progress));
    }
}
