/*
 * Encodes float samples and muxes them, together with the streams copied from the input, into a
 * container on the caller's stream. Creating the writer picks the encoder, lays out the output's
 * streams and writes the header; write() then gathers samples into frames of the size the encoder
 * wants. Before an encoded packet is written, the input's packets due by that time are copied, so
 * the two sources advance together. finish() encodes the remainder, drains the encoder, copies the
 * rest of the input and writes the trailer, without which the output is incomplete. The first
 * failure is kept as text and stops all later work.
 */
#include "MediaOutput.h"

#include "MediaLibraries.h"

extern "C"
{
#include <libavutil/channel_layout.h>
}

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace
{
// The sound formats hold the sound, and of the other streams a cover picture at most.
[[nodiscard]] bool isSoundFormat (FileFormat format) noexcept
{
    return format == FileFormat::mp3 || format == FileFormat::m4a || format == FileFormat::aac || format == FileFormat::opus
        || format == FileFormat::ogg;
}

// A negative answer from the libraries means that the container does not say; it counts as a no
// here, and keeps() looks at that case on its own.
[[nodiscard]] bool holds (const AVOutputFormat& container, AVCodecID codec)
{
    // The Ogg muxer lists no codecs: these are the sound codecs it writes.
    if (std::strcmp (container.name, "ogg") == 0)
        return codec == AV_CODEC_ID_VORBIS || codec == AV_CODEC_ID_OPUS || codec == AV_CODEC_ID_FLAC || codec == AV_CODEC_ID_SPEEX;

    // Any positive answer is a yes: the MP3 muxer answers with the tag it writes (APIC).
    return codec != AV_CODEC_ID_NONE && avformat_query_codec (&container, codec, FF_COMPLIANCE_NORMAL) > 0;
}

// MP4 and M4A write a cover picture as an atom of their own, which their codec lists leave
// out. MOV has no such atom: its muxer drops a cover without a word.
[[nodiscard]] bool holdsAsCover (FileFormat format, AVCodecID codec) noexcept
{
    return (format == FileFormat::mp4 || format == FileFormat::m4a)
        && (codec == AV_CODEC_ID_MJPEG || codec == AV_CODEC_ID_PNG || codec == AV_CODEC_ID_BMP);
}

// The input's codec where it can be encoded and the container takes it, else the container's usual one.
[[nodiscard]] const AVCodec* chooseEncoder (const AVOutputFormat& container, const MediaTrack* source)
{
    if (source != nullptr)
        if (const auto* encoder = avcodec_find_encoder ((AVCodecID) source->codecId); encoder != nullptr && holds (container, encoder->id))
            return encoder;

    // Null when the libraries have no encoder for it, which openEncoder() reports. An AAC track
    // going to Ogg comes here, for example, because holds() refuses AAC there.
    return avcodec_find_encoder (container.audio_codec);
}

// Float first, so that nothing is lost before the encoder; then the deepest integers.
[[nodiscard]] AVSampleFormat chooseSampleFormat (const AVCodec& encoder)
{
    constexpr std::array<AVSampleFormat, 6> preferred { AV_SAMPLE_FMT_FLTP, AV_SAMPLE_FMT_FLT, AV_SAMPLE_FMT_S32P,
                                                        AV_SAMPLE_FMT_S32, AV_SAMPLE_FMT_S16P, AV_SAMPLE_FMT_S16 };

    // An encoder may leave its formats unlisted; planar float is then tried, and opening the
    // encoder decides.
    if (encoder.sample_fmts == nullptr)
        return AV_SAMPLE_FMT_FLTP;

    // The outer loop runs over the preferences, so the encoder's own order does not matter: one
    // that lists S16 before FLTP still gets FLTP.
    for (const auto format : preferred)
        for (const auto* offered = encoder.sample_fmts; *offered != AV_SAMPLE_FMT_NONE; ++offered)
            if (*offered == format)
                return format;

    return encoder.sample_fmts[0];
}

// Empty when the encoder takes the rate, else why not.
[[nodiscard]] juce::String checkRate (const AVCodec& encoder, int rate)
{
    // No list means that the encoder names no limit, so the rate is left for avcodec_open2() to
    // judge.
    if (encoder.supported_samplerates == nullptr)
        return {};

    juce::StringArray rates;

    // The list ends with a 0. The rates passed on the way are collected for the message: 44100
    // asked of an encoder that lists 48000 and 24000 is refused, with both named.
    for (const auto* offered = encoder.supported_samplerates; *offered != 0; ++offered)
    {
        if (*offered == rate)
            return {};

        rates.add (juce::String (*offered));
    }

    return "the " + juce::String (avcodec_get_name (encoder.id)) + " encoder does not take " + juce::String (rate)
         + " Hz (it takes " + rates.joinIntoString (", ") + " Hz; the sound is never resampled here)";
}

// The input's layout when it has as many channels, else the usual one for the count.
[[nodiscard]] AVChannelLayout chooseLayout (const MediaTrack* source, int channels)
{
    AVChannelLayout layout {};

    // The mask is used only if it describes exactly the channels being written: a stereo mask with
    // one channel to write falls back to the default mono layout.
    if (source == nullptr || source->channelMask == 0 || av_channel_layout_from_mask (&layout, source->channelMask) < 0
        || layout.nb_channels != channels)
        av_channel_layout_default (&layout, channels);

    return layout;
}

[[nodiscard]] juce::String describeStream (const AVStream& stream)
{
    const auto* type = av_get_media_type_string (stream.codecpar->codec_type);
    return "stream " + juce::String (stream.index) + " (" + juce::String (type != nullptr ? type : "data") + ", "
         + juce::String (avcodec_get_name (stream.codecpar->codec_id)) + ")";
}

// The array and its chapters come from the libraries' allocator because the output context frees
// them with itself. Running out of memory shortens the list and does not stop the output.
void copyChapters (const AVFormatContext& from, AVFormatContext& to)
{
    if (from.nb_chapters == 0)
        return;

    to.chapters = static_cast<AVChapter**> (av_calloc (from.nb_chapters, sizeof (AVChapter*)));

    for (unsigned int i = 0; to.chapters != nullptr && i < from.nb_chapters; ++i)
    {
        auto* chapter = static_cast<AVChapter*> (av_mallocz (sizeof (AVChapter)));

        if (chapter == nullptr)
            return;

        const auto& source = *from.chapters[i];
        chapter->id = source.id;
        chapter->time_base = source.time_base;
        chapter->start = source.start;
        chapter->end = source.end;
        av_dict_copy (&chapter->metadata, source.metadata, 0);
        // Counted only once it is filled in, so the count never covers an empty slot.
        to.chapters[to.nb_chapters++] = chapter;
    }
}

void copyStreamDetails (const AVStream& from, AVStream& to)
{
    av_dict_copy (&to.metadata, from.metadata, 0);
    to.disposition = from.disposition;
    // Only a wish: the muxer may settle on another time base when the header is written, so
    // packets are rescaled to whatever the stream has by then.
    to.time_base = from.time_base;
    to.avg_frame_rate = from.avg_frame_rate;
    to.r_frame_rate = from.r_frame_rate;
    to.sample_aspect_ratio = from.sample_aspect_ratio;

    // A phone video's rotation, among others.
    for (int i = 0; i < from.nb_side_data; ++i)
    {
        const auto& side = from.side_data[i];

        // The new block belongs to the output stream. An item that cannot be allocated is left
        // out.
        if (auto* copy = av_stream_new_side_data (&to, side.type, side.size); copy != nullptr)
            std::memcpy (copy, side.data, side.size);
    }
}
} // namespace

