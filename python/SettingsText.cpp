/*
 * Renders the parameter table as text for Python signatures, docstrings and error messages. The
 * two listing functions walk ParameterTable::all in order, so their texts follow the table. Ranges
 * and defaults go through plain, which keeps number formatting uniform.
 */
#include "SettingsText.h"

#include <sstream>

namespace
{
[[nodiscard]] std::string plain (float value)
{
    // Default stream formatting drops trailing zeros and keeps six significant digits: 3.0f gives
    // "3".
    std::ostringstream text;
    text << value;
    return text.str();
}

[[nodiscard]] bool isSwitch (const ParameterTable::Parameter& parameter) noexcept
{
    return parameter.kind == ParameterTable::Kind::toggle;
}
} // namespace

std::string SettingsText::rangeOf (const ParameterTable::Parameter& parameter)
{
    return plain (parameter.minimum) + " to " + plain (parameter.maximum) + " " + parameter.unit;
}

std::string SettingsText::summaryOf (const ParameterTable::Parameter& parameter)
{
    // A toggle's default is stored as a float; above 0.5 reads as True.
    if (isSwitch (parameter))
        return std::string ("default ") + (parameter.defaultValue > 0.5f ? "True" : "False");

    return rangeOf (parameter) + ", default " + plain (parameter.defaultValue);
}

const char* SettingsText::pythonTypeOf (const ParameterTable::Parameter& parameter) noexcept
{
    return isSwitch (parameter) ? "bool" : "float";
}

std::string SettingsText::describeSettings()
{
    std::string text;

    for (const auto* parameter : ParameterTable::all)
    {
        std::string line = "    " + std::string (parameter->id);
        // Pads to a fixed column, but also cuts: four spaces of indent leave room for ids of up to
        // 12 characters plus a gap.
        line.resize (17, ' ');
        text += line + (isSwitch (*parameter) ? "True or False, " : "") + summaryOf (*parameter) + "\n";
    }

    return text;
}

std::string SettingsText::signatureKeywords()
{
    std::string text;

    for (const auto* parameter : ParameterTable::all)
        text += std::string (text.empty() ? "" : ", ") + parameter->id + ": " + pythonTypeOf (*parameter) + " | None = None";

    return text;
}
