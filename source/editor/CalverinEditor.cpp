#include "CalverinEditor.h"

#include "../processor/ParameterIds.h"
#include "../style/Painters.h"
#include "../style/Palette.h"
#include "CalverinIdentity.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
constexpr float canvasWidth = 960.0f;
constexpr float canvasHeight = 620.0f;
constexpr int timerIntervalMs = 33;
constexpr int clipHoldDuration = 45;   // ticks, about 1.5 s
constexpr int staleTicksBeforeSink = 3;
constexpr float staleSinkDb = 2.0f;
constexpr float fallFraction = 0.3f;

const juce::Colour marginColour { 0xff252523u };
const juce::Colour spectrumGround { 0xff0e1411u };
const juce::Colour clipLampLit { 0xffff725cu };
const juce::Colour clipLampDark { 0xff44201bu };

// The knob's component name doubles as its caption and selects the printed scale in
// the look-and-feel, so "DECAY" and "OUTPUT" must stay spelled exactly so.
struct KnobSettings
{
    const char* parameterId;
    const char* name;
    const char* suffix;
    int decimalPlaces;
    const char* tooltip;
    const char* hint;
};

const KnobSettings knobSettings[] {
    { ParameterIds::reduction, "REDUCTION", " %", 1,
      "Reduce estimated room tails. Start gently and compare with Bypass.", "LESS ROOM SOUND" },
    { ParameterIds::decay, "DECAY", " s", 2,
      "Approximate room decay time. Learn can estimate it from exposed tails.", "APPROX. ROOM TAIL" },
    { ParameterIds::sensitivity, "SENSITIVITY", " %", 1,
      "How much preceding energy is treated as reverberation.", "REVERB ESTIMATE" },
    { ParameterIds::preserve, "PRESERVE", " %", 1,
      "Protect attacks and sustained tonal content. Higher settings give a more cautious result.", "ATTACKS & SUSTAIN" },
    { ParameterIds::output, "OUTPUT", " dB", 1,
      "Final output level. Double-click any knob to restore its default.", "FINAL LEVEL" },
};

struct CurveStyle
{
    const char* legend;
    juce::Colour colour;
    float strokeWidth;
};

const CurveStyle curveStyles[numDisplayRows] {
    { "INPUT", Palette::withAlpha (Palette::metal, 158), 1.0f },
    { "OUTPUT", Palette::amber, 1.5f },
    { "REMOVED", juce::Colour (0xffb97068u), 1.0f },
};

// The spectrum plot: 20 Hz .. 20 kHz across, -90 .. 0 dB up.
constexpr float plotLeft = 77.0f;
constexpr float plotWidth = 818.0f;
constexpr float plotTop = 459.0f;
constexpr float plotBottom = 535.0f;
constexpr float plotHeight = plotBottom - plotTop;

[[nodiscard]] float plotY (float levelDb) noexcept
{
    return plotBottom - plotHeight * std::clamp ((levelDb + 90.0f) / 90.0f, 0.0f, 1.0f);
}

[[nodiscard]] bool isLearning (LearnState state) noexcept
{
    return state == LearnState::capturing || state == LearnState::estimating;
}

void drawText (juce::Graphics& g, const juce::String& text, float x, float y, float w, float h,
               juce::Justification justification)
{
    g.drawText (text, juce::Rectangle<float> { x, y, w, h }, justification, true);
}
} // namespace