// Everything one output needs, from open() to finish(). The order of the members matters: they are
// destroyed in reverse, so each format context goes before the byte I/O it uses, and the source's
// I/O before its stream.
struct MediaWriter::Muxing
{
    FileFormat format = FileFormat::mp3;
    juce::String error;
    juce::StringArray warnings;

    // The input the other streams are copied from, and where each of them goes.
    std::unique_ptr<CheckedInputStream> sourceStream;
    Media::Io sourceIo;
    Media::InputContext source;
    std::vector<int> destinationOf; // per input stream: the output stream, or -1
    Media::Packet copied;
    // copiedPending says that copied holds a packet read ahead but not yet due. sourceEnded starts
    // as true so that copyUpTo() does nothing without a source; addStreams() clears it once there
    // are streams to copy.
    bool copiedPending = false, sourceEnded = true;

    Media::Io io;
    Media::OutputContext output;
    Media::CodecContext encoder;
    // Owned by output; set by addSound().
    AVStream* sound = nullptr;
    Media::Converter converter;
    Media::Frame frame;
    Media::Packet packet;
    std::vector<std::vector<float>> gathered; // one encoder frame's samples, per channel
    int frameSize = 0, gatheredCount = 0;
    juce::int64 nextTime = 0; // the next sample's time, in samples

