/*
 * Turns the clip flags into lamps that stay lit long enough to see. Each poll takes the flags,
 * updates the hold counters and requests a repaint where a lamp switched; paint then reads the
 * same counters.
 */
#include "ClipLamps.h"

#include "../style/Painters.h"
#include "../style/Palette.h"
#include "EditorLayout.h"

#include <algorithm>

using namespace EditorLayout;

ClipLamps::ClipLamps (std::atomic<bool> (&clipFlagsToTake)[2])
    : LivePart (clipLamps),
      clipFlags (clipFlagsToTake)
{
}

void ClipLamps::poll (juce::RectangleList<int>& repainted)
{
    for (int c = 0; c < 2; ++c)
    {
        // Reading and clearing in one atomic step keeps a clip raised meanwhile for the next poll.
        // A hold of 3 would light the lamp for this poll and the next two, and a new clip restarts
        // it.
        if (clipFlags[c].exchange (false))
            holdTicks[c] = holdDuration;
        else
            holdTicks[c] = std::max (0, holdTicks[c] - 1);
    }

    for (int c = 0; c < 2; ++c)
    {
        const auto lit = holdTicks[c] > 0;

        // A hold that merely counts down changes no pixel, so only a switch repaints.
        if (lit != shownLit[c])
        {
            shownLit[c] = lit;
            repaintCanvasArea (clipLampLight (c), edgeMargin, repainted);
        }
    }
}

void ClipLamps::paintFace (juce::Graphics& g)
{
    g.setColour (Palette::withAlpha (Palette::ink, 178));
    g.setFont (makeArialFont (9.0f, juce::Font::plain));
    g.drawText ("OUTPUT CLIP", clipCaption, juce::Justification::centred, true);

    for (int c = 0; c < 2; ++c)
    {
        g.setColour (Palette::panelDark);
        g.fillEllipse (clipLampBezel (c));

        g.setColour (Palette::withAlpha (Palette::ink, 140));
        g.drawText (c == 0 ? "L" : "R", clipLampLetter (c), juce::Justification::centred, true);
    }
}

void ClipLamps::paint (juce::Graphics& g)
{
    // Must precede needsDrawing, which tests the clip region in canvas units.
    useCanvas (g);

    for (int c = 0; c < 2; ++c)
    {
        if (needsDrawing (g, clipLampLight (c)))
        {
            g.setColour (holdTicks[c] > 0 ? Palette::clipLampLit : Palette::clipLampDark);
            g.fillEllipse (clipLampLight (c));
        }
    }
}
