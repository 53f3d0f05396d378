#include "Settings.h"

#include "SettingsText.h"

namespace py = pybind11;

namespace
{
constexpr const char* listenRemovedName = "listen_removed";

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

// The double rounded to float, as the renderer reads the same number from its command line.
[[nodiscard]] ParameterValue numberValue (const ParameterTable::Parameter& parameter, const py::handle value)
{
    const auto isNumber = (py::isinstance<py::float_> (value) || py::isinstance<py::int_> (value) || isNumpyInstance (value, "floating")
                           || isNumpyInstance (value, "integer"))
                       && ! py::isinstance<py::bool_> (value);

    if (! isNumber)
        throw py::type_error (std::string (parameter.id) + " must be a number, not " + typeName (value));

    if (const auto admitted = ParameterValue::of (parameter, static_cast<float> (value.cast<double>())))
        return *admitted;

    throw py::value_error (std::string (parameter.id) + "=" + std::string (py::repr (value)) + " is out of range ("
                           + SettingsText::rangeOf (parameter) + ")");
}
} // namespace

SettingValues checkSettings (const py::dict& settings, bool allowListenRemoved)
{
    SettingValues values;

    for (const auto& [key, value] : settings)
    {
        const auto name = py::cast<std::string> (key);

        if (value.is_none())
            continue;

        if (allowListenRemoved && name == listenRemovedName)
        {
            values.listenRemoved = switchValue (listenRemovedName, value);
            continue;
        }

        const auto* parameter = ParameterTable::find (name);

        if (parameter == nullptr)
            throw py::type_error ("unknown setting '" + name + "' (the settings are " + knownNames (allowListenRemoved) + ")");

        values.parameters.push_back (parameter->kind == ParameterTable::Kind::toggle
                                         ? ParameterValue::ofSwitch (*parameter, switchValue (parameter->id, value))
                                         : numberValue (*parameter, value));
    }

    return values;
}
