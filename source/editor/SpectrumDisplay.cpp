/*
 * Shows the processor's band levels as smoothed curves over a grid of levels and frequencies. Each
 * poll reads the snapshot and moves the displayed levels; if one changed, the curve outlines are
 * rebuilt and the area of the old and new curves is repainted. Painting fills those stored
 * outlines, or traces them anew from the same levels when told to. Ground and grid lie beneath, in
 * the cached face or refilled by paintGround, and both ways share the same grid helpers and
 * colours so that their pixels agree.
 */
#include "SpectrumDisplay.h"

#include "../style/Painters.h"
#include "../style/Palette.h"
#include "../style/SpectrumScale.h"
#include "EditorLayout.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
using namespace EditorLayout;

using SpectrumScale::fallFraction;
using SpectrumScale::staleSinkDb;
using SpectrumScale::staleTicksBeforeSink;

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

// The table below names its rows one by one, so a change in the number of rows has to stop here
// and be carried through there.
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

// Levels outside the scale are clamped to the plot's edges. On the 0 to -90 dB scale, -45 dB is
// halfway up: 535 - 76 * 0.5 = 497.
[[nodiscard]] float plotY (float levelDb) noexcept
{
    constexpr auto span = SpectrumScale::topDb - SpectrumScale::bottomDb;
    return plotBottom - plotHeight * std::clamp ((levelDb - SpectrumScale::bottomDb) / span, 0.0f, 1.0f);
}

using SpectrumScale::gridFrequencies;
using SpectrumScale::gridLevels;

// Cut to a whole canvas unit, so the line stays sharp at scale 1: -30 dB falls at 484.33 and is
// drawn at 484. Nothing is clamped, so grid levels must lie within the scale.
[[nodiscard]] int gridRowY (int levelDb) noexcept
{
    constexpr auto span = SpectrumScale::topDb - SpectrumScale::bottomDb;
    return static_cast<int> (plotBottom - plotHeight * (static_cast<float> (levelDb) - SpectrumScale::bottomDb) / span);
}

// The plot spans three decades from 20 Hz, hence the division by 3. For 200 Hz the logarithm is 1,
// a third of the width: 77 + 272.67 = 349.67, cut to 349. The frequency must be above zero.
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

// Both colours are translucent, so a crossing shows two layers; painting the grid twice over the
// same ground would darken or lighten it.
const auto gridRowColour = Palette::withAlpha (Palette::ink, 14);
const auto gridColumnColour = Palette::withAlpha (Palette::ink, 13);
} // namespace

SpectrumDisplay::SpectrumDisplay (const SpectrumSnapshot& snapshotToShow)
    : LivePart (spectrumPanel),
      snapshot (snapshotToShow)
{
    for (auto& row : displayed)
        std::fill (std::begin (row), std::end (row), displayFloorDb);

    // Gives a paint that comes before the first poll valid outlines, lying flat at the floor.
    updateCurveStrokes();
}

void SpectrumDisplay::poll (juce::RectangleList<int>& repainted)
{
    if (! takeSnapshot())
        return;

    // Only the strip the old and the new curves cover: the outlines' bounds are exact, so
    // no margin is needed beyond the pixel that anti-aliasing may touch.
    const auto shownArea = curvesArea;
    // The old area has to be saved before this call, which overwrites curvesArea; without it,
    // pixels of the old curves outside the new area would stay on screen.
    updateCurveStrokes();
    repaintCanvasArea (shownArea.getUnion (curvesArea), 0.0f, repainted);
}

bool SpectrumDisplay::takeSnapshot() noexcept
{
    DisplayLevels latest;

    for (auto& row : latest)
        std::fill (std::begin (row), std::end (row), displayFloorDb);

    // Levels and stamp both have defined values before the read, so whatever it might leave
    // unwritten is the floor or zero, not garbage.
    std::uint64_t stamp = 0;
    snapshot.read (latest, stamp);

    // The stamp alone tells a new frame from an old one: a new frame with identical levels still
    // ends the stale count.
    if (stamp == lastStamp)
    {
        // No new frame (host stopped, or the processor unprepared): hold briefly, then
        // let the curves sink to the floor so a frozen spectrum is never mistaken for audio.
        if (staleTicks < std::numeric_limits<int>::max())
            ++staleTicks;

        auto moved = false;

        // The count has already gone up for this poll, so the first sinking step comes one poll
        // after the threshold is reached.
        if (staleTicks > staleTicksBeforeSink)
        {
            for (auto& row : displayed)
            {
                for (auto& level : row)
                {
                    // The clamp lands on the floor exactly, so the comparison below finds no
                    // change once every level is down, and the repaints stop.
                    const auto sunk = std::max (level - staleSinkDb, displayFloorDb);
                    moved = moved || sunk != level;
                    level = sunk;
                }
            }
        }

        return moved;
    }

    lastStamp = stamp;
    staleTicks = 0;

    // Instant rise, 30 % fall per tick: peaks show at once, decays read smoothly.
    auto moved = false;

    for (int row = 0; row < numDisplayRows; ++row)
    {
        for (int band = 0; band < numDisplayBands; ++band)
        {
            auto& shown = displayed[row][band];
            const auto level = latest[row][band];
            // With a 30 % fall, a band shown at -20 dB whose level drops to -50 dB goes to -29,
            // then -35.3, nearing the target by ever smaller steps. A rise is taken over whole.
            const auto next = level > shown ? level : shown + fallFraction * (level - shown);
            // The exact comparison is deliberate: even a tiny step must rebuild the outlines, or
            // they would no longer match the displayed levels.
            moved = moved || next != shown;
            shown = next;
        }
    }

    return moved;
}

