/*
 * Renders the editor offscreen and judges the pixels. Some tests compare single points with
 * palette colours at several window sizes; others compare whole pictures, cached against immediate
 * paint, or a picture patched tick by tick against a full one. In each test a prepared processor
 * is fed audio or state changes, the editor is ticked by hand where it has to pick them up, and
 * then it is rendered. The order matters, because a render shows only what the editor has taken
 * over by then. Several tests also save their pictures as PNG files for looking at.
 */
#include "EditorTestSupport.h"

#include "parameters/ParameterTable.h"
#include "style/Palette.h"

#include <cstring>
#include <functional>
#include <iostream>

using namespace EditorTestSupport;

namespace
{
// Each channel, alpha included, may be off by the tolerance on its own; 0 asks for the exact
// colour.
void expectColourNear (juce::Colour actual, juce::Colour expected, int tolerance, const juce::String& where)
{
    const auto near = [tolerance] (int a, int b) { return std::abs (a - b) <= tolerance; };
    EXPECT_TRUE (near (actual.getRed(), expected.getRed()) && near (actual.getGreen(), expected.getGreen())
                 && near (actual.getBlue(), expected.getBlue()) && near (actual.getAlpha(), expected.getAlpha()))
        << where << ": got " << actual.toDisplayString (true) << ", expected " << expected.toDisplayString (true);
}

struct RenderSize
{
    int width, height;
};

class EditorRenderTest : public ::testing::TestWithParam<RenderSize>
{
protected:
    // Declared before the editor, which is built on it: members are destroyed in reverse order, so
    // the editor goes first.
    std::unique_ptr<CalverinProcessor> processor = makePreparedProcessor();
    std::unique_ptr<CalverinEditor> editor = std::make_unique<CalverinEditor> (*processor);
};
} // namespace

TEST_P (EditorRenderTest, FaceKeepsItsColoursAtEverySize)
{
    const auto size = GetParam();
    processAudio (*processor, 0.5);
    tick (*editor);
    editor->setSize (size.width, size.height);

    const auto image = render (*editor);
    savePng (image, "editor-" + juce::String (size.width) + "x" + juce::String (size.height));
    // Points are given in canvas coordinates and mapped through the editor's scale and offset, so
    // the same numbers serve at every window size.
    const auto at = [&] (float x, float y) { return canvasPixel (image, *editor, x, y); };

    expectColourNear (at (4.0f, 4.0f), Palette::margin, 0, "canvas corner outside the plate");
    expectColourNear (at (4.0f, 616.0f), Palette::margin, 0, "canvas bottom left outside the plate");
    expectColourNear (at (60.0f, 470.0f), Palette::spectrumGround, 0, "spectrum panel left of the plot");
    expectColourNear (at (906.0f, 500.0f), Palette::spectrumGround, 0, "spectrum panel right of the plot");
    expectColourNear (at (785.5f, 55.5f), Palette::clipLampDark, 1, "left clip lamp");
    expectColourNear (at (824.5f, 55.5f), Palette::clipLampDark, 1, "right clip lamp");

    const auto offset = editor->getUiOffset();

    // Side margins exist only when the canvas starts right of the window's left edge. Each is
    // sampled halfway across: with an offset of 120 in a window 1200 wide, at x = 60 and x = 1140.
    if (offset.x > 0.0f)
    {
        expectColourNear (image.getPixelAt (static_cast<int> (offset.x) / 2, size.height / 2), Palette::margin, 0, "left margin");
        expectColourNear (image.getPixelAt (size.width - static_cast<int> (offset.x) / 2, size.height / 2), Palette::margin, 0,
                          "right margin");
    }
}

// 816 x 527 is the 960 x 620 canvas at 0.85 and 1440 x 930 is the canvas at 1.5; 1200 x 620 has
// another shape, which brings in the side margins.
INSTANTIATE_TEST_SUITE_P (EditorWindowSizes, EditorRenderTest,
                          ::testing::Values (RenderSize { 960, 620 }, RenderSize { 816, 527 },
                                             RenderSize { 1440, 930 }, RenderSize { 1200, 620 }));

