#include "CalverinEditor.h"

#include "../parameters/ParameterTable.h"
#include "../style/Painters.h"
#include "../style/Palette.h"
#include "../style/SpectrumScale.h"
#include "CalverinIdentity.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
using namespace EditorLayout;

using SpectrumScale::fallFraction;
using SpectrumScale::staleSinkDb;
using SpectrumScale::staleTicksBeforeSink;

// The knob's component name doubles as its caption and selects the printed scale in
// the look-and-feel, so "DECAY" and "OUTPUT" must stay spelled exactly so.
[[nodiscard]] const ParameterTable::Knob& knobFace (int i) noexcept
{
    return ParameterTable::knobs[(size_t) i]->knob;
}

struct CurveStyle
{
    const char* legend;
    juce::Colour colour;
    float strokeWidth;
};

[[nodiscard]] CurveStyle curveStyle (const SpectrumScale::Curve& curve)
{
    return { curve.legend, Palette::withAlpha (juce::Colour (curve.colour->argb), curve.alphaByte), curve.strokeWidth };
}

static_assert (SpectrumScale::curves.size() == numDisplayRows, "a curve for every display row");

const CurveStyle curveStyles[numDisplayRows] {
    curveStyle (SpectrumScale::curves[0]),
    curveStyle (SpectrumScale::curves[1]),
    curveStyle (SpectrumScale::curves[2]),
};

const auto plotLeft = spectrumPlot.getX();
const auto plotWidth = spectrumPlot.getWidth();
const auto plotTop = spectrumPlot.getY();
const auto plotBottom = spectrumPlot.getBottom();
const auto plotHeight = spectrumPlot.getHeight();

[[nodiscard]] float plotY (float levelDb) noexcept
{
    constexpr auto span = SpectrumScale::topDb - SpectrumScale::bottomDb;
    return plotBottom - plotHeight * std::clamp ((levelDb - SpectrumScale::bottomDb) / span, 0.0f, 1.0f);
}

using SpectrumScale::gridFrequencies;
using SpectrumScale::gridLevels;

[[nodiscard]] int gridRowY (int levelDb) noexcept
{
    constexpr auto span = SpectrumScale::topDb - SpectrumScale::bottomDb;
    return static_cast<int> (plotBottom - plotHeight * (static_cast<float> (levelDb) - SpectrumScale::bottomDb) / span);
}

[[nodiscard]] int gridColumnX (int frequency) noexcept
{
    return static_cast<int> (plotLeft + plotWidth * std::log10 (static_cast<float> (frequency) / 20.0f) / 3.0f);
}

[[nodiscard]] juce::Rectangle<float> gridRow (int levelDb) noexcept
{
    return { plotLeft, static_cast<float> (gridRowY (levelDb)), plotWidth, 1.0f };
}

[[nodiscard]] juce::Rectangle<float> gridColumn (int frequency) noexcept
{
    return { static_cast<float> (gridColumnX (frequency)), plotTop, 1.0f, plotHeight };
}

const auto gridRowColour = Palette::withAlpha (Palette::ink, 14);
const auto gridColumnColour = Palette::withAlpha (Palette::ink, 13);

[[nodiscard]] bool isLearning (LearnState state) noexcept
{
    return state == LearnState::capturing || state == LearnState::estimating;
}

void drawText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, juce::Justification justification)
{
    g.drawText (text, area, justification, true);
}

