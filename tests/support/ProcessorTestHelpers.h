#pragma once

#include "processor/CalverinProcessor.h"

#include <vector>

// Processes one block of the given channels (each a copy of the material) and returns
// the buffer.
template <typename Sample>
juce::AudioBuffer<Sample> processBlockOf (CalverinProcessor& processor, const std::vector<double>& material,
                                          int numChannels, size_t start, int numSamples, bool hostBypassed = false)
{
    juce::AudioBuffer<Sample> buffer (numChannels, numSamples);

    for (int c = 0; c < numChannels; ++c)
        for (int j = 0; j < numSamples; ++j)
            buffer.setSample (c, j, static_cast<Sample> (start + (size_t) j < material.size() ? material[start + (size_t) j] : 0.0));

    juce::MidiBuffer midi;

    if (hostBypassed)
        processor.processBlockBypassed (buffer, midi);
    else
        processor.processBlock (buffer, midi);

    return buffer;
}

// Runs material through in blocks and returns channel 0 of the output.
template <typename Sample = float>
std::vector<double> processAll (CalverinProcessor& processor, const std::vector<double>& material,
                                int numChannels = 2, int blockSize = 512)
{
    std::vector<double> output;
    output.reserve (material.size());

    for (size_t start = 0; start < material.size(); start += (size_t) blockSize)
    {
        const auto length = (int) std::min ((size_t) blockSize, material.size() - start);
        const auto buffer = processBlockOf<Sample> (processor, material, numChannels, start, length);

        for (int j = 0; j < length; ++j)
            output.push_back (buffer.getSample (0, j));
    }

    return output;
}

inline void setParameter (CalverinProcessor& processor, const char* id, float plainValue)
{
    auto* parameter = processor.parameters.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

inline float parameterValue (const CalverinProcessor& processor, const char* id)
{
    return processor.parameters.getRawParameterValue (id)->load();
}

// Lets the message thread run (asynchronous hand-overs, window events) until the condition
// holds; false if it does not within the timeout.
template <typename Condition>
bool dispatchMessagesUntil (Condition condition, int timeoutMs = 10000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;

        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    return true;
}
