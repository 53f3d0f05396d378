#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

// JUCE is initialised once for the whole run: the parameter tree, async updates and the
// editor need a message manager, and this thread is its message thread.
int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