// Live parts are skipped where the repainted region misses them (2 units cover strokes
// and anti-aliasing that reach past an area's edge).
[[nodiscard]] bool needsLivePart (juce::Graphics& g, juce::Rectangle<float> canvasArea)
{
    return g.clipRegionIntersects (canvasArea.expanded (2.0f).getSmallestIntegerContainer());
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
        const auto& parameter = *ParameterTable::knobs[(size_t) i];
        const auto& face = parameter.knob;

        knob.setLookAndFeel (&lookAndFeel);
        knob.setName (face.name);
        knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        knob.setRotaryParameters (1.25f * juce::MathConstants<float>::pi, 2.75f * juce::MathConstants<float>::pi, true);
        knob.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 116, 24);
        knob.setNumDecimalPlacesToDisplay (face.decimalPlaces);
        knob.setTextValueSuffix (face.suffix);
        addAndMakeVisible (knob);
        knobAttachments[(size_t) i] = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (
            processorRef.parameters, parameter.id, knob);
        knob.setTooltip (face.tooltip);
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
        processorRef.parameters, ParameterTable::bypass.id, bypassButton);

    donationLink = std::make_unique<VintageDonationLink>();
    addAndMakeVisible (*donationLink);

    aboutButton.onClick = [this] { showAbout(); };

    setResizable (true, true);
    getConstrainer()->setFixedAspectRatio (static_cast<double> (canvasWidth) / canvasHeight);
    setResizeLimits (816, 527, 1440, 930);
    setSize (960, 620);

    setKnobsDrawFixedParts (false);
    statusShown = currentStatusView();
    updateCurveStrokes();

    processorRef.analysisEnabled.store (true);
    startTimer (SpectrumScale::refreshTickMs);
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
    // Escape closes the card at once, without a click on it first.
    aboutOverlay->grabKeyboardFocus();
}

void CalverinEditor::setImmediateModePaint (bool shouldPaintImmediately)
{
    immediateModePaint = shouldPaintImmediately;
    setKnobsDrawFixedParts (immediateModePaint);
    faceImage = {};
    repaint();
}

void CalverinEditor::setKnobsDrawFixedParts (bool drawFixedParts)
{
    for (auto& knob : knobs)
        knob.getProperties().set (CalverinLookAndFeel::fixedPartsElsewhereProperty(), ! drawFixedParts);
}

//==============================================================================
juce::Rectangle<int> CalverinEditor::toWindow (juce::Rectangle<float> canvasArea) const noexcept
{
    return placeInFrame (canvasArea, uiScale, uiOffsetX, uiOffsetY);
}

// The window pixels that lie wholly inside the plot's ground, whatever the scale.
juce::Rectangle<int> CalverinEditor::plotGroundInWindow() const noexcept
{
    const auto area = spectrumPlotGround.transformedBy (canvasTransform());
    return juce::Rectangle<int>::leftTopRightBottom (static_cast<int> (std::ceil (area.getX())),
                                                     static_cast<int> (std::ceil (area.getY())),
                                                     static_cast<int> (std::floor (area.getRight())),
                                                     static_cast<int> (std::floor (area.getBottom())));
}

juce::AffineTransform CalverinEditor::canvasTransform() const noexcept
{
    return juce::AffineTransform::scale (uiScale).translated (uiOffsetX, uiOffsetY);
}

void CalverinEditor::resized()
{
    const auto width = static_cast<float> (getWidth());
    const auto height = static_cast<float> (getHeight());

    uiScale = std::min (height / canvasHeight, width / canvasWidth);
    uiOffsetX = (width - uiScale * canvasWidth) * 0.5f;
    uiOffsetY = (height - uiScale * canvasHeight) * 0.5f;

    for (int i = 0; i < numKnobs; ++i)
        knobs[(size_t) i].setBounds (toWindow (EditorLayout::knob (i)));

    learnButton.setBounds (toWindow (EditorLayout::learnButton));
    listenButton.setBounds (toWindow (EditorLayout::listenButton));
    bypassButton.setBounds (toWindow (EditorLayout::bypassButton));
    aboutButton.setBounds (toWindow (EditorLayout::aboutButton));
    donationLink->setBounds (toWindow (EditorLayout::donationLink));
    faceImage = {};

    if (aboutOverlay != nullptr)
        aboutOverlay->setBounds (getLocalBounds());
}

//==============================================================================
void CalverinEditor::timerCallback()
{
    learnButton.setButtonText (isLearning (processorRef.getLearnState()) ? "CANCEL" : "LEARN");
    listenButton.setToggleState (processorRef.listenRemoved.load(), juce::dontSendNotification);
    updateClipHold();
    const auto spectrumMoved = takeSpectrumSnapshot();

    if (immediateModePaint)
    {
        if (spectrumMoved)
            updateCurveStrokes();

        tickRepaints = getLocalBounds();
        repaint (0, 0, getWidth(), getHeight());
        return;
    }

    repaintWhatChanged (spectrumMoved);
}