CalverinEditor::CalverinEditor (CalverinProcessor& processorToEdit)
    : AudioProcessorEditor (processorToEdit),
      processorRef (processorToEdit)
{
    for (auto& row : displayedSpectra)
        std::fill (std::begin (row), std::end (row), displayFloorDb);

    setLookAndFeel (&lookAndFeel);
    setOpaque (true);

    for (int i = 0; i < numKnobs; ++i)
    {
        auto& knob = knobs[(size_t) i];
        const auto& settings = knobSettings[i];

        knob.setLookAndFeel (&lookAndFeel);
        knob.setName (settings.name);
        knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        knob.setRotaryParameters (1.25f * juce::MathConstants<float>::pi, 2.75f * juce::MathConstants<float>::pi, true);
        knob.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 116, 24);
        knob.setNumDecimalPlacesToDisplay (settings.decimalPlaces);
        knob.setTextValueSuffix (settings.suffix);
        addAndMakeVisible (knob);
        knobAttachments[(size_t) i] = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (
            processorRef.parameters, settings.parameterId, knob);
        knob.setTooltip (settings.tooltip);
    }

    addAndMakeVisible (learnButton);
    addAndMakeVisible (bypassButton);
    addAndMakeVisible (aboutButton);

    listenButton.setButtonText ("LISTEN REMOVED");
    listenButton.setName ("Listen removed signal");
    addAndMakeVisible (listenButton);
    listenButton.onHoldChange = [this] (bool held) { processorRef.listenRemoved.store (held); };
    listenButton.setTooltip ("Hold to hear the removed signal, including any original sound affected by the "
                             "processing. Release to return to normal.");

    learnButton.onClick = [this] { learnClicked(); };
    learnButton.setTooltip ("Play eight seconds including exposed room tails and pauses. Learn estimates Decay "
                            "without AI. Other controls are kept.");

    bypassButton.setClickingTogglesState (true);
    bypassAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (
        processorRef.parameters, ParameterIds::bypass, bypassButton);

    donationLink = std::make_unique<VintageDonationLink>();
    addAndMakeVisible (*donationLink);

    aboutButton.onClick = [this] { showAbout(); };

    setResizable (true, true);
    getConstrainer()->setFixedAspectRatio (static_cast<double> (canvasWidth) / canvasHeight);
    setResizeLimits (816, 527, 1440, 930);
    setSize (960, 620);

    processorRef.analysisEnabled.store (true);
    startTimer (timerIntervalMs);
}

CalverinEditor::~CalverinEditor()
{
    stopTimer();
    processorRef.listenRemoved.store (false);
    processorRef.analysisEnabled.store (false);

    aboutOverlay.reset();
    donationLink.reset();

    for (auto& attachment : knobAttachments)
        attachment.reset();

    bypassAttachment.reset();

    // No component may still refer to the look-and-feel when it is destroyed, last of all.
    for (auto& knob : knobs)
        knob.setLookAndFeel (nullptr);

    setLookAndFeel (nullptr);
}

//==============================================================================
void CalverinEditor::learnClicked()
{
    if (isLearning (processorRef.getLearnState()))
        processorRef.cancelLearning();
    else
        processorRef.startLearning(); // a refused start leaves the status panel as it is
}

void CalverinEditor::showAbout()
{
    if (aboutOverlay == nullptr)
        aboutOverlay = std::make_unique<AboutOverlay> ([this] { aboutOverlay->setVisible (false); });

    aboutOverlay->setVisible (true);

    if (aboutOverlay->getParentComponent() != this)
        addChildComponent (*aboutOverlay);

    aboutOverlay->setBounds (getLocalBounds());
}

void CalverinEditor::setImmediateModePaint (bool shouldPaintImmediately)
{
    immediateModePaint = shouldPaintImmediately;
    repaint();
}

//==============================================================================
juce::Rectangle<int> CalverinEditor::toWindow (float x, float y, float w, float h) const noexcept
{
    return placeInFrame ({ x, y, w, h }, uiScale, uiOffsetX, uiOffsetY);
}

void CalverinEditor::resized()
{
    const auto width = static_cast<float> (getWidth());
    const auto height = static_cast<float> (getHeight());

    uiScale = std::min (height / canvasHeight, width / canvasWidth);
    uiOffsetX = (width - uiScale * canvasWidth) * 0.5f;
    uiOffsetY = (height - uiScale * canvasHeight) * 0.5f;

    for (int i = 0; i < numKnobs; ++i)
        knobs[(size_t) i].setBounds (toWindow (50.0f + 176.0f * static_cast<float> (i), 208.0f, 152.0f, 164.0f));

    learnButton.setBounds (toWindow (55.0f, 105.0f, 108.0f, 30.0f));
    listenButton.setBounds (toWindow (655.0f, 105.0f, 132.0f, 30.0f));
    bypassButton.setBounds (toWindow (799.0f, 105.0f, 105.0f, 30.0f));
    aboutButton.setBounds (toWindow (38.0f, 578.0f, 74.0f, 24.0f));
    donationLink->setBounds (toWindow (123.0f, 578.0f, 85.0f, 24.0f));

    if (aboutOverlay != nullptr)
        aboutOverlay->setBounds (getLocalBounds());
}

