#include "CalverinEditor.h"

#include "../parameters/ParameterTable.h"
#include "../style/Palette.h"
#include "../style/SpectrumScale.h"
#include "EditorLayout.h"

CalverinEditor::CalverinEditor (CalverinProcessor& processorToEdit)
    : AudioProcessorEditor (processorToEdit),
      processorRef (processorToEdit),
      knobs (makeKnobRow (processorToEdit.parameters, lookAndFeel)),
      clipLamps (processorToEdit.clipFlags),
      statusPanel (processorToEdit),
      spectrum (processorToEdit.spectrumSnapshot)
{
    setLookAndFeel (&lookAndFeel);
    setOpaque (true);

    // The live parts first, so that every control draws over them.
    addAndMakeVisible (clipLamps);
    addAndMakeVisible (statusPanel);
    addAndMakeVisible (spectrum);
    statusPanel.addButtonsTo (*this);

    for (auto& knob : knobs)
        addAndMakeVisible (knob);

    addAndMakeVisible (bypassButton);
    addAndMakeVisible (aboutButton);

    bypassButton.setClickingTogglesState (true);
    bypassAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (
        processorRef.parameters, ParameterTable::bypass.id, bypassButton);

    donationLink = std::make_unique<VintageDonationLink>();
    addAndMakeVisible (*donationLink);

    aboutButton.onClick = [this] { showAbout(); };

    setResizable (true, true);
    getConstrainer()->setFixedAspectRatio (static_cast<double> (EditorLayout::canvasWidth) / EditorLayout::canvasHeight);
    setResizeLimits (816, 527, 1440, 930);
    setSize (960, 620);

    letKnobsDrawFixedParts (false);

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
    bypassAttachment.reset();

    // The knobs hold the look-and-feel themselves and go before it; the editor itself
    // outlives its members, so it lets go here.
    setLookAndFeel (nullptr);
}

//==============================================================================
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
    letKnobsDrawFixedParts (immediateModePaint);
    spectrum.setStrokesAfresh (immediateModePaint);
    face.forget();
    repaint();
}

void CalverinEditor::letKnobsDrawFixedParts (bool drawFixedParts)
{
    for (auto& knob : knobs)
        knob.setFixedPartsDrawnElsewhere (! drawFixedParts);
}

//==============================================================================
void CalverinEditor::resized()
{
    frame = CanvasFrame::fitting (getWidth(), getHeight());

    clipLamps.setFrame (frame);
    statusPanel.setFrame (frame);
    spectrum.setFrame (frame);

    for (int i = 0; i < EditorLayout::numKnobs; ++i)
        knobs[(size_t) i].setBounds (frame.place (EditorLayout::knob (i)));

    bypassButton.setBounds (frame.place (EditorLayout::bypassButton));
    aboutButton.setBounds (frame.place (EditorLayout::aboutButton));
    donationLink->setBounds (frame.place (EditorLayout::donationLink));
    face.forget();

    if (aboutOverlay != nullptr)
        aboutOverlay->setBounds (getLocalBounds());
}

//==============================================================================
void CalverinEditor::timerCallback()
{
    tickRepaints.clear();
    clipLamps.poll (tickRepaints);
    statusPanel.poll (tickRepaints);
    spectrum.poll (tickRepaints);

    if (immediateModePaint)
    {
        tickRepaints = getLocalBounds();
        repaint (0, 0, getWidth(), getHeight());
    }
}

void CalverinEditor::paint (juce::Graphics& g)
{
    if (immediateModePaint)
    {
        g.fillAll (Palette::margin);
        g.addTransform (frame.transform());
        EditorFace::paintCanvas (g);
        return;
    }

    // The face is drawn at the context's own pixel scale, so copying it back is 1:1.
    const auto pixelScale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto& image = face.imageFor (getWidth(), getHeight(), frame, pixelScale);

    // Where the face shows only the plot's plain ground and grid, as it does in all of a
    // tick's curve strip but for the odd spike, filling them afresh is cheaper than
    // copying the face. On a scaled context the ground's edge would fall inside pixels.
    if (pixelScale == 1.0f && frame.pixelsInside (EditorLayout::spectrumPlotGround).contains (g.getClipBounds()))
    {
        g.addTransform (frame.transform());
        SpectrumDisplay::paintGround (g);
    }
    else if (pixelScale == 1.0f)
    {
        g.drawImageAt (image, 0, 0);
    }
    else
    {
        g.drawImageTransformed (image, juce::AffineTransform::scale (1.0f / pixelScale));
    }
}