void CalverinEditor::repaintWhatChanged (bool spectrumMoved)
{
    tickRepaints.clear();

    for (int c = 0; c < 2; ++c)
    {
        const auto lit = clipHoldTicks[c] > 0;

        if (lit != lampsShownLit[c])
        {
            lampsShownLit[c] = lit;
            repaintCanvasArea (clipLampLight (c));
        }
    }

    const auto status = currentStatusView();

    if (! (status == statusShown))
    {
        statusShown = status;
        repaintCanvasArea (statusLines);
    }

    // Only the strip the old and the new curves cover: the outlines' bounds are exact, so
    // no margin is needed beyond the pixel that anti-aliasing may touch.
    if (spectrumMoved)
    {
        const auto shownArea = curvesArea;
        updateCurveStrokes();
        repaintCanvasArea (shownArea.getUnion (curvesArea), 0.0f);
    }
}

void CalverinEditor::repaintCanvasArea (juce::Rectangle<float> canvasArea, float marginInUnits)
{
    const auto window = canvasArea.expanded (marginInUnits)
                            .transformedBy (canvasTransform())
                            .getSmallestIntegerContainer()
                            .expanded (1)
                            .getIntersection (getLocalBounds());
    tickRepaints.addWithoutMerging (window);
    repaint (window);
}

CalverinEditor::StatusView CalverinEditor::currentStatusView() const noexcept
{
    const auto state = processorRef.getLearnState();
    return { state, processorRef.listenRemoved.load(),
             state == LearnState::capturing ? processorRef.getLearnProgress() : 0.0f,
             state == LearnState::learned ? processorRef.getLearnedDecay() : 0.0f };
}

bool CalverinEditor::StatusView::operator== (const StatusView& other) const noexcept
{
    return state == other.state && listening == other.listening && progress == other.progress
        && learnedDecay == other.learnedDecay;
}

// The outlines a paint fills for the curves, made once per change of the displayed levels
// rather than on every paint, and with their bounds the area the next tick repaints.
void CalverinEditor::updateCurveStrokes()
{
    curvesArea = {};

    for (int row = 0; row < numDisplayRows; ++row)
    {
        traceCurve (curveLine, row);

        // Straight segments only, so the flattening accuracy leaves the outline as it is.
        juce::PathStrokeType (curveStyles[row].strokeWidth).createStrokedPath (curveStrokes[(size_t) row], curveLine);
        const auto bounds = curveStrokes[(size_t) row].getBounds();
        curvesArea = row == 0 ? bounds : curvesArea.getUnion (bounds);
    }
}

// The centre line of a curve: one point per band, straight segments between them.
void CalverinEditor::traceCurve (juce::Path& line, int row) const
{
    line.clear();
    line.preallocateSpace (3 * numDisplayBands);

    for (int band = 0; band < numDisplayBands; ++band)
    {
        const juce::Point<float> point { plotLeft + plotWidth * static_cast<float> (band) / 127.0f,
                                         plotY (displayedSpectra[row][band]) };

        if (band == 0)
            line.startNewSubPath (point);
        else
            line.lineTo (point);
    }
}

void CalverinEditor::updateClipHold() noexcept
{
    for (int c = 0; c < 2; ++c)
    {
        if (processorRef.clipFlags[c].exchange (false))
            clipHoldTicks[c] = SpectrumScale::clipHoldTicks;
        else
            clipHoldTicks[c] = std::max (0, clipHoldTicks[c] - 1);
    }
}

