/*
 * Measures how much audio a stream really holds and words the damage when that is less than
 * declared. FLAC is decoded from end to end, with FlacCount tallying frames and errors through the
 * decoder's callbacks. The other formats are not decoded: their chunks are walked to the audio
 * data, and the bytes from there to the stream's end are divided by the size of a frame. Both
 * paths move the stream's position and leave it wherever they stopped.
 */
#include "FileIntegrity.h"

#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <array>

namespace
{
// Streaming writers that cannot seek back leave a length of about 2 GB (sox: 0x7ffff000
// bytes and less) or of 0 in the header.
constexpr juce::int64 placeholderBytes = 0x7f000000;

// Where the audio data starts and how many bytes the header says it has.
struct DataChunk
{
    juce::int64 start = -1; // -1: no data chunk
    juce::int64 declaredBytes = 0;
};

// Fewer than four bytes left gives false, which is also how the chunk walks end at the end of the
// stream.
[[nodiscard]] bool readTag (juce::InputStream& stream, std::array<char, 4>& tag)
{
    return stream.read (tag.data(), 4) == 4;
}

// Compares exactly four characters, so name must have at least that many.
[[nodiscard]] bool is (const std::array<char, 4>& tag, const char* name) noexcept
{
    return std::equal (tag.begin(), tag.end(), name);
}

// RIFF chunks: little-endian sizes, each padded to an even size. RF64 keeps the real
// data size in its ds64 chunk.
[[nodiscard]] DataChunk findWavData (juce::InputStream& stream)
{
    DataChunk data;
    std::array<char, 4> tag {};

    if (! readTag (stream, tag) || ! (is (tag, "RIFF") || is (tag, "RF64")))
        return data;

    // Noted now, since the next readTag overwrites tag.
    const auto isRF64 = is (tag, "RF64");
    // The overall size is skipped: the walk relies on the stream's own length instead.
    stream.skipNextBytes (4);

    if (! readTag (stream, tag) || ! is (tag, "WAVE"))
        return data;

    juce::int64 rf64DataBytes = -1;

    while (readTag (stream, tag))
    {
        // readInt gives 0 when the stream runs out, which would pass for a real chunk size.
        if (stream.getTotalLength() - stream.getPosition() < 4)
            break;

        // Going through uint32 keeps a size of 0x80000000 or more positive.
        const auto size = (juce::int64) (juce::uint32) stream.readInt();
        const auto body = stream.getPosition();

        if (is (tag, "ds64") && size >= 16)
        {
            // ds64 opens with the 64-bit size of the whole file; the data size is the second
            // value, hence the 16 bytes asked for above.
            stream.skipNextBytes (8);
            rf64DataBytes = stream.readInt64();
        }

        if (is (tag, "data"))
        {
            data.start = body;
            data.declaredBytes = isRF64 && rf64DataBytes >= 0 ? rf64DataBytes : size;
            return data;
        }

        // A body at 20 with size 5 puts the next chunk at 20 + 5 + 1 = 26.
        if (! stream.setPosition (body + size + (size & 1)))
            break;
    }

    return data;
}

// IFF chunks: big-endian sizes, each starting at an even offset. The sound data chunk
// starts with an offset and a block size.
[[nodiscard]] DataChunk findAiffData (juce::InputStream& stream)
{
    DataChunk data;
    std::array<char, 4> tag {};

    if (! readTag (stream, tag) || ! is (tag, "FORM"))
        return data;

    stream.skipNextBytes (4);

    if (! readTag (stream, tag) || ! (is (tag, "AIFF") || is (tag, "AIFC")))
        return data;

    while (readTag (stream, tag))
    {
        if (stream.getTotalLength() - stream.getPosition() < 4)
            break;

        const auto size = (juce::int64) (juce::uint32) stream.readIntBigEndian();
        const auto body = stream.getPosition();

        if (is (tag, "SSND"))
        {
            if (stream.getTotalLength() - body < 8)
                break;

            const auto offset = (juce::int64) (juce::uint32) stream.readIntBigEndian();
            // The offset counts from behind the two 4-byte fields. With size 100 and offset 0, the
            // audio starts 8 bytes into the body and 92 bytes are declared.
            data.start = body + 8 + offset;
            data.declaredBytes = std::max (size - 8 - offset, juce::int64 { 0 });
            return data;
        }

        const auto end = body + size;

        // Here the padding follows the position, not the size: an end at 59 moves on to 60.
        if (! stream.setPosition (end + (end & 1)))
            break;
    }

    return data;
}

[[nodiscard]] juce::String describeLength (juce::int64 frames, double sampleRate)
{
    return juce::String (frames) + (frames == 1 ? " frame (" : " frames (") + juce::String ((double) frames / sampleRate, 2) + " s)";
}

[[nodiscard]] Integrity checkChunks (juce::InputStream& stream, FileFormat format, const juce::AudioFormatReader& reader)
{
    Integrity integrity;
    const auto data = format == FileFormat::wav ? findWavData (stream) : findAiffData (stream);
    const auto bytesPerFrame = (juce::int64) reader.numChannels * (juce::int64) (reader.bitsPerSample / 8);

    // The frame size is a divisor below, so zero has to stop here. Stereo at 16 bits gives 2 * 2 =
    // 4 bytes.
    if (data.start < 0 || bytesPerFrame <= 0)
    {
        integrity.declaredFrames = -1;
        integrity.damage = "the header is cut short: no audio data";
        return integrity;
    }

    // Rounds down to whole frames: 1003 bytes at 4 per frame are 250. The data may be said to
    // start beyond the stream's end, which counts as nothing present.
    const auto available = std::max (stream.getTotalLength() - data.start, juce::int64 { 0 }) / bytesPerFrame;
    // A huge declared size is a placeholder only if the audio falls short of it; a file that
    // really holds that much is measured like any other. A declared 0 with no audio behind it is a
    // whole, empty input.
    const auto placeholder = (data.declaredBytes == 0 && available > 0)
                          || (data.declaredBytes >= placeholderBytes && available < data.declaredBytes / bytesPerFrame);

    if (placeholder)
    {
        integrity.declaredFrames = -1;
        integrity.presentFrames = available;
        return integrity;
    }

    integrity.declaredFrames = reader.lengthInSamples;
    integrity.presentFrames = std::min (integrity.declaredFrames, available);

    if (integrity.presentFrames < integrity.declaredFrames)
        integrity.damage = "holds " + describeLength (integrity.presentFrames, reader.sampleRate) + " of the "
                         + describeLength (integrity.declaredFrames, reader.sampleRate) + " its header declares";

    return integrity;
}

// Decodes a FLAC stream from a juce::InputStream, counting what decodes.
class FlacCount
{
public:
    // Keeps a reference, so the stream must outlive this object.
    explicit FlacCount (juce::InputStream& streamToRead) : stream (streamToRead) {}

