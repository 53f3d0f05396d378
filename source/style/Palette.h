#pragma once

#include "PaletteTable.h"

#include <juce_graphics/juce_graphics.h>

// The face's colours (PaletteTable.h) as the editor paints them. Nothing painted in the
// editor or the about card names a colour anywhere else, so the face can be re-coloured
// in one place.
namespace Palette
{
inline const juce::Colour ink { PaletteTable::ink.argb };
inline const juce::Colour metal { PaletteTable::metal.argb };
inline const juce::Colour panelDark { PaletteTable::panelDark.argb };
inline const juce::Colour shadow { PaletteTable::shadow.argb };
inline const juce::Colour oxblood { PaletteTable::oxblood.argb };
inline const juce::Colour amber { PaletteTable::amber.argb };

inline const juce::Colour lacquerRed { PaletteTable::lacquerRed.argb };
inline const juce::Colour lacquerShade { PaletteTable::lacquerShade.argb };
inline const juce::Colour margin { PaletteTable::margin.argb };
inline const juce::Colour spectrumGround { PaletteTable::spectrumGround.argb };
inline const juce::Colour removedCurve { PaletteTable::removedCurve.argb };
inline const juce::Colour clipLampLit { PaletteTable::clipLampLit.argb };
inline const juce::Colour clipLampDark { PaletteTable::clipLampDark.argb };
inline const juce::Colour gripLight { PaletteTable::gripLight.argb };
inline const juce::Colour gripDark { PaletteTable::gripDark.argb };
inline const juce::Colour capBase { PaletteTable::capBase.argb };
inline const juce::Colour capLight { PaletteTable::capLight.argb };
inline const juce::Colour capDark { PaletteTable::capDark.argb };
inline const juce::Colour readOutTop { PaletteTable::readOutTop.argb };
inline const juce::Colour readOutBottom { PaletteTable::readOutBottom.argb };

// The colour with its alpha byte replaced (0..255). The face is specified in bytes, not
// fractions, so that every translucent stroke lands on the same value on every platform.
[[nodiscard]] inline juce::Colour withAlpha (juce::Colour colour, int alphaByte) noexcept
{
    return colour.withAlpha (static_cast<juce::uint8> (alphaByte));
}
} // namespace Palette
