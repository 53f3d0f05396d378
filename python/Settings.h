#pragma once

#include "render/RenderSettings.h"

#include <pybind11/pybind11.h>

#include <optional>
#include <vector>

// The plug-in's settings as Python keywords, checked against the parameter table: the
// values the renderer's settings take, as the same numbers on calverin-render's command
// line give them.
struct SettingValues
{
    std::vector<ParameterValue> parameters;
    std::optional<bool> listenRemoved;
};

// Raises TypeError or ValueError naming the setting, its range or the known names.
[[nodiscard]] SettingValues checkSettings (const pybind11::dict& settings, bool allowListenRemoved);
