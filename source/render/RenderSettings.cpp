/*
 * Turns state files and option texts into checked settings, and processors back into readable
 * parameter lists. State bytes go through findState, which brings them into the framework's binary
 * form, and then checkStateBlock; option texts go through checkValue, which admits them by the
 * parameter table. What passes is kept in the settings object, and applyTo later replays it on a
 * processor, state first and values after. The describing functions walk the table in its own
 * order, so their lists agree with each other.
 */
#include "RenderSettings.h"

#include "parameters/ParameterTable.h"
#include "processor/StateXml.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>

namespace
{
// The bytes that open the block copyXmlToBinary writes; findState looks for them.
constexpr juce::uint8 stateMagic[] = { 0x56, 0x43, 0x32, 0x21 }; // 0x21324356, little-endian

// The parameter must come from the table: the lookup is by its ID, and the assertion is checked in
// debug builds only.
[[nodiscard]] const ParameterTable::Parameter& entryOf (const juce::RangedAudioParameter& parameter) noexcept
{
    const auto* entry = ParameterTable::find (parameter.paramID.toRawUTF8());
    jassert (entry != nullptr);
    return *entry;
}

[[nodiscard]] bool isSwitch (const juce::RangedAudioParameter& parameter) noexcept
{
    return entryOf (parameter).kind == ParameterTable::Kind::toggle;
}

// The processor's parameters in table order, for texts in the units and formats the host shows.
[[nodiscard]] std::vector<juce::RangedAudioParameter*> rangedParameters (const CalverinProcessor& processor)
{
    std::vector<juce::RangedAudioParameter*> result;

    for (const auto* entry : ParameterTable::all)
        result.push_back (processor.parameters.getParameter (entry->id));

    return result;
}

// Plain numbers only: "60" and "-3.5" but not "60%", "1e999" or "nan".
[[nodiscard]] bool parseNumber (const juce::String& text, float& value)
{
    const auto utf8 = text.trim().toStdString();
    char* end = nullptr;
    const auto number = std::strtod (utf8.c_str(), &end);

    // The test for empty text is needed because strtod consumes nothing there and returns 0, so
    // end would equal the text's end and "" would pass as zero. For "60%" end stops at the percent
    // sign, and "1e999" becomes infinity.
    if (utf8.empty() || end != utf8.c_str() + utf8.size() || ! std::isfinite (number))
        return false;

    value = static_cast<float> (number);
    return true;
}

// Ignores case and outer spaces. Any other word, "2" or "1.0" included, gives nothing, so that the
// caller can report it.
[[nodiscard]] std::optional<bool> parseSwitch (const juce::String& text)
{
    const auto word = text.trim().toLowerCase();

    if (word == "on" || word == "1" || word == "true" || word == "yes")
        return true;

    if (word == "off" || word == "0" || word == "false" || word == "no")
        return false;

    return std::nullopt;
}

[[nodiscard]] juce::String formatPlain (const juce::RangedAudioParameter& parameter, float plain)
{
    if (isSwitch (parameter))
        return plain > 0.5f ? "on" : "off";

    const auto interval = parameter.getNormalisableRange().interval;
    // As many decimals as the step needs: 0.01 gives 2, 0.5 gives 1 (0.30 rounded up), 1 or more
    // gives 0, and a range without a step gets 2. The small subtraction keeps a logarithm that
    // rounding puts a hair above 2 from becoming 3.
    const auto decimals = interval > 0.0f ? juce::jmax (0, (int) std::ceil (-std::log10 (interval) - 1.0e-6)) : 2;
    return juce::String (plain, decimals);
}

// "0.10 to 3.00": the range as the renderer's texts give it.
[[nodiscard]] juce::String spanOf (const juce::RangedAudioParameter& parameter)
{
    const auto& range = parameter.getNormalisableRange();
    return formatPlain (parameter, range.start) + " to " + formatPlain (parameter, range.end);
}

// Sets the option's value, or returns the error text that says why it has none.
juce::String checkValue (const juce::RangedAudioParameter& parameter, const juce::String& text, std::optional<ParameterValue>& value)
{
    const auto& entry = entryOf (parameter);
    const auto option = "--" + parameter.paramID;

    if (isSwitch (parameter))
    {
        const auto on = parseSwitch (text);

        if (! on.has_value())
            return "invalid value '" + text + "' for " + option + " (use on or off)";

        value = ParameterValue::ofSwitch (entry, *on);
        return {};
    }

    float number = 0.0f;

    if (! parseNumber (text, number))
        return "invalid value '" + text + "' for " + option + " (a number from " + spanOf (parameter) + ")";

    // Left empty when the table does not admit the number, which is how the next line tells an
    // out-of-range value from a good one.
    value = ParameterValue::of (entry, number);
    return value.has_value() ? juce::String() : option + " " + text + " is out of range (" + spanOf (parameter) + ")";
}

// A host hands a state's size as an int; a longer block is read as far as one reaches.
[[nodiscard]] int stateSizeOf (const juce::MemoryBlock& block) noexcept
{
    return (int) std::min (block.getSize(), (size_t) std::numeric_limits<int>::max());
}

// Parses the whole block but compares only the document element's name, ignoring case, with the
// probe's state type. Parameters inside the state are not examined here.
[[nodiscard]] juce::String checkStateBlock (const juce::MemoryBlock& block, const CalverinProcessor& probe)
{
    const auto xml = StateXml::parseBlock (block.getData(), stateSizeOf (block));

    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (probe.parameters.state.getType().toString()))
        return "no Calverin state";

    return {};
}
} // namespace

