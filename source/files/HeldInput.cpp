/*
 * Holds a growing run of bytes and hands out streams that read it from the start. Bytes are
 * appended to a vector until the next block would pass the memory limit; then everything held
 * moves to an unlinked temporary file, and later blocks follow it there. The spill descriptor
 * decides which store is in use, for appending and for new streams alike. Streams borrow that
 * store without owning it, so they must not outlive the HeldInput, and appending should be
 * finished before they are made.
 */
#include "HeldInput.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
// Reads a file by position, so that every stream made from it has a place of its own.
class DescriptorInputStream : public juce::InputStream
{
public:
    DescriptorInputStream (int descriptorToRead, juce::int64 length) noexcept
        : descriptor (descriptorToRead), total (length)
    {
    }

    juce::int64 getTotalLength() override { return total; }
    bool isExhausted() override { return position >= total; }
    juce::int64 getPosition() override { return position; }

    bool setPosition (juce::int64 newPosition) override
    {
        // Positions outside the data are clamped: with a total of 100, seeking to 150 lands on
        // 100, and the call still succeeds.
        position = juce::jlimit (juce::int64 { 0 }, total, newPosition);
        return true;
    }

    int read (void* destination, int bytes) override
    {
        auto* bytePointer = static_cast<char*> (destination);
        int done = 0;

        while (done < bytes && position < total)
        {
            // pread leaves the descriptor's shared offset alone, so streams don't disturb each
            // other or the place where spill writes next.
            const auto got = pread (descriptor, bytePointer + done, (size_t) (bytes - done), (off_t) position);

            if (got < 0 && errno == EINTR)
                continue;

            // An error or an early end of file stops the loop, and the caller sees it only as a
            // short count.
            if (got <= 0)
                break;

            done += (int) got;
            position += got;
        }

        return done;
    }

private:
    int descriptor;
    juce::int64 total;
    juce::int64 position = 0;
};

[[nodiscard]] juce::String temporaryFolder()
{
    const auto* folder = std::getenv ("TMPDIR");
    return folder != nullptr && *folder != 0 ? juce::String (folder) : juce::String ("/tmp");
}

[[nodiscard]] bool writeAll (int descriptor, const void* data, size_t bytes)
{
    const auto* bytePointer = static_cast<const char*> (data);

    while (bytes > 0)
    {
        const auto written = ::write (descriptor, bytePointer, bytes);

        if (written < 0 && errno == EINTR)
            continue;

        if (written <= 0)
            return false;

        bytePointer += written;
        bytes -= (size_t) written;
    }

    return true;
}
} // namespace

HeldInput::~HeldInput()
{
    if (spillDescriptor >= 0)
        close (spillDescriptor);
}

juce::String HeldInput::spill (const void* data, size_t bytes)
{
    if (spillDescriptor < 0)
    {
        // mkstemp replaces the X's in place, so it needs a string it can modify.
        auto path = (temporaryFolder() + "/calverin-render-" + name + "-XXXXXX").toStdString();
        spillDescriptor = mkstemp (path.data());

        if (spillDescriptor < 0)
            return "cannot make a temporary file in " + temporaryFolder() + " to hold " + what + ": " + juce::String (std::strerror (errno));

        // The data stays reachable through the descriptor, and the system frees it once that is
        // closed.
        unlink (path.c_str());
    }

    if (! writeAll (spillDescriptor, data, bytes))
        return "cannot hold " + what + " in a temporary file in " + temporaryFolder() + ": " + juce::String (std::strerror (errno));

    return {};
}

juce::String HeldInput::readAll (int descriptor, size_t memoryLimit, const std::function<bool()>& shouldStop)
{
    std::vector<char> chunk ((size_t) 1 << 16);

    for (;;)
    {
        if (shouldStop != nullptr && shouldStop())
            return "interrupted";

        const auto got = ::read (descriptor, chunk.data(), chunk.size());

        if (got < 0 && errno == EINTR)
            continue;

        if (got < 0)
            return juce::String ("cannot read standard input: ") + juce::String (std::strerror (errno));

        if (got == 0)
            return {};

        // Chunks are at most 65536 bytes, so 1024 full ones fill the default 64 MiB exactly and
        // stay in memory; the next byte causes the move to the file.
        if (auto error = append (chunk.data(), (size_t) got, memoryLimit); error.isNotEmpty())
            return error;
    }
}

juce::String HeldInput::append (const void* data, size_t bytes, size_t memoryLimit)
{
    const auto* bytePointer = static_cast<const char*> (data);
    size += (juce::int64) bytes;

    // Once a file exists, even a small block goes there, since bytes put in memory would be lost
    // to the streams and out of order.
    if (spillDescriptor < 0 && memory.size() + bytes <= memoryLimit)
    {
        memory.insert (memory.end(), bytePointer, bytePointer + bytes);
        return {};
    }

    // Over the limit: what is held so far moves to the file first.
    if (spillDescriptor < 0)
    {
        if (auto error = spill (memory.data(), memory.size()); error.isNotEmpty())
            return error;

        memory = {};
    }

    return spill (bytePointer, bytes);
}

std::unique_ptr<juce::InputStream> HeldInput::createInputStream() const
{
    if (spillDescriptor >= 0)
        return std::make_unique<DescriptorInputStream> (spillDescriptor, size);

    // The false means the stream reads the vector's own bytes without a copy; an append that
    // reallocates the vector would leave it pointing at freed memory.
    return std::make_unique<juce::MemoryInputStream> (memory.data(), memory.size(), false);
}