//==============================================================================
void CalverinEditor::timerCallback()
{
    learnButton.setButtonText (isLearning (processorRef.getLearnState()) ? "CANCEL" : "LEARN");
    listenButton.setToggleState (processorRef.listenRemoved.load(), juce::dontSendNotification);
    updateClipHold();
    takeSpectrumSnapshot();
    repaint (0, 0, getWidth(), getHeight());
}

void CalverinEditor::updateClipHold() noexcept
{
    for (int c = 0; c < 2; ++c)
    {
        if (processorRef.clipFlags[c].exchange (false))
            clipHoldTicks[c] = clipHoldDuration;
        else
            clipHoldTicks[c] = std::max (0, clipHoldTicks[c] - 1);
    }
}

void CalverinEditor::takeSpectrumSnapshot() noexcept
{
    DisplayLevels latest;

    for (auto& row : latest)
        std::fill (std::begin (row), std::end (row), displayFloorDb);

    std::uint64_t stamp = 0;
    processorRef.spectrumSnapshot.read (latest, stamp);

    if (stamp == lastSnapshotStamp)
    {
        // No new frame (host stopped, or the processor unprepared): hold briefly, then
        // let the curves sink to the floor so a frozen spectrum is never mistaken for audio.
        if (staleTicks < std::numeric_limits<int>::max())
            ++staleTicks;

        if (staleTicks > staleTicksBeforeSink)
            for (auto& row : displayedSpectra)
                for (auto& level : row)
                    level = std::max (level - staleSinkDb, displayFloorDb);

        return;
    }

    lastSnapshotStamp = stamp;
    staleTicks = 0;

    // Instant rise, 30 % fall per tick: peaks show at once, decays read smoothly.
    for (int row = 0; row < numDisplayRows; ++row)
    {
        for (int band = 0; band < numDisplayBands; ++band)
        {
            auto& shown = displayedSpectra[row][band];
            const auto level = latest[row][band];
            shown = level > shown ? level : shown + fallFraction * (level - shown);
        }
    }
}

//==============================================================================
CalverinEditor::StatusLines CalverinEditor::statusLinesFor (LearnState state, float learnProgress,
                                                            float learnedDecay, bool listening)
{
    if (listening)
        return { "LISTENING TO THE REMOVED SIGNAL",
                 "Release the button to return to the processed instrument or speech." };

    switch (state)
    {
        case LearnState::capturing:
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
        default:
            return { "READY TO DRY UP THE ROOM", "For individual instruments and speech. Local processing, no AI." };
    }
}

//==============================================================================
void CalverinEditor::paint (juce::Graphics& g)
{
    g.fillAll (marginColour);
    g.addTransform (juce::AffineTransform::scale (uiScale).translated (uiOffsetX, uiOffsetY));

    drawPlate (g, { 16.0f, 12.0f, 928.0f, 596.0f });

    for (const auto screw : { juce::Point<float> { 29.0f, 25.0f }, juce::Point<float> { 931.0f, 25.0f },
                              juce::Point<float> { 29.0f, 595.0f }, juce::Point<float> { 931.0f, 595.0f } })
        drawScrew (g, screw, 0.4f);

    g.setColour (Palette::ink);
    g.setFont (makeArialFont (27.0f, juce::Font::bold));
    drawText (g, juce::String (Identity::productName).toUpperCase(), 42.0f, 28.0f, 665.0f, 35.0f,
              juce::Justification::centredLeft);

    g.setColour (Palette::withAlpha (Palette::ink, 178));
    g.setFont (makeArialFont (11.0f, juce::Font::plain));
    drawText (g, "INSTRUMENT & SPEECH DE-REVERBERATION", 43.0f, 64.0f, 655.0f, 16.0f, juce::Justification::centredLeft);

    paintClipLamps (g);
    paintPilotLamp (g);
    paintStatusPanel (g);
    paintKnobCells (g);

    g.setColour (Palette::withAlpha (Palette::ink, 128));
    g.setFont (makeArialFont (9.0f, juce::Font::plain));
    drawText (g, "START GENTLY. USE LISTEN REMOVED TO CHECK WHAT THE PROCESSOR IS TAKING AWAY.",
              42.0f, 407.0f, 876.0f, 14.0f, juce::Justification::centred);

    paintSpectrumPanel (g);
    paintFooter (g);
}