    // Returns false in every case, so that a caller can return its result directly. Only the first
    // failure is kept, since later ones may merely follow from it.
    [[nodiscard]] bool fail (const juce::String& what, int code)
    {
        if (error.isEmpty())
            error = what + " (" + Media::describeError (code) + ")";

        return false;
    }

    // Opens a second demuxer on the input's one stream. The reader must have finished decoding by
    // now: both would otherwise move the same read position.
    [[nodiscard]] juce::String openSource (const MediaTrack& track)
    {
        sourceStream = std::make_unique<CheckedInputStream> (track.bytes, track.status);
        sourceStream->setPosition (0);
        sourceIo = Media::readingFrom (*sourceStream);

        if (sourceIo == nullptr)
            return "out of memory";

        // The demuxer that read the track, not a new guess.
        const auto* demuxer = av_find_input_format (track.container.upToFirstOccurrenceOf (",", false, false).toRawUTF8());

        if (const auto result = Media::openInput (*sourceIo, demuxer, source); result < 0)
            return "cannot open the input again to copy its streams (" + Media::describeError (result) + ")";

        return {};
    }

    // Whether an input stream other than the sound goes to the output.
    [[nodiscard]] bool keeps (const AVStream& stream)
    {
        const auto* container = output->oformat;
        const auto cover = (stream.disposition & AV_DISPOSITION_ATTACHED_PIC) != 0;

        // A video track left out of an MP3, say, is what the format implies, so it gets no
        // warning.
        if (isSoundFormat (format) && ! cover)
            return false;

        if (cover && format == FileFormat::mov)
        {
            warnings.add (describeStream (stream) + " is left out: MOV cannot hold a cover picture");
            return false;
        }

        // Asked before the codec query, whose list would turn these pictures down.
        if (cover && holdsAsCover (format, stream.codecpar->codec_id))
            return true;

        // A container that lists no codecs takes its own family's streams.
        const auto unknown = avformat_query_codec (container, stream.codecpar->codec_id, FF_COMPLIANCE_NORMAL) < 0;
        // A demuxer's name can list several containers: "mov,mp4,m4a,3gp,3g2,mj2" contains the
        // muxer's "mp4", and "matroska,webm" contains "matroska".
        const auto sameFamily = std::strstr (source->iformat->name, container->name) != nullptr;

        if (holds (*container, stream.codecpar->codec_id) || (unknown && sameFamily && stream.codecpar->codec_id != AV_CODEC_ID_NONE))
            return true;

        warnings.add (describeStream (stream) + " is left out: " + ::formatName (format) + " cannot hold it");
        return false;
    }

    [[nodiscard]] juce::String addCopy (const AVStream& from)
    {
        auto* to = avformat_new_stream (output.get(), nullptr);

        if (to == nullptr || avcodec_parameters_copy (to->codecpar, from.codecpar) < 0)
            return "out of memory";

        // The input's codec tag where the container knows it for this codec, else the container's own.
        unsigned int tag = 0;
        const auto* tags = output->oformat->codec_tag;

        // The tag is cleared only when the container does not map it to this codec but has one of
        // its own for it; the muxer then fills that in. MPEG-4 video tagged XVID in an AVI file
        // gets MP4's own tag this way. Without a table, or without an entry for the codec, the
        // input's tag stays.
        if (tags != nullptr && av_codec_get_id (tags, from.codecpar->codec_tag) != from.codecpar->codec_id
            && av_codec_get_tag2 (tags, from.codecpar->codec_id, &tag) != 0)
            to->codecpar->codec_tag = 0;

        copyStreamDetails (from, *to);
        // copyUpTo() finds a packet's way by this entry; a stream without one keeps -1 and its
        // packets are dropped.
        destinationOf[(size_t) from.index] = to->index;
        return {};
    }

