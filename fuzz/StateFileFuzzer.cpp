#include "render/RenderSettings.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

// Any bytes as a state file of the renderer or the Python module: a host's block, the
// same block inside a VST3 preset or project, or the XML text. Either the file is refused
// with a reason, or it loads into a processor whose every parameter holds a value inside
// its range, and whose saved state loads back to the same values.
namespace
{
juce::ScopedJuceInitialiser_GUI* juceLifetime = nullptr;
CalverinProcessor* probe = nullptr;
CalverinProcessor* processor = nullptr;

void require (bool condition, const char* what)
{
    if (condition)
        return;

    std::fprintf (stderr, "violated: %s\n", what);
    std::abort();
}

std::vector<float> parameterValues()
{
    std::vector<float> values;

    for (auto* parameter : processor->getParameters())
    {
        const auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        require (ranged != nullptr, "every parameter is ranged");
        const auto value = ranged->convertFrom0to1 (ranged->getValue());
        const auto& range = ranged->getNormalisableRange();
        require (std::isfinite (value) && value >= range.start && value <= range.end, "values stay in range");
        values.push_back (value);
    }

    return values;
}
} // namespace

// The entry points libFuzzer calls, declared as its own header would.
extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

// JUCE and the processors live until the process ends (see StateFuzzer.cpp).
extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    juceLifetime = new juce::ScopedJuceInitialiser_GUI();
    probe = new CalverinProcessor();
    processor = new CalverinProcessor();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    // A memory block of exactly the file's size, as the file is read.
    const juce::MemoryBlock file (data, size);
    RenderSettings settings;

    if (settings.loadStateData (file, *probe).isNotEmpty())
        return 0;

    settings.applyTo (*processor);
    const auto values = parameterValues();
    juce::MemoryBlock saved;
    processor->getStateInformation (saved);
    processor->setStateInformation (saved.getData(), (int) saved.getSize());
    require (parameterValues() == values, "a saved state loads back to the same values");
    return 0;
}
