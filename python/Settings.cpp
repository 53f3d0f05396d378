#include "Settings.h"

#include "parameters/ParameterTable.h"

#include <cmath>
#include <cstdio>
#include <sstream>

namespace py = pybind11;

namespace
{
constexpr const char* listenRemovedName = "listen_removed";

[[nodiscard]] std::string plain (float value)
{
    std::ostringstream text;
    text << value;
    return text.str();
}

[[nodiscard]] std::string knownNames (bool allowListenRemoved)
{
    std::string names;

    for (const auto* parameter : ParameterTable::all)
        names += std::string (names.empty() ? "" : ", ") + parameter->id;

    return allowListenRemoved ? names + ", " + listenRemovedName : names;
}

[[nodiscard]] std::string typeName (const py::handle value)
{
    return py::str (py::type::handle_of (value).attr ("__name__"));
}

[[nodiscard]] bool isNumpyInstance (const py::handle value, const char* typeNameInNumpy)
{
    return py::isinstance (value, py::module_::import ("numpy").attr (typeNameInNumpy));
}

// True and False, numpy's bools, and 0 and 1.
[[nodiscard]] bool switchValue (const char* name, const py::handle value)
{
    if (py::isinstance<py::bool_> (value) || isNumpyInstance (value, "bool_"))
        return value.cast<bool>();

    if (py::isinstance<py::int_> (value) || isNumpyInstance (value, "integer"))
    {
        const auto number = value.cast<long long>();

        if (number == 0 || number == 1)
            return number == 1;
    }

    throw py::type_error (std::string (name) + " must be True or False, not " + std::string (py::repr (value)));
}

[[nodiscard]] double numberValue (const ParameterTable::Parameter& parameter, const py::handle value)
{
    const auto isNumber = (py::isinstance<py::float_> (value) || py::isinstance<py::int_> (value) || isNumpyInstance (value, "floating")
                           || isNumpyInstance (value, "integer"))
                       && ! py::isinstance<py::bool_> (value);

    if (! isNumber)
        throw py::type_error (std::string (parameter.id) + " must be a number, not " + typeName (value));

    const auto number = value.cast<double>();
    const auto asFloat = static_cast<float> (number);

    if (! std::isfinite (number) || asFloat < parameter.minimum || asFloat > parameter.maximum)
        throw py::value_error (std::string (parameter.id) + "=" + std::string (py::repr (value)) + " is out of range ("
                               + plain (parameter.minimum) + " to " + plain (parameter.maximum) + " " + parameter.unit + ")");

    return number;
}

// Seventeen significant digits give the same double back, so the renderer's parser
// turns the text into the float this value rounds to.
[[nodiscard]] juce::String exactText (double value)
{
    char text[32];
    std::snprintf (text, sizeof (text), "%.17g", value);
    return text;
}
} // namespace

SettingTexts checkSettings (const py::dict& settings, bool allowListenRemoved)
{
    SettingTexts texts;

    for (const auto& [key, value] : settings)
    {
        const auto name = py::cast<std::string> (key);

        if (value.is_none())
            continue;

        if (allowListenRemoved && name == listenRemovedName)
        {
            texts.listenRemoved = switchValue (listenRemovedName, value);
            continue;
        }

        const auto* parameter = ParameterTable::find (name);

        if (parameter == nullptr)
            throw py::type_error ("unknown setting '" + name + "' (the settings are " + knownNames (allowListenRemoved) + ")");

        const auto text = parameter->kind == ParameterTable::Kind::toggle ? juce::String (switchValue (parameter->id, value) ? "on" : "off")
                                                                          : exactText (numberValue (*parameter, value));
        texts.parameters.emplace_back (parameter->id, text);
    }

    return texts;
}

std::string describeSettings()
{
    std::string text;

    for (const auto* parameter : ParameterTable::all)
    {
        std::string line = "    " + std::string (parameter->id);
        line.resize (17, ' ');

        if (parameter->kind == ParameterTable::Kind::toggle)
            line += std::string ("True or False, default ") + (parameter->defaultValue > 0.5f ? "True" : "False");
        else
            line += plain (parameter->minimum) + " to " + plain (parameter->maximum) + " " + parameter->unit + ", default "
                  + plain (parameter->defaultValue);

        text += line + "\n";
    }

    return text;
}
