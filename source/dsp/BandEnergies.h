#pragma once

// Powers of one analysis frame of the unprocessed input in four bands:
// 20-250 Hz, 250-1000 Hz, 1-4 kHz and 4-20 kHz.
struct BandEnergies
{
    static constexpr int numBands = 4;
    float power[numBands] {};
};
