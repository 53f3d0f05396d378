#pragma once

#include "FileFormats.h"
#include "FileStreams.h"
#include "MediaOutput.h"
#include "OutputPlanning.h"
#include "StandardOutput.h"

#include <memory>

// An output written under a hidden temporary name in the target's folder and moved into
// place only by commit(): an error, an interruption or a crash before that never leaves
// a partial file under the output's name, and the temporary file is deleted with this
// object. Every byte of the file is checked, the writer's last ones and its header
// included, and the file and its folder are synced before the file counts as written.
// Standard output gets its bytes as they come, once announceLength() has told the
// finished header, and so does a device or pipe named as the output (/dev/null, a FIFO),
// which is written where it is. A media format is written by a MediaWriter, from the
// media input's streams when the source is a MediaReader.
class PendingOutput
{
public:
    PendingOutput (const OutputPlan& plan, const AudioFormats& formats, const juce::AudioFormatReader& source,
                   bool floatSamples);
    ~PendingOutput();
    PendingOutput (const PendingOutput&) = delete;
    PendingOutput& operator= (const PendingOutput&) = delete;

    [[nodiscard]] juce::AudioFormatWriter* getWriter() const noexcept { return writer.get(); }
    [[nodiscard]] const juce::String& getError() const noexcept { return error; }

    // The number of frames the output will have, before the first is written; returns
    // an error text or an empty string.
    juce::String announceLength (juce::int64 frames);

    // Finishes the file and moves it into place; returns an error text or an empty string.
    juce::String commit();

    // Standard output's reader closed it before the end.
    [[nodiscard]] bool readerClosed() const noexcept { return toStandardOutput && standardOutput->readerClosed; }

    // Why a write failed, as the output stream (or the media writer) saw it; empty when none did.
    [[nodiscard]] juce::String getWriteError() const;

    // What a media output leaves out of the input (streams its container cannot hold).
    [[nodiscard]] juce::StringArray getWarnings() const;

private:
    [[nodiscard]] std::unique_ptr<juce::OutputStream> openInPlace();
    [[nodiscard]] juce::String closeInPlace();
    void createWriter (std::unique_ptr<juce::OutputStream> stream, const OutputPlan& plan, const juce::AudioFormatReader& source,
                       bool floatSamples);
    void createMediaWriter (std::unique_ptr<juce::OutputStream> stream, const OutputPlan& plan, const juce::AudioFormatReader& source);

    juce::File target;
    bool toStandardOutput = false;
    int inPlaceDescriptor = -1; // a device or pipe named as the output
    FileFormat format;
    juce::AudioFormat* audioFormat; // null for a media format
    MediaWriter* mediaWriter = nullptr; // the writer, when it is one
    std::unique_ptr<juce::TemporaryFile> temporary;
    std::shared_ptr<StreamStatus> fileStatus;
    std::shared_ptr<StandardOutputStatus> standardOutput;
    StandardOutputStream* standardOutputStream = nullptr; // owned by the writer
    std::unique_ptr<juce::AudioFormatWriter> writer;
    juce::String error;
};
