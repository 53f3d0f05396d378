#include "files/AudioFiles.h"
#include "files/FileIntegrity.h"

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

std::uint32_t littleEndian32 (const std::uint8_t* bytes) noexcept
{
    return (std::uint32_t) bytes[3] << 24 | (std::uint32_t) bytes[2] << 16 | (std::uint32_t) bytes[1] << 8 | bytes[0];
}

// A WAV or RF64 format chunk declaring more than 64 channels makes the framework's WAV
// reader slow, not wrong: its channel layout grows one channel at a time and counts its
// channels anew each time, seconds an input under the sanitizers. Once found, such inputs
// would fill the corpus and slow the whole run to a crawl. The renderer refuses them (more
// than two channels); all else in them is still fuzzed.
bool declaresManyWavChannels (const std::uint8_t* data, std::size_t size) noexcept
{
    if (size < 12 || (std::memcmp (data, "RIFF", 4) != 0 && std::memcmp (data, "RF64", 4) != 0))
        return false;

    for (std::size_t chunk = 12; chunk + 12 <= size;)
    {
        const auto chunkSize = (std::size_t) littleEndian32 (data + chunk + 4);

        if (std::memcmp (data + chunk, "fmt ", 4) == 0 && (data[chunk + 10] | data[chunk + 11] << 8) > 64)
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
    if (declaresManyWavChannels (data, size))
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
