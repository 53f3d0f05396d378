#pragma once

#include <array>
#include <cstdint>

// Every colour of the hardware face, as ARGB. The six named colours carry the look; the
// rest are the fixed shades of single parts (lamps, lacquer corners, knob and read-out
// metal). Plain constant data without the framework: the editor's Palette builds its
// colours from it, and the web build writes it out for the page.
namespace PaletteTable
{
struct Colour
{
    const char* name; // the page's CSS custom property is --name
    std::uint32_t argb;
};

inline constexpr Colour ink { "ink", 0xffe5d7b8u };             // cream engraving: text, marks, hairlines
inline constexpr Colour metal { "metal", 0xffa9a49bu };         // knob bodies, grip lines, screw heads
inline constexpr Colour panelDark { "panelDark", 0xff171414u }; // outlines, screw slots, text-editor ground
inline constexpr Colour shadow { "shadow", 0xff000000u };       // drop shadows and dark outlines
inline constexpr Colour oxblood { "oxblood", 0xff651e24u };     // the lacquered plate
inline constexpr Colour amber { "amber", 0xffe6a044u };         // accent: toggled-on buttons and lamps

inline constexpr Colour lacquerRed { "lacquerRed", 0xff8a3034u };         // plate's lit corner, text selection
inline constexpr Colour lacquerShade { "lacquerShade", 0xff351014u };     // plate's far corner
inline constexpr Colour margin { "margin", 0xff252523u };                 // window outside the canvas
inline constexpr Colour spectrumGround { "spectrumGround", 0xff0e1411u }; // spectrum panel
inline constexpr Colour removedCurve { "removedCurve", 0xffb97068u };     // the removed signal's curve
inline constexpr Colour clipLampLit { "clipLampLit", 0xffff725cu };
inline constexpr Colour clipLampDark { "clipLampDark", 0xff44201bu };
inline constexpr Colour gripLight { "gripLight", 0xff393837u }; // knurled ring, upper left
inline constexpr Colour gripDark { "gripDark", 0xff101010u };   // knurled ring, lower right
inline constexpr Colour capBase { "capBase", 0xff202020u };
inline constexpr Colour capLight { "capLight", 0xffd1cabeu };
inline constexpr Colour capDark { "capDark", 0xff77746du };
inline constexpr Colour readOutTop { "readOutTop", 0xff100d0du };
inline constexpr Colour readOutBottom { "readOutBottom", 0xff322120u };

// In the order the page's palette.css lists them.
inline constexpr std::array all { &ink, &metal, &panelDark, &shadow, &oxblood,
                                  &amber, &lacquerRed, &lacquerShade, &margin, &spectrumGround,
                                  &removedCurve, &clipLampLit, &clipLampDark, &gripLight, &gripDark,
                                  &capBase, &capLight, &capDark, &readOutTop, &readOutBottom };
} // namespace PaletteTable
