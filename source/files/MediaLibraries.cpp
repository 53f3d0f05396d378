/*
 * Joins the media libraries to the program's own streams and error reporting. The byte I/O made
 * here keeps a bare pointer to a JUCE stream, which the read, write and seek callbacks cast back
 * and whose results they turn into the libraries' codes. Making such I/O or a LogCapture installs
 * the log callback once for the process; from then on an error line goes to the newest capture on
 * the thread that logs it. Nothing here owns the stream, so it must outlive the I/O, which in turn
 * must outlive the context opened on it.
 */
#include "MediaLibraries.h"

extern "C"
{
#include <libavutil/opt.h>
}

#include <cstdio>
#include <mutex>

namespace Media
{
namespace
{
constexpr int ioBufferSize = 1 << 16;

// One per thread, so a line logged on a thread without a capture is dropped. A codec must
// therefore run on the capturing thread to have its errors counted.
thread_local LogCapture* currentCapture = nullptr;

void logLine (void* context, int level, const char* format, va_list arguments)
{
    if (level > AV_LOG_ERROR || currentCapture == nullptr)
        return;

    char line[1024];
    // Zero leaves out the prefix with the component's name and address, so that the text can be
    // quoted in a message.
    int printPrefix = 0;
    av_log_format_line2 (context, level, format, arguments, line, (int) sizeof (line), &printPrefix);
    currentCapture->add (line);
}

// The libraries print to standard error unless told otherwise, from any thread.
void routeLogs()
{
    static std::once_flag once;
    std::call_once (once, [] { av_log_set_callback (logLine); });
}

int readPacket (void* opaque, uint8_t* buffer, int size)
{
    auto& stream = *static_cast<juce::InputStream*> (opaque);
    const auto got = stream.read (buffer, size);
    // The libraries expect an error code, not 0, at the end of the data; a failed read ends the
    // data the same way.
    return got > 0 ? got : AVERROR_EOF;
}

int64_t seekInput (void* opaque, int64_t offset, int whence)
{
    auto& stream = *static_cast<juce::InputStream*> (opaque);

    switch (whence & ~AVSEEK_FORCE)
    {
        case AVSEEK_SIZE: return stream.getTotalLength();
        case SEEK_SET: break;
        case SEEK_CUR: offset += stream.getPosition(); break;
        case SEEK_END: offset += stream.getTotalLength(); break;
        default: return AVERROR (EINVAL);
    }

    // The very end is a valid position. A stream that cannot tell its length reports -1, and every
    // seek in it is refused.
    if (offset < 0 || offset > stream.getTotalLength() || ! stream.setPosition (offset))
        return AVERROR (EIO);

    return offset;
}

int writePacket (void* opaque, uint8_t* buffer, int size)
{
    auto& stream = *static_cast<juce::OutputStream*> (opaque);
    return stream.write (buffer, (size_t) size) ? size : AVERROR (EIO);
}

int64_t seekOutput (void* opaque, int64_t offset, int whence)
{
    auto& stream = *static_cast<juce::OutputStream*> (opaque);

    switch (whence & ~AVSEEK_FORCE)
    {
        case SEEK_SET: break;
        case SEEK_CUR: offset += stream.getPosition(); break;
        default: return AVERROR (ENOSYS);
    }

    return offset >= 0 && stream.setPosition (offset) ? offset : AVERROR (EIO);
}

[[nodiscard]] Io makeIo (void* opaque, bool writable, int (*read) (void*, uint8_t*, int), int (*write) (void*, uint8_t*, int),
                         int64_t (*seek) (void*, int64_t, int))
{
    routeLogs();
    auto* buffer = static_cast<unsigned char*> (av_malloc (ioBufferSize));

    if (buffer == nullptr)
        return {};

    // The context takes the buffer over only if it is created; otherwise it is freed here.
    Io io (avio_alloc_context (buffer, ioBufferSize, writable ? 1 : 0, opaque, read, write, seek));

    if (io == nullptr)
        av_free (buffer);

    return io;
}
} // namespace

void IoFreer::operator() (AVIOContext* io) const noexcept
{
    if (io == nullptr)
        return;

    // The library may have replaced the buffer since makeIo(), so the context's current one is
    // freed, and before the context, which does not free it.
    av_freep (&io->buffer);
    avio_context_free (&io);
}

Io readingFrom (juce::InputStream& stream)
{
    return makeIo (&stream, false, readPacket, nullptr, seekInput);
}

Io writingTo (juce::OutputStream& stream, bool seekable)
{
    auto io = makeIo (&stream, true, nullptr, writePacket, seekable ? seekOutput : nullptr);

    if (io != nullptr)
        io->seekable = seekable ? AVIO_SEEKABLE_NORMAL : 0;

    return io;
}

int openInput (AVIOContext& io, const AVInputFormat* format, InputContext& context)
{
    auto* opened = avformat_alloc_context();

    if (opened == nullptr)
        return AVERROR (ENOMEM);

    opened->pb = &io;
    opened->flags |= AVFMT_FLAG_CUSTOM_IO;
    opened->io_open = [] (AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) { return AVERROR (EPERM); };

    // On failure the context is freed by the library.
    if (const auto result = avformat_open_input (&opened, "", format, nullptr); result < 0)
        return result;

    // Owned before the streams are examined, so a failure there still closes the context.
    context.reset (opened);
    return avformat_find_stream_info (opened, nullptr);
}

juce::String describeError (int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror (code, text, sizeof (text));
    return juce::String (text);
}

Converter makeConverter (const AVChannelLayout& layout, AVSampleFormat from, AVSampleFormat to, int sampleRate)
{
    SwrContext* converter = nullptr;
    auto* channels = const_cast<AVChannelLayout*> (&layout); // only read, whatever 5.1's declaration says

    // Both sides have the same rate and layout, so no samples are delayed: as many come out as go
    // in, which the callers check.
    if (swr_alloc_set_opts2 (&converter, channels, to, sampleRate, channels, from, sampleRate, 0, nullptr) < 0)
        return {};

    Converter owned (converter);
    return swr_init (converter) < 0 ? Converter {} : std::move (owned);
}

LogCapture::LogCapture() noexcept : previous (currentCapture)
{
    routeLogs();
    currentCapture = this;
}

LogCapture::~LogCapture()
{
    currentCapture = previous;
}

void LogCapture::clear() noexcept
{
    count = 0;
    first = {};
}

void LogCapture::add (const char* line)
{
    if (count++ == 0)
        first = juce::String::fromUTF8 (line).trim();
}
} // namespace Media
