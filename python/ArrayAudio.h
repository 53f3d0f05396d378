#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>

// Audio in memory as the renderer's file reader and writer see it: frames of interleaved
// samples (numpy's C order for an array of shape (frames, channels)), handed over as
// floats. The renderer reads and writes 32-bit float files the same way, which is what
// makes an array's render equal the file's to the bit.
template <typename Sample>
class InterleavedReader final : public juce::AudioFormatReader
{
public:
    InterleavedReader (const Sample* frames, juce::int64 numFrames, int channels, double rate)
        : juce::AudioFormatReader (nullptr, "array"), samples (frames)
    {
        sampleRate = rate;
        bitsPerSample = 32;
        lengthInSamples = numFrames;
        numChannels = (unsigned int) channels;
        usesFloatingPointData = true;
    }

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override
    {
        const auto channels = (juce::int64) numChannels;
        const auto available = (int) std::clamp (lengthInSamples - startSampleInFile, juce::int64 { 0 }, (juce::int64) numSamples);

        for (int c = 0; c < numDestChannels; ++c)
        {
            if (destChannels[c] == nullptr)
                continue;

            auto* destination = reinterpret_cast<float*> (destChannels[c]) + startOffsetInDestBuffer;
            const auto* source = samples + startSampleInFile * channels + std::min ((juce::int64) c, channels - 1);

            for (int i = 0; i < available; ++i)
                destination[i] = static_cast<float> (source[i * channels]);

            std::fill (destination + available, destination + numSamples, 0.0f);
        }

        return true;
    }

private:
    const Sample* samples;
};

// Takes what the renderer writes into interleaved frames; refuses more than it holds.
template <typename Sample>
class InterleavedWriter final : public juce::AudioFormatWriter
{
public:
    InterleavedWriter (Sample* frames, juce::int64 numFrames, int channels, double rate)
        : juce::AudioFormatWriter (nullptr, "array", rate, (unsigned int) channels, 32), samples (frames), capacity (numFrames)
    {
        usesFloatingPointData = true;
    }

    bool write (const int** samplesToWrite, int numSamples) override
    {
        if (numSamples > capacity - written)
            return false;

        const auto channels = (juce::int64) numChannels;

        for (juce::int64 c = 0; c < channels; ++c)
        {
            const auto* source = reinterpret_cast<const float*> (samplesToWrite[c]);
            auto* destination = samples + written * channels + c;

            for (int i = 0; i < numSamples; ++i)
                destination[i * channels] = static_cast<Sample> (source[i]);
        }

        written += numSamples;
        return true;
    }

private:
    Sample* samples;
    juce::int64 capacity;
    juce::int64 written = 0;
};
