#include "MediaInput.h"

#include "MediaLibraries.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <numeric>
#include <optional>
#include <vector>

namespace
{
// The demuxers a media input may be read by: containers of sound and pictures. WAV, AIFF
// and FLAC are not among them (the framework's readers and their integrity check read
// those), nor are the demuxers that open other files or URLs, images, raw data or text.
constexpr std::array<const char*, 22> mediaDemuxers { "mp3", "aac", "mov,mp4,m4a,3gp,3g2,mj2", "matroska,webm", "ogg",
                                                      "avi", "asf", "wv", "caf", "amr", "ac3", "eac3", "mpeg", "mpegts",
                                                      "flv", "ape", "tta", "dts", "mpc", "mpc8", "tak", "au" };

[[nodiscard]] bool isMediaDemuxer (const AVInputFormat* format)
{
    return format != nullptr
        && std::any_of (mediaDemuxers.begin(), mediaDemuxers.end(), [format] (const char* name) { return std::strcmp (format->name, name) == 0; });
}

[[nodiscard]] juce::String plural (juce::int64 count, const char* one, const char* many)
{
    return juce::String (count) + " " + (count == 1 ? one : many);
}

[[nodiscard]] juce::int64 toSamples (juce::int64 time, AVRational timeBase, int sampleRate) noexcept
{
    return av_rescale_q (time, timeBase, AVRational { 1, sampleRate });
}

// The track's length as its container announces it, priming samples and end padding
// taken off where the container counts them in; -1 when it announces none.
[[nodiscard]] juce::int64 announcedFrames (const AVFormatContext& context, const AVStream& stream, int rate)
{
    juce::int64 frames = -1;

    if (stream.duration != AV_NOPTS_VALUE && stream.duration > 0)
        frames = toSamples (stream.duration, stream.time_base, rate);
    else if (context.duration != AV_NOPTS_VALUE && context.duration > 0)
        frames = toSamples (context.duration, AV_TIME_BASE_Q, rate);
    else
        return -1;

    frames -= stream.codecpar->initial_padding;

    // The MP3 demuxer counts the LAME tag's encoder delay in the duration and starts the
    // track where it ends.
    if (std::strcmp (context.iformat->name, "mp3") == 0 && stream.start_time != AV_NOPTS_VALUE)
        frames -= toSamples (stream.start_time, stream.time_base, rate);

    return juce::jmax (frames, juce::int64 { 0 });
}

// MP4 and MOV give the track's end in their edit list, which the demuxer leaves to its
// reader: the decoder's last frame holds the codec's end padding.
[[nodiscard]] bool endsWhereDeclared (const AVFormatContext& context)
{
    return std::strcmp (context.iformat->name, "mov,mp4,m4a,3gp,3g2,mj2") == 0;
}

[[nodiscard]] int chooseTrack (const AVFormatContext& context, const std::vector<int>& tracks, int track)
{
    if (track > 0)
        return track <= (int) tracks.size() ? tracks[(size_t) track - 1] : -1;

    for (const auto index : tracks)
        if ((context.streams[index]->disposition & AV_DISPOSITION_DEFAULT) != 0)
            return index;

    return tracks.front();
}
} // namespace

struct MediaReader::Demuxing
{
    Demuxing (std::shared_ptr<juce::InputStream> bytes, std::shared_ptr<StreamStatus> status)
        : stream (std::move (bytes), std::move (status))
    {
        stream.setPosition (0); // the framework's readers left the opening where they gave up
    }

    [[nodiscard]] AVStream& track() const noexcept { return *context->streams[streamIndex]; }

    CheckedInputStream stream;
    Media::Io io;
    Media::InputContext context;
    int streamIndex = -1;
};

MediaReader::MediaReader (std::unique_ptr<Demuxing> demuxingToUse, MediaTrack trackToRead)
    : juce::AudioFormatReader (nullptr, "media"), demuxing (std::move (demuxingToUse)), track (std::move (trackToRead))
{
    const auto& parameters = *demuxing->track().codecpar;
    sampleRate = parameters.sample_rate;
    numChannels = (unsigned int) parameters.ch_layout.nb_channels;
    bitsPerSample = 32;
    usesFloatingPointData = true;
    lengthInSamples = juce::jmax (announcedFrames (*demuxing->context, demuxing->track(), parameters.sample_rate), juce::int64 { 0 });
}

