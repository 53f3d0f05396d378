/*
 * Answers questions about file formats from a single constant table whose rows are indexed by the
 * numeric value of FileFormat. Lookups by option name or extension search the rows and turn the
 * position found back into the enum; the others index straight into a row. AudioFormats relies on
 * the same numbering for the framework's own formats.
 */
#include "FileFormats.h"

#include <algorithm>
#include <array>

namespace
{
// Each format's names, in FileFormat's order.
struct Names
{
    const char* inMessages;
    const char* option;                    // as --format takes it; null: none
    std::array<const char*, 3> extensions; // the usual ones, that of outputs first; null: none
    const char* container;                 // the media libraries' muxer; null: written by the framework
};

// A row's position is its FileFormat value, so a new enumerator needs its row at the same place; a
// row out of order would mislabel formats without any compile error.
constexpr std::array<Names, 13> names { {
    { "WAV", "wav", { ".wav", ".wave", ".bwf" }, nullptr },
    { "AIFF", "aiff", { ".aiff", ".aif", ".aifc" }, nullptr },
    { "FLAC", "flac", { ".flac", nullptr, nullptr }, nullptr },
    { "MP3", "mp3", { ".mp3", nullptr, nullptr }, "mp3" },
    { "M4A", "m4a", { ".m4a", ".m4b", nullptr }, "ipod" },
    { "AAC", "aac", { ".aac", nullptr, nullptr }, "adts" },
    { "Opus", "opus", { ".opus", nullptr, nullptr }, "opus" },
    { "Ogg", "ogg", { ".ogg", ".oga", nullptr }, "ogg" },
    { "MP4", "mp4", { ".mp4", ".m4v", nullptr }, "mp4" },
    { "MOV", "mov", { ".mov", ".qt", nullptr }, "mov" },
    { "Matroska", "mkv", { ".mkv", ".mka", nullptr }, "matroska" },
    { "WebM", "webm", { ".webm", nullptr, nullptr }, "webm" },
    { "media", nullptr, { nullptr, nullptr, nullptr }, nullptr },
} };

// The first format whose names match; false when none does.
template <typename Matches>
[[nodiscard]] bool findFormat (Matches&& matches, FileFormat& format)
{
    const auto found = std::find_if (names.begin(), names.end(), matches);

    if (found == names.end())
        return false;

    // The row index is the format: ".oga" is found in row 7, which is FileFormat::ogg. When
    // nothing matches, format keeps the caller's value.
    format = static_cast<FileFormat> (found - names.begin());
    return true;
}
} // namespace

juce::String formatName (FileFormat format)
{
    return names[static_cast<size_t> (format)].inMessages;
}

bool formatFromName (const juce::String& name, FileFormat& format)
{
    // Case matters here, unlike for extensions: "WAV" matches no option.
    return findFormat ([&name] (const Names& n) { return n.option != nullptr && name == n.option; }, format);
}

bool formatFromExtension (const juce::File& file, FileFormat& format)
{
    // The table holds lower-case extensions with their dot, so "Take.WAV" is looked up as ".wav".
    const auto extension = file.getFileExtension().toLowerCase();
    const auto isOne = [&extension] (const char* e) { return e != nullptr && extension == e; };
    return findFormat ([&isOne] (const Names& n) { return std::any_of (n.extensions.begin(), n.extensions.end(), isOne); }, format);
}

juce::String formatNames (const juce::String& prefix)
{
    juce::StringArray options;

    for (const auto& n : names)
        if (n.option != nullptr)
            options.add (prefix + n.option);

    // The last option is taken off the list so that "or" can join it instead of a comma.
    const auto last = options[options.size() - 1];
    options.remove (options.size() - 1);
    return options.joinIntoString (", ") + " or " + last;
}

juce::String extensionFor (FileFormat format)
{
    return names[static_cast<size_t> (format)].extensions[0];
}

bool isStreamable (FileFormat format) noexcept
{
    return ! isMediaFormat (format) || format == FileFormat::opus || format == FileFormat::ogg || format == FileFormat::mkv
        || format == FileFormat::webm;
}

const char* containerFor (FileFormat format)
{
    return names[static_cast<size_t> (format)].container;
}

AudioFormats::AudioFormats()
{
    // Registration order must follow FileFormat, since get() uses the enum value as the index. The
    // manager owns the formats.
    manager.registerFormat (new juce::WavAudioFormat(), true);
    manager.registerFormat (new juce::AiffAudioFormat(), false);
    manager.registerFormat (new juce::FlacAudioFormat(), false);
}

juce::AudioFormat& AudioFormats::get (FileFormat format) const
{
    // Valid only for wav, aiff and flac: the manager has no entry at a higher index, and the
    // result is dereferenced unchecked.
    return *manager.getKnownFormat (static_cast<int> (format));
}
