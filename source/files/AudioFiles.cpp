/*
 * Opens audio inputs, decides where each result goes, and writes an output so that it appears
 * under its name only when finished. openInput checks a path, gets a byte stream from openBytes
 * and passes it to openReader, which hides metadata and finds the format by content. planOutputs
 * then maps the inputs to outputs and refuses clashes without writing anything, and a
 * PendingOutput carries out one plan, ending with commit. Errors travel as texts, an empty one
 * meaning success. Stream failures are kept in status objects shared with the streams, so they can
 * still be read after a reader or writer has taken the stream over.
 */
#include "AudioFiles.h"

#include "parameters/Limits.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <vector>

namespace
{
// An index into JUCE's FLAC quality options. It trades speed against file size; the samples stay
// the same, since FLAC is lossless.
constexpr int flacCompressionLevel = 5;

// The match is exact, lower case only. On false, format is left untouched, and planOne goes on as
// if no format had been asked for.
[[nodiscard]] bool formatFromName (const juce::String& name, FileFormat& format)
{
    if (name == "wav")
        format = FileFormat::wav;
    else if (name == "aiff")
        format = FileFormat::aiff;
    else if (name == "flac")
        format = FileFormat::flac;
    else
        return false;

    return true;
}

[[nodiscard]] bool formatFromExtension (const juce::File& file, FileFormat& format)
{
    // Lower-cased first, so TAKE.WAV counts as WAV. The extension comes with its dot.
    const auto extension = file.getFileExtension().toLowerCase();

    if (extension == ".wav" || extension == ".wave" || extension == ".bwf")
        format = FileFormat::wav;
    else if (extension == ".aif" || extension == ".aiff" || extension == ".aifc")
        format = FileFormat::aiff;
    else if (extension == ".flac")
        format = FileFormat::flac;
    else
        return false;

    return true;
}

[[nodiscard]] juce::String extensionFor (FileFormat format)
{
    // There is no default case, so a compiler can warn when a new format is missing here; the
    // empty return below serves only values outside the enum.
    switch (format)
    {
        case FileFormat::wav: return ".wav";
        case FileFormat::aiff: return ".aiff";
        case FileFormat::flac: return ".flac";
    }

    return {};
}

// The input's own extension when the format stays, the format's usual one otherwise.
[[nodiscard]] juce::String outputName (const InputFile& input, FileFormat format, const juce::String& suffix)
{
    FileFormat byExtension {};
    // input.format comes from the content, so an extension that contradicts it is replaced. With
    // the suffix -dereverb, take.aif kept as AIFF becomes take-dereverb.aif and turned into FLAC
    // take-dereverb.flac, while a WAV file misnamed take.aiff becomes take-dereverb.wav.
    const auto keepsExtension = formatFromExtension (input.file, byExtension) && byExtension == format;
    const auto extension = keepsExtension ? input.file.getFileExtension() : extensionFor (format);
    return input.file.getFileNameWithoutExtension() + suffix + extension;
}

[[nodiscard]] bool sameFile (const juce::File& a, const juce::File& b)
{
    // Equal paths must be caught here, because the file system cannot compare files that do not
    // exist yet, as most planned outputs do not.
    if (a == b)
        return true;

    std::error_code error;
    // Finds one file under two names, through a symbolic or hard link. If either file is missing,
    // the error overload returns false instead of throwing, which is the right answer for an
    // output still to be created.
    return std::filesystem::equivalent (a.getFullPathName().toStdString(), b.getFullPathName().toStdString(), error);
}

[[nodiscard]] bool namesFolder (const juce::String& path)
{
    // A trailing slash means a folder even before it exists: out/ is one at once, out only if such
    // a folder is already there.
    return path.endsWithChar ('/') || juce::File::getCurrentWorkingDirectory().getChildFile (path).isDirectory();
}

// The framework's readers parse metadata that nothing here uses, and some of it costs
// without bound, crashes or reads past a buffer on a damaged or hostile file of a few
// bytes: a WAV "cue " or "smpl" chunk, or an AIFF INST chunk, makes the reader allocate
// the gigabytes its size declares; a WAV "cue " or "smpl" chunk then makes an entry of
// every cue or loop that size can hold; a WAV "LIST" chunk ending early loops for ever; an
// AIFF MARK or COMT chunk makes entries of every marker or comment its count declares,
// searching its list at each insert; an AIFF "cate" chunk cut inside a tag is read past
// its end. So the readers are shown every metadata chunk they parse under a name they
// skip, its size untouched: they skip it by its size as they skipped it after parsing, and
// walk the file as before. (A WAV chunk of size 0 is left as it is: the WAV reader stops
// at an unknown chunk of size 0, and parses nothing from a known one.)
class NamesHidden final : public juce::InputStream
{
public:
    // Takes ownership of the source. The positions are offsets of four-byte chunk names and must
    // be ascending, because read searches them by bisection; metadataChunks finds them in that
    // order.
    NamesHidden (std::unique_ptr<juce::InputStream> sourceToRead, std::vector<juce::int64> namePositions)
        : source (std::move (sourceToRead)), hiddenNames (std::move (namePositions))
    {
    }

