#include "ParameterChecks.h"
#include "render/RenderSettings.h"

#include <cstdint>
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
    const auto values = checkedParameterValues (*processor);
    juce::MemoryBlock saved;
    processor->getStateInformation (saved);
    processor->setStateInformation (saved.getData(), (int) saved.getSize());
    require (checkedParameterValues (*processor) == values, "a saved state loads back to the same values");
    return 0;
}
