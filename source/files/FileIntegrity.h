#pragma once

#include "FileFormats.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

// How much audio an input really holds, against what its header declares. A reader
// takes the header's word: a file cut short reads as its declared length, padded with
// silence, and nothing tells it from a whole one.
struct Integrity
{
    juce::int64 declaredFrames = 0; // what the header says; -1 when it gives no length
    juce::int64 presentFrames = 0;  // what is there to read, whole frames only
    juce::String damage;            // empty for a whole input, else what is wrong with it

    [[nodiscard]] bool isDamaged() const noexcept { return damage.isNotEmpty(); }
};

// "153 frames (0.00 s)": a length as the damage texts give it.
[[nodiscard]] juce::String describeLength (juce::int64 frames, double sampleRate);

// Where the bytes come from: only a stream can hold a header its writer could not go
// back to complete.
enum class InputOrigin
{
    file,
    stream
};

// The stream a reader is made on, passed through, keeping where the reader last sent it:
// where the reader goes to read its frames tells the integrity check where its audio
// data lies.
class PositionSpy final : public juce::InputStream
{
public:
    explicit PositionSpy (std::unique_ptr<juce::InputStream> sourceToRead) noexcept : source (std::move (sourceToRead)) {}

    juce::int64 getTotalLength() override { return source->getTotalLength(); }
    bool isExhausted() override { return source->isExhausted(); }
    juce::int64 getPosition() override { return source->getPosition(); }
    int read (void* destination, int bytes) override { return source->read (destination, bytes); }

    bool setPosition (juce::int64 newPosition) override
    {
        lastSought = newPosition;
        return source->setPosition (newPosition);
    }

    [[nodiscard]] juce::int64 getLastSought() const noexcept { return lastSought; }

private:
    std::unique_ptr<juce::InputStream> source;
    juce::int64 lastSought = -1;
};

// WAV and AIFF: the audio data is where the reader reads it. The reader, made on a
// PositionSpy, is asked for its first two frames, and where it goes to read them gives
// the start of its data chunk and its frame size exactly (the last data chunk inside the
// RIFF size, (channels x bits) / 8 bytes a frame), whatever the chunks around it. What
// the bytes hold from there on is measured against the reader's length.
// Less audio than declared is damage, except where a streaming writer that cannot seek
// back left a placeholder for the length, which is then the end of the stream:
//  - the exact placeholders: a data size of 0 or 0xFFFFFFFF (ffmpeg), or the pair sox
//    writes on a pipe (WAV: the data size 0x7ffff000 rounded down to whole frames, with
//    the RIFF size that goes with it; AIFF: 0x7f000000 bytes of frames in COMM, with the
//    SSND size that goes with it);
//  - from a stream (standard input) also any length of 0x7f000000 bytes (about 2 GB) or
//    more, the range other streaming writers use. A regular file that claims that much
//    and holds less was cut short (files of that size are the ones cut in transfer).
// FLAC: decodes the whole stream, counting the samples of the frames that decode; a
// frame that does not, or a stream that ends before its declared length, is damage.
// bytes are the input's, read from the start on a stream of their own (the reader's
// would lose its place); the reader is left as it was.
[[nodiscard]] Integrity checkIntegrity (juce::InputStream& bytes, FileFormat format, juce::AudioFormatReader& reader,
                                        const PositionSpy& readerStream, InputOrigin origin);
