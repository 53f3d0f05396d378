#pragma once

#include <random>
#include <vector>

// Noise at about -20 dBFS: content does not change the engine's work, but silence could
// hide denormal costs.
[[nodiscard]] inline std::vector<float> testNoise (size_t length, unsigned seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> uniform (-0.17f, 0.17f);
    std::vector<float> samples (length);

    for (auto& sample : samples)
        sample = uniform (random);

    return samples;
}
