/*
 * Runs the transforms through one juce::dsp::FFT, which serves both signal kinds and both
 * directions. Single-signal calls go through one scratch buffer per object, so they must not
 * overlap on the same object. Pair calls run straight between the caller's buffers.
 */
#include "RealFft.h"

#if ! CALVERIN_FFT_FFTW

 #include "AlignedFloats.h"

 #include <juce_dsp/juce_dsp.h>

 #include <algorithm>

// JUCE's real transforms work in place on 2N floats; the copies in and out keep the
// interface of the FFTW back end. Its complex transform takes interleaved pairs as they are.
struct RealFft::Backend
{
    // 2 << order is 2N floats: order 11 gives N = 2048 and 4096 floats.
    explicit Backend (int order) : fft (order), work ((size_t) (2 << order)) {}

    juce::dsp::FFT fft;
    AlignedFloats work;
};

RealFft::RealFft (int order, Signals kind)
    : size (1 << order), signals (kind), backend (std::make_unique<Backend> (order))
{
}

RealFft::~RealFft() = default;

// JUCE's inverse already divides by N, so no factor is left for callers.
float RealFft::getInverseScale() const noexcept { return 1.0f; }

void RealFft::forward (const float* time, float* spectrum) noexcept
{
    auto* work = backend->work.get();
    std::copy (time, time + size, work);
    backend->fft.performRealOnlyForwardTransform (work, true);
    // N/2 + 1 complex bins fill N + 2 floats, 2050 for N = 2048.
    std::copy (work, work + size + 2, spectrum);
}

void RealFft::inverse (float* spectrum, float* time) noexcept
{
    auto* work = backend->work.get();
    // Transforming a copy leaves the caller's spectrum unchanged here.
    std::copy (spectrum, spectrum + size + 2, work);
    backend->fft.performRealOnlyInverseTransform (work);
    std::copy (work, work + size, time);
}

void RealFft::forwardPair (const float* pair, float* spectrum) noexcept
{
    backend->fft.perform (reinterpret_cast<const juce::dsp::Complex<float>*> (pair),
                          reinterpret_cast<juce::dsp::Complex<float>*> (spectrum), false);
}

void RealFft::inversePair (float* spectrum, float* pair) noexcept
{
    // The final true selects the inverse direction.
    backend->fft.perform (reinterpret_cast<const juce::dsp::Complex<float>*> (spectrum),
                          reinterpret_cast<juce::dsp::Complex<float>*> (pair), true);
}

const char* RealFft::getBackendName() noexcept { return "juce"; }

bool RealFft::usesStoredPlans() const noexcept { return false; }

#endif
