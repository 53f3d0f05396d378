#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

// The first failure of a stream owned by an audio writer or reader. They delete their
// streams themselves and ignore what a read, a write or the final flush returns in many
// places (a writer's destructor completes the header and reports nothing), so the stream
// keeps the verdict where its owner's owner can ask for it.
struct StreamStatus
{
    juce::String error; // empty while everything succeeded

    void fail (const juce::String& what)
    {
        if (error.isEmpty())
            error = what;
    }
};

// A file written through its own descriptor: every write is retried until it is whole,
// and the final flush, fsync and close (in the destructor, where the writer leaves it)
// are checked like any write. The file is created or emptied, with the usual mode 644.
class CheckedFileOutputStream final : public juce::OutputStream
{
public:
    CheckedFileOutputStream (const juce::File& fileToWrite, std::shared_ptr<StreamStatus> statusToKeep);
    ~CheckedFileOutputStream() override;

    [[nodiscard]] bool openedOk() const noexcept { return descriptor >= 0; }

    void flush() override;
    bool setPosition (juce::int64 newPosition) override;
    juce::int64 getPosition() override { return position; }
    bool write (const void* data, size_t bytes) override;

private:
    [[nodiscard]] bool writeOut (const char* data, size_t bytes);
    void fail (const char* what, int error);

    juce::String path;
    std::shared_ptr<StreamStatus> status;
    int descriptor = -1;
    std::vector<char> buffer;
    juce::int64 position = 0;

    JUCE_DECLARE_NON_COPYABLE (CheckedFileOutputStream)
};

// A path that is written where it is, not replaced: an existing device or pipe
// (/dev/null, a FIFO). Renaming a finished file over it would put a regular file there.
[[nodiscard]] bool isWrittenInPlace (const juce::File& file);

// Makes a folder with any missing parents; false when it is still missing. Parallel jobs
// may create the same folders at once: one that another made meanwhile counts as made.
[[nodiscard]] bool createFolder (const juce::File& folder);

// fsync of a folder, so that a file just renamed into it keeps its name after a power
// cut; returns an error text or an empty string.
[[nodiscard]] juce::String syncFolder (const juce::File& folder);

// An input's bytes as a reader sees them. The readers take a short or failed read for the
// end of the data and go on with silence; here every read is held against the length the
// input had when this stream was made, and one that falls short (a read error, a file that
// shrinks while it is read) is kept as a failure. Several of these may read one opening of
// the input, each from a place of its own: the reader and the integrity check share it.
class CheckedInputStream final : public juce::InputStream
{
public:
    CheckedInputStream (std::shared_ptr<juce::InputStream> sourceToRead, std::shared_ptr<StreamStatus> statusToKeep);

    juce::int64 getTotalLength() override { return length; }
    bool isExhausted() override { return position >= length; }
    juce::int64 getPosition() override { return position; }
    bool setPosition (juce::int64 newPosition) override;
    int read (void* destination, int bytes) override;

private:
    std::shared_ptr<juce::InputStream> source;
    std::shared_ptr<StreamStatus> status;
    juce::int64 length;
    juce::int64 position;

    JUCE_DECLARE_NON_COPYABLE (CheckedInputStream)
};