TEST (EditorRender, BusyFaceShowsBypassClipLampAndCaptureBar)
{
    const auto processor = makePreparedProcessor();
    CalverinEditor editor (*processor);
    // Taken while bypass is still off: the last check derives the ground under the BYPASS box from
    // this picture.
    const auto plain = render (editor);

    // Engaged as host automation would, so the button shows its steady toggled state
    // rather than the brief pressed flash of a click.
    processor->parameters.getParameter (ParameterTable::bypass.id)->setValueNotifyingHost (1.0f);
    dispatchMessages();
    ASSERT_TRUE (buttonWithText (editor, "BYPASS").getToggleState());
    ASSERT_TRUE (processor->startLearning());
    // Three seconds make 281 whole blocks of 512 samples. The capture must still be running
    // afterwards, since the bar is drawn from its progress.
    processAudio (*processor, 3.0);
    ASSERT_EQ (processor->getLearnState(), LearnState::capturing);
    auto& listen = listenButton (editor);
    // The button is held, with no mouseUp until the end of the test, so every busy picture shows
    // it pressed.
    listen.mouseDown (mouseEventFor (listen, listen.getLocalBounds().getCentre().toFloat()));
    // Only the right channel's flag is set, so the checks below also show that the lamps work
    // separately.
    processor->clipFlags[1] = true;
    tick (editor);

    for (const auto size : { RenderSize { 960, 620 }, RenderSize { 1440, 930 } })
    {
        editor.setSize (size.width, size.height);
        const auto image = render (editor);
        savePng (image, "editor-busy-" + juce::String (size.width) + "x" + juce::String (size.height));
        const auto at = [&] (float x, float y) { return canvasPixel (image, editor, x, y); };

        expectColourNear (at (785.5f, 55.5f), Palette::clipLampDark, 1, "left clip lamp");
        expectColourNear (at (824.5f, 55.5f), Palette::clipLampLit, 1, "right clip lamp");

        // The bar runs from x = 177 to 644 on the canvas. At a progress of 0.25 it ends at 293.75,
        // so 291.75 must be amber and 297.75 must not. No audio runs inside the loop, so the
        // progress is the same for both sizes.
        const auto barEnd = 177.0f + 467.0f * processor->getLearnProgress();
        expectColourNear (at (178.0f, 146.0f), Palette::amber, 1, "capture bar start");
        expectColourNear (at (barEnd - 2.0f, 146.0f), Palette::amber, 1, "capture bar end");
        EXPECT_NE (at (barEnd + 4.0f, 146.0f), Palette::amber);
    }

    // Inside the BYPASS box, clear of its text: amber at alpha 46 over the same ground
    // that the dark box (black at alpha 51) covers when bypass is off.
    editor.setSize (960, 620);
    const auto busy = render (editor);
    // The same raw window pixel is read from both pictures, without mapping from the canvas, which
    // is why the size was set back to 960 x 620 first.
    const auto off = plain.getPixelAt (803, 110);
    const auto on = busy.getPixelAt (803, 110);
    const auto predict = [] (int darkChannel, int amberChannel) {
        // Black at alpha 51 leaves 204/255 of the ground, so dividing by that recovers it. A dark
        // channel of 40 means a ground of 50; with an amber channel of 200 the prediction is 36.1
        // + 41.0, rounded to 77.
        const auto ground = darkChannel * 255.0 / 204.0;
        return juce::roundToInt (amberChannel * 46.0 / 255.0 + ground * 209.0 / 255.0);
    };
    expectColourNear (on,
                      juce::Colour (static_cast<juce::uint8> (predict (off.getRed(), Palette::amber.getRed())),
                                    static_cast<juce::uint8> (predict (off.getGreen(), Palette::amber.getGreen())),
                                    static_cast<juce::uint8> (predict (off.getBlue(), Palette::amber.getBlue()))),
                      3, "toggled-on BYPASS box");

    listen.mouseUp (mouseEventFor (listen, {}));
}

