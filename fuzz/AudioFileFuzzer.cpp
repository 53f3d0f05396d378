#include "render/AudioFiles.h"
#include "render/FileIntegrity.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Any bytes given as an input file or on standard input: WAV, AIFF, RF64 and FLAC, whole,
// cut or damaged. They are opened as calverin-render opens them, checked as it checks
// them (from a file and from a stream), and read block by block as far as the check says
// they hold audio. A memory stream never falls short, the measure of what is there never
// exceeds what is declared or what the bytes can hold, and damage is reported exactly
// when there is less than declared.
namespace
{
// Bounds the work per input: a few bytes of FLAC can decode to long runs of frames.
constexpr juce::int64 largestRead = 1 << 18;
constexpr int blockFrames = 4096;

std::uint32_t bigEndian32 (const std::uint8_t* bytes) noexcept
{
    return (std::uint32_t) bytes[0] << 24 | (std::uint32_t) bytes[1] << 16 | (std::uint32_t) bytes[2] << 8 | bytes[3];
}

std::uint32_t littleEndian32 (const std::uint8_t* bytes) noexcept
{
    return (std::uint32_t) bytes[3] << 24 | (std::uint32_t) bytes[2] << 16 | (std::uint32_t) bytes[1] << 8 | bytes[0];
}

// Two kinds of header make the framework's readers slow, not wrong: their time grows with
// the square of a count the header declares (seconds an input under the sanitizers, a
// fraction of that in a release build), and such inputs would fill the corpus and slow
// the whole run to a crawl:
// - an AIFF MARK or COMT chunk counting more entries than the rest of the file can hold
//   (8 bytes an entry at least): the reader reads every entry the count declares, past
//   the chunk and the file if need be, into a list that is searched on each insert;
// - a WAV or RF64 format chunk declaring more than 64 channels: the reader's channel
//   layout grows one channel at a time and counts its channels anew each time.
// The renderer refuses both (cut files, more than two channels); all else is fuzzed.
bool isKnownSlowHeader (const std::uint8_t* data, std::size_t size) noexcept
{
    if (size < 12)
        return false;

    const auto isAiff = std::memcmp (data, "FORM", 4) == 0;
    const auto isWav = std::memcmp (data, "RIFF", 4) == 0 || std::memcmp (data, "RF64", 4) == 0;

    for (std::size_t chunk = 12; (isAiff || isWav) && chunk + 10 <= size;)
    {
        const auto* body = data + chunk + 8;
        const auto chunkSize = (std::size_t) (isAiff ? bigEndian32 (data + chunk + 4) : littleEndian32 (data + chunk + 4));

        if (isAiff && (std::memcmp (data + chunk, "MARK", 4) == 0 || std::memcmp (data + chunk, "COMT", 4) == 0)
            && (std::size_t) (body[0] << 8 | body[1]) * 8 > size - chunk - 10)
            return true;

        if (isWav && chunk + 12 <= size && std::memcmp (data + chunk, "fmt ", 4) == 0 && (body[2] | body[3] << 8) > 64)
            return true;

        chunk += 8 + chunkSize + (chunkSize & 1);
    }

    return false;
}

void require (bool condition, const char* what)
{
    if (condition)
        return;

    std::fprintf (stderr, "violated: %s\n", what);
    std::abort();
}

Integrity check (const std::uint8_t* data, std::size_t size, const InputFile& input, InputOrigin origin)
{
    auto status = std::make_shared<StreamStatus>();
    CheckedInputStream bytes (std::make_unique<juce::MemoryInputStream> (data, size, false), status);
    const auto integrity = checkIntegrity (bytes, input.format, *input.reader, origin);

    require (status->error.isEmpty(), "reading memory never falls short");
    require (integrity.presentFrames >= 0, "present frames are not negative");
    require (integrity.declaredFrames < 0 || integrity.presentFrames <= integrity.declaredFrames,
             "no more frames are present than declared");

    if (input.format != FileFormat::flac)
    {
        const auto frameBytes = (juce::int64) (input.reader->numChannels * input.reader->bitsPerSample / 8);
        require (integrity.presentFrames * frameBytes <= (juce::int64) size, "present frames fit in the bytes");
        require (integrity.declaredFrames < 0 || integrity.isDamaged() == (integrity.presentFrames < integrity.declaredFrames),
                 "damage is reported exactly when less is present than declared");
    }

    return integrity;
}
} // namespace

// The entry points libFuzzer calls, declared as its own header would.
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (isKnownSlowHeader (data, size))
        return 0;

    static const AudioFormats formats;
    InputFile input;
    auto status = std::make_shared<StreamStatus>();

    if (openReader (std::make_unique<CheckedInputStream> (std::make_unique<juce::MemoryInputStream> (data, size, false), status),
                    formats, input)
            .isNotEmpty())
        return 0;

    const auto fromFile = check (data, size, input, InputOrigin::file);
    const auto fromStream = check (data, size, input, InputOrigin::stream);
    require (fromStream.presentFrames >= fromFile.presentFrames, "a stream is never held to less than a file");

    auto& reader = *input.reader;
    reader.lengthInSamples = juce::jmin (fromStream.presentFrames, largestRead);
    juce::AudioBuffer<float> buffer ((int) reader.numChannels, blockFrames);

    for (juce::int64 position = 0; position < reader.lengthInSamples; position += blockFrames)
    {
        const auto count = (int) juce::jmin ((juce::int64) blockFrames, reader.lengthInSamples - position);
        require (reader.read (&buffer, 0, count, position, true, true), "what the check measured can be read");
    }

    require (status->error.isEmpty(), "reading memory never falls short");
    return 0;
}
