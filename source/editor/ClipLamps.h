#pragma once

#include "../style/SpectrumScale.h"
#include "LivePart.h"

#include <atomic>

// The two output clip lamps (left, right). The audio thread raises a channel's flag when
// it clips; a poll takes the flag and keeps the lamp lit for about 1.5 s after the last
// clip. The caption, the bezels and the letters belong to the cached face.
class ClipLamps final : public LivePart
{
public:
    static constexpr int holdDuration = SpectrumScale::clipHoldTicks;

    explicit ClipLamps (std::atomic<bool> (&clipFlagsToTake)[2]);

    // One poll: takes both flags, counts the holds down, and repaints a lamp that turned
    // on or off.
    void poll (juce::RectangleList<int>& repainted);

    [[nodiscard]] int getHoldTicks (int channel) const noexcept { return holdTicks[channel]; }

    // The lamps' part of the face, in canvas units.
    static void paintFace (juce::Graphics& g);

    void paint (juce::Graphics& g) override;

private:
    std::atomic<bool> (&clipFlags)[2];
    int holdTicks[2] { 0, 0 };
    bool shownLit[2] { false, false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ClipLamps)
};
