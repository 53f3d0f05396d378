#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

// How writing to standard output went, kept apart from the stream, which its writer
// owns and deletes.
struct StandardOutputStatus
{
    bool readerClosed = false;   // the reader went away (EPIPE): a quiet stop
    bool headerMismatch = false; // the writer's final header differs from the one sent first
    juce::String error;          // any other failure to write
};

// Standard output for the audio writers, which write their header first and go back
// to complete it when they finish. A pipe cannot go back, so everything is held until
// release() hands over the finished header, computed up front from the output's length
// (see finishedHeader), and is then sent as it comes. When the writer later goes back to
// rewrite its header, the bytes are compared with what was sent (WAV, AIFF) or, where
// the format has a convention for what a stream cannot fill in (FLAC: no length and no
// checksum in its STREAMINFO), dropped.
class StandardOutputStream : public juce::OutputStream
{
public:
    // name: what the messages call the destination ("standard output", or a device's path).
    StandardOutputStream (int descriptorToWrite, std::shared_ptr<StandardOutputStatus> statusToKeep,
                          juce::String name = "standard output");
    ~StandardOutputStream() override;

    // finishedHeaderBytes replaces the start of what was held; empty keeps it as written.
    void release (const juce::MemoryBlock& finishedHeaderBytes);

    void flush() override;
    bool setPosition (juce::int64 newPosition) override;
    juce::int64 getPosition() override { return position; }
    bool write (const void* data, size_t bytes) override;

private:
    void send (const char* data, size_t bytes);

    int descriptor;
    std::shared_ptr<StandardOutputStatus> status;
    juce::String name;
    std::vector<char> pending; // held before release(), buffered after it
    juce::MemoryBlock header;  // what was sent as the header
    juce::int64 length = 0;    // bytes in the stream so far
    juce::int64 position = 0;
    bool released = false;

    JUCE_DECLARE_NON_COPYABLE (StandardOutputStream)
};

// The header a writer of this format leaves at the start of a file of the given length:
// a writer on a scratch stream is given that many frames of silence and closed.
// Empty when the format cannot hold that length.
[[nodiscard]] juce::MemoryBlock finishedHeader (juce::AudioFormat& format, double sampleRate, int numChannels,
                                                int bitsPerSample, juce::int64 frames);
