// The benchmarks' main: the processor and the editor need the framework initialised,
// with this thread as the message thread, before anything is constructed.

#include "dsp/RealFft.h"

#include <juce_events/juce_events.h>

#include <benchmark/benchmark.h>

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    // The engine's own transform back end, as this build chose it: "fftw" or "juce".
    benchmark::AddCustomContext ("fft_backend", RealFft::getBackendName());

    // Where the engine's plans come from on this machine: the stored ones, or the estimate.
    benchmark::AddCustomContext ("fft_plans", RealFft (11).usesStoredPlans() ? "stored" : "estimated");
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
