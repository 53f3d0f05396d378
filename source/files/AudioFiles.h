#pragma once

#include "FileStreams.h"
#include "HeldInput.h"
#include "StandardOutput.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <vector>

// The three file formats the renderer reads and writes.
enum class FileFormat
{
    wav,
    aiff,
    flac
};

[[nodiscard]] juce::String formatName (FileFormat format);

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

// An input that passed every check: readable, mono or stereo, at a rate the processor
// runs at unchanged.
struct InputFile
{
    juce::String name;                               // as the user typed it; "-" for standard input
    juce::File file;                                 // none for standard input
    std::unique_ptr<juce::AudioFormatReader> reader; // may be let go and reopened later
    std::shared_ptr<StreamStatus> readStatus;        // the first read of the reader's that fell short
    FileFormat format = FileFormat::wav;
};

// "standard input" for "-", else the name as typed: for messages.
[[nodiscard]] juce::String describeName (const juce::String& name);

// A fresh stream of the input's bytes, from the start, whose reads are checked (see
// CheckedInputStream); null when it cannot be opened.
struct InputBytes
{
    std::unique_ptr<juce::InputStream> stream;
    std::shared_ptr<StreamStatus> status = std::make_shared<StreamStatus>();
};

[[nodiscard]] InputBytes openBytes (const juce::String& path, const HeldInput* standardInput);

// The bytes as the framework's readers can read them in bounded time and memory, without
// reading past a buffer: the metadata nothing here uses masked (see AudioFiles.cpp).
// Every reader of an input is made on these.
[[nodiscard]] std::unique_ptr<juce::InputStream> hideMetadata (std::unique_ptr<juce::InputStream> bytes);

// A reader for the bytes in the first of the three formats that accepts them, if it is
// one the processor takes (mono or stereo, 8 to 384 kHz, 8, 16, 24 or 32 bits, a length);
// returns an error text or an empty string.
[[nodiscard]] juce::String openReader (std::unique_ptr<juce::InputStream> bytes, const AudioFormats& formats,
                                       InputFile& input);

struct OpenedInput
{
    InputFile input;
    juce::String error;
};

// path is taken relative to the working directory; "-" is standard input, read from
// what was held of it. The format is found from the bytes, whatever the name says.
[[nodiscard]] OpenedInput openInput (const juce::String& path, AudioFormats& formats,
                                     const HeldInput* standardInput = nullptr);

// Where one input goes.
struct OutputPlan
{
    juce::File file; // none for standard output
    FileFormat format = FileFormat::wav;
    bool standardOutput = false;
};

struct OutputRequest
{
    juce::String outputPath; // -o as given ("-": standard output), or empty
    juce::String format;     // "wav", "aiff", "flac" or empty
    bool floatSamples = false;
    bool listenRemoved = false;
};

struct PlannedOutputs
{
    std::vector<OutputPlan> plans; // one per input, in input order
    juce::String error;
};

// Without -o each output goes beside its input as NAME-dereverb.EXT (NAME-removed.EXT
// for the removed signal); with -o naming a folder (or with several inputs) it goes
// into that folder under the input's name. "-o -" is standard output, WAV unless
// --format says otherwise. An output may never be one of the inputs,
// and no two inputs may share an output.
[[nodiscard]] PlannedOutputs planOutputs (const std::vector<InputFile>& inputs, const OutputRequest& request);

// An output written under a hidden temporary name in the target's folder and moved into
// place only by commit(): an error, an interruption or a crash before that never leaves
// a partial file under the output's name, and the temporary file is deleted with this
// object. Every byte of the file is checked, the writer's last ones and its header
// included, and the file and its folder are synced before the file counts as written.
// Standard output gets its bytes as they come, once announceLength() has told the
// finished header.
class PendingOutput
{
public:
    PendingOutput (const OutputPlan& plan, const AudioFormats& formats, const juce::AudioFormatReader& source,
                   bool floatSamples);

    [[nodiscard]] juce::AudioFormatWriter* getWriter() const noexcept { return writer.get(); }
    [[nodiscard]] const juce::String& getError() const noexcept { return error; }

    // The number of frames the output will have, before the first is written; returns
    // an error text or an empty string.
    juce::String announceLength (juce::int64 frames);

    // Finishes the file and moves it into place; returns an error text or an empty string.
    juce::String commit();

    // Standard output's reader closed it before the end.
    [[nodiscard]] bool readerClosed() const noexcept { return standardOutput != nullptr && standardOutput->readerClosed; }

    // Why a write failed, as the output stream saw it; empty when none did.
    [[nodiscard]] juce::String getWriteError() const;

private:
    juce::File target;
    FileFormat format;
    juce::AudioFormat& audioFormat;
    std::unique_ptr<juce::TemporaryFile> temporary;
    std::shared_ptr<StreamStatus> fileStatus;
    std::shared_ptr<StandardOutputStatus> standardOutput;
    StandardOutputStream* standardOutputStream = nullptr; // owned by the writer
    std::unique_ptr<juce::AudioFormatWriter> writer;
    juce::String error;
};