    [[nodiscard]] juce::String openEncoder (const MediaOutputRequest& request, double sampleRate, int channels)
    {
        const auto* codec = chooseEncoder (*output->oformat, request.source);

        if (codec == nullptr)
            return ::formatName (format) + " has no encoder here";

        if (auto why = checkRate (*codec, (int) sampleRate); why.isNotEmpty())
            return why;

        encoder.reset (avcodec_alloc_context3 (codec));

        if (encoder == nullptr)
            return "out of memory";

        encoder->sample_rate = (int) sampleRate;
        encoder->sample_fmt = chooseSampleFormat (*codec);
        encoder->time_base = AVRational { 1, (int) sampleRate };
        encoder->ch_layout = chooseLayout (request.source, channels);
        // A requested bit rate wins, then the input track's, even if the codec changes. With
        // neither, a kept codec is left at 0 for its encoder to deal with, while a new codec gets
        // the rate below.
        const auto keptCodec = request.source != nullptr && request.source->codecId == (int) codec->id;
        encoder->bit_rate = request.bitRate > 0 ? request.bitRate : (request.source != nullptr ? request.source->bitRate : 0);

        if (encoder->bit_rate == 0 && ! keptCodec)
            encoder->bit_rate = 64000 * channels; // 128k stereo, 64k mono, as usual for speech

        // Such containers keep the codec's setup data in their header, not in the packets. The
        // flag has to be set before the encoder is opened, because addSound() copies that data
        // from the opened encoder.
        if ((output->oformat->flags & AVFMT_GLOBALHEADER) != 0)
            encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

        if (const auto result = avcodec_open2 (encoder.get(), codec, nullptr); result < 0)
            return "cannot open the " + juce::String (codec->name) + " encoder for " + juce::String ((int) sampleRate) + " Hz, "
                 + juce::String (channels) + (channels == 1 ? " channel" : " channels") + " (" + Media::describeError (result) + ")";

        // An encoder with a fixed frame size must get exactly that many samples in each frame but
        // the last, for example 1024 for AAC. Where any number will do, 4096 keeps the number of
        // calls low.
        frameSize = (codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) != 0 || encoder->frame_size <= 0 ? 4096 : encoder->frame_size;
        gathered.assign ((size_t) channels, std::vector<float> ((size_t) frameSize));
        // From the planar float that add() gathers to the format the encoder chose; the rate and
        // layout stay the same.
        converter = Media::makeConverter (encoder->ch_layout, AV_SAMPLE_FMT_FLTP, encoder->sample_fmt, (int) sampleRate);
        frame.reset (av_frame_alloc());
        packet.reset (av_packet_alloc());
        copied.reset (av_packet_alloc());

        if (converter == nullptr || frame == nullptr || packet == nullptr || copied == nullptr)
            return "out of memory";

        return {};
    }

    // Needs the opened encoder, whose parameters and setup data describe the stream. from is the
    // input's sound track, or null when there is no input to copy from.
    [[nodiscard]] juce::String addSound (const AVStream* from)
    {
        sound = avformat_new_stream (output.get(), nullptr);

        if (sound == nullptr || avcodec_parameters_from_context (sound->codecpar, encoder.get()) < 0)
            return "out of memory";

        if (from != nullptr)
        {
            av_dict_copy (&sound->metadata, from->metadata, 0);
            sound->disposition = from->disposition;
        }

        sound->time_base = encoder->time_base;
        return {};
    }

    // Lays out the output's streams in the input's order, the processed sound in its track's place.
    [[nodiscard]] juce::String addStreams (const MediaOutputRequest& request)
    {
        // With no source the sound is the only stream, starts at 0, and sourceEnded stays true.
        if (source == nullptr)
            return addSound (nullptr);

        destinationOf.assign (source->nb_streams, -1);
        auto keepsTime = false;

        for (unsigned int i = 0; i < source->nb_streams; ++i)
        {
            const auto& stream = *source->streams[i];
            juce::String problem;

            if ((int) i == request.source->streamIndex)
                problem = addSound (&stream);
            else if (keeps (stream))
            {
                problem = addCopy (stream);
                // A cover picture has no timing to stay in step with. For a track whose first
                // sample is at 1024, the sound starts at 1024 beside a kept video stream, but at 0
                // beside a cover alone.
                keepsTime = keepsTime || (stream.disposition & AV_DISPOSITION_ATTACHED_PIC) == 0;
            }

            if (problem.isNotEmpty())
                return problem;
        }

        // Beside other streams the sound starts when the input's did, in sync with them.
        nextTime = keepsTime ? request.source->startSample : 0;
        av_dict_copy (&output->metadata, source->metadata, 0);
        copyChapters (*source, *output);
        // From here on copyUpTo() may read packets, as every input stream now has its destination
        // or -1.
        sourceEnded = false;
        return {};
    }

