#include "FileIntegrity.h"

#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <array>
#include <vector>

namespace
{
// The lengths streaming writers leave where they cannot go back to fill them in.
constexpr juce::int64 noLength = 0xffffffff;
constexpr juce::int64 noLength64 = -1; // RF64's 64-bit sizes, all ones
constexpr juce::int64 soxWavDataBytes = 0x7ffff000;
constexpr juce::int64 soxAiffFrameBytes = 0x7f000000;
constexpr juce::int64 streamPlaceholderBytes = 0x7f000000;

// Where the reader's audio data starts and how many bytes each of its frames takes.
struct DataLayout
{
    juce::int64 start = -1; // -1: the reader has no audio data to read
    juce::int64 bytesPerFrame = 0;
};

[[nodiscard]] DataLayout findDataAsTheReaderDoes (juce::AudioFormatReader& reader, const PositionSpy& readerStream)
{
    // The readers divide by their frame size, which only whole bytes make non-zero, and
    // read a frame at a time only when it fits their buffer.
    if (reader.numChannels * reader.bitsPerSample < 8 || reader.numChannels > 8 || reader.bitsPerSample > 32)
        return {};

    // The reader reads only up to its length: two frames are made available to it.
    const auto length = reader.lengthInSamples;
    reader.lengthInSamples = 2;
    std::vector<int> frame (reader.numChannels);
    std::vector<int*> channels (reader.numChannels);

    for (size_t c = 0; c < channels.size(); ++c)
        channels[c] = &frame[c];

    DataLayout layout;
    reader.read (channels.data(), (int) channels.size(), 0, 1, false);
    layout.start = readerStream.getLastSought();
    reader.read (channels.data(), (int) channels.size(), 1, 1, false);
    layout.bytesPerFrame = readerStream.getLastSought() - layout.start;
    reader.lengthInSamples = length;
    return layout;
}

[[nodiscard]] juce::int64 readLittleEndian (juce::InputStream& stream, juce::int64 at, int bytes)
{
    juce::int64 value = 0;

    if (at < 0 || ! stream.setPosition (at))
        return -2;

    for (int i = 0; i < bytes; ++i)
    {
        juce::uint8 byte = 0;

        if (stream.read (&byte, 1) != 1)
            return -2;

        value |= (juce::int64) byte << (8 * i);
    }

    return value;
}

[[nodiscard]] juce::int64 readBigEndian32 (juce::InputStream& stream, juce::int64 at)
{
    const auto littleEndian = readLittleEndian (stream, at, 4);
    return littleEndian < 0 ? littleEndian : (juce::int64) juce::ByteOrder::swap ((juce::uint32) littleEndian);
}

[[nodiscard]] bool isTag (juce::InputStream& stream, juce::int64 at, const char* tag)
{
    std::array<char, 4> bytes {};
    return at >= 0 && stream.setPosition (at) && stream.read (bytes.data(), 4) == 4 && std::equal (bytes.begin(), bytes.end(), tag);
}

// RIFF: the data chunk's size is just before its data, and RF64 keeps the real sizes in
// the ds64 chunk that the reader requires right after "WAVE".
[[nodiscard]] bool isWavPlaceholder (juce::InputStream& stream, const DataLayout& data, InputOrigin origin)
{
    const auto isRF64 = isTag (stream, 0, "RF64");
    const auto riffBytes = isRF64 ? readLittleEndian (stream, 20, 8) : readLittleEndian (stream, 4, 4);
    const auto dataBytes = isRF64 ? readLittleEndian (stream, 28, 8) : readLittleEndian (stream, data.start - 4, 4);

    if (dataBytes == 0 || dataBytes == noLength || (isRF64 && dataBytes == noLength64))
        return true;

    const auto soxData = soxWavDataBytes / data.bytesPerFrame * data.bytesPerFrame;
    const auto soxRiff = soxData + data.start - 8 + (soxData & 1);

    if (! isRF64 && dataBytes == soxData && riffBytes == soxRiff)
        return true;

    return origin == InputOrigin::stream && dataBytes >= streamPlaceholderBytes;
}

// IFF: the sound data chunk is found by walking the chunks as the reader does (each
// starts at an even offset, inside the FORM size); its data starts 8 bytes into it, after
// an offset, at the reader's data start.
struct SoundChunk
{
    juce::int64 formBytes = -1;
    juce::int64 frames = -1;     // the last COMM chunk's frame count
    juce::int64 soundStart = -1; // the SSND chunk's body; -1: not found
    juce::int64 soundBytes = -1;
    bool anySound = false; // an SSND chunk, whether or not its data is the reader's
};

[[nodiscard]] SoundChunk findSoundChunk (juce::InputStream& stream, const DataLayout& data)
{
    SoundChunk chunk;
    chunk.formBytes = readBigEndian32 (stream, 4);

    for (juce::int64 at = 12; at + 8 <= juce::jmin (8 + chunk.formBytes, stream.getTotalLength());)
    {
        const auto size = readBigEndian32 (stream, at + 4);

        if (size < 0)
            break;

        if (isTag (stream, at, "COMM"))
            chunk.frames = readBigEndian32 (stream, at + 10);

        chunk.anySound = chunk.anySound || isTag (stream, at, "SSND");

        if (isTag (stream, at, "SSND") && at + 16 + readBigEndian32 (stream, at + 8) == data.start)
        {
            chunk.soundBytes = size;
            chunk.soundStart = at + 8;
        }

        const auto end = at + 8 + size;
        at = end + (end & 1);
    }

    return chunk;
}

[[nodiscard]] bool isAiffPlaceholder (juce::InputStream& stream, const DataLayout& data, InputOrigin origin)
{
    const auto chunk = findSoundChunk (stream, data);

    if (chunk.frames < 0 || chunk.soundStart < 0)
        return false;

    if (chunk.frames == 0 || chunk.soundBytes == 0 || chunk.frames == noLength || chunk.soundBytes == noLength)
        return true;

    const auto soxFrames = soxAiffFrameBytes / data.bytesPerFrame;

    if (chunk.frames == soxFrames && chunk.soundBytes == soxFrames * data.bytesPerFrame + 8
        && chunk.formBytes == chunk.soundStart - 8 + chunk.soundBytes)
        return true;

    return origin == InputOrigin::stream
        && (chunk.soundBytes >= streamPlaceholderBytes || chunk.frames * data.bytesPerFrame >= streamPlaceholderBytes);
}

// The chunk header in front of the reader's data is all there: a header cut inside it
// reads as a length of 0 and would pass for an empty file.
[[nodiscard]] bool dataChunkIsWhole (juce::InputStream& stream, FileFormat format, const DataLayout& data)
{
    if (data.start < 0 || data.bytesPerFrame <= 0 || data.start > stream.getTotalLength())
        return false;

    if (format == FileFormat::wav)
        return isTag (stream, data.start - 8, "data");

    return findSoundChunk (stream, data).soundStart >= 0;
}

[[nodiscard]] Integrity checkChunks (juce::InputStream& stream, FileFormat format, juce::AudioFormatReader& reader,
                                     const PositionSpy& readerStream, InputOrigin origin)
{
    Integrity integrity;

    // Without a sound data chunk the AIFF reader never sets where its data starts: it is
    // not asked to read then.
    const auto readable = format == FileFormat::wav || findSoundChunk (stream, {}).anySound;
    const auto data = readable ? findDataAsTheReaderDoes (reader, readerStream) : DataLayout {};

    if (! dataChunkIsWhole (stream, format, data))
    {
        integrity.declaredFrames = -1;
        integrity.damage = "the header is cut short: no audio data";
        return integrity;
    }

    const auto available = juce::jmax (stream.getTotalLength() - data.start, juce::int64 { 0 }) / data.bytesPerFrame;
    integrity.declaredFrames = reader.lengthInSamples;
    integrity.presentFrames = juce::jmin (integrity.declaredFrames, available);

    // A length of 0 with audio behind it can only be a placeholder; a shorter length
    // with more behind it is the header's word (chunks may follow the data).
    const auto shortOfDeclared = available < integrity.declaredFrames;

    if (! shortOfDeclared && ! (integrity.declaredFrames == 0 && available > 0))
        return integrity;

    const auto placeholder = format == FileFormat::wav ? isWavPlaceholder (stream, data, origin)
                                                       : isAiffPlaceholder (stream, data, origin);

    if (! shortOfDeclared && ! placeholder)
        return integrity;

    if (placeholder)
    {
        integrity.declaredFrames = -1;
        integrity.presentFrames = available;
        return integrity;
    }

    integrity.damage = "holds " + describeLength (integrity.presentFrames, reader.sampleRate) + " of the "
                     + describeLength (integrity.declaredFrames, reader.sampleRate) + " its header declares";
    return integrity;
}

// Decodes a FLAC stream from a juce::InputStream, counting what decodes.
class FlacCount
{
public:
    explicit FlacCount (juce::InputStream& streamToRead) : stream (streamToRead) {}

