#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

// The file formats the renderer reads and writes: the three it reads and writes itself,
// then the media formats that the media libraries write (MediaOutput.h), and last the
// media files they read but nothing here writes (Windows Media, AVI, WavPack, ...).
enum class FileFormat
{
    wav,
    aiff,
    flac,
    mp3,
    m4a,
    aac,
    opus,
    ogg,
    mp4,
    mov,
    mkv,
    webm,
    otherMedia
};

// "WAV", "MP3", "Matroska", ..., for messages.
[[nodiscard]] juce::String formatName (FileFormat format);

// The format --format names ("wav", "mp3", "mkv", ...), or the one a file's extension usually
// means; false when it names none of them.
[[nodiscard]] bool formatFromName (const juce::String& name, FileFormat& format);
[[nodiscard]] bool formatFromExtension (const juce::File& file, FileFormat& format);

// What --format takes, for messages: "wav, aiff, flac, mp3, ... or webm".
[[nodiscard]] juce::String formatNames (const juce::String& prefix = {});

// The extension an output of the format is given: ".wav", ".mp3", ".mkv", ...
[[nodiscard]] juce::String extensionFor (FileFormat format);

// A format written through the media libraries, not through the framework's writers.
[[nodiscard]] constexpr bool isMediaFormat (FileFormat format) noexcept { return format > FileFormat::flac; }

// A format whose writer never goes back: it can be written to standard output or a pipe.
// MP4, MOV and M4A complete their index last, MP3 and AAC their encoder delay (without it
// a decoder would not line the sound up with the input's).
[[nodiscard]] bool isStreamable (FileFormat format) noexcept;

// The media libraries' name of the container an output of a media format is written in.
[[nodiscard]] const char* containerFor (FileFormat format);

// Knows the three formats and nothing else: a file is read only if one of them
// accepts it, whatever its extension says (the media reader takes what they refuse).
class AudioFormats
{
public:
    AudioFormats();

    [[nodiscard]] juce::AudioFormat& get (FileFormat format) const;

private:
    juce::AudioFormatManager manager;
};
