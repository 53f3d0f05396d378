#pragma once

#include "FileFormats.h"
#include "FileIntegrity.h"
#include "FileStreams.h"
#include "HeldInput.h"

#include <memory>
#include <optional>

// An input as a batch plans it: what it is, and what it holds once that is measured.
struct InputFile
{
    juce::String name; // as the user typed it; "-" for standard input
    juce::File file;   // none for standard input
    FileFormat format = FileFormat::wav; // a media file's is the one its extension names, or otherMedia
    bool media = false;                  // read by the media libraries (MediaInput.h)
    int track = 0;                       // the sound track asked for, from 1; 0: the file's default
    std::optional<Integrity> integrity;  // empty until measured
};

// "standard input" for "-", else the name as typed: for messages.
[[nodiscard]] juce::String describeName (const juce::String& name);

// An input opened once: its reader is made on the bytes in the first of the three formats
// that accepts them, else by the media reader if a media demuxer takes them, if it is one
// the processor takes (mono or stereo, at a rate in Limits, 8, 16, 24 or 32 bits, a length),
// and what the bytes really hold is measured on the same opening (see FileIntegrity.h; a
// media file's track is decoded whole). The reader then reads that much: a damaged file
// would otherwise read as its declared length, padded with silence.
struct CheckedInput
{
    InputFile input;
    std::unique_ptr<juce::AudioFormatReader> reader; // not to be used when there is an error
    std::shared_ptr<StreamStatus> readStatus;        // the first read of the reader's that fell short
    juce::String error;                              // empty when the input can be rendered
    bool readFailed = false;                         // the error is a read that fell short, not what the bytes hold
};

// Decoding a whole FLAC or media file is slow: a batch plan leaves measuring one that gives
// its length to the file's own turn (laterForFlacFiles). Any other input is measured at once.
enum class Measuring
{
    atOnce,
    laterForFlacFiles
};

// path is taken relative to the working directory; "-" is standard input, read from
// what was held of it. The format is found from the bytes, whatever the name says. track
// is the sound track of a media file, from 1 (0: its default one).
[[nodiscard]] CheckedInput openCheckedInput (const juce::String& path, const AudioFormats& formats,
                                             const HeldInput* standardInput = nullptr,
                                             Measuring measuring = Measuring::atOnce, int track = 0);

// Opens a planned input again: what it holds is the plan's, or measured now if the plan
// left it for later.
[[nodiscard]] CheckedInput reopenCheckedInput (const InputFile& planned, const AudioFormats& formats,
                                               const HeldInput* standardInput);

// Bytes that are open already (a fuzzer's), checked as an input of that origin is.
[[nodiscard]] CheckedInput openCheckedBytes (std::unique_ptr<juce::InputStream> bytes, InputOrigin origin,
                                             const AudioFormats& formats);