void CalverinEditor::paintClipLamps (juce::Graphics& g) const
{
    g.setColour (Palette::withAlpha (Palette::ink, 178));
    g.setFont (makeArialFont (9.0f, juce::Font::plain));
    drawText (g, "OUTPUT CLIP", 760.0f, 30.0f, 90.0f, 14.0f, juce::Justification::centred);

    for (int c = 0; c < 2; ++c)
    {
        const auto x = 780.0f + 39.0f * static_cast<float> (c);

        g.setColour (Palette::panelDark);
        g.fillEllipse (x, 50.0f, 11.0f, 11.0f);

        g.setColour (clipHoldTicks[c] > 0 ? clipLampLit : clipLampDark);
        g.fillEllipse (x + 2.0f, 52.0f, 7.0f, 7.0f);

        g.setColour (Palette::withAlpha (Palette::ink, 140));
        drawText (g, c == 0 ? "L" : "R", 778.0f + 39.0f * static_cast<float> (c), 66.0f, 15.0f, 13.0f,
                  juce::Justification::centred);
    }
}

void CalverinEditor::paintPilotLamp (juce::Graphics& g) const
{
    g.setColour (Palette::withAlpha (Palette::amber, 11));
    g.fillEllipse (884.0f, 35.0f, 26.0f, 26.0f);

    g.setColour (Palette::panelDark);
    g.fillEllipse (890.0f, 41.0f, 14.0f, 14.0f);

    g.setColour (Palette::metal.darker (0.6f));
    g.drawEllipse (890.2f, 41.2f, 13.6f, 13.6f, 1.0f);

    g.setGradientFill (juce::ColourGradient (Palette::amber.brighter (0.35f), 896.0f, 45.0f,
                                             Palette::amber.darker (0.5f), 899.0f, 52.0f, false));
    g.fillEllipse (892.2f, 43.2f, 9.6f, 9.6f);

    g.setColour (Palette::withAlpha (Palette::ink, 166));
    g.fillEllipse (894.5f, 44.7f, 3.0f, 2.0f);
}

void CalverinEditor::paintStatusPanel (juce::Graphics& g) const
{
    // One read of each learning field: the lines, the bar and the button agree within a paint.
    const auto state = processorRef.getLearnState();
    const auto progress = processorRef.getLearnProgress();
    const auto lines = statusLinesFor (state, progress, processorRef.getLearnedDecay(),
                                       processorRef.listenRemoved.load());

    const juce::Rectangle<float> panel { 42.0f, 92.0f, 876.0f, 58.0f };
    g.setColour (Palette::withAlpha (Palette::shadow, 46));
    g.fillRoundedRectangle (panel, 3.0f);
    g.setColour (Palette::withAlpha (Palette::ink, 31));
    g.drawRoundedRectangle (panel, 3.0f, 0.8f);

    g.setColour (Palette::amber);
    g.setFont (makeArialFont (11.5f, juce::Font::bold));
    g.drawFittedText (lines.title, { 177, 100, 467, 19 }, juce::Justification::centredLeft, 1, 0.0f);

    g.setColour (Palette::withAlpha (Palette::ink, 178));
    g.setFont (makeArialFont (9.5f, juce::Font::plain));
    g.drawFittedText (lines.explanation, { 177, 123, 467, 16 }, juce::Justification::centredLeft, 1, 0.0f);

    // The bar stays while listening, so a capture in progress is never hidden.
    if (state == LearnState::capturing)
    {
        g.setColour (Palette::amber);
        g.fillRect (juce::Rectangle<float> { 177.0f, 145.0f, 467.0f * progress, 2.0f });
    }
}

void CalverinEditor::paintKnobCells (juce::Graphics& g) const
{
    for (int i = 0; i < numKnobs; ++i)
    {
        const auto x = 42.0f + 176.0f * static_cast<float> (i);

        g.setColour (Palette::withAlpha (Palette::ink, 19));
        g.drawRoundedRectangle (x, 170.0f, 168.0f, 230.0f, 2.0f, 0.7f);

        g.setColour (Palette::ink);
        g.setFont (makeArialFont (12.5f, juce::Font::bold));
        drawText (g, knobSettings[i].name, x, 182.0f, 168.0f, 18.0f, juce::Justification::centred);

        g.setColour (Palette::withAlpha (Palette::ink, 143));
        g.setFont (makeArialFont (9.0f, juce::Font::plain));
        drawText (g, knobSettings[i].hint, x, 383.0f, 168.0f, 14.0f, juce::Justification::centred);
    }
}