bool CalverinEditor::takeSpectrumSnapshot() noexcept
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

        auto moved = false;

        if (staleTicks > staleTicksBeforeSink)
        {
            for (auto& row : displayedSpectra)
            {
                for (auto& level : row)
                {
                    const auto sunk = std::max (level - staleSinkDb, displayFloorDb);
                    moved = moved || sunk != level;
                    level = sunk;
                }
            }
        }

        return moved;
    }

    lastSnapshotStamp = stamp;
    staleTicks = 0;

    // Instant rise, 30 % fall per tick: peaks show at once, decays read smoothly.
    auto moved = false;

    for (int row = 0; row < numDisplayRows; ++row)
    {
        for (int band = 0; band < numDisplayBands; ++band)
        {
            auto& shown = displayedSpectra[row][band];
            const auto level = latest[row][band];
            const auto next = level > shown ? level : shown + fallFraction * (level - shown);
            moved = moved || next != shown;
            shown = next;
        }
    }

    return moved;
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
    if (immediateModePaint)
    {
        g.fillAll (Palette::margin);
        g.addTransform (canvasTransform());
        paintCanvas (g, Layer::both);
        return;
    }

    // The face is drawn at the context's own pixel scale, so copying it back is 1:1.
    const auto pixelScale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto& face = faceAt (pixelScale);

    // Where the face shows only the plot's plain ground and grid, as it does in all of a
    // tick's curve strip but for the odd spike, filling them afresh is cheaper than
    // copying the face. On a scaled context the ground's edge would fall inside pixels.
    if (pixelScale == 1.0f && plotGroundInWindow().contains (g.getClipBounds()))
    {
        const juce::Graphics::ScopedSaveState onCanvas (g);
        g.addTransform (canvasTransform());
        paintSpectrumGround (g);
    }
    else if (pixelScale == 1.0f)
    {
        g.drawImageAt (face, 0, 0);
    }
    else
    {
        g.drawImageTransformed (face, juce::AffineTransform::scale (1.0f / pixelScale));
    }

    g.addTransform (canvasTransform());
    paintCanvas (g, Layer::live);
}

const juce::Image& CalverinEditor::faceAt (float pixelScale)
{
    if (faceImage.isValid() && faceScale == pixelScale)
        return faceImage;

    faceScale = pixelScale;
    faceImage = juce::Image (juce::Image::RGB, std::max (1, juce::roundToInt (static_cast<float> (getWidth()) * pixelScale)),
                             std::max (1, juce::roundToInt (static_cast<float> (getHeight()) * pixelScale)), false);
    juce::Graphics g (faceImage);

    if (pixelScale != 1.0f)
        g.addTransform (juce::AffineTransform::scale (pixelScale));

    g.fillAll (Palette::margin);

    {
        const juce::Graphics::ScopedSaveState onCanvas (g);
        g.addTransform (canvasTransform());
        paintCanvas (g, Layer::face);
    }

    paintKnobFixedParts (g);
    return faceImage;
}

// Each knob's scale, shadow and body, drawn as the knob itself would draw them: from its
// own origin and clipped to its bounds, so the knob need only add its moving parts.
void CalverinEditor::paintKnobFixedParts (juce::Graphics& g)
{
    for (auto& knob : knobs)
    {
        const juce::Graphics::ScopedSaveState inKnob (g);

        if (! g.reduceClipRegion (knob.getBounds()))
            continue;

        g.setOrigin (knob.getPosition());
        const auto area = knob.getLookAndFeel().getSliderLayout (knob).sliderBounds;
        const auto rotary = knob.getRotaryParameters();
        CalverinLookAndFeel::drawKnobFixedParts (g, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                                                 rotary.startAngleRadians, rotary.endAngleRadians, knob);
    }
}

void CalverinEditor::paintCanvas (juce::Graphics& g, Layer layer) const
{
    if (drawsFace (layer))
    {
        drawPlate (g, plate);

        for (const auto screw : { juce::Point<float> { 29.0f, 25.0f }, juce::Point<float> { 931.0f, 25.0f },
                                  juce::Point<float> { 29.0f, 595.0f }, juce::Point<float> { 931.0f, 595.0f } })
            drawScrew (g, screw, 0.4f);

        g.setColour (Palette::ink);
        g.setFont (makeArialFont (27.0f, juce::Font::bold));
        drawText (g, juce::String (Identity::productName).toUpperCase(), title, juce::Justification::centredLeft);

        g.setColour (Palette::withAlpha (Palette::ink, 178));
        g.setFont (makeArialFont (11.0f, juce::Font::plain));
        drawText (g, "INSTRUMENT & SPEECH DE-REVERBERATION", subtitle, juce::Justification::centredLeft);
    }

    paintClipLamps (g, layer);

    if (drawsFace (layer))
        paintPilotLamp (g);

    paintStatusPanel (g, layer);

    if (drawsFace (layer))
    {
        paintKnobCells (g);

        g.setColour (Palette::withAlpha (Palette::ink, 128));
        g.setFont (makeArialFont (9.0f, juce::Font::plain));
        drawText (g, "START GENTLY. USE LISTEN REMOVED TO CHECK WHAT THE PROCESSOR IS TAKING AWAY.", hintLine,
                  juce::Justification::centred);
    }

    paintSpectrumPanel (g, layer);

    if (drawsFace (layer))
        paintFooter (g);
}

