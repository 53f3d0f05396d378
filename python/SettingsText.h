#pragma once

#include "parameters/ParameterTable.h"

#include <string>

// The parameter table as the Python module's texts give it: its docstrings, its messages
// and its stub. Free of Python, so the stub's writer builds it too.
namespace SettingsText
{
// "0.1 to 3 s"
[[nodiscard]] std::string rangeOf (const ParameterTable::Parameter& parameter);

// "0.1 to 3 s, default 0.6"; a switch's "default False".
[[nodiscard]] std::string summaryOf (const ParameterTable::Parameter& parameter);

// "float", or "bool" for a switch.
[[nodiscard]] const char* pythonTypeOf (const ParameterTable::Parameter& parameter) noexcept;

// "    reduction    0 to 100 %, default 45" for every parameter, a line each, for docstrings.
[[nodiscard]] std::string describeSettings();

// "reduction: float | None = None, decay: float | None = None, ..." for process()'s signature.
[[nodiscard]] std::string signatureKeywords();
} // namespace SettingsText
