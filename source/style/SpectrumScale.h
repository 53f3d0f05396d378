#pragma once

#include "PaletteTable.h"

#include <array>

// How the signal spectrum is shown: its level scale and grid, its curves' colours and
// strokes, and how the curves and the clip lamps move from one refresh to the next.
// Plain constant data without the framework: the editor paints from it, and the web
// build writes it out for the page, so that both show the engine's levels alike.
namespace SpectrumScale
{
// The plot's top and bottom edges; the bands run across it, 20 Hz to 20 kHz
// (dsp/SpectrumSnapshot.h).
inline constexpr float topDb = 0.0f;
inline constexpr float bottomDb = -90.0f;

inline constexpr std::array<int, 4> gridLevels { 0, -24, -48, -72 };
inline constexpr std::array<int, 10> gridFrequencies { 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000 };

// The editor's refresh; the curves fall and the lamps hold in ticks of it.
inline constexpr int refreshTickMs = 33;
inline constexpr int clipHoldTicks = 45; // about 1.5 s
// Curves that get no new frame (playback stopped) hold for a few ticks, then sink to the
// floor, so that a frozen spectrum is never mistaken for audio.
inline constexpr int staleTicksBeforeSink = 3;
inline constexpr float staleSinkDb = 2.0f;
// Each tick a curve rises to a higher level at once and falls this share of the way to
// a lower one: peaks show at once, decays read smoothly.
inline constexpr float fallFraction = 0.3f;

struct Curve
{
    const char* legend;
    const PaletteTable::Colour* colour;
    int alphaByte;
    float strokeWidth;
};

// In the display rows' order (input, output, removed), which is also the drawing order:
// the removed curve on top.
inline constexpr std::array<Curve, 3> curves { {
    { "INPUT", &PaletteTable::metal, 158, 1.0f },
    { "OUTPUT", &PaletteTable::amber, 255, 1.5f },
    { "REMOVED", &PaletteTable::removedCurve, 255, 1.0f },
} };
} // namespace SpectrumScale
