#pragma once

// The media libraries (libavformat, libavcodec, libswresample, libavutil) as the media
// reader and writer use them: owners for their objects, their byte I/O on the renderer's
// own streams, and what they log kept for the file it concerns.

#include <juce_core/juce_core.h>

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
}

#include <memory>

namespace Media
{
struct InputCloser
{
    void operator() (AVFormatContext* context) const noexcept { avformat_close_input (&context); }
};

struct OutputFreer
{
    void operator() (AVFormatContext* context) const noexcept { avformat_free_context (context); }
};

struct CodecFreer
{
    void operator() (AVCodecContext* context) const noexcept { avcodec_free_context (&context); }
};

struct PacketFreer
{
    void operator() (AVPacket* packet) const noexcept { av_packet_free (&packet); }
};

struct FrameFreer
{
    void operator() (AVFrame* frame) const noexcept { av_frame_free (&frame); }
};

struct ConverterFreer
{
    void operator() (SwrContext* converter) const noexcept { swr_free (&converter); }
};

struct IoFreer
{
    void operator() (AVIOContext* io) const noexcept;
};

using InputContext = std::unique_ptr<AVFormatContext, InputCloser>;
using OutputContext = std::unique_ptr<AVFormatContext, OutputFreer>;
using CodecContext = std::unique_ptr<AVCodecContext, CodecFreer>;
using Packet = std::unique_ptr<AVPacket, PacketFreer>;
using Frame = std::unique_ptr<AVFrame, FrameFreer>;
using Converter = std::unique_ptr<SwrContext, ConverterFreer>;
using Io = std::unique_ptr<AVIOContext, IoFreer>;

// Byte I/O on a stream that outlives it: the libraries' reads and seeks go to the stream.
[[nodiscard]] Io readingFrom (juce::InputStream& stream);
// Writes go to the stream; a stream that cannot go back (standard output, a pipe) is
// told to the muxers, which then write nothing they would have to complete later.
[[nodiscard]] Io writingTo (juce::OutputStream& stream, bool seekable);

// Opens the demuxer (the format's, or the one the bytes are found to be) on the byte I/O,
// which outlives the context, and reads what it needs to know of the streams; returns 0 or
// the libraries' error code. Playlists, external tracks and references would open other
// files or URLs: none is opened.
[[nodiscard]] int openInput (AVIOContext& io, const AVInputFormat* format, InputContext& context);

// The libraries' text for an error code.
[[nodiscard]] juce::String describeError (int code);

// Converts a frame of samples to another sample format, keeping the rate and channels.
[[nodiscard]] Converter makeConverter (const AVChannelLayout& layout, AVSampleFormat from, AVSampleFormat to, int sampleRate);

// What the libraries log at error level on this thread while it lives: the errors a
// demuxer or decoder meets in the middle of a file, which they report only there. Nothing
// they log reaches standard error: the renderer says what went wrong in its own words.
class LogCapture
{
public:
    LogCapture() noexcept;
    ~LogCapture();
    LogCapture (const LogCapture&) = delete;
    LogCapture& operator= (const LogCapture&) = delete;

    [[nodiscard]] int errors() const noexcept { return count; }
    [[nodiscard]] const juce::String& firstError() const noexcept { return first; }
    void clear() noexcept;

    // Called by the libraries' log callback.
    void add (const char* line);

private:
    LogCapture* previous;
    int count = 0;
    juce::String first;
};
} // namespace Media
