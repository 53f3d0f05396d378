// Writes the module's stub from its template and the parameter table:
//   calverin_python_stub TEMPLATE OUTPUT
// A template line that holds only @PROCESS_SETTINGS@ or @PROCESSOR_SETTINGS@ becomes a
// line for each parameter at its indent: process()'s optional keywords with their ranges,
// or the Processor's keywords.

#include "SettingsText.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

namespace
{
// "reduction: Optional[float] = None,  # 0 to 100 %, default 45"
[[nodiscard]] std::string processKeyword (const ParameterTable::Parameter& parameter)
{
    return std::string (parameter.id) + ": Optional[" + SettingsText::pythonTypeOf (parameter)
         + "] = None,  # " + SettingsText::summaryOf (parameter);
}

// "reduction: float = ...,"
[[nodiscard]] std::string processorKeyword (const ParameterTable::Parameter& parameter)
{
    return std::string (parameter.id) + ": " + SettingsText::pythonTypeOf (parameter) + " = ...,";
}

// The stub, or an empty text and the error set when the template holds an unknown marker.
[[nodiscard]] std::string stubFrom (std::istream& source, std::string& error)
{
    std::string stub;
    std::string line;

    while (std::getline (source, line))
    {
        const auto indent = line.find_first_not_of (' ');
        const auto content = indent == std::string::npos ? std::string() : line.substr (indent);

        if (content.size() < 3 || content.front() != '@' || content.back() != '@')
        {
            stub += line + "\n";
            continue;
        }

        const auto keyword = content == "@PROCESS_SETTINGS@"   ? processKeyword
                           : content == "@PROCESSOR_SETTINGS@" ? processorKeyword
                                                               : nullptr;

        if (keyword == nullptr)
        {
            error = "unknown marker " + content;
            return {};
        }

        for (const auto* parameter : ParameterTable::all)
            stub += line.substr (0, indent) + keyword (*parameter) + "\n";
    }

    return stub;
}
} // namespace

int main (int argc, char* argv[])
{
    if (argc != 3)
    {
        std::cerr << "usage: calverin_python_stub TEMPLATE OUTPUT\n";
        return 2;
    }

    std::ifstream source (argv[1]);
    std::string error;
    const auto stub = stubFrom (source, error);

    if (error.empty() && (source.bad() || ! source.eof()))
        error = "cannot read it";

    if (error.empty())
    {
        std::ofstream output (argv[2], std::ios::binary | std::ios::trunc);
        output << stub;
        output.close();

        if (output)
            return 0;

        std::remove (argv[2]);
        std::cerr << "calverin_python_stub: cannot write " << argv[2] << "\n";
        return 1;
    }

    std::cerr << "calverin_python_stub: " << argv[1] << ": " << error << "\n";
    return 1;
}