    juce::int64 getTotalLength() override { return source->getTotalLength(); }
    bool isExhausted() override { return source->isExhausted(); }
    juce::int64 getPosition() override { return source->getPosition(); }
    bool setPosition (juce::int64 newPosition) override { return source->setPosition (newPosition); }

    // The names come in file order: the first one a read reaches is found by its end.
    int read (void* destination, int bytes) override
    {
        const auto start = source->getPosition();
        const auto got = source->read (destination, bytes);
        // Finds the first name that ends after the read's start. For a name at 36, covering 36 to
        // 39, a read from 38 searches for 34 and finds it, while a read from 40 searches for 36
        // and passes it by.
        auto name = std::upper_bound (hiddenNames.begin(), hiddenNames.end(), start - nameBytes);

        // Only the overlap of name and read is blanked, since a read may begin or end inside a
        // name: four bytes read from 38 blank the first two for a name at 36. When got is 0 or
        // negative, nothing is written.
        for (; name != hiddenNames.end() && *name < start + got; ++name)
            for (auto at = std::max (*name, start); at < std::min (*name + nameBytes, start + got); ++at)
                static_cast<char*> (destination)[at - start] = ' ';

        return got;
    }

private:
    static constexpr juce::int64 nameBytes = 4;
    std::unique_ptr<juce::InputStream> source;
    std::vector<juce::int64> hiddenNames;
};

[[nodiscard]] bool isOneOf (const char* name, std::initializer_list<const char*> names) noexcept
{
    // Compares exactly four bytes, so name needs no terminator, and each listed name must have
    // four characters, including the space in "cue ".
    return std::any_of (names.begin(), names.end(), [name] (const char* n) { return std::memcmp (name, n, 4) == 0; });
}

// Where the metadata chunks start, walking the chunks as the readers walk them.
[[nodiscard]] std::vector<juce::int64> metadataChunks (juce::InputStream& bytes)
{
    std::vector<juce::int64> found;
    char header[12] {};

    // A stream too short for the container header has no chunks to hide. The position is left
    // wherever the read ended; hideMetadata rewinds.
    if (! bytes.setPosition (0) || bytes.read (header, 12) != 12)
        return found;

    // Bytes 0 to 3 name the container, 4 to 7 hold its size and 8 to 11 its type. Anything else,
    // FLAC included, fails both tests, and the loop below never runs.
    const auto isAiff = isOneOf (header, { "FORM" }) && isOneOf (header + 8, { "AIFF", "AIFC" });
    const auto isWav = isOneOf (header, { "RIFF", "RF64" }) && isOneOf (header + 8, { "WAVE" });
    const auto total = bytes.getTotalLength();
    char name[4] {};

    for (juce::int64 at = 12; (isAiff || isWav) && at + 8 <= total && bytes.setPosition (at) && bytes.read (name, 4) == 4;)
    {
        // AIFF stores sizes big-endian, WAV little-endian. Going through uint32 keeps a size with
        // its top bit set positive: 0xFFFFFFFF becomes 4294967295, not -1, so the walk can only
        // move forward and must end.
        const auto size = (juce::int64) (juce::uint32) (isAiff ? bytes.readIntBigEndian() : bytes.readInt());

        if (isAiff ? isOneOf (name, { "MARK", "COMT", "INST", "basc", "cate" })
                   : size > 0 && isOneOf (name, { "bext", "smpl", "inst", "INST", "cue ", "axml", "iXML", "LIST", "acid", "Trkn" }))
            found.push_back (at);

        // Chunk bodies are padded to an even length. A chunk at 12 with size 5 takes 8 + 5 + 1
        // bytes, so the next starts at 26. A size reaching past the end of the file ends the loop
        // at its next test.
        at += 8 + size + (size & 1);
    }

    return found;
}

// Fills plan for one input and returns an error text, or an empty one. The cases are tried in
// order: standard output, standard input without a usable name, one named file, and last a folder
// or the input's own folder. After an error the plan may be half filled and must not be used.
juce::String planOne (const InputFile& input, const OutputRequest& request, bool intoFolder, OutputPlan& plan)
{
    FileFormat requested {};
    const auto formatGiven = formatFromName (request.format, requested);
    const auto cwd = juce::File::getCurrentWorkingDirectory();

    if (request.outputPath == "-")
    {
        plan.standardOutput = true;
        // Standard output has no extension to go by, and the input's format is not carried over:
        // without a format option the result is WAV.
        plan.format = formatGiven ? requested : FileFormat::wav;
    }
    else if (input.name == "-" && (intoFolder || request.outputPath.isEmpty()))
    {
        // Standard input has neither a file name to reuse nor a folder to write beside.
        return "standard input needs an output file name with -o, not a folder";
    }
    else if (request.outputPath.isNotEmpty() && ! intoFolder)
    {
        plan.file = cwd.getChildFile (request.outputPath);
        FileFormat byExtension {};
        const auto extensionKnown = formatFromExtension (plan.file, byExtension);

        // Two clear but different answers are refused, such as out.wav with --format flac. With an
        // extension not known here, such as out.raw, the option decides alone.
        if (formatGiven && extensionKnown && byExtension != requested)
            return "output '" + request.outputPath + "' does not match --format " + request.format;

        if (! formatGiven && ! extensionKnown)
            return "cannot tell the format of output '" + request.outputPath + "' (use .wav, .aiff or .flac, or --format)";

        plan.format = formatGiven ? requested : byExtension;
    }
    else
    {
        plan.format = formatGiven ? requested : input.format;
        const auto folder = request.outputPath.isNotEmpty() ? cwd.getChildFile (request.outputPath)
                                                            : input.file.getParentDirectory();
        // In a chosen folder the name stays, so take.wav goes to out/take.wav. Beside the input a
        // suffix is needed to keep the two apart: take-dereverb.wav, or take-removed.wav when the
        // removed signal is written.
        const auto suffix = request.outputPath.isNotEmpty() ? juce::String()
                                                            : juce::String (request.listenRemoved ? "-removed" : "-dereverb");
        plan.file = folder.getChildFile (outputName (input, plan.format, suffix));
    }

    // Checked after all cases, because the format may have come from the option, the output's
    // extension or the input.
    if (request.floatSamples && plan.format != FileFormat::wav)
        return "32-bit float output needs WAV, not " + formatName (plan.format) + " (add --format wav)";

    return {};
}
} // namespace

