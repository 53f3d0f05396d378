#include "editor/CalverinEditor.h"

#include <benchmark/benchmark.h>

#include <cmath>

// One full editor paint (face, knobs, read-outs, buttons, spectrum) into an offscreen
// image: the work the 33 ms timer asks for 30 times a second.
namespace
{
void paintEditor (benchmark::State& state)
{
    CalverinProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    CalverinEditor editor (processor);
    editor.setSize (static_cast<int> (state.range (0)), static_cast<int> (state.range (1)));

    // Curves with some shape, so the spectrum paths are as long as they get.
    DisplayLevels levels;

    for (int row = 0; row < numDisplayRows; ++row)
        for (int band = 0; band < numDisplayBands; ++band)
            levels[row][band] = -30.0f - 10.0f * static_cast<float> (row) + 12.0f * std::sin (0.21f * static_cast<float> (band));

    processor.spectrumSnapshot.publish (levels, 1);
    editor.timerCallback();

    juce::Image image (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);

    for (auto _ : state)
    {
        juce::Graphics g (image);
        editor.paintEntireComponent (g, true);
        benchmark::DoNotOptimize (image.getPixelAt (480, 300));
    }
}
} // namespace

BENCHMARK (paintEditor)->Args ({ 960, 620 })->Args ({ 1440, 930 })->Unit (benchmark::kMillisecond);