    [[nodiscard]] bool run()
    {
        auto* decoder = FLAC__stream_decoder_new();

        if (decoder == nullptr)
            return false;

        const auto ok = FLAC__stream_decoder_init_stream (decoder, read, nullptr, nullptr, nullptr, nullptr, write,
                                                          metadata, error, this)
                         == FLAC__STREAM_DECODER_INIT_STATUS_OK
                     && FLAC__stream_decoder_process_until_end_of_stream (decoder);
        FLAC__stream_decoder_finish (decoder);
        FLAC__stream_decoder_delete (decoder);
        return ok;
    }

    juce::int64 declared = 0; // 0: the stream does not say
    juce::int64 decoded = 0;
    int badFrames = 0;      // errors with good frames after them
    int trailingErrors = 0; // errors after the last good frame: a stream cut mid-frame

private:
    static FLAC__StreamDecoderReadStatus read (const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* client)
    {
        auto& self = *static_cast<FlacCount*> (client);
        const auto got = self.stream.read (buffer, (int) std::min (*bytes, (size_t) 1 << 20));
        *bytes = (size_t) std::max (got, 0);
        return got > 0 ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    }

    static FLAC__StreamDecoderWriteStatus write (const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const[],
                                                 void* client)
    {
        auto& self = *static_cast<FlacCount*> (client);
        self.decoded += frame->header.blocksize;
        self.badFrames += self.trailingErrors;
        self.trailingErrors = 0;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }

