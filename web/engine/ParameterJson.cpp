// Writes what the web page takes from the product as JSON: the parameter table
// (source/parameters/ParameterTable.h), so that its controls carry the plug-in's names,
// ranges, defaults and texts; the sample-rate limits and the render block size
// (source/parameters/Limits.h); the palette (source/style/PaletteTable.h), which it
// also writes as the CSS custom properties the page's style sheet uses; and how the
// spectrum is shown (the display's bands, source/dsp/SpectrumSnapshot.h, and the
// editor's scale, curves and timing, source/style/SpectrumScale.h).
#include "dsp/SpectrumSnapshot.h"
#include "parameters/Limits.h"
#include "parameters/ParameterTable.h"
#include "style/PaletteTable.h"
#include "style/SpectrumScale.h"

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

std::string limitsJson()
{
    return "{\"lowestSampleRate\":" + number (Limits::lowestSampleRate) + ",\"highestSampleRate\":"
         + number (Limits::highestSampleRate) + ",\"renderBlockSize\":" + number (Limits::renderBlockSize) + "}";
}

// The CSS writes colours as #rrggbb, which has no alpha.
static_assert ([] {
    for (const auto* colour : PaletteTable::all)
        if (colour->argb >> 24 != 0xffu)
            return false;

    return true;
}(),
               "every colour of the palette is opaque");

std::string cssColour (const PaletteTable::Colour& colour)
{
    char text[8];
    std::snprintf (text, sizeof text, "#%06x", (unsigned) (colour.argb & 0xffffffu));
    return text;
}

std::string paletteJson()
{
    std::string json;

    for (const auto* colour : PaletteTable::all)
        json += (json.empty() ? "{" : ",") + quoted (colour->name) + ":" + quoted (cssColour (*colour).c_str());

    return json + "}";
}

template <typename Numbers>
std::string numbersJson (const Numbers& numbers)
{
    std::string json;

    for (const auto value : numbers)
        json += (json.empty() ? "[" : ",") + number (value);

    return json + "]";
}

std::string spectrumJson()
{
    std::string curves;

    for (const auto& curve : SpectrumScale::curves)
        curves += (curves.empty() ? "[" : ",") + std::string ("{\"legend\":") + quoted (curve.legend)
                + ",\"colour\":" + quoted (curve.colour->name) + ",\"alpha\":" + number (curve.alphaByte / 255.0)
                + ",\"strokeWidth\":" + number (curve.strokeWidth) + "}";

    return "{\"bands\":" + number (numDisplayBands) + ",\"lowestHz\":" + number (displayLowestHz)
         + ",\"highestHz\":" + number (displayHighestHz) + ",\"floorDb\":" + number (displayFloorDb)
         + ",\"topDb\":" + number (SpectrumScale::topDb) + ",\"bottomDb\":" + number (SpectrumScale::bottomDb)
         + ",\"gridLevels\":" + numbersJson (SpectrumScale::gridLevels)
         + ",\"gridFrequencies\":" + numbersJson (SpectrumScale::gridFrequencies)
         + ",\"refreshTickMs\":" + number (SpectrumScale::refreshTickMs) + ",\"clipHoldTicks\":" + number (SpectrumScale::clipHoldTicks)
         + ",\"staleTicksBeforeSink\":" + number (SpectrumScale::staleTicksBeforeSink)
         + ",\"staleSinkDb\":" + number (SpectrumScale::staleSinkDb) + ",\"fallFraction\":" + number (SpectrumScale::fallFraction)
         + ",\"curves\":" + curves + "]}";
}

std::string siteJson()
{
    std::string json = "{\"parameters\":[\n";

    for (size_t i = 0; i < ParameterTable::count; ++i)
        json += (i > 0 ? ",\n" : "") + parameterJson (*ParameterTable::all[i]);

    return json + "],\n\"limits\":" + limitsJson() + ",\n\"palette\":" + paletteJson() + ",\n\"spectrum\":" + spectrumJson()
         + "}\n";
}

std::string paletteCss()
{
    std::string css = ":root {\n";

    for (const auto* colour : PaletteTable::all)
        css += std::string ("  --") + colour->name + ": " + cssColour (*colour) + ";\n";

    return css + "}\n";
}

bool writeFile (const char* path, const std::string& text)
{
    auto* file = std::fopen (path, "wb");

    if (file == nullptr)
    {
        std::perror (path);
        return false;
    }

    const auto written = std::fwrite (text.data(), 1, text.size(), file) == text.size();

    if (std::fclose (file) != 0 || ! written)
    {
        std::perror (path);
        return false;
    }

    return true;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf (stderr, "usage: parameter-json OUTPUT.json OUTPUT.css\n");
        return 2;
    }

    return writeFile (argv[1], siteJson()) && writeFile (argv[2], paletteCss()) ? 0 : 1;
}