    // The steps depend on each other: the container decides which encoder fits, the encoder
    // describes the sound stream, and all streams must exist before the header is written. Returns
    // an empty string, or the reason for stopping.
    [[nodiscard]] juce::String open (juce::OutputStream& stream, const MediaOutputRequest& request, double sampleRate, int channels)
    {
        format = request.format;
        AVFormatContext* context = nullptr;

        if (avformat_alloc_output_context2 (&context, nullptr, containerFor (format), nullptr) < 0 || context == nullptr)
            return ::formatName (format) + " cannot be written here";

        // Owned at once, so that every return below frees it.
        output.reset (context);
        io = Media::writingTo (stream, request.seekable);

        if (io == nullptr)
            return "out of memory";

        context->pb = io.get();
        context->flags |= AVFMT_FLAG_CUSTOM_IO;

        // Matroska keeps timestamps before 0 as they are (its blocks are timed from their
        // cluster); shifting them all would move the picture once more on every pass.
        if (format == FileFormat::mkv || format == FileFormat::webm)
            context->avoid_negative_ts = AVFMT_AVOID_NEG_TS_DISABLED;

        if (request.source != nullptr)
            if (auto problem = openSource (*request.source); problem.isNotEmpty())
                return problem;

        if (auto problem = openEncoder (request, sampleRate, channels); problem.isNotEmpty())
            return problem;

        if (auto problem = addStreams (request); problem.isNotEmpty())
            return problem;

        // This may change the streams' time bases, so no packet can be rescaled before it.
        if (const auto result = avformat_write_header (context, nullptr); result < 0)
            return "cannot write " + ::formatName (format) + " (" + Media::describeError (result) + ")";

        return {};
    }

    // Copies the input's packets that come before time in time base, or all that are left.
    [[nodiscard]] bool copyUpTo (juce::int64 time, AVRational timeBase)
    {
        while (! sourceEnded)
        {
            if (! copiedPending)
            {
                // One packet is read ahead, since its time is known only after reading. If it is
                // not due yet it stays in copied for the next call.
                const auto result = av_read_frame (source.get(), copied.get());

                if (result < 0)
                {
                    sourceEnded = true;
                    // Reaching the end is a success; any other code means that the copy would be
                    // incomplete.
                    return result == AVERROR_EOF || fail ("cannot copy the input's streams", result);
                }

                copiedPending = true;
            }

            const auto& from = *source->streams[copied->stream_index];
            const auto to = destinationOf[(size_t) copied->stream_index];

            // Times are compared across time bases: against a sound packet at 48000 in 1/48000, a
            // video packet at 90000 in 1/90000 is equal and goes now, while one at 90001 waits. A
            // packet without a decoding time, or one that will be dropped, never waits.
            if (copied->dts != AV_NOPTS_VALUE && to >= 0 && av_compare_ts (copied->dts, from.time_base, time, timeBase) > 0)
                return true;

            copiedPending = false;

            if (to < 0)
            {
                // The input's own sound packets end here too: addSound() leaves their entry at -1,
                // because the encoded sound replaces them.
                av_packet_unref (copied.get());
                continue;
            }

            const auto& destination = *output->streams[to];
            // Done before rescaling, because it works in the input's time base; the codec delay is
            // added afterwards, in the output's.
            presentOnlyWhatIsKept (*copied, from);
            av_packet_rescale_ts (copied.get(), from.time_base, destination.time_base);
            copied->stream_index = to;
            // The byte position belonged to the input file and is unknown in the output.
            copied->pos = -1;
            restoreCodecDelay (*copied, *destination.codecpar, destination.time_base);

            // The muxer takes over the packet's data and leaves copied blank, ready for the next
            // read.
            if (const auto result = av_interleaved_write_frame (output.get(), copied.get()); result < 0)
                return fail ("cannot write " + ::formatName (format), result);
        }

        return true;
    }