LoadedState loadStateFile (const juce::File& file)
{
    LoadedState loaded;
    juce::MemoryBlock data;

    if (! file.existsAsFile())
    {
        loaded.error = "no such file";
        return loaded;
    }

    if (! file.loadFileAsData (data))
    {
        loaded.error = "cannot read it";
        return loaded;
    }

    return findState (data);
}

LoadedState findState (const juce::MemoryBlock& data)
{
    LoadedState loaded;
    const auto* bytes = static_cast<const juce::uint8*> (data.getData());
    const auto size = data.getSize();

    // The first match wins, and a bare block matches at offset 0. The sum on the left keeps the
    // test right for data under four bytes, where size minus four would wrap around.
    for (size_t offset = 0; offset + sizeof (stateMagic) <= size; ++offset)
    {
        if (std::equal (std::begin (stateMagic), std::end (stateMagic), bytes + offset))
        {
            // Takes everything from the header to the end of the data, so a header at byte 40 of
            // 100 gives a 60-byte block that may carry bytes of the surrounding file after the
            // state.
            loaded.block.append (bytes + offset, size - offset);
            return loaded;
        }
    }

    // Tried only when no header was found. The document is wrapped in the binary form, so
    // checkStateBlock and applyTo have one format to deal with.
    if (const auto xml = StateXml::parseText (static_cast<const char*> (data.getData()), data.getSize()))
    {
        juce::AudioProcessor::copyXmlToBinary (*xml, loaded.block);
        return loaded;
    }

    loaded.error = "no Calverin state";
    return loaded;
}

juce::String RenderSettings::loadState (const juce::String& stateFile, const CalverinProcessor& probe)
{
    // No name means no state was asked for, which is not an error; a block loaded earlier stays.
    if (stateFile.isEmpty())
        return {};

    auto loaded = loadStateFile (juce::File::getCurrentWorkingDirectory().getChildFile (stateFile));

    if (loaded.error.isEmpty())
        loaded.error = checkStateBlock (loaded.block, probe);

    if (loaded.error.isNotEmpty())
        return "state file '" + stateFile + "': " + loaded.error;

    // Replaced only after both the search and the check succeeded, so a failed load leaves the
    // earlier block in place.
    stateBlock = std::move (loaded.block);
    return {};
}

// Same steps as loadState, but the error names no file, since only bytes are known here.
juce::String RenderSettings::loadStateData (const juce::MemoryBlock& fileData, const CalverinProcessor& probe)
{
    auto loaded = findState (fileData);

    if (loaded.error.isEmpty())
        loaded.error = checkStateBlock (loaded.block, probe);

    if (loaded.error.isNotEmpty())
        return loaded.error;

    stateBlock = std::move (loaded.block);
    return {};
}

// Every ID must already be known to the probe, which is asserted and not reported as an error. The
// values are gathered in a local list first, so one bad text leaves the settings as they were.
juce::String RenderSettings::loadParameters (const std::vector<std::pair<juce::String, juce::String>>& parameterTexts,
                                             CalverinProcessor& probe)
{
    std::vector<ParameterValue> parsed;

    for (const auto& [id, text] : parameterTexts)
    {
        auto* parameter = probe.parameters.getParameter (id);
        jassert (parameter != nullptr);
        std::optional<ParameterValue> value;

        if (auto error = checkValue (*parameter, text, value); error.isNotEmpty())
            return error;

        parsed.push_back (*value);
    }

    setParameters (parsed);
    return {};
}

// Appends and does not replace, so values from several calls add up and applyTo sets them in the
// order they came.
void RenderSettings::setParameters (const std::vector<ParameterValue>& parameterValues)
{
    values.insert (values.end(), parameterValues.begin(), parameterValues.end());
}

void RenderSettings::applyTo (CalverinProcessor& processor) const
{
    // Must come before the values: restoring the state afterwards could overwrite what they set.
    if (! stateBlock.isEmpty())
        processor.setStateInformation (stateBlock.getData(), stateSizeOf (stateBlock));

    for (const auto& value : values)
    {
        auto* parameter = processor.parameters.getParameter (value.parameter().id);
        // Values are stored in plain units, while the host-facing setter takes 0 to 1.
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value.plain()));
    }
}

juce::String describeParameters (const CalverinProcessor& processor)
{
    juce::StringArray parts;

    for (const auto* parameter : rangedParameters (processor))
    {
        const auto plain = parameter->convertFrom0to1 (parameter->getValue());
        // Trimming the end drops the space left over when a parameter has no unit.
        parts.add ((parameter->paramID + " " + formatPlain (*parameter, plain) + " " + entryOf (*parameter).unit).trimEnd());
    }

    return parts.joinIntoString (", ");
}

// Gives the converted values unrounded, unlike the texts of describeParameters.
std::vector<std::pair<juce::String, float>> parameterValues (const CalverinProcessor& processor)
{
    std::vector<std::pair<juce::String, float>> result;

    for (const auto* parameter : rangedParameters (processor))
        result.emplace_back (parameter->paramID, parameter->convertFrom0to1 (parameter->getValue()));

    return result;
}

juce::String describeParameterOptions (const CalverinProcessor& processor)
{
    juce::String text;

    for (const auto* parameter : rangedParameters (processor))
    {
        const auto& entry = entryOf (*parameter);
        // A switch shows no range, since its value name and default say enough.
        const auto span = isSwitch (*parameter) ? juce::String() : ", " + spanOf (*parameter) + " " + entry.unit;
        const auto left = "      --" + parameter->paramID + " " + entry.valueName;
        // The left column is padded to 30 characters but not cut, so a longer option pushes its
        // description to the right. The default shown is the parameter's own, not its current
        // value.
        text << left.paddedRight (' ', 30) << parameter->getName (64) << span << " (default "
             << formatPlain (*parameter, parameter->convertFrom0to1 (parameter->getDefaultValue())) << ")\n";
    }

    return text;
}
