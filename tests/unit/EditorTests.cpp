// GoogleTest first: the X11 headers below define macros (None) that its headers use as names.
#include <gtest/gtest.h>

// For the X error handler of the window test: the framework declares its X11 bindings on request.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "EditorTestSupport.h"

#include "parameters/ParameterTable.h"

#include <atomic>
#include <thread>

using namespace EditorTestSupport;

namespace
{
// Each test gets its own prepared processor and an editor opened on it, so no parameter, flag or
// level carries over from one test to the next. The editor runs without a window here: tests call
// its mouse and key handlers directly and step its periodic work with tick().
class EditorTest : public ::testing::Test
{
protected:
    // Order matters: members are destroyed in reverse, so the editor goes first, while the
    // processor it refers to is still alive. Closing the editor writes to processor flags, as the
    // listen test shows.
    std::unique_ptr<CalverinProcessor> processor = makePreparedProcessor();
    std::unique_ptr<CalverinEditor> editor = std::make_unique<CalverinEditor> (*processor);

    float parameterValue (const char* id) const
    {
        return processor->parameters.getRawParameterValue (id)->load();
    }

    // Stands in for the audio side: it gives every band of every row the same level, so a test may
    // read back any row and band. The level is in decibels and is stored as a power, so -20 dB
    // becomes 10^(-20/10) = 0.01. The stamp tells the editor whether a snapshot is new, so pass a
    // different one for each publication that should count as fresh.
    void publishLevels (float level, std::uint64_t stamp)
    {
        DisplayPowers powers;

        for (auto& row : powers)
            std::fill (std::begin (row), std::end (row), std::pow (10.0, level / 10.0));

        processor->spectrumSnapshot.publish (powers, stamp);
    }
};

// One window size with the layout expected for it. The scale is the smaller of width / 960 and
// height / 620, and the offsets are half of the space left over: at 1200 x 620 the scale is 1 and
// offsetX is (1200 - 960) / 2 = 120. The two rectangles are in editor pixels, with scale and
// offset already applied.
struct LayoutCase
{
    int width, height;
    float scale, offsetX, offsetY;
    juce::Rectangle<int> firstKnob, bypass;
};

// Joins the fixture with the size parameter, so each layout case starts from a newly opened editor
// and not from the size the previous case left behind.
class EditorLayoutTest : public EditorTest, public ::testing::WithParamInterface<LayoutCase>
{
};
} // namespace

TEST_F (EditorTest, OpensAtTheDesignSizeWithinFixedProportions)
{
    EXPECT_EQ (editor->getWidth(), 960);
    EXPECT_EQ (editor->getHeight(), 620);
    EXPECT_TRUE (editor->isResizable());

    const auto* constrainer = editor->getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    EXPECT_DOUBLE_EQ (constrainer->getFixedAspectRatio(), 960.0 / 620.0);
    // The limits are the design size times 0.85 and 1.5: 960 * 0.85 = 816 and 620 * 0.85 = 527,
    // then 960 * 1.5 = 1440 and 620 * 1.5 = 930. Both ends keep the fixed proportions, so a change
    // of the design size has to change all of these numbers together.
    EXPECT_EQ (constrainer->getMinimumWidth(), 816);
    EXPECT_EQ (constrainer->getMinimumHeight(), 527);
    EXPECT_EQ (constrainer->getMaximumWidth(), 1440);
    EXPECT_EQ (constrainer->getMaximumHeight(), 930);
    // Opening the editor is what switches the analysis on; the tests that close an editor check
    // that it goes off again.
    EXPECT_TRUE (processor->analysisEnabled.load());
}

TEST_P (EditorLayoutTest, ScalesAndCentresTheCanvas)
{
    const auto& layout = GetParam();
    // setSize() lays the children out before it returns, so the bounds can be read at once. It
    // also bypasses the constrainer, which is how the sizes with other proportions get through.
    editor->setSize (layout.width, layout.height);

    EXPECT_FLOAT_EQ (editor->getUiScale(), layout.scale);
    EXPECT_FLOAT_EQ (editor->getUiOffset().x, layout.offsetX);
    EXPECT_FLOAT_EQ (editor->getUiOffset().y, layout.offsetY);
    EXPECT_EQ (knobNamed (*editor, "REDUCTION").getBounds(), layout.firstKnob);
    EXPECT_EQ (buttonWithText (*editor, "BYPASS").getBounds(), layout.bypass);
}

