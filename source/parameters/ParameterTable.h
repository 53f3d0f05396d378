#pragma once

#include <array>
#include <cstddef>
#include <string_view>

// Everything the program knows about its parameters, in the order the host sees them.
// The processor builds its parameter layout from it, the engine takes its defaults from
// it, the editor its knobs, the look-and-feel its printed scales and the renderer its
// options and help. Plain constant data, so the engine can read it without the framework.
namespace ParameterTable
{
// Stored in saved projects with every ID; never changes.
inline constexpr int versionHint = 1;

enum class Kind
{
    continuous, // a float parameter
    toggle      // an on/off switch
};

struct ScaleMark
{
    double value; // plain value; placed through the knob's own range mapping
    const char* text;
};

using ScaleMarks = std::array<ScaleMark, 5>;

inline constexpr ScaleMarks percentScale { { { 0.0, "0" }, { 25.0, "25" }, { 50.0, "50" }, { 75.0, "75" }, { 100.0, "100" } } };

// How a continuous parameter shows on the editor. The name is the knob's component name
// and caption; the look-and-feel picks the printed scale by it, so it is load-bearing.
struct Knob
{
    const char* name = nullptr;
    const char* suffix = "";
    int decimalPlaces = 0;
    ScaleMarks scale {};
    const char* tooltip = "";
    const char* hint = ""; // engraved below the knob
};

struct Parameter
{
    const char* id;   // saved in every project and referenced by host automation: never changes
    const char* name; // as the host lists it
    Kind kind;
    float minimum;
    float maximum;
    float step;
    float skewCentre; // the value at mid-travel; 0 for a linear range
    float defaultValue;
    const char* unit;      // after plain values in the renderer's texts; empty for a switch
    const char* valueName; // the renderer's option placeholder
    Knob knob;             // no name for a parameter without a knob
};

// The entries are laid out by hand, a line for each group of columns.
// clang-format off
// Columns: ID, host name, kind, minimum, maximum, step, skew centre, default, unit,
// option placeholder, then the knob: name, suffix, decimals, scale, tooltip, hint.
inline constexpr Parameter reduction { "reduction", "Reduction", Kind::continuous, 0.0f, 100.0f, 0.1f, 0.0f, 45.0f,
                                       "%", "PERCENT",
                                       { "REDUCTION", " %", 1, percentScale,
                                         "Reduce estimated room tails. Start gently and compare with Bypass.",
                                         "LESS ROOM SOUND" } };

inline constexpr Parameter decay { "decay", "Decay", Kind::continuous, 0.1f, 3.0f, 0.01f, 0.6f, 0.6f,
                                   "s", "SECONDS",
                                   { "DECAY", " s", 2,
                                     { { { 0.1, "0.1" }, { 0.3, "0.3" }, { 0.6, "0.6" }, { 1.5, "1.5" }, { 3.0, "3" } } },
                                     "Approximate room decay time. Learn can estimate it from exposed tails.",
                                     "APPROX. ROOM TAIL" } };

inline constexpr Parameter sensitivity { "sensitivity", "Sensitivity", Kind::continuous, 0.0f, 100.0f, 0.1f, 0.0f, 50.0f,
                                         "%", "PERCENT",
                                         { "SENSITIVITY", " %", 1, percentScale,
                                           "How much preceding energy is treated as reverberation.",
                                           "REVERB ESTIMATE" } };

inline constexpr Parameter preserve { "preserve", "Preserve", Kind::continuous, 0.0f, 100.0f, 0.1f, 0.0f, 75.0f,
                                      "%", "PERCENT",
                                      { "PRESERVE", " %", 1, percentScale,
                                        "Protect attacks and sustained tonal content. Higher settings give a more "
                                        "cautious result.",
                                        "ATTACKS & SUSTAIN" } };

inline constexpr Parameter output { "output", "Output", Kind::continuous, -12.0f, 12.0f, 0.1f, 0.0f, 0.0f,
                                    "dB", "DB",
                                    { "OUTPUT", " dB", 1,
                                      { { { -12.0, "-12" }, { -6.0, "-6" }, { 0.0, "0" }, { 6.0, "+6" }, { 12.0, "+12" } } },
                                      "Final output level. Double-click any knob to restore its default.",
                                      "FINAL LEVEL" } };

inline constexpr Parameter bypass { "bypass", "Bypass", Kind::toggle, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f,
                                    "", "on|off", {} };
// clang-format on

// Host order: parameter index i is all[i].
inline constexpr std::array all { &reduction, &decay, &sensitivity, &preserve, &output, &bypass };

inline constexpr std::size_t count = all.size();

// The parameter's host index; count for a parameter that is not in the table. Matched by
// ID: under AddressSanitizer the compiler cannot compare two objects' addresses at compile time.
[[nodiscard]] constexpr std::size_t indexOf (const Parameter& parameter) noexcept
{
    std::size_t i = 0;

    while (i < count && std::string_view (all[i]->id) != parameter.id)
        ++i;

    return i;
}

// The parameter with this ID, or null.
[[nodiscard]] constexpr const Parameter* find (std::string_view id) noexcept
{
    for (const auto* parameter : all)
        if (id == parameter->id)
            return parameter;

    return nullptr;
}

// Whether the parameter takes this plain value: one in its range (NaN is in none), and for
// a switch one of its two ends. The one check of a value, whichever front end hands it over.
[[nodiscard]] constexpr bool admits (const Parameter& parameter, float value) noexcept
{
    if (parameter.kind == Kind::toggle)
        return value == parameter.minimum || value == parameter.maximum;

    return value >= parameter.minimum && value <= parameter.maximum;
}

[[nodiscard]] constexpr bool hasKnob (const Parameter& parameter) noexcept
{
    return parameter.knob.name != nullptr;
}

[[nodiscard]] constexpr std::size_t countKnobs() noexcept
{
    std::size_t n = 0;

    for (const auto* parameter : all)
        if (hasKnob (*parameter))
            ++n;

    return n;
}

inline constexpr std::size_t numKnobs = countKnobs();

// The editor's knobs, left to right, in host order.
inline constexpr std::array<const Parameter*, numKnobs> knobs = [] {
    std::array<const Parameter*, numKnobs> result {};
    std::size_t n = 0;

    for (const auto* parameter : all)
        if (hasKnob (*parameter))
            result[n++] = parameter;

    return result;
}();
} // namespace ParameterTable
