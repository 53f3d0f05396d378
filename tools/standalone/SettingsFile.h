#pragma once

#include <juce_core/juce_core.h>

// The app keeps its device settings and last state in a settings file that the framework
// reads with its own XML reader and base64 decoder. Those read past the end of damaged text
// and allocate whatever a damaged count says, so the file is checked here before the
// framework sees it, with the reader that reads states from outside.
namespace SettingsFile
{
// The file the framework's standalone application keeps its settings in.
[[nodiscard]] juce::File location();

// What makes the file unsafe to hand to the framework, or empty when it is absent, cannot
// be read (the framework then reads nothing either) or is sound.
[[nodiscard]] juce::String damageIn (const juce::File& settings);
} // namespace SettingsFile
