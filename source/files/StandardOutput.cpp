/*
 * Lets audio writers that go back to complete their header write to a descriptor that cannot seek.
 * Bytes are held in pending until release() lays the finished header over their start. After that
 * they go out in batches, and a later rewrite of sent bytes is only compared, never sent. Failures
 * land in the shared status, which outlives the stream. finishedHeader() computes the header
 * beforehand by running a throwaway writer into a HeaderCapture, so it has to run before
 * release().
 */
#include "StandardOutput.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace
{
constexpr size_t sendSize = (size_t) 1 << 16;

// Keeps the first bytes written to it and only counts the rest.
class HeaderCapture : public juce::OutputStream
{
public:
    explicit HeaderCapture (std::shared_ptr<juce::MemoryBlock> destination) : captured (std::move (destination)) {}

    void flush() override {}
    juce::int64 getPosition() override { return position; }

    bool setPosition (juce::int64 newPosition) override
    {
        position = newPosition;
        return true;
    }

    // Succeeds even past the limit, so the writer carries on: with 1000 bytes at position 65000,
    // the first 536 are kept and the position still moves to 66000.
    bool write (const void* data, size_t bytes) override
    {
        const auto kept = (size_t) juce::jlimit (juce::int64 { 0 }, (juce::int64) bytes, (juce::int64) limit - position);

        if (kept > 0)
        {
            // Grows but never shrinks, because a header rewritten at the start must not cut off
            // the bytes after it.
            if (captured->getSize() < (size_t) position + kept)
                captured->setSize ((size_t) position + kept, true);

            captured->copyFrom (data, (int) position, kept);
        }

        position += (juce::int64) bytes;
        return true;
    }

private:
    static constexpr size_t limit = (size_t) 1 << 16;
    // Shared with finishedHeader(), which reads the block after the writer has deleted this
    // stream.
    std::shared_ptr<juce::MemoryBlock> captured;
    juce::int64 position = 0;
};
} // namespace

StandardOutputStream::StandardOutputStream (int descriptorToWrite, std::shared_ptr<StandardOutputStatus> statusToKeep,
                                            juce::String nameToShow)
    : descriptor (descriptorToWrite), status (std::move (statusToKeep)), name (std::move (nameToShow))
{
}

StandardOutputStream::~StandardOutputStream()
{
    // Sends the last batch, which may be below sendSize. If release() was never called, this sends
    // nothing and the held bytes are dropped.
    flush();
}

void StandardOutputStream::release (const juce::MemoryBlock& finishedHeaderBytes)
{
    const auto replaced = juce::jmin (finishedHeaderBytes.getSize(), pending.size());

    if (replaced < finishedHeaderBytes.getSize())
        status->headerMismatch = true;

    // An empty block has no data pointer, which memcpy must not be given even for no bytes.
    if (replaced > 0)
        std::memcpy (pending.data(), finishedHeaderBytes.getData(), replaced);

    // Kept for write() to compare against. An empty header turns that comparison off.
    header.replaceAll (pending.data(), replaced);
    // Must come before flush(), which does nothing until this is set.
    released = true;
    flush();
}

void StandardOutputStream::send (const char* data, size_t bytes)
{
    while (bytes > 0 && ! status->readerClosed && status->error.isEmpty())
    {
        const auto written = ::write (descriptor, data, bytes);

        if (written < 0 && errno == EINTR)
            continue;

        // EPIPE is only seen here if SIGPIPE is ignored or blocked; by default the signal ends the
        // process first.
        if (written < 0 && errno == EPIPE)
            status->readerClosed = true;
        else if (written <= 0)
            status->error = "cannot write to " + name + ": " + juce::String (std::strerror (errno));
        else
        {
            data += written;
            bytes -= (size_t) written;
        }
    }
}

void StandardOutputStream::flush()
{
    if (! released)
        return;

    send (pending.data(), pending.size());
    // Cleared even when sending failed, so that pending does not grow after an error.
    pending.clear();
}

bool StandardOutputStream::setPosition (juce::int64 newPosition)
{
    if (newPosition < 0 || newPosition > length)
        return false;

    position = newPosition;
    return true;
}

bool StandardOutputStream::write (const void* data, size_t bytes)
{
    const auto* bytePointer = static_cast<const char*> (data);

    // Going back over what was already sent: the writer completing its header, which
    // must be the header sent, unless the format's stream convention leaves it as it was.
    if (released && position < length)
    {
        // The size check comes first and keeps memcmp inside header: 4 bytes rewritten at position
        // 4 of a 44-byte header compare bytes 4 to 7.
        const auto sameAsSent = position + (juce::int64) bytes <= (juce::int64) header.getSize()
                             && std::memcmp (static_cast<const char*> (header.getData()) + position, bytePointer, bytes) == 0;

        if (! header.isEmpty() && ! sameAsSent)
            status->headerMismatch = true;

        position += (juce::int64) bytes;
        return true;
    }

    if (! released && position < length)
    {
        // Splits a write that crosses the end of the held bytes: 20 bytes at position 90 of 100
        // overwrite 10 and append 10.
        const auto overlap = (size_t) juce::jmin ((juce::int64) bytes, length - position);
        std::memcpy (pending.data() + position, bytePointer, overlap);
        position += (juce::int64) overlap;
        bytePointer += overlap;
        bytes -= overlap;
    }

    pending.insert (pending.end(), bytePointer, bytePointer + bytes);
    position += (juce::int64) bytes;
    length = position;

    if (released && pending.size() >= sendSize)
        flush();

    // As sending is batched, a failure may only show on a later write than the one whose bytes
    // were lost.
    return ! status->readerClosed && status->error.isEmpty();
}

juce::MemoryBlock finishedHeader (juce::AudioFormat& format, double sampleRate, int numChannels, int bitsPerSample,
                                  juce::int64 frames)
{
    auto captured = std::make_shared<juce::MemoryBlock>();
    auto* capture = new HeaderCapture (captured);
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (capture, sampleRate, (unsigned int) numChannels, bitsPerSample, {}, 0));

    if (writer == nullptr)
    {
        // On failure createWriterFor leaves the stream with the caller; on success the writer owns
        // it.
        delete capture;
        return {};
    }

    // Read while the writer still owns the stream, and before any audio moves the position beyond
    // the header.
    const auto headerEnd = (size_t) capture->getPosition();
    const int blockFrames = 1 << 15;
    const std::vector<int> silence ((size_t) blockFrames);
    // The extra null entry ends the channel list, and all channels share one silent buffer.
    std::vector<const int*> channels ((size_t) numChannels + 1, nullptr);

    for (int c = 0; c < numChannels; ++c)
        channels[(size_t) c] = silence.data();

    for (auto left = frames; left > 0; left -= blockFrames)
        if (! writer->write (channels.data(), (int) juce::jmin ((juce::int64) blockFrames, left)))
            return {};

    // Closing the writer makes it complete its header, so the captured bytes are final only after
    // this.
    writer.reset();
    captured->setSize (headerEnd);
    return *captured;
}
