#pragma once

#include <juce_graphics/juce_graphics.h>

// Every colour of the hardware face. The six named colours carry the look; the rest are
// the fixed shades of single parts (lamps, lacquer corners, knob and read-out metal).
// Nothing painted in the editor or the about card names a colour anywhere else, so the
// face can be re-coloured in one place.
namespace Palette
{
inline const juce::Colour ink { 0xffe5d7b8u };       // cream engraving: text, marks, hairlines
inline const juce::Colour metal { 0xffa9a49bu };     // knob bodies, grip lines, screw heads
inline const juce::Colour panelDark { 0xff171414u }; // outlines, screw slots, text-editor ground
inline const juce::Colour shadow { 0xff000000u };    // drop shadows and dark outlines
inline const juce::Colour oxblood { 0xff651e24u };   // the lacquered plate
inline const juce::Colour amber { 0xffe6a044u };     // accent: toggled-on buttons and lamps

inline const juce::Colour lacquerRed { 0xff8a3034u };     // plate's lit corner, text selection
inline const juce::Colour lacquerShade { 0xff351014u };   // plate's far corner
inline const juce::Colour margin { 0xff252523u };         // window outside the canvas
inline const juce::Colour spectrumGround { 0xff0e1411u }; // spectrum panel
inline const juce::Colour removedCurve { 0xffb97068u };   // the removed signal's curve
inline const juce::Colour clipLampLit { 0xffff725cu };
inline const juce::Colour clipLampDark { 0xff44201bu };
inline const juce::Colour gripLight { 0xff393837u }; // knurled ring, upper left
inline const juce::Colour gripDark { 0xff101010u };  // knurled ring, lower right
inline const juce::Colour capBase { 0xff202020u };
inline const juce::Colour capLight { 0xffd1cabeu };
inline const juce::Colour capDark { 0xff77746du };
inline const juce::Colour readOutTop { 0xff100d0du };
inline const juce::Colour readOutBottom { 0xff322120u };

// The colour with its alpha byte replaced (0..255). The face is specified in bytes, not
// fractions, so that every translucent stroke lands on the same value on every platform.
[[nodiscard]] inline juce::Colour withAlpha (juce::Colour colour, int alphaByte) noexcept
{
    return colour.withAlpha (static_cast<juce::uint8> (alphaByte));
}
} // namespace Palette
