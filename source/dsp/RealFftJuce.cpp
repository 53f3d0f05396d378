#include "RealFft.h"

#if ! CALVERIN_FFT_FFTW

 #include "AlignedFloats.h"

 #include <juce_dsp/juce_dsp.h>

 #include <algorithm>

// JUCE's real transforms work in place on 2N floats; the copies in and out keep the
// interface of the FFTW back end.
struct RealFft::Backend
{
    explicit Backend (int order) : fft (order), work ((size_t) (2 << order)) {}

    juce::dsp::FFT fft;
    AlignedFloats work;
};

RealFft::RealFft (int order)
    : size (1 << order), backend (std::make_unique<Backend> (order))
{
}

RealFft::~RealFft() = default;

float RealFft::getInverseScale() const noexcept { return 1.0f; }

void RealFft::forward (const float* time, float* spectrum) noexcept
{
    auto* work = backend->work.get();
    std::copy (time, time + size, work);
    backend->fft.performRealOnlyForwardTransform (work, true);
    std::copy (work, work + size + 2, spectrum);
}

void RealFft::inverse (float* spectrum, float* time) noexcept
{
    auto* work = backend->work.get();
    std::copy (spectrum, spectrum + size + 2, work);
    backend->fft.performRealOnlyInverseTransform (work);
    std::copy (work, work + size, time);
}

const char* RealFft::getBackendName() noexcept { return "juce"; }

#endif
