#pragma once

#include "AudioFiles.h"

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

// Where the bytes come from: only a stream can hold a header its writer could not go
// back to complete.
enum class InputOrigin
{
    file,
    stream
};

// WAV and AIFF: the audio data is where the reader reads it. A second reader of the same
// format on the same bytes is asked for its first two frames, and where it goes to read
// them gives the start of its data chunk and its frame size exactly (the last data chunk
// inside the RIFF size, (channels x bits) / 8 bytes a frame), whatever the chunks around
// it. What the stream holds from there on is measured against the reader's length.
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
// The stream (the input's bytes, read from the start) is checked against what the
// reader made of the same bytes.
[[nodiscard]] Integrity checkIntegrity (juce::InputStream& stream, FileFormat format,
                                        const juce::AudioFormatReader& reader, InputOrigin origin);