juce::String formatName (FileFormat format)
{
    switch (format)
    {
        case FileFormat::wav: return "WAV";
        case FileFormat::aiff: return "AIFF";
        case FileFormat::flac: return "FLAC";
    }

    return {};
}

AudioFormats::AudioFormats()
{
    // The order is a rule: get uses the FileFormat value as an index into this list, so formats
    // must be registered in the order of the enum.
    manager.registerFormat (new juce::WavAudioFormat(), true);
    manager.registerFormat (new juce::AiffAudioFormat(), false);
    manager.registerFormat (new juce::FlacAudioFormat(), false);
}

juce::AudioFormat& AudioFormats::get (FileFormat format) const
{
    return *manager.getKnownFormat (static_cast<int> (format));
}

juce::String describeName (const juce::String& name)
{
    return name == "-" ? juce::String ("standard input") : name;
}

// Returns a null stream when the input cannot be opened, or when the path is "-" and no standard
// input was passed. The status goes to the checking stream and to the caller alike, so read
// failures stay visible once a reader owns the stream.
InputBytes openBytes (const juce::String& path, const HeldInput* standardInput)
{
    std::unique_ptr<juce::InputStream> source;

    if (path == "-")
    {
        if (standardInput != nullptr)
            source = standardInput->createInputStream();
    }
    else
    {
        // A relative path is resolved against the working directory; an absolute one is used as it
        // is.
        auto file = std::make_unique<juce::FileInputStream> (juce::File::getCurrentWorkingDirectory().getChildFile (path));

        if (file->openedOk())
            source = std::move (file);
    }

    InputBytes bytes;

    if (source != nullptr)
        bytes.stream = std::make_unique<CheckedInputStream> (std::move (source), bytes.status);

    return bytes;
}

