#include "files/CheckedInput.h"
#include "parameters/Limits.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

// Any bytes given as an input file or on standard input: WAV, AIFF, RF64 and FLAC, and the
// media files the media libraries decode (MP3, AAC, Opus, Vorbis, MP4, Matroska, ...), whole,
// cut or damaged. They are opened and checked as calverin-render opens and checks them
// (openCheckedBytes, as from a file and as from a stream), and read block by block as far
// as the check says they hold audio. A memory stream never falls short; for WAV, AIFF and
// FLAC the measure of what is there never exceeds what is declared or what the bytes can
// hold, and damage is reported exactly when there is less than declared (a media file's
// length is what its container announces, which decoding may pass).
namespace
{
// Bounds the work per input: a few bytes of FLAC can decode to long runs of frames.
constexpr juce::int64 largestRead = 1 << 18;
constexpr int blockFrames = Limits::renderBlockSize; // read as the renderer reads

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

// Opens the bytes as an input of the origin; null when they are not one the renderer takes.
std::optional<CheckedInput> openAs (const std::uint8_t* data, std::size_t size, InputOrigin origin)
{
    static const AudioFormats formats;
    auto opened = openCheckedBytes (std::make_unique<juce::MemoryInputStream> (data, size, false), origin, formats);
    require (! opened.readFailed, "reading memory never falls short");

    if (opened.error.isNotEmpty())
        return std::nullopt;

    const auto& integrity = *opened.input.integrity;
    require (integrity.presentFrames >= 0, "present frames are not negative");

    if (opened.input.media)
    {
        require (opened.reader->lengthInSamples == integrity.presentFrames, "a media file reads as long as it decoded");
        return opened;
    }

    require (integrity.declaredFrames < 0 || integrity.presentFrames <= integrity.declaredFrames,
             "no more frames are present than declared");

    if (opened.input.format != FileFormat::flac)
    {
        const auto frameBytes = (juce::int64) (opened.reader->numChannels * opened.reader->bitsPerSample / 8);
        require (integrity.presentFrames * frameBytes <= (juce::int64) size, "present frames fit in the bytes");
        require (integrity.declaredFrames < 0 || integrity.isDamaged() == (integrity.presentFrames < integrity.declaredFrames),
                 "damage is reported exactly when less is present than declared");
    }

    return opened;
}
} // namespace

// The entry points libFuzzer calls, declared as its own header would.
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (declaresManyWavChannels (data, size))
        return 0;

    const auto fromFile = openAs (data, size, InputOrigin::file);

    if (! fromFile.has_value())
        return 0;

    auto fromStream = openAs (data, size, InputOrigin::stream);
    require (fromStream.has_value(), "what opens as a file opens as a stream");
    const auto present = fromStream->input.integrity->presentFrames;
    require (present >= fromFile->input.integrity->presentFrames, "a stream is never held to less than a file");

    auto& reader = *fromStream->reader;
    reader.lengthInSamples = juce::jmin (present, largestRead);
    juce::AudioBuffer<float> buffer ((int) reader.numChannels, blockFrames);

    for (juce::int64 position = 0; position < reader.lengthInSamples; position += blockFrames)
    {
        const auto count = (int) juce::jmin ((juce::int64) blockFrames, reader.lengthInSamples - position);
        require (reader.read (&buffer, 0, count, position, true, true), "what the check measured can be read");
    }

    require (fromStream->readStatus->error.isEmpty(), "reading memory never falls short");
    return 0;
}