TEST (EditorRender, AboutCardDimsTheWindow)
{
    const auto processor = makePreparedProcessor();
    CalverinEditor editor (*processor);
    // The card is opened once and stays open through both sizes, so the second pass also tests
    // that it follows a resize.
    click (buttonWithText (editor, "ABOUT"));

    for (const auto size : { RenderSize { 960, 620 }, RenderSize { 1440, 930 } })
    {
        editor.setSize (size.width, size.height);
        const auto image = render (editor);
        savePng (image, "about-" + juce::String (size.width) + "x" + juce::String (size.height));

        // Black at alpha 184 over the margin colour leaves 71/255 of it.
        expectColourNear (image.getPixelAt (2, 2), juce::Colour (10, 10, 10), 2, "dimmed margin");

        const auto card = editor.getAboutOverlay()->getCardBounds();
        // Offsets inside the card are given for a width of 456. A card 684 wide has scale 1.5, so
        // the sample lies 21 pixels in and 292.5 down, cut to whole pixels.
        const auto scale = card.getWidth() / 456.0f;
        const auto cardGround = image.getPixelAt (static_cast<int> (card.getX() + 14.0f * scale),
                                                  static_cast<int> (card.getY() + 195.0f * scale));
        EXPECT_GT (cardGround.getRed(), cardGround.getBlue() + 30) << "lacquered card";
    }
}

namespace
{
// One state of the editor to compare in: set up on a fresh processor and editor.
struct PaintState
{
    // Also the suffix of the generated test's name, so it has to be unique and made of letters,
    // digits or underscores.
    const char* name;
    std::function<void (CalverinProcessor&, CalverinEditor&)> setUp;
};

// Gives up after 500 rounds of about 20 ms, some ten seconds, without failing by itself; the
// caller has to check the state it ends in.
void waitForLearningResult (CalverinProcessor& processor)
{
    // The result reaches the state through the message thread's asynchronous hand-over.
    for (int i = 0; i < 500 && (processor.getLearnState() == LearnState::capturing || processor.getLearnState() == LearnState::estimating); ++i)
        dispatchMessages();
}

// Lets GoogleTest print the parameter by its name instead of as raw bytes.
std::ostream& operator<< (std::ostream& stream, const PaintState& state) { return stream << state.name; }

class EditorPaintComparison : public ::testing::TestWithParam<PaintState>
{
};
} // namespace

// The cached paint against the immediate-mode paint, in every state at every size: the
// caches are drawn at the window's own pixel scale and composited 1:1, so nothing may
// differ at all.
TEST_P (EditorPaintComparison, CachedPaintEqualsImmediatePaint)
{
    const auto processor = makePreparedProcessor();
    CalverinEditor editor (*processor);
    processAudio (*processor, 0.5);
    GetParam().setUp (*processor, editor);
    // One tick takes the new state into the editor. None follows, and no messages are dispatched
    // from here on, so the two paints of a pair show the same moment.
    tick (editor);

    for (const auto size : { RenderSize { 816, 527 }, RenderSize { 960, 620 }, RenderSize { 1200, 620 },
                             RenderSize { 1440, 930 } })
    {
        editor.setSize (size.width, size.height);
        const auto pair = renderBothWays (editor);
        const auto difference = maxChannelDifference (pair.cached, pair.immediate);
        std::cout << "paint comparison " << GetParam().name << " " << size.width << "x" << size.height
                  << ": max channel difference " << difference << "\n";
        EXPECT_EQ (difference, 0) << GetParam().name << " at " << size.width << "x" << size.height;
    }
}