std::unique_ptr<juce::InputStream> hideMetadata (std::unique_ptr<juce::InputStream> bytes)
{
    auto names = metadataChunks (*bytes);
    bytes->setPosition (0);

    // With nothing to hide, the stream itself goes back, and its reads are spared the extra layer.
    if (names.empty())
        return bytes;

    return std::make_unique<NamesHidden> (std::move (bytes), std::move (names));
}

// Takes the stream and sets input.reader and input.format. The limits are checked after the reader
// is stored, so input.reader can be set although an error is returned: callers must look at the
// text first.
juce::String openReader (std::unique_ptr<juce::InputStream> bytes, const AudioFormats& formats, InputFile& input)
{
    bytes = hideMetadata (std::move (bytes));

    // Tries the formats in enum order and stops at the first that accepts the bytes; the file's
    // extension plays no part. flac has to stay the last enumerator, or this bound must change.
    for (int i = 0; i <= static_cast<int> (FileFormat::flac) && input.reader == nullptr; ++i)
    {
        // The failed attempt before this one may have moved the position.
        bytes->setPosition (0);

        // With false, a format that does not recognise the bytes leaves the stream alive for the
        // next attempt.
        if (auto* reader = formats.get (static_cast<FileFormat> (i)).createReaderFor (bytes.get(), false))
        {
            // The reader owns the stream from here on; keeping it in the pointer as well would
            // delete it twice.
            bytes.release();
            input.reader.reset (reader);
            input.format = static_cast<FileFormat> (i);
        }
    }

    const auto* reader = input.reader.get();

    if (reader == nullptr)
        return "not a WAV, AIFF or FLAC file, or damaged";

    if (reader->numChannels != 1 && reader->numChannels != 2)
        return "has " + juce::String (reader->numChannels) + " channels (mono and stereo are supported)";

    if (! Limits::isSupportedRate (reader->sampleRate))
        return "sample rate " + juce::String (reader->sampleRate, 0) + " Hz is not supported (" + juce::String (Limits::rateRange()) + ")";

    // The readers convert only these: other sizes read as silence, and under one byte a
    // frame the AIFF reader divides by zero.
    if (reader->bitsPerSample != 8 && reader->bitsPerSample != 16 && reader->bitsPerSample != 24 && reader->bitsPerSample != 32)
        return "has " + juce::String (reader->bitsPerSample) + "-bit samples (8, 16, 24 and 32 bits are supported)";

    // Only a negative length is refused; a file with 0 samples passes.
    if (reader->lengthInSamples < 0)
        return "has an invalid length";

    return {};
}

namespace
{
[[nodiscard]] juce::String checkFile (const juce::File& file)
{
    // Folders are tested first, because existsAsFile is false for them and would report an
    // existing folder as missing.
    if (file.isDirectory())
        return "is a folder";

    if (! file.existsAsFile())
        return "no such file";

    if (! file.hasReadAccess())
        return "permission denied";

    return {};
}
} // namespace

