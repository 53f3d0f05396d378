/*
 * Turns the argument words into RenderOptions by way of getopt_long. makeOptionTable lays out the
 * fixed flags first and one option per parameter ID after them, so a single index tells both kinds
 * apart. parseCommandLine walks the words in order: inputs are collected, parameter values are
 * kept as text, and flags go through applyFlag, which hands values with a syntax of their own to
 * small parsers. Those return an error text, empty for success, and the first error ends the
 * parsing. Rules that span several options are checked last, once every word has been read.
 */
#include "CommandLine.h"

#include "files/FileFormats.h"

#include <cmath>
#include <cstdlib>

#include <getopt.h>

#include <string>

namespace
{
struct Flag
{
    const char* longName;
    char shortName; // 0: none
    bool takesValue;
};

// The row number is part of the option's code: "out" is 256, "format" 257, "state" 258. applyFlag
// tells the rows apart by long name and passes over a name it does not know, so a new row needs a
// branch there too.
constexpr Flag flags[] = {
    { "out", 'o', true },
    { "format", 'f', true },
    { "state", 0, true },
    { "float", 0, false },
    { "learn", 0, false },
    { "learn-from", 0, true },
    { "jobs", 'j', true },
    { "track", 0, true },
    { "bitrate", 0, true },
    { "report", 0, true },
    { "strict", 0, false },
    { "listen-removed", 0, false },
    { "raw", 0, false },
    { "quiet", 'q', false },
    { "help", 'h', false },
    { "version", 0, false },
};

// getopt_long returns a short option as its letter and a long one as its code: above any letter.
constexpr int firstLongCode = 256;
// The border in OptionTable::names: a smaller index is a row of flags, this one and above are
// parameters.
constexpr int numFlags = (int) std::size (flags);

// A plain decimal number of the whole text ("30", "2.5"), nothing else.
[[nodiscard]] std::optional<double> parseSeconds (const juce::String& text)
{
    const auto utf8 = text.trim().toStdString();
    char* end = nullptr;
    const auto number = std::strtod (utf8.c_str(), &end);

    // strtod stops at the first character it cannot use, so "30s" leaves end short of the text's
    // end. Empty text would pass that test, and "inf" or an overflowing "1e999" would too, hence
    // the other two.
    if (utf8.empty() || end != utf8.c_str() + utf8.size() || ! std::isfinite (number))
        return std::nullopt;

    return number;
}

// Both numbers are checked before options is touched, so a refused value changes nothing. "30:60"
// sets learnFrom to 30 and learnLength to 60; "30" leaves learnLength unset; "30:" is refused, as
// its length is empty.
juce::String applyLearnFrom (RenderOptions& options, const juce::String& value)
{
    const auto hasLength = value.containsChar (':');
    const auto start = parseSeconds (value.upToFirstOccurrenceOf (":", false, false));
    // The 1.0 only carries a missing length through the checks below; it is not stored.
    const auto length = hasLength ? parseSeconds (value.fromFirstOccurrenceOf (":", false, false)) : std::optional<double> (1.0);

    if (! start.has_value() || ! length.has_value())
        return "invalid value '" + value + "' for --learn-from (START or START:LENGTH in seconds, e.g. 30 or 30:60)";

    if (*start < 0.0)
        return "--learn-from " + value + ": the start must not be negative";

    if (*length <= 0.0)
        return "--learn-from " + value + ": the length must be more than 0 s";

    // Giving a start turns learning on, so --learn is not needed beside it.
    options.learn = true;
    options.learnFrom = *start;

    if (hasLength)
        options.learnLength = *length;

    return {};
}

// A whole number from 1 to 9999, nothing else.
[[nodiscard]] std::optional<int> parseCount (const juce::String& value)
{
    const auto text = value.trim();

    // The digits test rules out signs and fractions, and four digits at most keep the number far
    // inside an int. "007" gives 7; "0" and "12345" are refused.
    if (text.isEmpty() || ! text.containsOnly ("0123456789") || text.length() > 4 || text.getIntValue() < 1)
        return std::nullopt;

    return text.getIntValue();
}

// --jobs and --track: a whole number from 1.
juce::String applyCount (int& destination, const juce::String& value, const char* option, const char* meaning)
{
    const auto count = parseCount (value);

    if (! count.has_value())
        return "invalid value '" + value + "' for --" + option + " (" + meaning + ")";

    // Since 0 is refused above, a 0 left in the options still means that the option was not given.
    destination = *count;
    return {};
}

// "128k", "96000": bits per second.
juce::String applyBitRate (RenderOptions& options, const juce::String& value)
{
    const auto text = value.trim().toLowerCase();
    const auto kilo = text.endsWithChar ('k');
    const auto digits = kilo ? text.dropLastCharacters (1) : text;
    // "128k" becomes 128 * 1000 = 128000, while "96000" is taken as it stands. A lone "k" leaves
    // no digits and is refused below.
    const auto rate = digits.getLargeIntValue() * (kilo ? 1000 : 1);

    if (digits.isEmpty() || ! digits.containsOnly ("0123456789") || digits.length() > 7 || rate < 1000 || rate > 10000000)
        return "invalid value '" + value + "' for --bitrate (bits per second from 1k to 10000k, e.g. 128k or 96000)";

    options.bitRate = rate;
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
    else if (name == "strict")
        options.strict = true;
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
        return applyCount (options.jobs, value, "jobs", "a whole number from 1");
    else if (name == "track")
        return applyCount (options.track, value, "track", "a sound track's number, from 1");
    else if (name == "bitrate")
        return applyBitRate (options, value);
    else if (name == "format")
    {
        options.format = value.toLowerCase();

        // Both spellings are stored as one, so "AIF" and "aiff" end up the same.
        if (options.format == "aif")
            options.format = "aiff";

        // Only whether the name is known matters here: the parsed format is dropped and the
        // options keep the text.
        if (FileFormat format {}; ! formatFromName (options.format, format))
            return "unknown format '" + value + "' (use " + formatNames() + ")";
    }

    return {};
}

// The option table getopt_long reads: the flags, then one option per parameter. The
// strings stay owned by names.
struct OptionTable
{
    // longOptions points into these strings, so they must neither change nor move once it is
    // filled. Moving the table keeps the pointers good; a copy would still point into the table it
    // was copied from.
    std::vector<std::string> names;
    std::vector<option> longOptions;
    std::string shortOptions;
};

[[nodiscard]] OptionTable makeOptionTable (const juce::StringArray& parameterIds)
{
    OptionTable table;

    // "-": arguments that are no option come back in order, as inputs, whatever
    // POSIXLY_CORRECT says; ":": a missing value is told apart from an unknown option.
    table.shortOptions = "-:";

    for (const auto& flag : flags)
    {
        table.names.emplace_back (flag.longName);

        // With the rows above, the whole string becomes "-:o:f:j:qh".
        if (flag.shortName != 0)
            table.shortOptions += std::string (1, flag.shortName) + (flag.takesValue ? ":" : "");
    }

    for (const auto& id : parameterIds)
        table.names.push_back (id.toStdString());

    // A second pass, because names may reallocate while it grows, and a short string's characters
    // move with it: a c_str() taken in the loops above could dangle.
    for (size_t i = 0; i < table.names.size(); ++i)
    {
        const auto takesValue = i >= (size_t) numFlags || flags[i].takesValue;
        // The null flag pointer makes getopt_long return the code itself instead of storing it
        // somewhere.
        table.longOptions.push_back ({ table.names[i].c_str(), takesValue ? required_argument : no_argument, nullptr,
                                       firstLongCode + (int) i });
    }

    // getopt_long finds the end of the table by this empty entry.
    table.longOptions.push_back ({ nullptr, 0, nullptr, 0 });
    return table;
}

// The index into the option table of what getopt_long returned.
[[nodiscard]] int optionIndex (int code) noexcept
{
    // 258 gives 2, the row of "state"; 'j' is below 256 and is looked up by letter, giving 6.
    if (code >= firstLongCode)
        return code - firstLongCode;

    for (int i = 0; i < numFlags; ++i)
        if (flags[i].shortName == code)
            return i;

    return -1;
}

// The option as it was typed: "-o", or "--out" in full when typed as "--ou".
[[nodiscard]] juce::String spelling (const OptionTable& table, int index, const juce::String& typed)
{
    // The test against numFlags must come before flags is indexed, as a parameter's index lies
    // beyond that table. For "-qo" without a value the result is "-o", not the whole cluster.
    if (typed.startsWith ("--") || index >= numFlags || flags[index].shortName == 0)
        return "--" + juce::String (table.names[(size_t) index]);

    return juce::String ("-") + flags[index].shortName;
}

// Why getopt_long refused the argument it stopped at: an unknown or ambiguous option, or
// one given a value it does not take.
[[nodiscard]] juce::String refusal (const OptionTable& table, const juce::String& argument, int code)
{
    if (! argument.startsWith ("--"))
        return "unknown option '-" + juce::String::charToString ((juce::juce_wchar) code) + "'";

    const auto name = argument.substring (2).upToFirstOccurrenceOf ("=", false, false);

    // For "--quiet=1" getopt_long leaves the option's own code in optopt, which is how this case
    // differs from an unknown name.
    if (code >= firstLongCode)
        return "option '--" + juce::String (table.names[(size_t) (code - firstLongCode)]) + "' takes no value";

    juce::StringArray candidates;

    // "--le" matches both "learn" and "learn-from" and is reported as ambiguous. An empty name is
    // left out because every option starts with it.
    for (const auto& candidate : table.names)
        if (name.isNotEmpty() && juce::String (candidate).startsWith (name))
            candidates.add ("--" + juce::String (candidate));

    if (candidates.size() > 1)
        return "option '--" + name + "' is ambiguous (" + candidates.joinIntoString (", ") + ")";

    return "unknown option '--" + name + "'";
}

juce::String checkStandardStreams (const RenderOptions& options)
{
    const auto first = options.inputs.indexOf ("-");

    // The search goes on behind the first "-", so only a second one is refused.
    if (first >= 0 && options.inputs.indexOf ("-", false, first + 1) >= 0)
        return "standard input ('-') can be read only once";

    if (options.outputPath == "-" && options.inputs.size() > 1)
        return "standard output ('-o -') takes one input, not " + juce::String (options.inputs.size());

    if (options.inputs.contains ("-") && options.outputPath.isEmpty())
        return "standard input needs -o: a file, or - for standard output";

    return {};
}
} // namespace