void CalverinEditor::paintSpectrumPanel (juce::Graphics& g) const
{
    const juce::Rectangle<float> panel { 42.0f, 432.0f, 876.0f, 126.0f };
    g.setColour (spectrumGround);
    g.fillRoundedRectangle (panel, 3.0f);
    g.setColour (Palette::withAlpha (Palette::metal, 76));
    g.drawRoundedRectangle (panel, 3.0f, 0.8f);

    g.setColour (Palette::withAlpha (Palette::ink, 166));
    g.setFont (makeArialFont (9.0f, juce::Font::bold));
    drawText (g, "SIGNAL SPECTRUM", 55.0f, 437.0f, 190.0f, 14.0f, juce::Justification::centredLeft);

    for (int row = 0; row < numDisplayRows; ++row)
    {
        const auto x = 627.0f + 93.0f * static_cast<float> (row);
        g.setColour (curveStyles[row].colour);
        g.drawLine (x, 444.0f, x + 16.0f, 444.0f, 1.3f);
        drawText (g, curveStyles[row].legend, x + 20.0f, 437.0f, 74.0f, 14.0f, juce::Justification::centredLeft);
    }

    g.setFont (makeArialFont (8.0f, juce::Font::plain));

    for (const auto level : { 0, -24, -48, -72 })
    {
        const auto y = static_cast<int> (plotBottom - plotHeight * static_cast<float> (level + 90) / 90.0f);

        g.setColour (Palette::withAlpha (Palette::ink, 14));
        g.fillRect (juce::Rectangle<float> { plotLeft, static_cast<float> (y), plotWidth, 1.0f });
        g.setColour (Palette::withAlpha (Palette::ink, 97));
        drawText (g, juce::String (level), 45.0f, static_cast<float> (y - 6), 26.0f, 12.0f,
                  juce::Justification::centredRight);
    }

    for (const auto frequency : { 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000 })
    {
        const auto x = static_cast<int> (plotLeft + plotWidth * std::log10 (static_cast<float> (frequency) / 20.0f) / 3.0f);
        const auto label = frequency >= 1000 ? juce::String (frequency / 1000) + "k" : juce::String (frequency);

        g.setColour (Palette::withAlpha (Palette::ink, 13));
        g.fillRect (juce::Rectangle<float> { static_cast<float> (x), plotTop, 1.0f, plotHeight });
        g.setColour (Palette::withAlpha (Palette::ink, 107));
        drawText (g, label, static_cast<float> (x - 16), 539.0f, 32.0f, 12.0f, juce::Justification::centred);
    }

    // Input first, removed last and so on top.
    for (int row = 0; row < numDisplayRows; ++row)
    {
        juce::Path curve;
        curve.preallocateSpace (3 * numDisplayBands);

        for (int band = 0; band < numDisplayBands; ++band)
        {
            const juce::Point<float> point { plotLeft + plotWidth * static_cast<float> (band) / 127.0f,
                                             plotY (displayedSpectra[row][band]) };

            if (band == 0)
                curve.startNewSubPath (point);
            else
                curve.lineTo (point);
        }

        g.setColour (curveStyles[row].colour);
        g.strokePath (curve, juce::PathStrokeType (curveStyles[row].strokeWidth));
    }
}

void CalverinEditor::paintFooter (juce::Graphics& g) const
{
    g.setColour (Palette::withAlpha (Palette::ink, 128));
    g.setFont (makeArialFont (9.0f, juce::Font::plain));
    drawText (g, "DOUBLE-CLICK A KNOB TO RESTORE ITS DEFAULT", 263.0f, 582.0f, 435.0f, 16.0f,
              juce::Justification::centred);
    drawText (g, juce::String ("VERSION ") + Identity::productVersion, 741.0f, 582.0f, 176.0f, 16.0f,
              juce::Justification::centredRight);
}