OpenedInput openInput (const juce::String& path, AudioFormats& formats, const HeldInput* standardInput)
{
    const auto fromStandardInput = path == "-";
    const auto file = fromStandardInput ? juce::File() : juce::File::getCurrentWorkingDirectory().getChildFile (path);
    OpenedInput opened;
    // Name and file are set before anything can fail, so a caller can name the input in its
    // message even when opening fails.
    opened.input.name = path;
    opened.input.file = file;

    if (! fromStandardInput)
        opened.error = checkFile (file);

    if (opened.error.isNotEmpty())
        return opened;

    auto bytes = openBytes (path, standardInput);

    if (bytes.stream == nullptr)
    {
        opened.error = "cannot be opened";
        return opened;
    }

    // Kept beside the reader, which will own the stream, so that a failure during later reads can
    // still be noticed.
    opened.input.readStatus = bytes.status;

    // standardInput cannot be null here: a null one gave no stream and returned above. Only
    // standard input gets this message; an empty file on disk is reported by openReader as not
    // being an audio file.
    if (fromStandardInput && standardInput->getSize() == 0)
        opened.error = "is empty";
    else
        opened.error = openReader (std::move (bytes.stream), formats, opened.input);

    return opened;
}

// On success plans[i] belongs to inputs[i]. On an error planning stops at once, and the plans
// gathered so far are incomplete.
PlannedOutputs planOutputs (const std::vector<InputFile>& inputs, const OutputRequest& request)
{
    PlannedOutputs planned;
    // With one input, out.wav is a file name unless such a folder exists. With two or more, the
    // same path is taken as a folder.
    const auto intoFolder = request.outputPath.isNotEmpty() && request.outputPath != "-"
                         && (inputs.size() > 1 || namesFolder (request.outputPath));

    if (intoFolder && juce::File::getCurrentWorkingDirectory().getChildFile (request.outputPath).existsAsFile())
    {
        planned.error = "output '" + request.outputPath + "' is a file; several inputs need a folder";
        return planned;
    }

    for (const auto& input : inputs)
    {
        OutputPlan plan;

        if (auto error = planOne (input, request, intoFolder, plan); error.isNotEmpty())
        {
            planned.error = error;
            return planned;
        }

        // Each output is compared with every input, not just its own. With a/x.wav and b/x.wav
        // written into folder b, the first output would replace the second input before it was
        // processed.
        for (const auto& other : inputs)
        {
            if (! plan.standardOutput && other.name != "-" && sameFile (plan.file, other.file))
            {
                planned.error = "output '" + plan.file.getFullPathName() + "' would overwrite the input";
                return planned;
            }
        }

        // Catches inputs that share a name: a/take.wav and b/take.wav both lead to out/take.wav.
        // Every earlier input added exactly one plan, so index i also finds the input to name in
        // the message.
        for (size_t i = 0; i < planned.plans.size(); ++i)
        {
            if (! plan.standardOutput && sameFile (plan.file, planned.plans[i].file))
            {
                planned.error = "'" + inputs[i].name + "' and '" + input.name
                              + "' would both be written to '" + plan.file.getFullPathName() + "'";
                return planned;
            }
        }

        planned.plans.push_back (plan);
    }

    return planned;
}

