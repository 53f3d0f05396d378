/*
 * Writes one planned output so that an ordinary file appears under its name only once complete.
 * The constructor opens one of three streams (the target in place, standard output, or a hidden
 * temporary file) and gives it to a writer, which owns it from then on. The stream reports
 * failures through a shared status that is still readable after the writer is gone. For streams,
 * announceLength comes before commit; commit finishes the writer, gathers the errors and moves the
 * temporary file into place.
 */
#include "PendingOutput.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace
{
// Passed as the quality index of the FLAC writer; other formats get 0.
constexpr int flacCompressionLevel = 5;
} // namespace

// A failure leaves its text in error and no writer, so error has to be looked at before anything
// is written. audioFormat stays null for media formats, and that alone selects the kind of writer
// at the end.
PendingOutput::PendingOutput (const OutputPlan& plan, const AudioFormats& formats,
                              const juce::AudioFormatReader& source, bool floatSamples)
    : target (plan.file), format (plan.format), audioFormat (isMediaFormat (plan.format) ? nullptr : &formats.get (plan.format))
{
    std::unique_ptr<juce::OutputStream> stream;

    if (! plan.standardOutput && isWrittenInPlace (target))
    {
        stream = openInPlace();

        if (stream == nullptr)
            return;
    }
    else if (plan.standardOutput)
    {
        toStandardOutput = true;
        standardOutput = std::make_shared<StandardOutputStatus>();
        auto output = std::make_unique<StandardOutputStream> (STDOUT_FILENO, standardOutput);
        // A borrowed pointer: the stream moves on into the writer, but announceLength still has to
        // reach it.
        standardOutputStream = output.get();
        stream = std::move (output);
    }
    else
    {
        const auto folder = target.getParentDirectory();

        // The folder has to exist first, since the temporary file is created in it, next to the
        // target.
        if (! createFolder (folder))
        {
            error = "cannot create folder '" + folder.getFullPathName() + "'";
            return;
        }

        temporary = std::make_unique<juce::TemporaryFile> (target, juce::TemporaryFile::useHiddenFile);
        fileStatus = std::make_shared<StreamStatus>();
        auto file = std::make_unique<CheckedFileOutputStream> (temporary->getFile(), fileStatus);

        if (! file->openedOk())
        {
            error = "cannot write to folder '" + folder.getFullPathName() + "': " + fileStatus->error;
            return;
        }

        stream = std::move (file);
    }

    if (audioFormat != nullptr)
        createWriter (std::move (stream), plan, source, floatSamples);
    else
        createMediaWriter (std::move (stream), plan, source);
}

void PendingOutput::createWriter (std::unique_ptr<juce::OutputStream> stream, const OutputPlan& plan,
                                  const juce::AudioFormatReader& source, bool floatSamples)
{
    const auto bits = floatSamples ? 32 : 24;
    // The writer takes over the stream only if it is created, so the unique_ptr keeps hold of it
    // until success is known and lets go at the end.
    writer.reset (audioFormat->createWriterFor (stream.get(), source.sampleRate, source.numChannels, bits, {},
                                                plan.format == FileFormat::flac ? flacCompressionLevel : 0));

    if (writer == nullptr)
    {
        // The stream dies with the unique_ptr on return, so the borrowed pointer must not outlive
        // it.
        standardOutputStream = nullptr;
        error = "cannot write " + formatName (plan.format) + " at " + juce::String (source.sampleRate, 0) + " Hz";
        return;
    }

    stream.release();
}

void PendingOutput::createMediaWriter (std::unique_ptr<juce::OutputStream> stream, const OutputPlan& plan,
                                       const juce::AudioFormatReader& source)
{
    // Null when the input was not read through the media libraries; there are then no other
    // streams to copy.
    const auto* media = dynamic_cast<const MediaReader*> (&source);
    // standardOutputStream is also set for a target written in place, so both count as not
    // seekable.
    const MediaOutputRequest request { plan.format, media != nullptr ? &media->getTrack() : nullptr, plan.bitRate,
                                       standardOutputStream == nullptr };
    // Unlike createWriterFor, create() takes the stream whether or not it succeeds, so it is
    // released up front.
    auto created = MediaWriter::create (stream.release(), request, source.sampleRate, (int) source.numChannels);

    if (created.writer == nullptr)
    {
        standardOutputStream = nullptr;
        error = created.error;
        return;
    }

    // mediaWriter is a second, typed view of the object that writer owns, and is valid only as
    // long as writer holds it.
    mediaWriter = created.writer.get();
    writer = std::move (created.writer);
}

PendingOutput::~PendingOutput()
{
    // The writer goes first, because its stream may still write to the descriptor while closing
    // down. The descriptor is open here only if commit did not get as far as closing it.
    writer.reset();

    if (inPlaceDescriptor >= 0)
        ::close (inPlaceDescriptor);
}

