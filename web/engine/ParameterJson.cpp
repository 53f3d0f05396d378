// Writes the parameter table (source/parameters/ParameterTable.h) as JSON for the web
// page, so that its controls carry the plug-in's names, ranges, defaults and texts.
#include "parameters/ParameterTable.h"

#include <cstdio>
#include <string>

namespace
{
std::string quoted (const char* text)
{
    std::string result = "\"";

    for (const char* c = text; *c != 0; ++c)
    {
        if (*c == '"' || *c == '\\')
            result += '\\';

        result += *c;
    }

    return result + "\"";
}

std::string number (double value)
{
    char text[32];
    std::snprintf (text, sizeof text, "%.7g", value); // the table holds floats
    return text;
}

std::string parameterJson (const ParameterTable::Parameter& p)
{
    std::string json = "{\"id\":" + quoted (p.id) + ",\"name\":" + quoted (p.name)
                     + ",\"kind\":" + (p.kind == ParameterTable::Kind::toggle ? "\"toggle\"" : "\"continuous\"")
                     + ",\"minimum\":" + number (p.minimum) + ",\"maximum\":" + number (p.maximum)
                     + ",\"step\":" + number (p.step) + ",\"skewCentre\":" + number (p.skewCentre)
                     + ",\"defaultValue\":" + number (p.defaultValue) + ",\"unit\":" + quoted (p.unit);

    if (ParameterTable::hasKnob (p))
    {
        json += ",\"knob\":{\"name\":" + quoted (p.knob.name) + ",\"suffix\":" + quoted (p.knob.suffix)
              + ",\"decimalPlaces\":" + number (p.knob.decimalPlaces) + ",\"tooltip\":" + quoted (p.knob.tooltip)
              + ",\"hint\":" + quoted (p.knob.hint) + ",\"scale\":[";

        for (size_t i = 0; i < p.knob.scale.size(); ++i)
            json += std::string (i > 0 ? "," : "") + "{\"value\":" + number (p.knob.scale[i].value)
                  + ",\"text\":" + quoted (p.knob.scale[i].text) + "}";

        json += "]}";
    }

    return json + "}";
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: parameter-json OUTPUT.json\n");
        return 2;
    }

    std::string json = "[";

    for (size_t i = 0; i < ParameterTable::count; ++i)
        json += (i > 0 ? ",\n" : "") + parameterJson (*ParameterTable::all[i]);

    json += "]\n";
    auto* file = std::fopen (argv[1], "wb");

    if (file == nullptr)
    {
        std::perror (argv[1]);
        return 1;
    }

    const auto written = std::fwrite (json.data(), 1, json.size(), file) == json.size();

    if (std::fclose (file) != 0 || ! written)
    {
        std::perror (argv[1]);
        return 1;
    }

    return 0;
}
