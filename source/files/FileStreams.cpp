/*
 * Does file output, folder preparation and shared input so that a failure turns into a text a
 * caller can read. The output stream gathers bytes in a buffer, hands them to the descriptor in
 * order, and finishes with flush, fsync and close in its destructor, so its shared status is final
 * only once the stream is destroyed. The input stream keeps a place of its own on a source it may
 * share and records reads that fall short. Both report through a StreamStatus, which keeps the
 * first failure.
 */
#include "FileStreams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace
{
constexpr size_t bufferSize = (size_t) 1 << 16;

[[nodiscard]] juce::String describeError (int error)
{
    return juce::String (std::strerror (error));
}
} // namespace

CheckedFileOutputStream::CheckedFileOutputStream (const juce::File& fileToWrite, std::shared_ptr<StreamStatus> statusToKeep)
    : path (fileToWrite.getFullPathName()), status (std::move (statusToKeep))
{
    // O_TRUNC empties an existing file at once, before anything is written. If the open fails, the
    // descriptor stays negative and write, flush and setPosition do nothing from then on.
    descriptor = ::open (path.toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);

    if (descriptor < 0)
        fail ("cannot create", errno);

    buffer.reserve (bufferSize);
}

CheckedFileOutputStream::~CheckedFileOutputStream()
{
    if (descriptor < 0)
        return;

    // The last buffered bytes must reach the descriptor before fsync, which covers only what has
    // been written to it.
    flush();

    // The data must be on the disk before the file is renamed into place.
    if (::fsync (descriptor) != 0)
        fail ("cannot sync", errno);

    if (::close (descriptor) != 0)
        fail ("cannot close", errno);
}

void CheckedFileOutputStream::fail (const char* what, int error)
{
    status->fail (juce::String (what) + " '" + path + "': " + describeError (error));
}

// A write may take only part of the bytes: of 1000, a first call that takes 600 leaves 400 for the
// next round. A call interrupted by a signal is simply repeated.
bool CheckedFileOutputStream::writeOut (const char* data, size_t bytes)
{
    while (bytes > 0)
    {
        const auto written = ::write (descriptor, data, bytes);

        if (written < 0 && errno == EINTR)
            continue;

        if (written <= 0)
        {
            // A result of 0 sets no errno, so it is reported as a full disk instead of with a
            // stale error number.
            fail ("cannot write to", written < 0 ? errno : ENOSPC);
            return false;
        }

        data += written;
        bytes -= (size_t) written;
    }

    return true;
}

void CheckedFileOutputStream::flush()
{
    if (descriptor < 0 || buffer.empty())
        return;

    (void) writeOut (buffer.data(), buffer.size());
    // The buffer is emptied even when the write failed; the failure stays in the status, where
    // later calls find it.
    buffer.clear();
}

bool CheckedFileOutputStream::setPosition (juce::int64 newPosition)
{
    if (descriptor < 0 || ! status->error.isEmpty())
        return false;

    // Buffered bytes belong at the old offset, so they go out before the descriptor moves.
    flush();

    if (::lseek (descriptor, (off_t) newPosition, SEEK_SET) < 0)
    {
        fail ("cannot seek in", errno);
        return false;
    }

    position = newPosition;
    return status->error.isEmpty();
}

bool CheckedFileOutputStream::write (const void* data, size_t bytes)
{
    if (descriptor < 0 || ! status->error.isEmpty())
        return false;

    const auto* bytePointer = static_cast<const char*> (data);
    // The position counts bytes still in the buffer, so it can run ahead of the descriptor's own
    // offset.
    position += (juce::int64) bytes;

    // With 60000 bytes held, 10000 more pass the 65536 limit: the 60000 are flushed and the 10000
    // buffered. A block of 65536 or more skips the buffer, but only after the flush, which keeps
    // the bytes in order.
    if (buffer.size() + bytes > bufferSize)
    {
        flush();

        if (bytes >= bufferSize)
            return writeOut (bytePointer, bytes);
    }

    buffer.insert (buffer.end(), bytePointer, bytePointer + bytes);
    return status->error.isEmpty();
}

bool isWrittenInPlace (const juce::File& file)
{
    std::error_code error;
    const auto status = std::filesystem::status (file.getFullPathName().toStdString(), error);
    // Links are followed, so a link to a regular file counts as regular. A missing path gives
    // false.
    return ! error && std::filesystem::exists (status) && ! std::filesystem::is_regular_file (status)
        && ! std::filesystem::is_directory (status);
}

bool createFolder (const juce::File& folder)
{
    // The framework's createDirectory fails when another process makes a parent between its
    // check and its mkdir; create_directories takes a folder that exists by then as made.
    std::error_code error;
    std::filesystem::create_directories (folder.getFullPathName().toStdString(), error);
    return folder.isDirectory();
}

juce::String syncFolder (const juce::File& folder)
{
    const auto descriptor = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

    if (descriptor < 0)
        return "cannot open folder '" + folder.getFullPathName() + "' to sync it: " + describeError (errno);

    const auto synced = ::fsync (descriptor) == 0;
    // Saved before close, which may overwrite errno.
    const auto error = errno;
    ::close (descriptor);

    if (! synced)
        return "cannot sync folder '" + folder.getFullPathName() + "': " + describeError (error);

    return {};
}

// The lengths are asked of the member, as the parameter has been moved from; this relies on source
// being declared before length and position.
CheckedInputStream::CheckedInputStream (std::shared_ptr<juce::InputStream> sourceToRead, std::shared_ptr<StreamStatus> statusToKeep)
    : source (std::move (sourceToRead)), status (std::move (statusToKeep)), length (source->getTotalLength()),
      position (source->getPosition())
{
}

bool CheckedInputStream::setPosition (juce::int64 newPosition)
{
    const auto moved = source->setPosition (newPosition);
    // Taken from the source, which may have stopped somewhere other than the place asked for.
    position = source->getPosition();
    return moved;
}

int CheckedInputStream::read (void* destination, int bytes)
{
    // Another stream on the same source may have moved it since.
    if (source->getPosition() != position)
        source->setPosition (position);

    const auto start = position;
    // Asking past the end is no failure. With length 1000 and start 990, a read of 64 expects 10
    // bytes; getting 4 records a failure at byte 994.
    const auto expected = (int) juce::jlimit (juce::int64 { 0 }, (juce::int64) juce::jmax (bytes, 0), length - start);
    const auto got = source->read (destination, bytes);
    position = source->getPosition();

    if (got < expected)
    {
        const auto* file = dynamic_cast<juce::FileInputStream*> (source.get());
        const auto reason = file != nullptr && file->getStatus().failed() ? file->getStatus().getErrorMessage()
                                                                          : juce::String ("the input ends early (did it shrink while it was read?)");
        status->fail ("cannot read byte " + juce::String (start + juce::jmax (got, 0)) + ": " + reason);
    }

    return got;
}