std::unique_ptr<juce::OutputStream> PendingOutput::openInPlace()
{
    // Neither O_CREAT nor O_TRUNC: the target must already exist. O_NOCTTY keeps a terminal from
    // becoming the controlling one. Opening a named pipe waits here until a reader opens it.
    inPlaceDescriptor = ::open (target.getFullPathName().toRawUTF8(), O_WRONLY | O_NOCTTY | O_CLOEXEC);

    if (inPlaceDescriptor < 0)
    {
        error = "cannot write to '" + target.getFullPathName() + "': " + juce::String (std::strerror (errno));
        return nullptr;
    }

    standardOutput = std::make_shared<StandardOutputStatus>();
    auto stream = std::make_unique<StandardOutputStream> (inPlaceDescriptor, standardOutput, "'" + target.getFullPathName() + "'");
    standardOutputStream = stream.get();
    return stream;
}

juce::String PendingOutput::closeInPlace()
{
    const auto closed = ::close (inPlaceDescriptor) == 0;
    // Cleared even if close() failed, so that the destructor does not close the same number again,
    // which might by then belong to another file.
    inPlaceDescriptor = -1;
    return closed ? juce::String() : "cannot close '" + target.getFullPathName() + "': " + juce::String (std::strerror (errno));
}

// Lets the start of a streamed output go out, with a header already stating the final length, as
// it cannot be filled in later. Does nothing for a temporary file. Must precede commit, which
// destroys the writer and the stream used here.
juce::String PendingOutput::announceLength (juce::int64 frames)
{
    if (standardOutputStream == nullptr)
        return {};

    // FLAC has a convention for a stream that cannot fill in its length: none is given;
    // the media formats written to a stream need none.
    if (format == FileFormat::flac || mediaWriter != nullptr)
    {
        standardOutputStream->release ({});
        return {};
    }

    // Built from the writer's own rate, channels and bit depth, because commit fails if the header
    // sent here differs from the finished one.
    const auto header = finishedHeader (*audioFormat, writer->getSampleRate(), writer->getNumChannels(),
                                        writer->getBitsPerSample(), frames);

    if (header.isEmpty())
        return formatName (format) + " cannot hold " + juce::String (frames) + " frames (use --format flac)";

    standardOutputStream->release (header);
    return {};
}

// Ends the output and returns an error text or an empty string. On failure before the rename, an
// existing file under the target's name is left as it was, and the temporary one is deleted with
// its TemporaryFile.
juce::String PendingOutput::commit()
{
    const auto finished = mediaWriter != nullptr ? mediaWriter->finish() : juce::String();
    // Cleared before the reset, which deletes the object it points to; getWriteError below then
    // looks at the stream's status alone.
    mediaWriter = nullptr;
    writer.reset(); // flushes, completes the header, syncs and closes: all checked by the stream

    // A stream error is the likelier cause of a failed finish(), so it takes precedence and is
    // returned by the checks below.
    if (finished.isNotEmpty() && getWriteError().isEmpty())
        return finished;

    if (fileStatus != nullptr && fileStatus->error.isNotEmpty())
        return fileStatus->error;

    if (standardOutput != nullptr)
    {
        if (standardOutput->error.isNotEmpty())
            return standardOutput->error;

        if (standardOutput->headerMismatch)
            return "the " + formatName (format) + " header sent first does not match the finished one";

        // For standard output a reader that stops early is no error, as with a pipe into head; for
        // a named target it is.
        if (inPlaceDescriptor < 0)
            return {};

        if (standardOutput->readerClosed)
            return "cannot write to '" + target.getFullPathName() + "': its reader closed it before the end";

        return closeInPlace();
    }

    // rename() replaces an existing output in one step: there is never a moment without
    // a complete file under the output's name.
    std::error_code failure;
    // Both names are in the same folder, so the rename stays within one file system.
    std::filesystem::rename (temporary->getFile().getFullPathName().toStdString(),
                             target.getFullPathName().toStdString(), failure);

    if (failure)
        return "cannot move the finished file to '" + target.getFullPathName() + "': " + juce::String (failure.message());

    // The rename changes the folder rather than the file, so the folder is synced before success
    // is reported.
    return syncFolder (target.getParentDirectory());
}

juce::String PendingOutput::getWriteError() const
{
    // At most one of the two statuses is set, depending on the stream chosen in the constructor.
    // The stream's error comes before the media writer's, which may only follow from it.
    const auto streamError = standardOutput != nullptr ? standardOutput->error
                                                       : fileStatus != nullptr ? fileStatus->error : juce::String();

    if (streamError.isEmpty() && mediaWriter != nullptr)
        return mediaWriter->getError();

    return streamError;
}

juce::StringArray PendingOutput::getWarnings() const
{
    // commit clears mediaWriter, so warnings have to be fetched before it; afterwards the list is
    // empty.
    return mediaWriter != nullptr ? mediaWriter->getWarnings() : juce::StringArray();
}