MediaReader::~MediaReader() = default;

MediaReader::Opening MediaReader::open (std::shared_ptr<juce::InputStream> bytes, std::shared_ptr<StreamStatus> status, int track)
{
    Opening opening;
    const Media::LogCapture log;
    MediaTrack found;
    found.bytes = bytes;
    found.status = status;
    auto demuxing = std::make_unique<Demuxing> (std::move (bytes), std::move (status));
    demuxing->io = Media::readingFrom (demuxing->stream);
    const AVInputFormat* format = nullptr;

    // Only a confident guess counts: a weak one is what any bytes can give.
    if (demuxing->io == nullptr || av_probe_input_buffer2 (demuxing->io.get(), &format, "", nullptr, 0, 0) <= AVPROBE_SCORE_RETRY
        || ! isMediaDemuxer (format))
    {
        opening.notMedia = true;
        return opening;
    }

    if (const auto result = Media::openInput (*demuxing->io, format, demuxing->context); result < 0)
    {
        opening.error = "cannot be decoded (" + (log.errors() > 0 ? log.firstError() : Media::describeError (result)) + ")";
        return opening;
    }

    const auto* context = demuxing->context.get();
    std::vector<int> tracks;

    for (unsigned int i = 0; i < context->nb_streams; ++i)
        if (context->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            tracks.push_back ((int) i);

    if (tracks.empty())
    {
        opening.error = "has no sound track";
        return opening;
    }

    demuxing->streamIndex = chooseTrack (*context, tracks, track);

    if (demuxing->streamIndex < 0)
    {
        opening.error = "has " + plural ((juce::int64) tracks.size(), "sound track", "sound tracks") + ": there is no track "
                      + juce::String (track);
        return opening;
    }

    for (unsigned int i = 0; i < context->nb_streams; ++i)
        if ((int) i != demuxing->streamIndex)
            context->streams[i]->discard = AVDISCARD_ALL;

    const auto& stream = demuxing->track();
    const auto& parameters = *stream.codecpar;

    if (avcodec_find_decoder (parameters.codec_id) == nullptr)
    {
        opening.error = "cannot be decoded (no decoder for its " + juce::String (avcodec_get_name (parameters.codec_id)) + " sound)";
        return opening;
    }

    if (parameters.ch_layout.nb_channels != 1 && parameters.ch_layout.nb_channels != 2)
    {
        opening.error = "has " + juce::String (parameters.ch_layout.nb_channels)
                      + " channels (mono and stereo are supported): mix the sound down first, for example to stereo with"
                        " ffmpeg -i IN -ac 2 -c:v copy OUT";
        return opening;
    }

    found.container = context->iformat->name;
    found.streamIndex = demuxing->streamIndex;
    found.count = (int) tracks.size();
    found.number = (int) (std::find (tracks.begin(), tracks.end(), found.streamIndex) - tracks.begin()) + 1;
    found.codecId = (int) parameters.codec_id;
    found.bitRate = parameters.bit_rate;
    found.channelMask = parameters.ch_layout.order == AV_CHANNEL_ORDER_NATIVE ? parameters.ch_layout.u.mask : 0;
    opening.reader.reset (new MediaReader (std::move (demuxing), std::move (found)));
    return opening;
}

namespace
{
// Decodes one track into a HeldInput as interleaved float, counting what goes wrong.
class TrackDecoder
{
public:
    TrackDecoder (AVFormatContext& contextToRead, int index, HeldInput& destination)
        : context (contextToRead), stream (*contextToRead.streams[index]), held (destination),
          rate (stream.codecpar->sample_rate), channels (stream.codecpar->ch_layout.nb_channels)
    {
        if (endsWhereDeclared (context) && stream.duration != AV_NOPTS_VALUE)
            endSample = toSamples ((stream.start_time != AV_NOPTS_VALUE ? stream.start_time : 0) + stream.duration, stream.time_base, rate);
    }

    // An error text when the decoder cannot be opened or the samples cannot be held.
    [[nodiscard]] juce::String run()
    {
        const auto* codec = avcodec_find_decoder (stream.codecpar->codec_id);
        decoder.reset (avcodec_alloc_context3 (codec));
        packet.reset (av_packet_alloc());
        frame.reset (av_frame_alloc());

        if (decoder == nullptr || packet == nullptr || frame == nullptr || avcodec_parameters_to_context (decoder.get(), stream.codecpar) < 0)
            return "cannot be decoded: out of memory";

        decoder->pkt_timebase = stream.time_base;
        decoder->thread_count = 1; // what it logs stays on this thread

        if (const auto result = avcodec_open2 (decoder.get(), codec, nullptr); result < 0)
            return "cannot be decoded (" + Media::describeError (result) + ")";

        int result = 0;

        while (holdError.isEmpty() && (result = av_read_frame (&context, packet.get())) >= 0)
        {
            if (packet->stream_index == stream.index)
            {
                // A tick more: a coarse time base (ASF's milliseconds) rounds each packet's duration down.
                longestPacket = juce::jmax (longestPacket, toSamples (packet->duration + 1, stream.time_base, rate));
                send (packet.get());
            }

            av_packet_unref (packet.get());
        }

        if (result < 0 && result != AVERROR_EOF)
            ++errors;

        send (nullptr);
        return holdError;
    }

    juce::int64 decoded = 0;
    juce::int64 longestPacket = 0;
    juce::int64 startSample = 0;
    int errors = 0;

private:
    void send (const AVPacket* toDecode)
    {
        if (avcodec_send_packet (decoder.get(), toDecode) < 0)
            ++errors;

        for (;;)
        {
            const auto result = avcodec_receive_frame (decoder.get(), frame.get());

            if (result == AVERROR (EAGAIN) || result == AVERROR_EOF)
                return;

            if (result < 0)
            {
                ++errors;
                return;
            }

            keep (*frame);
            av_frame_unref (frame.get());
        }
    }

    void keep (const AVFrame& samples)
    {
        // A track that changes its rate or channels midway cannot be one take.
        if (samples.sample_rate != rate || samples.ch_layout.nb_channels != channels)
        {
            ++errors;
            return;
        }

        const auto time = samples.best_effort_timestamp != AV_NOPTS_VALUE ? toSamples (samples.best_effort_timestamp, stream.time_base, rate)
                                                                           : startSample + decoded;

        if (decoded == 0)
            startSample = time;

        auto count = (juce::int64) samples.nb_samples;

        if (endSample.has_value())
            count = std::clamp (*endSample - time, juce::int64 { 0 }, count);

        if (count > 0)
            hold (samples, (int) count);
    }

    void hold (const AVFrame& samples, int count)
    {
        if (converter == nullptr || converterFormat != samples.format)
        {
            converter = Media::makeConverter (samples.ch_layout, (AVSampleFormat) samples.format, AV_SAMPLE_FMT_FLT, rate);
            converterFormat = samples.format;
        }

        interleaved.resize ((size_t) count * (size_t) channels);
        auto* out = reinterpret_cast<uint8_t*> (interleaved.data());

        if (converter == nullptr || swr_convert (converter.get(), &out, count, const_cast<const uint8_t**> (samples.extended_data), count) != count)
        {
            holdError = "cannot be decoded (its samples cannot be converted)";
            return;
        }

        holdError = held.append (interleaved.data(), interleaved.size() * sizeof (float));
        decoded += count;
    }

    AVFormatContext& context;
    AVStream& stream;
    HeldInput& held;
    const int rate, channels;
    std::optional<juce::int64> endSample;
    Media::CodecContext decoder;
    Media::Packet packet;
    Media::Frame frame;
    Media::Converter converter;
    int converterFormat = -1;
    std::vector<float> interleaved;
    juce::String holdError;
};

// An Ogg file announces no length: its demuxer takes the last page's, which a cut file
// has too. A whole one ends with a whole page marked as the end of its stream.
[[nodiscard]] bool endsAsAWholeOggStream (juce::InputStream& bytes)
{
    constexpr int pageHeader = 27;
    constexpr juce::int64 largestPage = pageHeader + 255 + 255 * 255;
    const auto size = bytes.getTotalLength();

    if (size < 0)
        return true; // a length it cannot tell leaves nothing to compare

    const auto tailStart = juce::jmax (juce::int64 { 0 }, size - largestPage);
    std::vector<unsigned char> tail ((size_t) (size - tailStart));

    if (! bytes.setPosition (tailStart) || bytes.read (tail.data(), (int) tail.size()) != (int) tail.size())
        return false;

    const auto tailSize = (juce::int64) tail.size();

    // The last page is the one, searched from the end, whose segments end where the file does.
    for (auto at = tailSize - pageHeader; at >= 0; --at)
    {
        const auto* page = tail.data() + at;

        if (std::memcmp (page, "OggS", 4) != 0 || page[4] != 0 || at + pageHeader + page[26] > tailSize)
            continue;

        const auto* lacing = page + pageHeader;
        const auto body = std::accumulate (lacing, lacing + page[26], juce::int64 { 0 });

        if (at + pageHeader + page[26] + body == tailSize)
            return (page[5] & 0x04) != 0;
    }

    return false;
}

[[nodiscard]] juce::String describeDamage (int errors, bool cutShort, juce::int64 decoded, juce::int64 announced, double rate)
{
    const auto errorText = (cutShort ? juce::String ("the stream is cut short; ") : juce::String())
                         + (errors > 0 ? plural (errors, "error", "errors") + " in the stream; " : juce::String());
    const auto announcedText = announced >= 0 ? " of the " + describeLength (announced, rate) + " its container announces"
                                              : juce::String (" that decode");
    return errorText + "holds " + describeLength (decoded, rate) + announcedText;
}
} // namespace

Integrity MediaReader::decode (juce::String& error)
{
    Media::LogCapture log;
    const auto announced = announcedFrames (*demuxing->context, demuxing->track(), (int) sampleRate);
    TrackDecoder decoder (*demuxing->context, demuxing->streamIndex, decoded);
    Integrity integrity;
    integrity.declaredFrames = announced;

    if (error = decoder.run(); error.isNotEmpty())
        return integrity;

    // What the container announces is rounded, or counts the last packet's padding.
    const auto slack = juce::jmax (decoder.longestPacket, (juce::int64) demuxing->track().codecpar->frame_size)
                     + (juce::int64) sampleRate / 1000 + 1;
    const auto errors = juce::jmax (decoder.errors, log.errors());
    const auto isOgg = std::strcmp (demuxing->context->iformat->name, "ogg") == 0;
    const auto cutShort = isOgg && ! endsAsAWholeOggStream (demuxing->stream);
    integrity.presentFrames = decoder.decoded;

    // A cut Ogg file's announced length is what it holds: it is not given as a figure.
    if (cutShort)
        integrity.declaredFrames = -1;

    if (errors > 0 || cutShort || (announced >= 0 && decoder.decoded + slack < announced) || decoder.decoded == 0)
        integrity.damage = describeDamage (errors, cutShort, decoder.decoded, integrity.declaredFrames, sampleRate);

    // Nothing to render is not a damaged take: nothing is written for it.
    if (decoder.decoded == 0)
        error = "cannot be decoded: " + integrity.damage;

    track.startSample = decoder.startSample;
    lengthInSamples = decoder.decoded;
    decodedStream = decoded.createInputStream();
    demuxing.reset(); // the file is let go; the decoded samples are what is read now
    return integrity;
}

bool MediaReader::readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                               juce::int64 startSampleInFile, int numSamples)
{
    clearSamplesBeyondAvailableLength (destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile, numSamples,
                                       lengthInSamples);

    if (numSamples <= 0 || decodedStream == nullptr)
        return decodedStream != nullptr;

    const auto channels = (int) numChannels;
    interleaved.resize ((size_t) numSamples * (size_t) channels);
    const auto bytes = (int) (interleaved.size() * sizeof (float));

    if (! decodedStream->setPosition (startSampleInFile * channels * (juce::int64) sizeof (float))
        || decodedStream->read (interleaved.data(), bytes) != bytes)
        return false;

    for (int c = 0; c < numDestChannels; ++c)
    {
        if (destChannels[c] == nullptr)
            continue;

        auto* destination = reinterpret_cast<float*> (destChannels[c]) + startOffsetInDestBuffer;
        const auto source = juce::jmin (c, channels - 1);

        for (int i = 0; i < numSamples; ++i)
            destination[i] = interleaved[(size_t) i * (size_t) channels + (size_t) source];
    }

    return true;
}
