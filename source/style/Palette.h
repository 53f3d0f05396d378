#pragma once

#include <juce_graphics/juce_graphics.h>

// The six colours of the hardware face. Every painted part of the editor and the about
// card takes its colours from here; shades are derived where they are used, so the face
// can be re-coloured in one place.
namespace Palette
{
inline const juce::Colour ink { 0xffe5d7b8u };       // cream engraving: text, marks, hairlines
inline const juce::Colour metal { 0xffa9a49bu };     // knob bodies, grip lines, screw heads
inline const juce::Colour panelDark { 0xff171414u }; // outlines, screw slots, text-editor ground
inline const juce::Colour shadow { 0xff000000u };    // drop shadows and dark outlines
inline const juce::Colour oxblood { 0xff651e24u };   // the lacquered plate
inline const juce::Colour amber { 0xffe6a044u };     // accent: toggled-on buttons and lamps

// The colour with its alpha byte replaced (0..255). The face is specified in bytes, not
// fractions, so that every translucent stroke lands on the same value on every platform.
[[nodiscard]] inline juce::Colour withAlpha (juce::Colour colour, int alphaByte) noexcept
{
    return colour.withAlpha (static_cast<juce::uint8> (alphaByte));
}
} // namespace Palette