    // A packet lasts as long as what it presents: the padding its decoder discards at its
    // end is not counted (the muxers time the track's end by it), as its encoder counted it.
    static void presentOnlyWhatIsKept (AVPacket& toWrite, const AVStream& from)
    {
        size_t size = 0;
        const auto* skip = av_packet_get_side_data (&toWrite, AV_PKT_DATA_SKIP_SAMPLES, &size);

        if (skip == nullptr || size < 8 || from.codecpar->sample_rate <= 0 || toWrite.duration <= 0)
            return;

        // The second little-endian 32-bit number is the count of samples to drop from the end.
        // Bytes E0 01 00 00 give 224 + 256 = 480 samples; at 48000 Hz in a 1/1000 time base that
        // is 10, so a duration of 20 becomes 10.
        const auto discarded = (juce::int64) skip[4] | (juce::int64) skip[5] << 8 | (juce::int64) skip[6] << 16 | (juce::int64) skip[7] << 24;
        const auto inTimeBase = av_rescale_q (discarded, AVRational { 1, from.codecpar->sample_rate }, from.time_base);
        toWrite.duration = std::max (toWrite.duration - inTimeBase, (int64_t) 0);
    }

    // Matroska times an Opus track's blocks after its codec delay, which its readers take
    // off again: a packet as they give it goes back with the delay.
    void restoreCodecDelay (AVPacket& toWrite, const AVCodecParameters& parameters, AVRational timeBase) const
    {
        if ((format != FileFormat::mkv && format != FileFormat::webm) || parameters.codec_id != AV_CODEC_ID_OPUS)
            return;

        // With 312 samples of delay at 48000 Hz and a 1/1000 time base this is 6.5, rounded to 7.
        const auto delay = av_rescale_q (parameters.initial_padding, AVRational { 1, parameters.sample_rate }, timeBase);

        // AV_NOPTS_VALUE marks a missing time; adding to it would turn it into a false one.
        if (toWrite.pts != AV_NOPTS_VALUE)
            toWrite.pts += delay;

        if (toWrite.dts != AV_NOPTS_VALUE)
            toWrite.dts += delay;
    }

    [[nodiscard]] bool drainEncoder()
    {
        for (;;)
        {
            const auto result = avcodec_receive_packet (encoder.get(), packet.get());

            // Both are normal ends: EAGAIN means that the encoder wants more samples first, and
            // EOF that it has been flushed and is empty.
            if (result == AVERROR (EAGAIN) || result == AVERROR_EOF)
                return true;

            if (result < 0)
                return fail ("cannot encode the sound", result);

            av_packet_rescale_ts (packet.get(), encoder->time_base, sound->time_base);
            packet->stream_index = sound->index;
            restoreCodecDelay (*packet, *sound->codecpar, sound->time_base);

            // Writing the earlier input packets first keeps the muxer's queue short, since it
            // holds packets back to put the streams in order of time.
            if (! copyUpTo (packet->dts, sound->time_base))
                return false;

            if (const auto written = av_interleaved_write_frame (output.get(), packet.get()); written < 0)
                return fail ("cannot write " + ::formatName (format), written);
        }
    }

    [[nodiscard]] bool encodeGathered()
    {
        // The frame object is reused, but its buffers are not: the encoder may still hold the last
        // ones. Unreferencing also resets the fields, so they are all set again below.
        av_frame_unref (frame.get());
        frame->nb_samples = gatheredCount;
        frame->format = encoder->sample_fmt;
        frame->sample_rate = encoder->sample_rate;
        frame->pts = nextTime;

        // The buffers are sized from the sample count, format and layout, so these must be set
        // first.
        if (av_channel_layout_copy (&frame->ch_layout, &encoder->ch_layout) < 0 || av_frame_get_buffer (frame.get(), 0) < 0)
            return fail ("cannot encode the sound", AVERROR (ENOMEM));

        std::vector<const uint8_t*> planes;

        for (const auto& channel : gathered)
            planes.push_back (reinterpret_cast<const uint8_t*> (channel.data()));

        if (swr_convert (converter.get(), frame->extended_data, gatheredCount, planes.data(), gatheredCount) != gatheredCount)
            return fail ("cannot encode the sound", AVERROR (EINVAL));

        // The count is the frame's length, so timestamps follow without gaps: frames of 1024 from
        // 0 get 0, 1024 and 2048.
        nextTime += gatheredCount;
        gatheredCount = 0;

        if (const auto result = avcodec_send_frame (encoder.get(), frame.get()); result < 0)
            return fail ("cannot encode the sound", result);

        return drainEncoder();
    }