// Opens the destination and a writer on it. When a step fails, error is set and there is no
// writer, so error must be checked before anything is written.
PendingOutput::PendingOutput (const OutputPlan& plan, const AudioFormats& formats,
                              const juce::AudioFormatReader& source, bool floatSamples)
    : target (plan.file), format (plan.format), audioFormat (formats.get (plan.format))
{
    std::unique_ptr<juce::OutputStream> stream;

    if (plan.standardOutput)
    {
        standardOutput = std::make_shared<StandardOutputStatus>();
        auto toStandardOutput = std::make_unique<StandardOutputStream> (STDOUT_FILENO, standardOutput);
        // A plain pointer to a stream the writer will own, needed by announceLength. It is valid
        // only while the writer lives, so announceLength has to come before commit.
        standardOutputStream = toStandardOutput.get();
        stream = std::move (toStandardOutput);
    }
    else
    {
        const auto folder = target.getParentDirectory();

        // Parallel jobs may create the same folder at once: only a folder still missing afterwards fails.
        if (! folder.isDirectory() && folder.createDirectory().failed() && ! folder.isDirectory())
        {
            error = "cannot create folder '" + folder.getFullPathName() + "'";
            return;
        }

        // The temporary file is made in the target's own folder, so the final rename stays within
        // one file system. TemporaryFile deletes it on destruction, so an output dropped before
        // commit leaves no partial file behind.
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

    // JUCE's WAV writer stores 32 bits as floating point, and planOne has already refused float
    // samples for other formats. Without that request every output gets 24 bits, whatever the
    // input had.
    const auto bits = floatSamples ? 32 : 24;
    writer.reset (audioFormat.createWriterFor (stream.get(), source.sampleRate, source.numChannels, bits, {},
                                               plan.format == FileFormat::flac ? flacCompressionLevel : 0));

    if (writer == nullptr)
    {
        // The stream is destroyed on return, since no writer took it, and the pointer must not
        // outlive it.
        standardOutputStream = nullptr;
        error = "cannot write " + formatName (plan.format) + " at " + juce::String (source.sampleRate, 0) + " Hz";
        return;
    }

    // createWriterFor takes ownership only on success, so the stream is let go only after the null
    // check.
    stream.release();
}

// Must be given the number of frames that will really be written. A file needs none of this,
// because its header can be completed at the end; standard output may be a pipe, where bytes
// already sent cannot be changed.
juce::String PendingOutput::announceLength (juce::int64 frames)
{
    if (standardOutputStream == nullptr)
        return {};

    // FLAC has a convention for a stream that cannot fill in its length: none is given.
    if (format == FileFormat::flac)
    {
        standardOutputStream->release ({});
        return {};
    }

    // Built from the writer's own rate, channels and bits, because commit reports an error when
    // this header differs from the one the writer finishes.
    const auto header = finishedHeader (audioFormat, writer->getSampleRate(), writer->getNumChannels(),
                                        writer->getBitsPerSample(), frames);

    // An empty header means the format has no room for this length; nothing is released then.
    if (header.isEmpty())
        return formatName (format) + " cannot hold " + juce::String (frames) + " frames (use --format flac)";

    standardOutputStream->release (header);
    return {};
}

juce::String PendingOutput::commit()
{
    writer.reset(); // flushes, completes the header, syncs and closes: all checked by the stream

    // Checked after the writer is closed, since closing can fail too, and before the rename, so a
    // broken file never replaces an existing output.
    if (fileStatus != nullptr && fileStatus->error.isNotEmpty())
        return fileStatus->error;

    if (standardOutput != nullptr)
    {
        if (standardOutput->error.isNotEmpty())
            return standardOutput->error;

        if (standardOutput->headerMismatch)
            return "the " + formatName (format) + " header sent first does not match the finished one";

        // Standard output has no temporary file, so there is nothing to rename.
        return {};
    }

    // rename() replaces an existing output in one step: there is never a moment without
    // a complete file under the output's name.
    std::error_code failure;
    std::filesystem::rename (temporary->getFile().getFullPathName().toStdString(),
                             target.getFullPathName().toStdString(), failure);

    if (failure)
        return "cannot move the finished file to '" + target.getFullPathName() + "': " + juce::String (failure.message());

    // The new name is an entry in the folder, so the folder is synced last. If that fails, the
    // error is returned although the file already stands under its final name.
    return syncFolder (target.getParentDirectory());
}

// Lets a caller notice a failed write before commit. The text is also empty when the constructor
// stopped before opening a file, so it does not replace checking error.
juce::String PendingOutput::getWriteError() const
{
    if (standardOutput != nullptr)
        return standardOutput->error;

    return fileStatus != nullptr ? fileStatus->error : juce::String();
}
