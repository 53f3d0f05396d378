/*
 * Clears the buffer first and reads only what lies before end: with 100 samples left, a 512-sample
 * buffer gets 100 read and 412 zeros; past end nothing is read.
 */
#include "BlockReading.h"

#include <algorithm>

juce::String readBlock (juce::AudioFormatReader& reader, juce::AudioBuffer<float>& buffer, juce::int64 position,
                        juce::int64 end, const std::function<juce::String()>& readError)
{
    buffer.clear();
    const auto available = std::clamp (end - position, juce::int64 { 0 }, (juce::int64) buffer.getNumSamples());

    if (available > 0 && ! reader.read (&buffer, 0, (int) available, position, true, true))
        return "cannot read the input";

    return readError != nullptr ? readError() : juce::String();
}