// The outlines a paint fills for the curves, made once per change of the displayed levels
// rather than on every paint, and with their bounds the area the next poll repaints.
void SpectrumDisplay::updateCurveStrokes()
{
    curvesArea = {};

    for (int row = 0; row < numDisplayRows; ++row)
    {
        // The one path serves as scratch space for each row in turn; its contents matter only
        // until the outline below is made.
        traceCurve (curveLine, row);

        // Straight segments only, so the flattening accuracy leaves the outline as it is.
        juce::PathStrokeType (curveStyles[row].strokeWidth).createStrokedPath (curveStrokes[(size_t) row], curveLine);
        const auto bounds = curveStrokes[(size_t) row].getBounds();
        curvesArea = row == 0 ? bounds : curvesArea.getUnion (bounds);
    }
}

// The centre line of a curve: one point per band, straight segments between them.
void SpectrumDisplay::traceCurve (juce::Path& line, int row) const
{
    line.clear();
    // A JUCE path stores three numbers for each of these points: a marker, x and y.
    line.preallocateSpace (3 * numDisplayBands);

    for (int band = 0; band < numDisplayBands; ++band)
    {
        // Band 0 lies on the plot's left edge at 77 and band 127 on its right edge at 895, so the
        // divisor must remain the last band's index.
        const juce::Point<float> point { plotLeft + plotWidth * static_cast<float> (band) / 127.0f,
                                         plotY (displayed[row][band]) };

        if (band == 0)
            line.startNewSubPath (point);
        else
            line.lineTo (point);
    }
}

void SpectrumDisplay::paintFace (juce::Graphics& g)
{
    g.setColour (Palette::spectrumGround);
    g.fillRoundedRectangle (spectrumPanel, 3.0f);
    g.setColour (Palette::withAlpha (Palette::metal, 76));
    g.drawRoundedRectangle (spectrumPanel, 3.0f, 0.8f);

    g.setColour (Palette::withAlpha (Palette::ink, 166));
    g.setFont (makeArialFont (9.0f, juce::Font::bold));
    g.drawText ("SIGNAL SPECTRUM", spectrumTitle, juce::Justification::centredLeft, true);

    for (int row = 0; row < numDisplayRows; ++row)
    {
        // Legend entries start at 627, 720 and 813; the last one's text box ends at 907, inside
        // the panel's right edge at 918.
        const auto x = 627.0f + 93.0f * static_cast<float> (row);
        g.setColour (curveStyles[row].colour);
        g.drawLine (x, 444.0f, x + 16.0f, 444.0f, 1.3f);
        g.drawText (curveStyles[row].legend, juce::Rectangle<float> { x + 20.0f, 437.0f, 74.0f, 14.0f },
                    juce::Justification::centredLeft, true);
    }

    g.setFont (makeArialFont (8.0f, juce::Font::plain));

    for (const auto level : gridLevels)
    {
        const auto y = gridRowY (level);

        g.setColour (gridRowColour);
        g.fillRect (gridRow (level));
        g.setColour (Palette::withAlpha (Palette::ink, 97));
        // The label box is 12 units high, so starting 6 above the row centres it on the line.
        g.drawText (juce::String (level), juce::Rectangle<float> { 45.0f, static_cast<float> (y - 6), 26.0f, 12.0f },
                    juce::Justification::centredRight, true);
    }

    for (const auto frequency : gridFrequencies)
    {
        const auto x = gridColumnX (frequency);
        // Whole-number division: 2000 becomes "2k", but 1500 would also read "1k", so grid
        // frequencies from 1000 up should be multiples of 1000.
        const auto label = frequency >= 1000 ? juce::String (frequency / 1000) + "k" : juce::String (frequency);

        g.setColour (gridColumnColour);
        g.fillRect (gridColumn (frequency));
        g.setColour (Palette::withAlpha (Palette::ink, 107));
        g.drawText (label, juce::Rectangle<float> { static_cast<float> (x - 16), 539.0f, 32.0f, 12.0f },
                    juce::Justification::centred, true);
    }
}

// The panel's ground, then the level rows, then the frequency columns, as the face has them.
void SpectrumDisplay::paintGround (juce::Graphics& g)
{
    // Floods the whole clip region, so the caller must first make sure that it lies within
    // spectrumPlotGround; otherwise labels, legend and outline would be painted over.
    g.fillAll (Palette::spectrumGround);
    g.setColour (gridRowColour);

    for (const auto level : gridLevels)
        g.fillRect (gridRow (level));

    g.setColour (gridColumnColour);

    for (const auto frequency : gridFrequencies)
        g.fillRect (gridColumn (frequency));
}

void SpectrumDisplay::paint (juce::Graphics& g)
{
    useCanvas (g);

    // The clip region is tested against the bounds of all curves together, so either every row is
    // drawn or none.
    if (! needsDrawing (g, curvesArea))
        return;

    // Input first, removed last and so on top.
    for (int row = 0; row < numDisplayRows; ++row)
    {
        g.setColour (curveStyles[row].colour);

        if (strokesAfresh)
        {
            // A local path, traced from the displayed levels, leaves the stored outlines untouched
            // for when this mode is switched off.
            juce::Path curve;
            traceCurve (curve, row);
            g.strokePath (curve, juce::PathStrokeType (curveStyles[row].strokeWidth));
        }
        else
        {
            g.fillPath (curveStrokes[(size_t) row]);
        }
    }
}
