#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

// The three file formats the renderer reads and writes.
enum class FileFormat
{
    wav,
    aiff,
    flac
};

// "WAV", "AIFF" or "FLAC", for messages.
[[nodiscard]] juce::String formatName (FileFormat format);

// The format --format names ("wav", "aiff", "flac"), or the one a file's extension usually
// means; false when it names none of them.
[[nodiscard]] bool formatFromName (const juce::String& name, FileFormat& format);
[[nodiscard]] bool formatFromExtension (const juce::File& file, FileFormat& format);

// The extension an output of the format is given: ".wav", ".aiff" or ".flac".
[[nodiscard]] juce::String extensionFor (FileFormat format);

// Knows the three formats and nothing else: a file is read only if one of them
// accepts it, whatever its extension says.
class AudioFormats
{
public:
    AudioFormats();

    [[nodiscard]] juce::AudioFormat& get (FileFormat format) const;

private:
    juce::AudioFormatManager manager;
};
