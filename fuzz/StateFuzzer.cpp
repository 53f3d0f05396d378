#include "ParameterChecks.h"

#include <algorithm>
#include <cstdint>
#include <vector>

// Any bytes a host hands back as the plug-in's state. A load may change the parameters or
// nothing at all, but afterwards every parameter holds a value inside its range, and the
// state saved then loads back to the same values.
namespace
{
juce::ScopedJuceInitialiser_GUI* juceLifetime = nullptr;
CalverinProcessor* processor = nullptr;

juce::MemoryBlock saved()
{
    juce::MemoryBlock block;
    processor->getStateInformation (block);
    return block;
}
} // namespace

// The entry points libFuzzer calls, declared as its own header would.
extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

// libFuzzer ends the process with exit(), when JUCE's shutdown would run after statics
// it relies on are gone: JUCE and the processor live until the process ends.
extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    juceLifetime = new juce::ScopedJuceInitialiser_GUI();
    processor = new CalverinProcessor();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    // The host passes the size as an int; a heap copy of exactly that size lets the
    // sanitizer see any read past the end.
    const auto length = (int) std::min (size, (std::size_t) 1 << 20);
    std::unique_ptr<char[]> copy (new char[(std::size_t) length]);
    std::copy_n (data, length, copy.get());
    processor->setStateInformation (copy.get(), length);

    const auto values = checkedParameterValues (*processor);
    const auto state = saved();
    processor->setStateInformation (state.getData(), (int) state.getSize());
    require (checkedParameterValues (*processor) == values, "a saved state loads back to the same values");
    return 0;
}