INSTANTIATE_TEST_SUITE_P (EditorWindowSizes, EditorLayoutTest,
                          ::testing::Values (
                              LayoutCase { 960, 620, 1.0f, 0.0f, 0.0f, { 50, 208, 152, 164 }, { 799, 105, 105, 30 } },
                              // 42.5 is a tie and goes to the even 42.
                              LayoutCase { 816, 527, 0.85f, 0.0f, 0.0f, { 42, 177, 129, 139 }, { 679, 89, 89, 26 } },
                              LayoutCase { 1440, 930, 1.5f, 0.0f, 0.0f, { 75, 312, 228, 246 }, { 1198, 158, 158, 45 } },
                              // Hosts that ignore the proportions get a letter-boxed canvas.
                              LayoutCase { 1200, 620, 1.0f, 120.0f, 0.0f, { 170, 208, 152, 164 }, { 919, 105, 105, 30 } },
                              LayoutCase { 960, 700, 1.0f, 0.0f, 40.0f, { 50, 248, 152, 164 }, { 799, 145, 105, 30 } }));

TEST_F (EditorTest, KnobsAreBoundToTheirParametersWithUnitsAndTooltips)
{
    // Literal texts on purpose: they pin what the user reads, whereas the table test below
    // compares the knobs with the table and would accept any change made there. Tooltips are
    // compared by their beginning only.
    struct Expected
    {
        const char* name;
        const char* text;
        const char* tooltipStart;
    };

    const Expected expected[] { { "REDUCTION", "45.0 %", "Reduce estimated room tails." },
                                { "DECAY", "0.60 s", "Approximate room decay time." },
                                { "SENSITIVITY", "50.0 %", "How much preceding energy" },
                                { "PRESERVE", "75.0 %", "Protect attacks and sustained" },
                                { "OUTPUT", "0.0 dB", "Final output level." } };

    for (const auto& e : expected)
    {
        auto& knob = knobNamed (*editor, e.name);
        EXPECT_EQ (readOutOf (knob).getText(), e.text) << e.name;
        EXPECT_TRUE (knob.getTooltip().startsWith (e.tooltipStart)) << e.name;
        EXPECT_EQ (knob.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
        // Compared by address: the knob has to resolve to the very look-and-feel object of the
        // editor, not to another one of the same kind.
        EXPECT_EQ (&knob.getLookAndFeel(), &editor->getLookAndFeel());
    }
}

// Each knob is made from its parameter's entry in the parameter table.
TEST_F (EditorTest, EveryKnobComesFromTheParameterTable)
{
    int sliders = 0;

    // Counts the sliders among the editor's direct children. The loop further down only visits
    // table entries, so this count is what catches an extra knob that has no entry.
    for (auto* child : editor->getChildren())
        sliders += dynamic_cast<juce::Slider*> (child) != nullptr ? 1 : 0;

    EXPECT_EQ ((size_t) sliders, ParameterTable::numKnobs);

    for (const auto* parameter : ParameterTable::knobs)
    {
        const auto& face = parameter->knob;
        auto& knob = knobNamed (*editor, face.name);
        EXPECT_EQ (knob.getTextValueSuffix(), face.suffix) << face.name;
        EXPECT_EQ (knob.getNumDecimalPlacesToDisplay(), face.decimalPlaces) << face.name;
        EXPECT_EQ (knob.getTooltip(), face.tooltip) << face.name;
        EXPECT_EQ (knob.getMinimum(), parameter->minimum) << face.name;
        EXPECT_EQ (knob.getMaximum(), parameter->maximum) << face.name;
        // The slider holds a double and the parameter a float, so the value is narrowed before the
        // two are compared.
        EXPECT_FLOAT_EQ ((float) knob.getValue(), parameterValue (parameter->id)) << face.name;
    }
}

TEST_F (EditorTest, DoubleClickRestoresTheDefault)
{
    auto& decay = knobNamed (*editor, "DECAY");
    // The synchronous notification passes the value on to the parameter before the call returns.
    // The assertion after it matters: had the parameter stayed at its default of 0.6, the final
    // check would pass without any reset having happened.
    decay.setValue (2.0, juce::sendNotificationSync);
    ASSERT_NEAR (parameterValue (ParameterTable::decay.id), 2.0f, 1e-6f);

    decay.mouseDoubleClick (mouseEventFor (decay, decay.getLocalBounds().getCentre().toFloat(), 2));

    EXPECT_NEAR (parameterValue (ParameterTable::decay.id), 0.6f, 1e-6f);
    EXPECT_EQ (readOutOf (decay).getText(), "0.60 s");
}

TEST_F (EditorTest, TypingIntoTheReadOutSetsTheParameter)
{
    auto& readOut = readOutOf (knobNamed (*editor, "REDUCTION"));
    // The text editor exists only while the read-out is being edited, hence the null check here
    // and the expected null after the Return key.
    readOut.showEditor();
    auto* textEditor = readOut.getCurrentTextEditor();
    ASSERT_NE (textEditor, nullptr);

    // Typed without the unit: the read-out has to accept a bare number and put back the decimal
    // and the suffix itself. Return commits the text, and pending messages are run before the
    // results are checked.
    textEditor->setText ("30", false);
    textEditor->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    dispatchMessages();

    EXPECT_EQ (readOut.getCurrentTextEditor(), nullptr);
    EXPECT_FLOAT_EQ (parameterValue (ParameterTable::reduction.id), 30.0f);
    EXPECT_EQ (readOut.getText(), "30.0 %");
}

TEST_F (EditorTest, BypassButtonTogglesTheParameterAndFollowsAutomation)
{
    auto& bypass = buttonWithText (*editor, "BYPASS");

    click (bypass);
    EXPECT_TRUE (bypass.getToggleState());
    EXPECT_EQ (parameterValue (ParameterTable::bypass.id), 1.0f);

    // The setter takes a normalised value from 0 to 1, as a host's automation sends it; 0 is the
    // lower end, bypass off. This checks the way back, from parameter to button, after the click
    // has checked the way there.
    processor->parameters.getParameter (ParameterTable::bypass.id)->setValueNotifyingHost (0.0f);
    dispatchMessages();
    EXPECT_FALSE (bypass.getToggleState());
}

TEST_F (EditorTest, LearnStartsAndCancelsAndReadsCancelWhileLearning)
{
    auto& learn = buttonWithText (*editor, "LEARN");

    click (learn);
    // The capturing state is expected only after some audio has been processed, while the
    // cancellation below is checked straight after the click. The button's text follows the state
    // on the next tick in both directions.
    processAudio (*processor, 0.1);
    ASSERT_EQ (processor->getLearnState(), LearnState::capturing);
    tick (*editor);
    EXPECT_EQ (learn.getButtonText(), "CANCEL");

    click (learn);
    EXPECT_EQ (processor->getLearnState(), LearnState::cancelled);
    tick (*editor);
    EXPECT_EQ (learn.getButtonText(), "LEARN");
}

TEST_F (EditorTest, LearnOnAnUnpreparedProcessorChangesNothing)
{
    // A local pair, because the fixture's processor is already prepared. The editor is declared
    // second and so is destroyed first.
    CalverinProcessor unprepared;
    CalverinEditor unpreparedEditor (unprepared);

    click (buttonWithText (unpreparedEditor, "LEARN"));
    processAudio (unprepared, 0.1);
    tick (unpreparedEditor);

    EXPECT_EQ (unprepared.getLearnState(), LearnState::idle);
    EXPECT_EQ (StatusPanel::linesFor (unprepared.getLearnState(), 0.0f, 0.6f, false).title,
               "READY TO DRY UP THE ROOM");
}

// linesFor() works from its arguments alone, so no processor or editor is needed and states that
// are hard to reach with audio can be tested directly.
TEST (EditorStatus, LinesForEveryStateAndForListening)
{
    struct Case
    {
        LearnState state;
        float progress, decay;
        bool listening;
        const char* title;
        const char* explanation;
    };

    // The percentage is cut off, not rounded: 0.426 shows as 42%, while the seconds are 0.426 * 8
    // = 3.408, shown as 3.4. A value outside the enumeration falls back to the idle texts, and
    // listening overrides the text of whatever state is passed with it.
    const Case cases[] {
        { LearnState::idle, 0.0f, 0.6f, false, "READY TO DRY UP THE ROOM",
          "For individual instruments and speech. Local processing, no AI." },
        { LearnState::capturing, 0.426f, 0.6f, false, "LEARNING  /  42%",
          "Keep playing: 3.4 / 8 seconds. Include pauses and room tails." },
        { LearnState::capturing, 1.0f, 0.6f, false, "LEARNING  /  100%",
          "Keep playing: 8.0 / 8 seconds. Include pauses and room tails." },
        { LearnState::estimating, 1.0f, 0.6f, false, "ESTIMATING THE DECAY",
          "Checking exposed tails for a consistent decay time..." },
        { LearnState::learned, 0.0f, 1.234f, false, "DECAY LEARNED  /  1.23 s",
          "A starting point from the observed tail. Refine Decay and Reduction to taste." },
        { LearnState::notEnoughAudio, 0.0f, 0.6f, false, "NOT ENOUGH AUDIBLE AUDIO",
          "Play a section with clear instrument or speech audio, then try again." },
        { LearnState::noClearTail, 0.0f, 0.6f, false, "NO CLEAR ROOM TAIL FOUND",
          "Use a passage with exposed tails, or set Decay manually. Previous value kept." },
        { LearnState::cancelled, 0.0f, 0.6f, false, "LEARNING CANCELLED", "Your existing settings have been kept." },
        { LearnState::unavailable, 0.0f, 0.6f, false, "LEARNING UNAVAILABLE",
          "Try another passage, or set Decay manually." },
        { static_cast<LearnState> (42), 0.0f, 0.6f, false, "READY TO DRY UP THE ROOM",
          "For individual instruments and speech. Local processing, no AI." },
        { LearnState::capturing, 0.5f, 0.6f, true, "LISTENING TO THE REMOVED SIGNAL",
          "Release the button to return to the processed instrument or speech." },
        { LearnState::learned, 0.0f, 1.0f, true, "LISTENING TO THE REMOVED SIGNAL",
          "Release the button to return to the processed instrument or speech." },
    };

    for (const auto& c : cases)
    {
        const auto lines = StatusPanel::linesFor (c.state, c.progress, c.decay, c.listening);
        EXPECT_EQ (lines.title, c.title) << static_cast<int> (c.state);
        EXPECT_EQ (lines.explanation, c.explanation) << static_cast<int> (c.state);
    }
}

TEST_F (EditorTest, HoldingListenRemovedDrivesTheProcessorFlag)
{
    auto& listen = listenButton (*editor);
    EXPECT_EQ (listen.getButtonText(), "LISTEN REMOVED");
    const auto centre = listen.getLocalBounds().getCentre().toFloat();

    // Pressing sets the processor's flag at once, but the button's lit state is taken from that
    // flag on the next tick. That is why each toggle check follows a tick and the flag checks do
    // not.
    listen.mouseDown (mouseEventFor (listen, centre));
    EXPECT_TRUE (processor->listenRemoved.load());
    tick (*editor);
    EXPECT_TRUE (listen.getToggleState());

    // Released away from the button: the hold still ends.
    listen.mouseUp (mouseEventFor (listen, { -50.0f, -50.0f }));
    EXPECT_FALSE (processor->listenRemoved.load());
    tick (*editor);
    EXPECT_FALSE (listen.getToggleState());

    // A disabled button must ignore the press. The handler is called directly here, so nothing in
    // front of it filters the event out.
    listen.setEnabled (false);
    listen.mouseDown (mouseEventFor (listen, centre));
    EXPECT_FALSE (processor->listenRemoved.load());
}

TEST_F (EditorTest, ListenToggleFollowsTheProcessorAndClosingTheEditorReleasesIt)
{
    auto& listen = listenButton (*editor);
    listen.mouseDown (mouseEventFor (listen, listen.getLocalBounds().getCentre().toFloat()));
    tick (*editor);
    ASSERT_TRUE (listen.getToggleState());

    // A re-preparation clears the flag on the processor side; the button follows.
    processor->prepareToPlay (sampleRate, blockSize);
    tick (*editor);
    EXPECT_FALSE (listen.getToggleState());

    listen.mouseDown (mouseEventFor (listen, listen.getLocalBounds().getCentre().toFloat()));
    ASSERT_TRUE (processor->listenRemoved.load());
    // The editor is destroyed while the button is still held, so no mouseUp will come. Its
    // destruction has to clear the flag, or the processor would go on playing the removed signal
    // with no button left to stop it.
    editor.reset();
    EXPECT_FALSE (processor->listenRemoved.load());
    EXPECT_FALSE (processor->analysisEnabled.load());
}

TEST_F (EditorTest, SpectrumRisesAtOnceAndFallsThirtyPercentPerTick)
{
    publishLevels (-20.0f, 1);
    tick (*editor);
    EXPECT_FLOAT_EQ (editor->getDisplayedLevel (0, 0), -20.0f);

    // Each tick covers 30% of the remaining distance to the new level: -20 + 0.3 * (-60 + 20) =
    // -32, then -32 + 0.3 * (-28) = -40.4, then -40.4 + 0.3 * (-19.6) = -46.28.
    const float expectedFall[] { -32.0f, -40.4f, -46.28f };

    for (std::uint64_t i = 0; i < 3; ++i)
    {
        // The stamp changes on each round, so every tick sees fresh data; with a repeated stamp
        // the curve would go by the rules for stale data instead.
        publishLevels (-60.0f, 2 + i);
        tick (*editor);
        EXPECT_NEAR (editor->getDisplayedLevel (2, 127), expectedFall[i], 1e-4f);
    }

    // From about -46 dB up to -10 dB in a single tick: a rise is not smoothed.
    publishLevels (-10.0f, 9);
    tick (*editor);
    EXPECT_FLOAT_EQ (editor->getDisplayedLevel (1, 64), -10.0f);
}

TEST_F (EditorTest, StaleSpectrumHoldsThreeTicksThenSinksTwoDecibelsPerTick)
{
    publishLevels (-20.0f, 5);
    tick (*editor);

    // Nothing new is published from here on, so the stamp stays at 5. Three such ticks leave the
    // curve where it is, and the fourth starts the fall.
    tick (*editor, 3);
    EXPECT_FLOAT_EQ (editor->getDisplayedLevel (0, 10), -20.0f);

    tick (*editor);
    EXPECT_FLOAT_EQ (editor->getDisplayedLevel (0, 10), -22.0f);
    tick (*editor);
    EXPECT_FLOAT_EQ (editor->getDisplayedLevel (0, 10), -24.0f);

    // From -24 dB, 48 ticks of 2 dB each make 96 dB and land exactly on the floor of -120 dB. The
    // five further ticks show that the level stops there.
    tick (*editor, 48);
    EXPECT_FLOAT_EQ (editor->getDisplayedLevel (0, 10), -120.0f);
    tick (*editor, 5);
    EXPECT_FLOAT_EQ (editor->getDisplayedLevel (0, 10), -120.0f);
}

TEST_F (EditorTest, RePreparationPublishesAnEmptySnapshotThatTheCurvesFallTowards)
{
    publishLevels (-20.0f, 5);
    tick (*editor);

    processor->prepareToPlay (sampleRate, blockSize);
    tick (*editor);

    // One tick of the normal fall towards the floor: -20 + 0.3 * (-100) = -50 dB. It shows that
    // the empty snapshot counts as new data, since a stale one would have held -20 dB for this
    // tick, and that the curve does not jump to the floor.
    EXPECT_NEAR (editor->getDisplayedLevel (0, 0), -20.0f + 0.3f * (-120.0f + 20.0f), 1e-4f);
}

TEST_F (EditorTest, LiveAudioReachesTheSpectrum)
{
    processAudio (*processor, 0.2);
    tick (*editor);

    // The 440 Hz tone lies in band 57 (centre 20 * 1000^(57/127) Hz, about 444 Hz).
    EXPECT_GT (editor->getDisplayedLevel (0, 57), -60.0f);
    // Band 10 lies near 34 Hz, far below the tone. Comparing the two shows that the energy lands
    // in the right band and that the whole curve has not simply risen.
    EXPECT_GT (editor->getDisplayedLevel (0, 57), editor->getDisplayedLevel (0, 10) + 10.0f);
}

TEST_F (EditorTest, ClipLampsHoldFortyFiveTicksPerChannel)
{
    processor->clipFlags[1] = true;
    // The tick takes the flag over: it starts the channel's hold at 45 and clears the flag, so one
    // clip lights the lamp once. The other channel must stay at 0.
    tick (*editor);
    EXPECT_EQ (editor->getClipHoldTicks (0), 0);
    EXPECT_EQ (editor->getClipHoldTicks (1), 45);
    EXPECT_FALSE (processor->clipFlags[1].load());

    // 44 ticks bring the count from 45 to 1, and one more to 0, which pins the exact length of the
    // hold.
    tick (*editor, 44);
    EXPECT_EQ (editor->getClipHoldTicks (1), 1);
    tick (*editor);
    EXPECT_EQ (editor->getClipHoldTicks (1), 0);

    // The flags were set by hand above; here they have to come from the processor itself, on both
    // channels.
    processAudio (*processor, 0.1, 2.0);
    tick (*editor);
    EXPECT_EQ (editor->getClipHoldTicks (0), 45);
    EXPECT_EQ (editor->getClipHoldTicks (1), 45);
}

TEST_F (EditorTest, AboutOverlayIsCreatedOnceAndClosesAndReopens)
{
    auto& about = buttonWithText (*editor, "ABOUT");
    EXPECT_EQ (editor->getAboutOverlay(), nullptr);

    click (about);
    const auto* overlay = editor->getAboutOverlay();
    ASSERT_NE (overlay, nullptr);
    EXPECT_TRUE (overlay->isVisible());
    EXPECT_EQ (overlay->getBounds(), editor->getLocalBounds());

    // Above every ordinary child (only JUCE's always-on-top resize grip may stay above it).
    for (auto* child : editor->getChildren())
    {
        if (child != overlay && ! child->isAlwaysOnTop())
        {
            // A higher child index is nearer the front, so every ordinary child needs a lower
            // index than the overlay.
            EXPECT_LT (editor->getIndexOfChildComponent (child), editor->getIndexOfChildComponent (overlay));
        }
    }

    editor->setSize (1440, 930);
    EXPECT_EQ (overlay->getBounds(), juce::Rectangle<int> (0, 0, 1440, 930));

    // The key and mouse handlers are not const, so calling them directly needs a mutable reference
    // to the overlay.
    auto& mutableOverlay = *const_cast<AboutOverlay*> (overlay);
    // Only the plain Escape key closes the overlay. With Shift held the handler returns false,
    // which leaves the key to others.
    EXPECT_FALSE (mutableOverlay.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_TRUE (overlay->isVisible());
    EXPECT_TRUE (mutableOverlay.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (overlay->isVisible());

    click (about);
    // The same pointer as before: closing only hides the overlay, and opening it again shows the
    // existing one.
    EXPECT_EQ (editor->getAboutOverlay(), overlay);
    EXPECT_TRUE (overlay->isVisible());

    mutableOverlay.mouseDown (mouseEventFor (mutableOverlay, { 5.0f, 5.0f }));
    EXPECT_FALSE (overlay->isVisible());
}

// True once the X server reports the window as mapped together with all its ancestors, which is
// what IsViewable means. A component without a native window gives false. The call returns 0 on
// failure, so its result is tested before map_state is read.
static bool isViewable (const juce::Component& window)
{
    auto* peer = window.getPeer();

    if (peer == nullptr)
        return false;

    XWindowAttributes attributes {};
    const auto windowHandle = (::Window) peer->getNativeHandle();
    return juce::X11Symbols::getInstance()->xGetWindowAttributes (juce::XWindowSystem::getInstance()->getDisplay(),
                                                                  windowHandle, &attributes) != 0
        && attributes.map_state == IsViewable;
}

// In a real window, so that keys travel the way the window delivers them: to the
// component that holds the keyboard focus.
TEST (EditorAbout, TheOpenedCardTakesTheFocusSoEscapeClosesItAtOnce)
{
    // The framework installs a forgiving X error handler only in applications; without a
    // window manager a new window names atoms that do not exist yet, and Xlib's default
    // handler would end the process over it.
#if JUCE_LINUX
    juce::XWindowSystem::getInstance();
    // Xlib has one error handler for the whole process and ignores what it returns. It is not put
    // back, so it stays in force for tests that run later in the same process.
    juce::X11Symbols::getInstance()->xSetErrorHandler ([] (::Display*, XErrorEvent*) { return 0; });
#endif

    const auto processor = makePreparedProcessor();
    CalverinEditor editor (*processor);
    editor.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    editor.setVisible (true);
    dispatchMessages();

    // The first opening creates the overlay and the second shows the existing one again; both have
    // to take the focus.
    for (int opening = 0; opening < 2; ++opening)
    {
        // The window takes the focus only once the X server shows it, which a loaded
        // server does some time after it was asked to.
        ASSERT_TRUE (dispatchMessagesUntil ([&editor] { return isViewable (editor); })) << "opening " << opening;

        click (buttonWithText (editor, "ABOUT"));
        const auto* overlay = editor.getAboutOverlay();
        ASSERT_NE (overlay, nullptr);
        EXPECT_TRUE (overlay->hasKeyboardFocus (true)) << "opening " << opening;

        ASSERT_NE (editor.getPeer(), nullptr);
        // The key goes to the window, not to the overlay, so it closes the card only if the focus
        // really is there. Calling the overlay's own handler, as the test above does, would not
        // show that.
        EXPECT_TRUE (editor.getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey)));
        EXPECT_FALSE (overlay->isVisible()) << "opening " << opening;
    }

    editor.removeFromDesktop();
}

// Opens and closes editors on this thread while another one keeps processing audio, so that
// creation, ticks and destruction overlap with running blocks. The processor outlives all forty
// editors.
TEST (EditorLifecycle, OpensAndClosesRepeatedlyWhileAudioRuns)
{
    const auto processor = makePreparedProcessor();
    std::atomic<bool> running { true };

    // The thread uses the processor and the running flag by reference, so it has to be joined
    // before either goes out of scope.
    std::thread audioThread ([&] {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        juce::Random random (3);

        while (running.load())
        {
            // Noise from -1.2 up to 1.2 goes beyond full scale, so the editor's ticks meet
            // clipping as well as levels. The fixed seed repeats the same sequence in every run.
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (c, i, random.nextFloat() * 2.4f - 1.2f);

            processor->processBlock (buffer, midi);
        }
    });

    for (int round = 0; round < 40; ++round)
    {
        auto* editor = dynamic_cast<CalverinEditor*> (processor->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        EXPECT_TRUE (processor->analysisEnabled.load());

        // Every second round resizes as well, from 816 x 527 in round 0 up to 1424 x 907 in round
        // 38.
        if (round % 2 == 0)
            editor->setSize (816 + 16 * round, 527 + 10 * round);

        tick (*editor, 3);
        auto& listen = listenButton (*editor);
        // The button is left held, so each round closes the editor in the middle of listening; the
        // flag check after the deletion depends on this press.
        listen.mouseDown (mouseEventFor (listen, listen.getLocalBounds().getCentre().toFloat()));

        // Closed while the ABOUT button's pressed flash is still pending.
        if (round % 4 == 0)
            click (buttonWithText (*editor, "ABOUT"));

        if (round % 4 == 1)
            render (*editor);

        // The processor has to forget its active editor before the object is deleted. Otherwise
        // createEditorIfNeeded() would hand the deleted editor out again in the next round.
        processor->editorBeingDeleted (editor);
        delete editor;

        EXPECT_FALSE (processor->listenRemoved.load());
        EXPECT_FALSE (processor->analysisEnabled.load());
        EXPECT_EQ (processor->getActiveEditor(), nullptr);
    }

    // The flag comes first: the thread leaves its loop only when it reads false, so joining before
    // that would wait for ever.
    running = false;
    audioThread.join();
}
