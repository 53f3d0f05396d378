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

// WAV and AIFF: walks the chunks as the readers do and measures the audio data against
// the stream's length. A header length of 0, or of 2 GB or more, with less audio behind
// it is what streaming writers (sox, ffmpeg on a pipe) put there when they cannot go
// back to fill it in: the audio then runs to the end of the stream and is whole.
// FLAC: decodes the whole stream, counting the samples of the frames that decode; a
// frame that does not, or a stream that ends before its declared length, is damage.
// The stream (the input's bytes, read from the start) is checked against what the
// reader made of the same bytes.
[[nodiscard]] Integrity checkIntegrity (juce::InputStream& stream, FileFormat format,
                                        const juce::AudioFormatReader& reader);
