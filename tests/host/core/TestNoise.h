#pragma once

#include <random>
#include <vector>

// Uniform noise from a seed, the same in every process: the host side's test material
// (the benchmarks, the wine test). At the default amplitude it is about -20 dBFS: content
// does not change the engine's work, but silence could hide denormal costs.
[[nodiscard]] inline std::vector<float> testNoise (size_t length, unsigned seed, float amplitude = 0.17f)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> uniform (-amplitude, amplitude);
    std::vector<float> samples (length);

    for (auto& sample : samples)
        sample = uniform (random);

    return samples;
}