INSTANTIATE_TEST_SUITE_P (
    EditorStates, EditorPaintComparison,
    ::testing::Values (
        PaintState { "idle", [] (CalverinProcessor&, CalverinEditor&) {} },
        PaintState { "learning",
                     [] (CalverinProcessor& processor, CalverinEditor&) {
                         // A failed ASSERT leaves only this lambda; the failure is recorded, but
                         // the comparison in the test body still runs.
                         ASSERT_TRUE (processor.startLearning());
                         processAudio (processor, 3.0);
                         ASSERT_EQ (processor.getLearnState(), LearnState::capturing);
                     } },
        PaintState { "learned",
                     [] (CalverinProcessor& processor, CalverinEditor&) {
                         ASSERT_TRUE (processor.startLearning());
                         // A burst and its gap take 1.5 s, so 9 s hold six. The gap of 1.15 s is
                         // longer than the 0.9 s decay time, so each tail can fall by more than 60
                         // dB before the next burst. The reverberation has a seed of its own,
                         // which keeps its noise independent of the bursts.
                         const auto bursts = TestSignals::noiseBursts (9.0, 0.35, 1.15, sampleRate, 0.3, 81);
                         processSignal (processor, TestSignals::mix (bursts, TestSignals::roomReverb (bursts, 0.9, sampleRate, -3.0, 82)));
                         waitForLearningResult (processor);
                         ASSERT_EQ (processor.getLearnState(), LearnState::learned);
                     } },
        PaintState { "about", [] (CalverinProcessor&, CalverinEditor& editor) { click (buttonWithText (editor, "ABOUT")); } },
        PaintState { "listen",
                     [] (CalverinProcessor&, CalverinEditor& editor) {
                         auto& listen = listenButton (editor);
                         listen.mouseDown (mouseEventFor (listen, listen.getLocalBounds().getCentre().toFloat()));
                     } },
        PaintState { "lamps",
                     [] (CalverinProcessor& processor, CalverinEditor&) {
                         processor.clipFlags[0] = true;
                         processor.clipFlags[1] = true;
                     } },
        PaintState { "bypass",
                     [] (CalverinProcessor& processor, CalverinEditor&) {
                         processor.parameters.getParameter (ParameterTable::bypass.id)->setValueNotifyingHost (1.0f);
                         dispatchMessages();
                     } }),
    [] (const ::testing::TestParamInfo<PaintState>& paintCase) { return std::string (paintCase.param.name); });

