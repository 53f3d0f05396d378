/*
 * Paints the editor's unchanging picture and keeps it as an image for later paints to copy. The
 * canvas is drawn in design units through the frame's transform, and the knobs' fixed parts follow
 * in window pixels. The same canvas painting also serves the editor directly when it bypasses the
 * image. A kept image is reused until the pixel scale differs or forget is called, so whoever
 * changes the size, the frame or the knobs' share of the drawing must call forget first.
 */
#include "EditorFace.h"

#include "../style/Painters.h"
#include "../style/Palette.h"
#include "CalverinIdentity.h"
#include "ClipLamps.h"
#include "EditorLayout.h"
#include "SpectrumDisplay.h"
#include "StatusPanel.h"

#include <algorithm>

namespace
{
using namespace EditorLayout;

void paintTitles (juce::Graphics& g)
{
    g.setColour (Palette::ink);
    g.setFont (makeArialFont (27.0f, juce::Font::bold));
    g.drawText (juce::String (Identity::productName).toUpperCase(), title, juce::Justification::centredLeft, true);

    g.setColour (Palette::withAlpha (Palette::ink, 178));
    g.setFont (makeArialFont (11.0f, juce::Font::plain));
    g.drawText ("INSTRUMENT & SPEECH DE-REVERBERATION", subtitle, juce::Justification::centredLeft, true);
}

void paintPilotLamp (juce::Graphics& g)
{
    // The glow, bezel, rim and lens drawn here share the centre (897, 48), so moving the lamp
    // means moving all of them, the gradient's two points and the highlight together.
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

void paintKnobCells (juce::Graphics& g)
{
    for (int i = 0; i < numKnobs; ++i)
    {
        // Captions and cells are matched by index alone: table entry i labels column i, the column
        // in which the editor also places knob i.
        const auto& face = ParameterTable::knobs[(size_t) i]->knob;

        g.setColour (Palette::withAlpha (Palette::ink, 19));
        g.drawRoundedRectangle (knobCell (i), 2.0f, 0.7f);

        g.setColour (Palette::ink);
        g.setFont (makeArialFont (12.5f, juce::Font::bold));
        g.drawText (face.name, knobCaption (i), juce::Justification::centred, true);

        g.setColour (Palette::withAlpha (Palette::ink, 143));
        g.setFont (makeArialFont (9.0f, juce::Font::plain));
        g.drawText (face.hint, knobHint (i), juce::Justification::centred, true);
    }
}

void paintHintLine (juce::Graphics& g)
{
    g.setColour (Palette::withAlpha (Palette::ink, 128));
    g.setFont (makeArialFont (9.0f, juce::Font::plain));
    g.drawText ("START GENTLY. USE LISTEN REMOVED TO CHECK WHAT THE PROCESSOR IS TAKING AWAY.", hintLine,
                juce::Justification::centred, true);
}

void paintFooter (juce::Graphics& g)
{
    g.setColour (Palette::withAlpha (Palette::ink, 128));
    g.setFont (makeArialFont (9.0f, juce::Font::plain));
    g.drawText ("DOUBLE-CLICK A KNOB TO RESTORE ITS DEFAULT", footerHint, juce::Justification::centred, true);
    g.drawText (juce::String ("VERSION ") + Identity::productVersion, footerVersion, juce::Justification::centredRight, true);
}
} // namespace

// Back to front, as the anti-aliased edges where the parts meet require.
void EditorFace::paintCanvas (juce::Graphics& g)
{
    drawPlate (g, plate);

    for (const auto screw : { juce::Point<float> { 29.0f, 25.0f }, juce::Point<float> { 931.0f, 25.0f },
                              juce::Point<float> { 29.0f, 595.0f }, juce::Point<float> { 931.0f, 595.0f } })
        drawScrew (g, screw, 0.4f);

    paintTitles (g);
    ClipLamps::paintFace (g);
    paintPilotLamp (g);
    StatusPanel::paintFace (g);
    paintKnobCells (g);
    paintHintLine (g);
    SpectrumDisplay::paintFace (g);
    paintFooter (g);
}

const juce::Image& EditorFace::imageFor (int width, int height, const CanvasFrame& frame, float pixelScale)
{
    // Width, height and frame are not compared here; a change in them shows only after forget has
    // made the image invalid.
    if (image.isValid() && imageScale == pixelScale)
        return image;

    imageScale = pixelScale;
    // At least one pixel each way keeps the image valid for an empty window. At pixel scale 1.5, a
    // 960 x 620 window gets a 1440 x 930 image. The final false leaves the pixels uncleared, which
    // the fill below makes good.
    image = juce::Image (juce::Image::RGB, std::max (1, juce::roundToInt (static_cast<float> (width) * pixelScale)),
                         std::max (1, juce::roundToInt (static_cast<float> (height) * pixelScale)), false);
    juce::Graphics g (image);

    // Applied outside the saved state below, so that it scales the canvas and the knobs alike.
    if (pixelScale != 1.0f)
        g.addTransform (juce::AffineTransform::scale (pixelScale));

    g.fillAll (Palette::margin);

    {
        // The canvas transform has to end with this block: the knobs' bounds are already in window
        // pixels and would otherwise be scaled and shifted twice.
        const juce::Graphics::ScopedSaveState onCanvas (g);
        g.addTransform (frame.transform());
        paintCanvas (g);
    }

    for (auto& knob : knobs)
        knob.paintFixedPartsInParent (g);

    return image;
}