void CalverinEditor::paintClipLamps (juce::Graphics& g, Layer layer) const
{
    const auto face = drawsFace (layer);

    if (face)
    {
        g.setColour (Palette::withAlpha (Palette::ink, 178));
        g.setFont (makeArialFont (9.0f, juce::Font::plain));
        drawText (g, "OUTPUT CLIP", clipCaption, juce::Justification::centred);
    }

    for (int c = 0; c < 2; ++c)
    {
        if (face)
        {
            g.setColour (Palette::panelDark);
            g.fillEllipse (clipLampBezel (c));
        }

        if (drawsLive (layer) && (face || needsLivePart (g, clipLampLight (c))))
        {
            g.setColour (clipHoldTicks[c] > 0 ? Palette::clipLampLit : Palette::clipLampDark);
            g.fillEllipse (clipLampLight (c));
        }

        if (face)
        {
            g.setColour (Palette::withAlpha (Palette::ink, 140));
            drawText (g, c == 0 ? "L" : "R", clipLampLetter (c), juce::Justification::centred);
        }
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

void CalverinEditor::paintStatusPanel (juce::Graphics& g, Layer layer) const
{
    const auto face = drawsFace (layer);

    if (face)
    {
        g.setColour (Palette::withAlpha (Palette::shadow, 46));
        g.fillRoundedRectangle (statusPanel, 3.0f);
        g.setColour (Palette::withAlpha (Palette::ink, 31));
        g.drawRoundedRectangle (statusPanel, 3.0f, 0.8f);
    }

    if (! drawsLive (layer) || ! (face || needsLivePart (g, statusLines)))
        return;

    // One read of each learning field: the lines, the bar and the button agree within a paint.
    const auto state = processorRef.getLearnState();
    const auto progress = processorRef.getLearnProgress();
    const auto lines = statusLinesFor (state, progress, processorRef.getLearnedDecay(),
                                       processorRef.listenRemoved.load());

    g.setColour (Palette::amber);
    g.setFont (makeArialFont (11.5f, juce::Font::bold));
    g.drawFittedText (lines.title, statusTitle, juce::Justification::centredLeft, 1, 0.0f);

    g.setColour (Palette::withAlpha (Palette::ink, 178));
    g.setFont (makeArialFont (9.5f, juce::Font::plain));
    g.drawFittedText (lines.explanation, statusExplanation, juce::Justification::centredLeft, 1, 0.0f);

    // The bar stays while listening, so a capture in progress is never hidden.
    if (state == LearnState::capturing)
    {
        g.setColour (Palette::amber);
        g.fillRect (progressBar.withWidth (progressBar.getWidth() * progress));
    }
}

void CalverinEditor::paintKnobCells (juce::Graphics& g) const
{
    for (int i = 0; i < numKnobs; ++i)
    {
        g.setColour (Palette::withAlpha (Palette::ink, 19));
        g.drawRoundedRectangle (knobCell (i), 2.0f, 0.7f);

        g.setColour (Palette::ink);
        g.setFont (makeArialFont (12.5f, juce::Font::bold));
        drawText (g, knobFace (i).name, knobCaption (i), juce::Justification::centred);

        g.setColour (Palette::withAlpha (Palette::ink, 143));
        g.setFont (makeArialFont (9.0f, juce::Font::plain));
        drawText (g, knobFace (i).hint, knobHint (i), juce::Justification::centred);
    }
}

void CalverinEditor::paintSpectrumPanel (juce::Graphics& g, Layer layer) const
{
    const auto face = drawsFace (layer);

    if (face)
    {
        g.setColour (Palette::spectrumGround);
        g.fillRoundedRectangle (spectrumPanel, 3.0f);
        g.setColour (Palette::withAlpha (Palette::metal, 76));
        g.drawRoundedRectangle (spectrumPanel, 3.0f, 0.8f);

        g.setColour (Palette::withAlpha (Palette::ink, 166));
        g.setFont (makeArialFont (9.0f, juce::Font::bold));
        drawText (g, "SIGNAL SPECTRUM", spectrumTitle, juce::Justification::centredLeft);

        for (int row = 0; row < numDisplayRows; ++row)
        {
            const auto x = 627.0f + 93.0f * static_cast<float> (row);
            g.setColour (curveStyles[row].colour);
            g.drawLine (x, 444.0f, x + 16.0f, 444.0f, 1.3f);
            drawText (g, curveStyles[row].legend, { x + 20.0f, 437.0f, 74.0f, 14.0f }, juce::Justification::centredLeft);
        }

        g.setFont (makeArialFont (8.0f, juce::Font::plain));

        for (const auto level : gridLevels)
        {
            const auto y = gridRowY (level);

            g.setColour (gridRowColour);
            g.fillRect (gridRow (level));
            g.setColour (Palette::withAlpha (Palette::ink, 97));
            drawText (g, juce::String (level), { 45.0f, static_cast<float> (y - 6), 26.0f, 12.0f },
                      juce::Justification::centredRight);
        }

        for (const auto frequency : gridFrequencies)
        {
            const auto x = gridColumnX (frequency);
            const auto label = frequency >= 1000 ? juce::String (frequency / 1000) + "k" : juce::String (frequency);

            g.setColour (gridColumnColour);
            g.fillRect (gridColumn (frequency));
            g.setColour (Palette::withAlpha (Palette::ink, 107));
            drawText (g, label, { static_cast<float> (x - 16), 539.0f, 32.0f, 12.0f }, juce::Justification::centred);
        }
    }

    if (! drawsLive (layer) || ! (face || needsLivePart (g, curvesArea)))
        return;

    if (immediateModePaint)
        paintSpectrumCurves (g);
    else
        for (int row = 0; row < numDisplayRows; ++row)
        {
            g.setColour (curveStyles[row].colour);
            g.fillPath (curveStrokes[(size_t) row]);
        }
}

// The curves stroked afresh from the displayed levels, as the immediate-mode paint draws
// them; the cached paint fills the same outlines made once per tick.
void CalverinEditor::paintSpectrumCurves (juce::Graphics& g) const
{
    // Input first, removed last and so on top.
    for (int row = 0; row < numDisplayRows; ++row)
    {
        juce::Path curve;
        traceCurve (curve, row);
        g.setColour (curveStyles[row].colour);
        g.strokePath (curve, juce::PathStrokeType (curveStyles[row].strokeWidth));
    }
}

// What the face shows inside the plot's ground, in the face's order: the panel's ground,
// then the level rows, then the frequency columns.
void CalverinEditor::paintSpectrumGround (juce::Graphics& g)
{
    g.fillAll (Palette::spectrumGround);
    g.setColour (gridRowColour);

    for (const auto level : gridLevels)
        g.fillRect (gridRow (level));

    g.setColour (gridColumnColour);

    for (const auto frequency : gridFrequencies)
        g.fillRect (gridColumn (frequency));
}

void CalverinEditor::paintFooter (juce::Graphics& g) const
{
    g.setColour (Palette::withAlpha (Palette::ink, 128));
    g.setFont (makeArialFont (9.0f, juce::Font::plain));
    drawText (g, "DOUBLE-CLICK A KNOB TO RESTORE ITS DEFAULT", footerHint, juce::Justification::centred);
    drawText (g, juce::String ("VERSION ") + Identity::productVersion, footerVersion, juce::Justification::centredRight);
}
