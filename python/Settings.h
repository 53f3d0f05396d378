#pragma once

#include <pybind11/pybind11.h>

#include <juce_core/juce_core.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

// The plug-in's settings as Python keywords, checked against the parameter table and
// turned into the texts the renderer's options take, so that a value reaches the
// processor exactly as the same value on calverin-render's command line does.
struct SettingTexts
{
    std::vector<std::pair<juce::String, juce::String>> parameters; // parameter ID, option text
    std::optional<bool> listenRemoved;
};

// Raises TypeError or ValueError naming the setting, its range or the known names.
[[nodiscard]] SettingTexts checkSettings (const pybind11::dict& settings, bool allowListenRemoved);

// "  reduction     0 to 100 %, default 45" for every parameter, for docstrings.
[[nodiscard]] std::string describeSettings();
