#pragma once

// The learning status, as the editor shows it. Stored as an int in an atomic.
enum class LearnState : int
{
    idle = 0,
    capturing = 1,
    estimating = 2,
    learned = 3,
    notEnoughAudio = 4,
    noClearTail = 5,
    cancelled = 6,
    unavailable = 7
};

// Commands from the message thread (and host calls) to the audio thread.
enum class LearnCommand : int
{
    none = 0,
    start = 1,
    cancel = 2
};
