#pragma once

#include "FileFormats.h"
#include "MediaInput.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

// What a media output is written from, besides the processed sound.
struct MediaOutputRequest
{
    FileFormat format = FileFormat::mp3;
    const MediaTrack* source = nullptr; // the media input, whose other streams are copied; null for WAV, AIFF or FLAC
    juce::int64 bitRate = 0;            // --bitrate; 0: the input's, else the codec's own default
    bool seekable = true;               // false for standard output or a pipe
};

// A compressed or video file written through the media libraries. The processed sound is
// encoded with the input's codec where the libraries can encode it and the container
// takes it (else the container's usual codec), at the input's bit rate and channel layout,
// starting at the input track's own time. From a media input every other stream (the
// picture, other sound tracks, subtitles, attachments) is copied packet for packet, with its
// timestamps, and so are the chapters and metadata: the sound stays in sync with the
// picture. A stream the container cannot hold is left out, with a warning; in a sound
// format (MP3, M4A, AAC, Opus, Ogg) only cover pictures are kept besides the sound.
// The samples come as float (isFloatingPoint()); finish() ends the file.
class MediaWriter final : public juce::AudioFormatWriter
{
public:
    struct Creation
    {
        std::unique_ptr<MediaWriter> writer;
        juce::String error;
    };

    // Takes the stream, which outlives the writer's own use of it: the base class deletes it.
    [[nodiscard]] static Creation create (juce::OutputStream* stream, const MediaOutputRequest& request, double sampleRate,
                                          int channels);
    ~MediaWriter() override;

    bool write (const int** samples, int numSamples) override;

    // Encodes what is left, copies the input's streams to their end and completes the
    // file; returns an error text or an empty string. Once only, after the last write.
    [[nodiscard]] juce::String finish();

    [[nodiscard]] const juce::String& getError() const noexcept { return error; }
    [[nodiscard]] const juce::StringArray& getWarnings() const noexcept { return warnings; }

private:
    struct Muxing;

    MediaWriter (juce::OutputStream* stream, const juce::String& nameOfFormat, double sampleRate, int channels);

    std::unique_ptr<Muxing> muxing;
    juce::String error;
    juce::StringArray warnings;

    JUCE_DECLARE_NON_COPYABLE (MediaWriter)
};