    // Cuts blocks of any size into encoder frames. With a frame size of 1024 and 700 samples
    // gathered, a block of 1000 gives 324 to complete the frame, which is encoded, and leaves 676
    // for the next call.
    [[nodiscard]] bool add (const float* const* samples, int count)
    {
        for (int done = 0; done < count;)
        {
            const auto taken = juce::jmin (count - done, frameSize - gatheredCount);

            // samples must have as many channels as the writer was opened with, none of them null.
            for (size_t c = 0; c < gathered.size(); ++c)
                std::copy (samples[c] + done, samples[c] + done + taken, gathered[c].begin() + gatheredCount);

            gatheredCount += taken;
            done += taken;

            if (gatheredCount == frameSize && ! encodeGathered())
                return false;
        }

        return true;
    }

    [[nodiscard]] bool finish()
    {
        // The last frame may be shorter than frameSize; encoders accept that only at the end, so
        // nothing can be added after this.
        if (gatheredCount > 0 && ! encodeGathered())
            return false;

        // A null frame tells the encoder that no more sound comes, so that it gives out the
        // packets it still holds.
        if (const auto result = avcodec_send_frame (encoder.get(), nullptr); result < 0)
            return fail ("cannot encode the sound", result);

        // The largest time in whole seconds: no packet comes after it, so the rest of the input is
        // copied.
        if (! drainEncoder() || ! copyUpTo (std::numeric_limits<juce::int64>::max(), AVRational { 1, 1 }))
            return false;

        if (const auto result = av_write_trailer (output.get()); result < 0)
            return fail ("cannot complete " + ::formatName (format), result);

        // The end of the file may still be in the I/O buffer, so the error is checked only after
        // it has been pushed to the stream.
        avio_flush (io.get());
        return io->error >= 0 || fail ("cannot write " + ::formatName (format), io->error);
    }
};

// The base class keeps the stream and deletes it with the writer, after muxing, which writes to
// it, is gone. That includes a writer that create() discards because opening failed.
MediaWriter::MediaWriter (juce::OutputStream* stream, const juce::String& nameOfFormat, double rate, int channels)
    : juce::AudioFormatWriter (stream, nameOfFormat, rate, (unsigned int) channels, 32), muxing (std::make_unique<Muxing>())
{
    // Callers then pass float samples through the int pointers of write(), which casts them back.
    usesFloatingPointData = true;
}

MediaWriter::~MediaWriter() = default;

MediaWriter::Creation MediaWriter::create (juce::OutputStream* stream, const MediaOutputRequest& request, double rate, int channels)
{
    Creation creation;
    const Media::LogCapture log; // the libraries' own words stay off standard error
    creation.writer.reset (new MediaWriter (stream, ::formatName (request.format), rate, channels));
    creation.error = creation.writer->muxing->open (*stream, request, rate, channels);
    // Only keeps() adds warnings, and only while the streams are laid out, so the list is complete
    // here.
    creation.writer->warnings = creation.writer->muxing->warnings;

    if (creation.error.isNotEmpty())
        creation.writer.reset();

    return creation;
}

bool MediaWriter::write (const int** samples, int numSamples)
{
    const Media::LogCapture log;

    // Once an error is set, later blocks are refused without touching the muxer.
    if (error.isEmpty() && ! muxing->add (reinterpret_cast<const float* const*> (samples), numSamples))
        error = muxing->error;

    return error.isEmpty();
}

// Must be called to complete the output, since the destructor writes neither the gathered samples
// nor the trailer. Returns an empty string on success, or the first error, including one from an
// earlier write().
juce::String MediaWriter::finish()
{
    const Media::LogCapture log;

    if (error.isEmpty() && ! muxing->finish())
        error = muxing->error;

    return error;
}
