#pragma once

#include <cstdint>
#include <vector>

// Deterministic test material.
namespace TestSignals
{
// Uniform white noise in [-amplitude, amplitude] from a fixed seed.
std::vector<double> whiteNoise (int numSamples, double amplitude, std::uint32_t seed);

// A sine of the given frequency and amplitude.
std::vector<double> sine (int numSamples, double frequency, double sampleRate, double amplitude);

// Bursts of noise of burstSeconds separated by silences of gapSeconds.
std::vector<double> noiseBursts (double totalSeconds, double burstSeconds, double gapSeconds,
                                 double sampleRate, double amplitude, std::uint32_t seed);

// The statistical model of a diffuse room: an independent noise whose power follows the
// dry signal's power through a one-pole decay of 60 dB in rt60 seconds, scaled so that
// a long steady sound gets reverberation at reverbToDirectDb.
std::vector<double> roomReverb (const std::vector<double>& dry, double rt60, double sampleRate,
                                double reverbToDirectDb, std::uint32_t seed);

// Element-wise sum.
std::vector<double> mix (const std::vector<double>& a, const std::vector<double>& b);
} // namespace TestSignals
