// The benchmarks' main: the processor and the editor need the framework initialised,
// with this thread as the message thread, before anything is constructed.

#include <juce_events/juce_events.h>
#include <juce_dsp/juce_dsp.h>

#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

namespace
{
// Which FFT the framework picked: its own, or FFTW loaded at run time.
[[nodiscard]] std::string fftBackend()
{
    const juce::dsp::FFT fft (11);
    std::ifstream maps ("/proc/self/maps");
    std::string line;

    while (std::getline (maps, line))
        if (line.find ("libfftw3f") != std::string::npos)
            return "FFTW (libfftw3f)";

    return "JUCE built-in";
}
} // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    benchmark::AddCustomContext ("fft_backend", fftBackend());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
