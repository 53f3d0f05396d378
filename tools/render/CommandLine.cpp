#include "CommandLine.h"

#include <cmath>
#include <cstdlib>

namespace
{
enum class Takes
{
    nothing,
    value
};

struct Flag
{
    const char* longName;
    const char* shortName;
    Takes takes;
};

constexpr Flag flags[] = {
    { "out", "o", Takes::value },
    { "format", "f", Takes::value },
    { "state", nullptr, Takes::value },
    { "float", nullptr, Takes::nothing },
    { "learn", nullptr, Takes::nothing },
    { "learn-from", nullptr, Takes::value },
    { "jobs", "j", Takes::value },
    { "report", nullptr, Takes::value },
    { "listen-removed", nullptr, Takes::nothing },
    { "raw", nullptr, Takes::nothing },
    { "quiet", "q", Takes::nothing },
    { "help", "h", Takes::nothing },
    { "version", nullptr, Takes::nothing },
};

[[nodiscard]] const Flag* findFlag (const juce::String& name, bool isShort) noexcept
{
    for (const auto& flag : flags)
    {
        const auto* candidate = isShort ? flag.shortName : flag.longName;

        if (candidate != nullptr && name == candidate)
            return &flag;
    }

    return nullptr;
}

// A plain decimal number of the whole text ("30", "2.5"), nothing else.
[[nodiscard]] std::optional<double> parseSeconds (const juce::String& text)
{
    const auto utf8 = text.trim().toStdString();
    char* end = nullptr;
    const auto number = std::strtod (utf8.c_str(), &end);

    if (utf8.empty() || end != utf8.c_str() + utf8.size() || ! std::isfinite (number))
        return std::nullopt;

    return number;
}

juce::String applyLearnFrom (RenderOptions& options, const juce::String& value)
{
    const auto hasLength = value.containsChar (':');
    const auto start = parseSeconds (value.upToFirstOccurrenceOf (":", false, false));
    const auto length = hasLength ? parseSeconds (value.fromFirstOccurrenceOf (":", false, false)) : std::optional<double> (1.0);

    if (! start.has_value() || ! length.has_value())
        return "invalid value '" + value + "' for --learn-from (START or START:LENGTH in seconds, e.g. 30 or 30:60)";

    if (*start < 0.0)
        return "--learn-from " + value + ": the start must not be negative";

    if (*length <= 0.0)
        return "--learn-from " + value + ": the length must be more than 0 s";

    options.learn = true;
    options.learnFrom = *start;

    if (hasLength)
        options.learnLength = *length;

    return {};
}

juce::String applyJobs (RenderOptions& options, const juce::String& value)
{
    const auto text = value.trim();

    if (text.isEmpty() || ! text.containsOnly ("0123456789") || text.length() > 4 || text.getIntValue() < 1)
        return "invalid value '" + value + "' for --jobs (a whole number from 1)";

    options.jobs = text.getIntValue();
    return {};
}

// Applies one recognised option; returns an error text or an empty string.
juce::String applyFlag (RenderOptions& options, const juce::String& name, const juce::String& value)
{
    if (name == "out")
        options.outputPath = value;
    else if (name == "state")
        options.stateFile = value;
    else if (name == "float")
        options.floatSamples = true;
    else if (name == "learn")
        options.learn = true;
    else if (name == "listen-removed")
        options.listenRemoved = true;
    else if (name == "raw")
        options.raw = true;
    else if (name == "quiet")
        options.quiet = true;
    else if (name == "help")
        options.showHelp = true;
    else if (name == "version")
        options.showVersion = true;
    else if (name == "report")
        options.reportFile = value;
    else if (name == "learn-from")
        return applyLearnFrom (options, value);
    else if (name == "jobs")
        return applyJobs (options, value);
    else if (name == "format")
    {
        options.format = value.toLowerCase();

        if (options.format == "aif")
            options.format = "aiff";

        if (options.format != "wav" && options.format != "aiff" && options.format != "flac")
            return "unknown format '" + value + "' (use wav, aiff or flac)";
    }

    return {};
}

// Splits "--name=value" and "--name"; "-o" style names have no inline value.
struct Spelling
{
    juce::String name;
    juce::String inlineValue;
    bool hasInlineValue = false;
    bool isShort = false;
};

[[nodiscard]] Spelling spell (const juce::String& argument)
{
    Spelling spelling;

    if (argument.startsWith ("--"))
    {
        const auto body = argument.substring (2);
        const auto equals = body.indexOfChar ('=');
        spelling.hasInlineValue = equals >= 0;
        spelling.name = spelling.hasInlineValue ? body.substring (0, equals) : body;
        spelling.inlineValue = spelling.hasInlineValue ? body.substring (equals + 1) : juce::String();
    }
    else
    {
        spelling.name = argument.substring (1);
        spelling.isShort = true;
    }

    return spelling;
}
} // namespace

ParsedCommandLine parseCommandLine (const juce::StringArray& arguments, const juce::StringArray& parameterIds)
{
    ParsedCommandLine parsed;
    auto& options = parsed.options;
    auto optionsEnded = false;

    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& argument = arguments[i];

        if (optionsEnded || ! argument.startsWith ("-") || argument == "-")
        {
            options.inputs.add (argument);
            continue;
        }

        if (argument == "--")
        {
            optionsEnded = true;
            continue;
        }

        const auto spelling = spell (argument);
        const auto* flag = findFlag (spelling.name, spelling.isShort);
        const auto isParameter = ! spelling.isShort && parameterIds.contains (spelling.name);

        if (flag == nullptr && ! isParameter)
        {
            parsed.error = "unknown option '" + argument + "'";
            return parsed;
        }

        const auto needsValue = isParameter || flag->takes == Takes::value;
        juce::String value = spelling.inlineValue;

        if (! needsValue && spelling.hasInlineValue)
        {
            parsed.error = "option '--" + spelling.name + "' takes no value";
            return parsed;
        }

        if (needsValue && ! spelling.hasInlineValue)
        {
            // The next argument is the value even when it starts with a dash: "--output -3".
            if (i + 1 >= arguments.size())
            {
                parsed.error = "option '" + argument + "' needs a value";
                return parsed;
            }

            value = arguments[++i];
        }

        if (isParameter)
        {
            options.parameterTexts.emplace_back (spelling.name, value);
            continue;
        }

        if (auto error = applyFlag (options, flag->longName, value); error.isNotEmpty())
        {
            parsed.error = error;
            return parsed;
        }
    }

    if (options.showHelp || options.showVersion)
        return parsed;

    if (options.inputs.isEmpty())
        parsed.error = "no input files";

    return parsed;
}
