#include "SpectrumSnapshot.h"

SpectrumSnapshot::SpectrumSnapshot() noexcept
{
    for (auto& row : powers)
        for (auto& power : row)
            power.store (0.0, std::memory_order_relaxed);
}

void SpectrumSnapshot::publish (const DisplayPowers& newPowers, std::uint64_t stamp) noexcept
{
    sequence.fetch_add (1); // odd: writer inside

    for (int row = 0; row < numDisplayRows; ++row)
        for (int band = 0; band < numDisplayBands; ++band)
            powers[row][band].store (newPowers[row][band], std::memory_order_relaxed);

    frameStamp.store (stamp, std::memory_order_relaxed);
    sequence.fetch_add (1); // even again: consistent
}

void SpectrumSnapshot::publishEmpty() noexcept
{
    const DisplayPowers silence {};
    publish (silence, 0);
}

bool SpectrumSnapshot::read (DisplayLevels& destination, std::uint64_t& stamp) const noexcept
{
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        const auto before = sequence.load (std::memory_order_acquire);

        if ((before & 1u) != 0)
            continue;

        DisplayPowers copy;

        for (int row = 0; row < numDisplayRows; ++row)
            for (int band = 0; band < numDisplayBands; ++band)
                copy[row][band] = powers[row][band].load (std::memory_order_relaxed);

        const auto copiedStamp = frameStamp.load (std::memory_order_relaxed);
        std::atomic_thread_fence (std::memory_order_acquire);
        const auto consistent = sequence.load (std::memory_order_relaxed) == before;

        for (int row = 0; row < numDisplayRows; ++row)
            for (int band = 0; band < numDisplayBands; ++band)
                destination[row][band] = displayLevelOf (copy[row][band]);

        stamp = copiedStamp;

        if (consistent)
            return true;
    }

    return false;
}
