#pragma once

#include "dsp/BandEnergies.h"

#include <algorithm>
#include <array>
#include <cmath>

// LEARN's capture: the band powers of eight seconds of analysis frames, in a buffer sized
// once, so that the audio thread appends to it without allocating. The plug-in captures
// into it; whole-take learning (the renderer's, the web page's) cuts a take into captures
// of the same length.
class BandCapture final
{
public:
    static constexpr double seconds = 8.0;
    static constexpr int capacity = 2048; // frames: eight seconds at the shortest hop

    // The frames of one capture at this rate and hop, at most the buffer's.
    [[nodiscard]] static int lengthFor (double sampleRate, int hop) noexcept
    {
        return std::clamp (static_cast<int> (std::ceil (sampleRate * seconds / hop)), 1, capacity);
    }

    void prepare (double sampleRate, int hop) noexcept
    {
        length = lengthFor (sampleRate, hop);
        count = 0;
    }

    void restart() noexcept { count = 0; }

    // Appends one frame's powers to a capture that is not complete; true when it is now.
    bool append (const BandEnergies& energies) noexcept
    {
        frames[(size_t) count] = energies;
        ++count;
        return count == length;
    }

    [[nodiscard]] bool isComplete() const noexcept { return count >= length; }
    [[nodiscard]] float progress() const noexcept { return static_cast<float> (count) / static_cast<float> (length); }
    [[nodiscard]] int getLength() const noexcept { return length; }
    [[nodiscard]] int getCount() const noexcept { return count; }
    [[nodiscard]] const BandEnergies* data() const noexcept { return frames.data(); }

private:
    std::array<BandEnergies, capacity> frames {};
    int length = 750;
    int count = 0;
};