ParsedCommandLine parseCommandLine (const juce::StringArray& arguments, const juce::StringArray& parameterIds)
{
    ParsedCommandLine parsed;
    auto& options = parsed.options;
    const auto table = makeOptionTable (parameterIds);

    std::vector<std::string> words { "calverin-render" };

    for (const auto& argument : arguments)
        words.push_back (argument.toStdString());

    // These pointers lead into words, which must therefore be complete before the first is taken
    // and stay alive through the parsing.
    std::vector<char*> argv;

    for (auto& word : words)
        argv.push_back (word.data());

    // argv ends with a null pointer as in main, and argc does not count it.
    argv.push_back (nullptr);
    const auto argc = (int) words.size();

    // getopt_long keeps its place in globals: 0 starts it afresh, and it reports nothing itself.
    optind = 0;
    opterr = 0;

    for (;;)
    {
        const auto code = getopt_long (argc, argv.data(), table.shortOptions.c_str(), table.longOptions.data(), nullptr);

        if (code == -1)
            break;

        // The code for an argument that is no option, a lone "-" included; its text is in optarg.
        if (code == 1)
        {
            options.inputs.add (juce::String::fromUTF8 (optarg));
            continue;
        }

        const juce::String stoppedAt = juce::String::fromUTF8 (argv[(size_t) juce::jlimit (1, argc - 1, optind - 1)]);

        if (code == '?')
        {
            parsed.error = refusal (table, stoppedAt, optopt);
            return parsed;
        }

        if (code == ':')
        {
            const auto index = optionIndex (optopt);
            parsed.error = "option '" + (index >= 0 ? spelling (table, index, stoppedAt) : stoppedAt) + "' needs a value";
            return parsed;
        }

        const auto index = optionIndex (code);
        const auto value = optarg != nullptr ? juce::String::fromUTF8 (optarg) : juce::String();

        if (index >= numFlags)
        {
            // Appended in typed order, so a parameter given twice appears twice, whereas a
            // repeated flag such as -o overwrites the earlier value.
            options.parameterTexts.emplace_back (table.names[(size_t) index], value);
            continue;
        }

        if (auto error = applyFlag (options, flags[index].longName, value); error.isNotEmpty())
        {
            parsed.error = error;
            return parsed;
        }
    }

    // After "--" every argument is an input, even one that starts with a dash.
    for (auto i = optind; i < argc; ++i)
        options.inputs.add (juce::String::fromUTF8 (argv[(size_t) i]));

    // "--help" alone must not fail for want of inputs. A bad option has already returned its error
    // by now.
    if (options.showHelp || options.showVersion)
        return parsed;

    if (options.inputs.isEmpty())
        parsed.error = "no input files";
    else
        parsed.error = checkStandardStreams (options);

    return parsed;
}
