#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <vector>

// Standard input, read to its end and held so that it can be read again and from any
// position, as the readers and whole-take learning need: in memory up to a limit, and
// beyond it in a temporary file that is unlinked as soon as it is made, so that nothing
// is left behind however the program ends. A media file's decoded audio is held the same way.
class HeldInput
{
public:
    static constexpr size_t defaultMemoryLimit = (size_t) 64 << 20; // 64 MiB

    // what is held, for messages; namePart goes into the temporary file's name.
    explicit HeldInput (juce::String whatIsHeld = "standard input", juce::String namePart = "stdin")
        : what (std::move (whatIsHeld)), name (std::move (namePart))
    {
    }

    ~HeldInput();

    // Reads the descriptor to its end; returns an error text or an empty string. shouldStop
    // is asked before each read, after one a signal interrupted too.
    juce::String readAll (int descriptor, size_t memoryLimit = defaultMemoryLimit, const std::function<bool()>& shouldStop = nullptr);

    // Adds bytes at the end; returns an error text or an empty string.
    juce::String append (const void* data, size_t bytes, size_t memoryLimit = defaultMemoryLimit);

    [[nodiscard]] std::unique_ptr<juce::InputStream> createInputStream() const;
    [[nodiscard]] juce::int64 getSize() const noexcept { return size; }

private:
    juce::String spill (const void* data, size_t bytes);

    juce::String what, name;
    std::vector<char> memory;
    int spillDescriptor = -1;
    juce::int64 size = 0;

    JUCE_DECLARE_NON_COPYABLE (HeldInput)
};
