#include "SpectrumSnapshot.h"

SpectrumSnapshot::SpectrumSnapshot() noexcept
{
    for (auto& row : levels)
        for (auto& level : row)
            level.store (displayFloorDb, std::memory_order_relaxed);
}

void SpectrumSnapshot::publish (const DisplayLevels& newLevels, std::uint64_t stamp) noexcept
{
    sequence.fetch_add (1); // odd: writer inside

    for (int row = 0; row < numDisplayRows; ++row)
        for (int band = 0; band < numDisplayBands; ++band)
            levels[row][band].store (newLevels[row][band], std::memory_order_relaxed);

    frameStamp.store (stamp, std::memory_order_relaxed);
    sequence.fetch_add (1); // even again: consistent
}

void SpectrumSnapshot::publishEmpty() noexcept
{
    DisplayLevels empty;

    for (auto& row : empty)
        for (auto& level : row)
            level = displayFloorDb;

    publish (empty, 0);
}

bool SpectrumSnapshot::read (DisplayLevels& destination, std::uint64_t& stamp) const noexcept
{
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        const auto before = sequence.load (std::memory_order_acquire);

        if ((before & 1u) != 0)
            continue;

        for (int row = 0; row < numDisplayRows; ++row)
            for (int band = 0; band < numDisplayBands; ++band)
                destination[row][band] = levels[row][band].load (std::memory_order_relaxed);

        stamp = frameStamp.load (std::memory_order_relaxed);
        std::atomic_thread_fence (std::memory_order_acquire);

        if (sequence.load (std::memory_order_relaxed) == before)
            return true;
    }

    return false;
}