    // Meant for one call per object, since the counts are not reset. A false result means that the
    // decoder could not be set up or gave up; the counts so far remain readable.
    [[nodiscard]] bool run()
    {
        auto* decoder = FLAC__stream_decoder_new();

        if (decoder == nullptr)
            return false;

        // Passing this as client data is what lets the static callbacks reach the counts. The null
        // callbacks are those for seeking and length, which reading straight through does not
        // need.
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
        // The cap of 1 MiB keeps the request within int; the decoder asks again for the rest.
        const auto got = self.stream.read (buffer, (int) std::min (*bytes, (size_t) 1 << 20));
        *bytes = (size_t) std::max (got, 0);
        // A failed read ends the stream like a real end, so it shows up as missing samples.
        return got > 0 ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    }

    static FLAC__StreamDecoderWriteStatus write (const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const[],
                                                 void* client)
    {
        auto& self = *static_cast<FlacCount*> (client);
        self.decoded += frame->header.blocksize;
        // A good frame proves that the errors before it lay inside the stream. Two errors, a good
        // frame and one more error end as badFrames 2 and trailingErrors 1.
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
    // Capped, so that more samples than declared never count as present.
    integrity.presentFrames = count.declared > 0 ? std::min (count.decoded, count.declared) : count.decoded;

    const auto cutShort = count.declared > 0 && count.decoded < count.declared;

    // Without a declared length nothing can be called short, and only decoding errors or an
    // unfinished run reveal damage.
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

Integrity checkIntegrity (juce::InputStream& stream, FileFormat format, const juce::AudioFormatReader& reader)
{
    stream.setPosition (0);

    if (format == FileFormat::flac)
        return checkFlac (stream, reader.sampleRate);

    // Whatever is not WAV is walked as AIFF, so callers should pass no other format.
    return checkChunks (stream, format, reader);
}
