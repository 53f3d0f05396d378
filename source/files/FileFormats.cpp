#include "FileFormats.h"

#include <algorithm>
#include <array>

namespace
{
// Each format's names, in FileFormat's order.
struct Names
{
    const char* inMessages;
    const char* option;                    // as --format takes it
    std::array<const char*, 3> extensions; // the usual ones, that of outputs first; null: none
};

constexpr std::array<Names, 3> names { {
    { "WAV", "wav", { ".wav", ".wave", ".bwf" } },
    { "AIFF", "aiff", { ".aiff", ".aif", ".aifc" } },
    { "FLAC", "flac", { ".flac", nullptr, nullptr } },
} };

// The first format whose names match; false when none does.
template <typename Matches>
[[nodiscard]] bool findFormat (Matches&& matches, FileFormat& format)
{
    const auto found = std::find_if (names.begin(), names.end(), matches);

    if (found == names.end())
        return false;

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
    return findFormat ([&name] (const Names& n) { return name == n.option; }, format);
}

bool formatFromExtension (const juce::File& file, FileFormat& format)
{
    const auto extension = file.getFileExtension().toLowerCase();
    const auto isOne = [&extension] (const char* e) { return e != nullptr && extension == e; };
    return findFormat ([&isOne] (const Names& n) { return std::any_of (n.extensions.begin(), n.extensions.end(), isOne); }, format);
}

juce::String extensionFor (FileFormat format)
{
    return names[static_cast<size_t> (format)].extensions[0];
}

AudioFormats::AudioFormats()
{
    manager.registerFormat (new juce::WavAudioFormat(), true);
    manager.registerFormat (new juce::AiffAudioFormat(), false);
    manager.registerFormat (new juce::FlacAudioFormat(), false);
}

juce::AudioFormat& AudioFormats::get (FileFormat format) const
{
    return *manager.getKnownFormat (static_cast<int> (format));
}