    static void metadata (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* block, void* client)
    {
        if (block->type == FLAC__METADATA_TYPE_STREAMINFO)
            static_cast<FlacCount*> (client)->declared = (juce::int64) block->data.stream_info.total_samples;
    }

    static void error (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* client)
    {
        ++static_cast<FlacCount*> (client)->trailingErrors;
    }

    juce::InputStream& stream;
};

[[nodiscard]] Integrity checkFlac (juce::InputStream& stream, double sampleRate)
{
    FlacCount count (stream);
    const auto finished = count.run();
    Integrity integrity;
    integrity.declaredFrames = count.declared > 0 ? count.declared : -1;
    integrity.presentFrames = count.declared > 0 ? std::min (count.decoded, count.declared) : count.decoded;

    const auto cutShort = count.declared > 0 && count.decoded < count.declared;

    if (cutShort || count.badFrames > 0 || count.trailingErrors > 0 || ! finished)
    {
        integrity.damage = (count.badFrames > 0 ? juce::String (count.badFrames) + (count.badFrames == 1 ? " bad frame; " : " bad frames; ")
                                                : juce::String())
                         + "holds " + describeLength (integrity.presentFrames, sampleRate)
                         + (count.declared > 0 ? " of the " + describeLength (count.declared, sampleRate) + " its header declares"
                                               : juce::String (" that decode"));
    }

    return integrity;
}
} // namespace

juce::String describeLength (juce::int64 frames, double sampleRate)
{
    return juce::String (frames) + (frames == 1 ? " frame (" : " frames (") + juce::String ((double) frames / sampleRate, 2) + " s)";
}

Integrity checkIntegrity (juce::InputStream& bytes, FileFormat format, juce::AudioFormatReader& reader,
                          const PositionSpy& readerStream, InputOrigin origin)
{
    bytes.setPosition (0);

    if (format == FileFormat::flac)
        return checkFlac (bytes, reader.sampleRate);

    return checkChunks (bytes, format, reader, readerStream, origin);
}
