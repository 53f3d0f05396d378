#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>

// Fills the buffer with the input from position on, and with silence from end on (the
// file's end, or the end of the part being read). Returns an error text or an empty
// string; readError, polled after every read, says why one fell short, since the readers
// fill what they could not read with silence and carry on.
[[nodiscard]] juce::String readBlock (juce::AudioFormatReader& reader, juce::AudioBuffer<float>& buffer, juce::int64 position,
                                      juce::int64 end, const std::function<juce::String()>& readError);