namespace
{
// Every pixel that differs between two pictures lies inside the allowed areas.
void expectChangesInside (const juce::Image& before, const juce::Image& after, const juce::RectangleList<int>& allowed,
                          const juce::String& step)
{
    // Both pictures must have the same size and pixel format: the second is read with the width,
    // height and stride of the first.
    const juce::Image::BitmapData pixelsBefore (before, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData pixelsAfter (after, juce::Image::BitmapData::readOnly);
    const auto stride = static_cast<size_t> (pixelsBefore.pixelStride);
    int outside = 0;
    juce::Point<int> first;

    for (int y = 0; y < before.getHeight(); ++y)
    {
        const auto* rowBefore = pixelsBefore.getLinePointer (y);
        const auto* rowAfter = pixelsAfter.getLinePointer (y);

        for (int x = 0; x < before.getWidth(); ++x)
        {
            const auto offset = stride * static_cast<size_t> (x);

            if (std::memcmp (rowBefore + offset, rowAfter + offset, stride) != 0 && ! allowed.containsPoint ({ x, y }))
            {
                // Only the first stray pixel is kept, the leftmost in the topmost row concerned;
                // the others are just counted.
                if (outside++ == 0)
                    first = { x, y };
            }
        }
    }

    EXPECT_EQ (outside, 0) << step << ": first changed pixel outside the repainted areas at " << first.toString();
}

// The areas of the editor's visible controls (buttons, knobs): a control repaints itself
// when it changes, unlike the live parts drawn over the face.
void addControlAreas (juce::Component& editor, juce::RectangleList<int>& areas)
{
    // Looks at direct children only, whose bounds are in the editor's own coordinates and so match
    // the pixels of its picture.
    for (auto* child : editor.getChildren())
        if (child->isVisible() && (dynamic_cast<juce::Button*> (child) != nullptr || dynamic_cast<juce::Slider*> (child) != nullptr))
            areas.addWithoutMerging (child->getBounds());
}
} // namespace

// A tick repaints only parts of the window: everything it changes (lamps, status lines,
// progress bar, curves; the controls repaint themselves) must lie inside what it asked to
// repaint, or the window would keep stale pixels. And a tick with nothing new repaints
// nothing at all.
TEST (EditorRender, ATickRepaintsEverythingItChangesAndNothingWhenIdle)
{
    const auto processor = makePreparedProcessor();
    CalverinEditor editor (*processor);
    auto& listen = listenButton (editor);

    struct Step
    {
        const char* name;
        std::function<void()> change;
    };

    // The steps build on each other and run in this order at every size: the capture can only run
    // on once learning has started, the held button is released again, and cancelling at the end
    // lets learning start afresh at the next size.
    const Step steps[] {
        { "audio moves the spectrum", [&] { processAudio (*processor, 0.2); } },
        { "a clip on the right", [&] { processor->clipFlags[1] = true; } },
        { "learning starts", [&] { processor->startLearning(); processAudio (*processor, 0.5); } },
        { "the capture runs on", [&] { processAudio (*processor, 0.3); } },
        { "listen held", [&] { listen.mouseDown (mouseEventFor (listen, listen.getLocalBounds().getCentre().toFloat())); } },
        { "listen released", [&] { listen.mouseUp (mouseEventFor (listen, {})); } },
        { "learning cancelled", [&] { processor->cancelLearning(); processAudio (*processor, 0.1); } },
    };

    for (const auto size : { RenderSize { 960, 620 }, RenderSize { 1200, 620 }, RenderSize { 1440, 930 } })
    {
        editor.setSize (size.width, size.height);
        // Takes in the new size before the first picture, so that the first step is not charged
        // with changes from the resize.
        tick (editor);

        for (const auto& step : steps)
        {
            const auto before = render (editor);
            step.change();
            tick (editor); // directly: a message loop would let the editor's own timer tick in between

            // The controls are added after the tick, so one that became visible during the step
            // counts too.
            auto allowed = editor.getAreasRepaintedByLastTick();
            addControlAreas (editor, allowed);

            expectChangesInside (before, render (editor), allowed,
                                 juce::String (step.name) + " at " + juce::String (size.width) + "x" + juce::String (size.height));
        }
    }

    // No new frames: the curves hold, sink to the floor, and from then on nothing moves.
    tick (editor, 3 + 60 + 45);
    // The areas belong to the last tick alone, so one more tick runs after the 108 that let the
    // curves settle, and it is this one that must ask for nothing.
    tick (editor);
    EXPECT_TRUE (editor.getAreasRepaintedByLastTick().isEmpty());
}

// The window keeps what it showed and repaints only a tick's areas, as the window's peer
// does: after ticks in which the curves rise, fall and sink, that picture must equal a
// full paint drawn the immediate-mode way, or the partial repaints would leave seams.
TEST (EditorRender, RepaintingOnlyATicksAreasGivesTheFullPicture)
{
    const auto processor = makePreparedProcessor();
    CalverinEditor editor (*processor);

    for (const auto size : { RenderSize { 816, 527 }, RenderSize { 960, 620 }, RenderSize { 1200, 620 },
                             RenderSize { 1440, 930 } })
    {
        editor.setSize (size.width, size.height);
        tick (editor);
        // The only full paint of this picture; after it, pixels change only where a tick asked for
        // a repaint, so an area left out of any tick shows up in the final comparison.
        auto shown = render (editor);

        for (int step = 0; step < 12; ++step)
        {
            // Six steps with audio move the curves, then six without it let them hold and fall.
            if (step < 6)
                processAudio (*processor, 0.1);

            tick (editor);
            // A new Graphics for every step, because reduceClipRegion can only narrow a clip: a
            // shared one would shrink to the overlap of all the ticks' areas.
            juce::Graphics g (shown);
            g.reduceClipRegion (editor.getAreasRepaintedByLastTick());
            editor.paintEntireComponent (g, true);
        }

        // Switched on only for the reference picture and off again below, so the next size starts
        // with the cached paint.
        editor.setImmediateModePaint (true);
        EXPECT_EQ (maxChannelDifference (shown, render (editor)), 0) << "at " << size.width << "x" << size.height;
        editor.setImmediateModePaint (false);
    }
}
