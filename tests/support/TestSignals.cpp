/*
 * Builds test material as vectors of double samples: noise and sines made directly, bursts cut out
 * of that noise, and reverberation derived from a dry signal. Randomness comes from generators
 * created inside each call from the caller's seed, so repeated calls with the same arguments
 * agree. roomReverb returns the reverberation alone; mix adds it to the dry signal.
 */
#include "TestSignals.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace TestSignals
{
std::vector<double> whiteNoise (int numSamples, double amplitude, std::uint32_t seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<double> uniform (-amplitude, amplitude);
    std::vector<double> samples ((size_t) numSamples);

    for (auto& sample : samples)
        sample = uniform (random);

    return samples;
}

std::vector<double> sine (int numSamples, double frequency, double sampleRate, double amplitude)
{
    std::vector<double> samples ((size_t) numSamples);

    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = amplitude * std::sin (2.0 * M_PI * frequency * (double) i / sampleRate);

    return samples;
}

std::vector<double> noiseBursts (double totalSeconds, double burstSeconds, double gapSeconds,
                                 double sampleRate, double amplitude, std::uint32_t seed)
{
    const auto total = (int) (totalSeconds * sampleRate);
    auto samples = whiteNoise (total, amplitude, seed);
    const auto period = burstSeconds + gapSeconds;

    // The noise is drawn for the full length and then gated: with bursts of 0.35 s and gaps of
    // 1.15 s, the sample at 1.6 s has phase 0.1 and stays, the one at 2.0 s has phase 0.5 and is
    // zeroed.
    for (int i = 0; i < total; ++i)
        if (std::fmod (i / sampleRate, period) >= burstSeconds)
            samples[(size_t) i] = 0.0;

    return samples;
}
std::vector<double> roomReverb (const std::vector<double>& dry, double rt60, double sampleRate,
                                double reverbToDirectDb, std::uint32_t seed)
{
    std::mt19937 random (seed);
    std::normal_distribution<double> gaussian (0.0, 1.0);
    // Power factor per sample: after rt60 * sampleRate samples the product is 10^-6, a fall of 60
    // dB.
    const auto keep = std::pow (10.0, -6.0 / (rt60 * sampleRate));
    const auto level = std::pow (10.0, reverbToDirectDb / 10.0);
    std::vector<double> reverb (dry.size());
    double power = 0.0;

    for (size_t i = 0; i < dry.size(); ++i)
    {
        // The weight 1 - keep makes the smoothed power settle at the dry power for a steady sound,
        // so level alone sets the ratio.
        power = keep * power + (1.0 - keep) * dry[i] * dry[i];
        reverb[i] = std::sqrt (level * power) * gaussian (random);
    }

    return reverb;
}

std::vector<double> mix (const std::vector<double>& a, const std::vector<double>& b)
{
    std::vector<double> sum (std::max (a.size(), b.size()), 0.0);

    for (size_t i = 0; i < a.size(); ++i)
        sum[i] += a[i];

    for (size_t i = 0; i < b.size(); ++i)
        sum[i] += b[i];

    return sum;
}
} // namespace TestSignals
