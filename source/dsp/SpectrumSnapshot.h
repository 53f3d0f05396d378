#pragma once

#include <atomic>
#include <cmath>
#include <cstdint>

// Display bands: 128 log-spaced bands, centred on 20 Hz (band 0) to 20 kHz (band 127).
constexpr int numDisplayBands = 128;
constexpr int numDisplayRows = 3; // input, output, removed
constexpr float displayFloorDb = -120.0f;
constexpr double displayLowestHz = 20.0;     // band 0's centre
constexpr double displayHighestHz = 20000.0; // the last band's

// Per row and band: the levels the display draws, in decibels, and the powers they come
// from, the largest of the band's bins in a frame (DisplayAnalysis). The audio thread
// publishes powers and the reader turns them into decibels, off the audio thread.
using DisplayLevels = float[numDisplayRows][numDisplayBands];
using DisplayPowers = double[numDisplayRows][numDisplayBands];

// A band's level for its power, down to the floor: a power of 0 is displayFloorDb.
[[nodiscard]] inline float displayLevelOf (double power) noexcept
{
    return static_cast<float> (10.0 * std::log10 (power > 1.0e-12 ? power : 1.0e-12));
}

[[nodiscard]] inline double displayBandLowHz (int band) noexcept
{
    return displayLowestHz * std::pow (displayHighestHz / displayLowestHz, (band - 0.5) / (numDisplayBands - 1));
}

[[nodiscard]] inline double displayBandHighHz (int band) noexcept
{
    return displayLowestHz * std::pow (displayHighestHz / displayLowestHz, (band + 0.5) / (numDisplayBands - 1));
}

// Band powers handed from the audio thread to the editor without a lock, read as levels: a
// sequence counter that is odd while the writer is inside lets the reader detect a torn
// copy and retry.
struct SpectrumSnapshot
{
    SpectrumSnapshot() noexcept;

    // Audio thread only.
    void publish (const DisplayPowers& newPowers, std::uint64_t stamp) noexcept;
    void publishEmpty() noexcept;

    // Any one reader thread. Up to three attempts; returns true on a consistent copy.
    // When every attempt fails, whatever the last copying attempt left in the
    // destination stands (it was filled by the caller beforehand).
    bool read (DisplayLevels& destination, std::uint64_t& stamp) const noexcept;

    std::atomic<double> powers[numDisplayRows][numDisplayBands];
    std::atomic<std::uint64_t> sequence { 0 };
    std::atomic<std::uint64_t> frameStamp { 0 };

    // The audio thread never takes a lock, not even inside an atomic.
    static_assert (std::atomic<double>::is_always_lock_free && std::atomic<std::uint64_t>::is_always_lock_free);
};
