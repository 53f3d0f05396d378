#include "CheckedInput.h"

#include "HiddenMetadata.h"
#include "MediaInput.h"
#include "parameters/Limits.h"

#include <cstring>

namespace
{
[[nodiscard]] juce::String checkFile (const juce::File& file)
{
    if (file.isDirectory())
        return "is a folder";

    if (! file.existsAsFile())
        return "no such file";

    if (! file.hasReadAccess())
        return "permission denied";

    return {};
}

// The one opening of an input's bytes; null when they cannot be opened.
[[nodiscard]] std::shared_ptr<juce::InputStream> openBytes (const InputFile& input, const HeldInput* standardInput)
{
    if (input.name == "-")
        return standardInput != nullptr ? std::shared_ptr<juce::InputStream> (standardInput->createInputStream()) : nullptr;

    auto file = std::make_shared<juce::FileInputStream> (input.file);
    return file->openedOk() ? file : nullptr;
}

// The format a media file's name gives it: what its output is by default.
[[nodiscard]] FileFormat formatOfMedia (const InputFile& input)
{
    FileFormat byExtension {};
    return formatFromExtension (input.file, byExtension) ? byExtension : FileFormat::otherMedia;
}

// A file no framework reader takes goes to the media reader.
[[nodiscard]] juce::String openMedia (std::shared_ptr<juce::InputStream> bytes, CheckedInput& opened)
{
    auto media = MediaReader::open (std::move (bytes), opened.readStatus, opened.input.track);

    if (media.notMedia)
        return "not a WAV, AIFF or FLAC file, or damaged";

    if (media.error.isNotEmpty())
        return media.error;

    opened.reader = std::move (media.reader);
    opened.input.media = true;
    opened.input.format = formatOfMedia (opened.input);
    return {};
}

// Whether the bytes begin as a FLAC file does: its marker, after any ID3v2 tags. libFLAC
// hunts the whole stream for the marker, and finds one inside Matroska, Ogg and MP4 files
// that carry FLAC, whose container it then reads as damaged frames.
[[nodiscard]] bool beginsAsFlac (juce::InputStream& stream)
{
    stream.setPosition (0);
    char head[10] {};

    while (stream.read (head, 4) == 4)
    {
        if (std::memcmp (head, "fLaC", 4) == 0)
            return true;

        if (std::memcmp (head, "ID3", 3) != 0 || stream.read (head + 4, 6) != 6)
            return false;

        // The tag's size is four 7-bit bytes; a footer of 10 bytes follows when flagged.
        const auto* size = reinterpret_cast<const unsigned char*> (head + 6);
        const auto tagBytes = ((juce::int64) (size[0] & 0x7f) << 21) | ((size[1] & 0x7f) << 14) | ((size[2] & 0x7f) << 7) | (size[3] & 0x7f);
        const auto footer = (head[5] & 0x10) != 0 ? 10 : 0;

        if (! stream.setPosition (stream.getPosition() + tagBytes + footer))
            return false;
    }

    return false;
}

// Makes the reader in the first of the three formats that accepts the bytes, else by the
// media reader, and says why the processor cannot take what it reads, if it cannot.
[[nodiscard]] juce::String openReader (std::unique_ptr<juce::InputStream> readerStream, std::shared_ptr<juce::InputStream> bytes,
                                       const AudioFormats& formats, CheckedInput& opened)
{
    readerStream = hideMetadata (std::move (readerStream));

    for (int i = 0; i <= static_cast<int> (FileFormat::flac) && opened.reader == nullptr; ++i)
    {
        if (static_cast<FileFormat> (i) == FileFormat::flac && ! beginsAsFlac (*readerStream))
            break;

        readerStream->setPosition (0);

        if (auto* reader = formats.get (static_cast<FileFormat> (i)).createReaderFor (readerStream.get(), false))
        {
            readerStream.release();
            opened.reader.reset (reader);
            opened.input.format = static_cast<FileFormat> (i);
        }
    }

    if (opened.reader == nullptr)
    {
        if (const auto error = openMedia (std::move (bytes), opened); error.isNotEmpty())
            return error;
    }
    else if (opened.input.track > 1)
    {
        return "has 1 sound track: there is no track " + juce::String (opened.input.track);
    }

    const auto* reader = opened.reader.get();

    if (reader->numChannels != 1 && reader->numChannels != 2)
        return "has " + juce::String (reader->numChannels) + " channels (mono and stereo are supported)";

    if (! Limits::isSupportedRate (reader->sampleRate))
        return "sample rate " + juce::String (reader->sampleRate, 0) + " Hz is not supported (" + juce::String (Limits::rateRange()) + ")";

    // The readers convert only these: other sizes read as silence, and under one byte a
    // frame the AIFF reader divides by zero.
    if (reader->bitsPerSample != 8 && reader->bitsPerSample != 16 && reader->bitsPerSample != 24 && reader->bitsPerSample != 32)
        return "has " + juce::String (reader->bitsPerSample) + "-bit samples (8, 16, 24 and 32 bits are supported)";

    if (reader->lengthInSamples < 0)
        return "has an invalid length";

    return {};
}

[[nodiscard]] bool waitsForItsTurn (const CheckedInput& opened, InputOrigin origin, Measuring measuring)
{
    // One that gives no length (a WebM recorded in a browser) is measured at once: the plan needs it.
    const auto decodesWhole = opened.input.media || opened.input.format == FileFormat::flac;
    return measuring == Measuring::laterForFlacFiles && decodesWhole && opened.reader->lengthInSamples != 0
        && origin == InputOrigin::file;
}

// Measures what the bytes hold on a stream of their own, so that the reader keeps its
// place. A read that falls short fails the check, the reader's (asked for its first
// frames) as well as the check's own.
void measure (CheckedInput& opened, std::shared_ptr<juce::InputStream> bytes, const PositionSpy& readerStream, InputOrigin origin)
{
    auto status = std::make_shared<StreamStatus>();
    CheckedInputStream stream (std::move (bytes), status);
    juce::String undecodable;
    const auto integrity = opened.input.media ? static_cast<MediaReader&> (*opened.reader).decode (undecodable)
                                              : checkIntegrity (stream, opened.input.format, *opened.reader, readerStream, origin);
    const auto& failure = opened.readStatus->error.isNotEmpty() ? opened.readStatus->error : status->error;

    if (failure.isNotEmpty())
    {
        opened.error = failure;
        opened.readFailed = true;
        return;
    }

    if (undecodable.isNotEmpty())
    {
        opened.error = undecodable;
        return;
    }

    opened.input.integrity = integrity;
}

[[nodiscard]] CheckedInput check (InputFile input, std::shared_ptr<juce::InputStream> bytes, InputOrigin origin,
                                  const AudioFormats& formats, Measuring measuring)
{
    CheckedInput opened;
    opened.input = std::move (input);
    opened.readStatus = std::make_shared<StreamStatus>();
    auto readerStream = std::make_unique<PositionSpy> (std::make_unique<CheckedInputStream> (bytes, opened.readStatus));
    const auto& spy = *readerStream;

    if (opened.error = openReader (std::move (readerStream), bytes, formats, opened); opened.error.isNotEmpty())
        return opened;

    // A media file's reader reads what its decoding held, so it decodes again whatever the plan measured.
    if ((! opened.input.integrity.has_value() || opened.input.media) && ! waitsForItsTurn (opened, origin, measuring))
        measure (opened, std::move (bytes), spy, origin);

    if (opened.input.integrity.has_value())
        opened.reader->lengthInSamples = opened.input.integrity->presentFrames;

    return opened;
}

[[nodiscard]] CheckedInput open (InputFile input, const AudioFormats& formats, const HeldInput* standardInput, Measuring measuring)
{
    const auto fromStandardInput = input.name == "-";
    CheckedInput refused;
    refused.input = input;

    if (! fromStandardInput)
        refused.error = checkFile (input.file);

    if (refused.error.isNotEmpty())
        return refused;

    auto bytes = openBytes (input, standardInput);

    if (bytes == nullptr)
        refused.error = "cannot be opened";
    else if (fromStandardInput && standardInput->getSize() == 0)
        refused.error = "is empty";

    if (refused.error.isNotEmpty())
        return refused;

    const auto origin = fromStandardInput ? InputOrigin::stream : InputOrigin::file;
    return check (std::move (input), std::move (bytes), origin, formats, measuring);
}
} // namespace

juce::String describeName (const juce::String& name)
{
    return name == "-" ? juce::String ("standard input") : name;
}

CheckedInput openCheckedInput (const juce::String& path, const AudioFormats& formats, const HeldInput* standardInput,
                               Measuring measuring, int track)
{
    InputFile input;
    input.name = path;
    input.track = track;

    if (path != "-")
        input.file = juce::File::getCurrentWorkingDirectory().getChildFile (path);

    return open (std::move (input), formats, standardInput, measuring);
}

CheckedInput reopenCheckedInput (const InputFile& planned, const AudioFormats& formats, const HeldInput* standardInput)
{
    return open (planned, formats, standardInput, Measuring::atOnce);
}

CheckedInput openCheckedBytes (std::unique_ptr<juce::InputStream> bytes, InputOrigin origin, const AudioFormats& formats)
{
    return check ({}, std::move (bytes), origin, formats, Measuring::atOnce);
}
