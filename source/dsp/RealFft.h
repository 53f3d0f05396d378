#pragma once

#include <memory>

// The real-input transform of a fixed power-of-two size N, behind one interface so that
// the back end is a build choice (CALVERIN_FFT: FFTW or JUCE's own transform).
//
// forward() turns N real samples into the B = N/2 + 1 complex values of the
// non-negative frequencies, stored as interleaved (real, imaginary) pairs in 2B floats.
// inverse() turns such a half spectrum back into N real samples, multiplied by
// getInverseScale() away from the true inverse: callers fold that factor into a gain
// they apply anyway instead of paying a pass over the frame.
//
// Buffers passed in must be AlignedFloats (64-byte aligned): the time signal holds N
// floats, the spectrum 2B. The constructor plans and allocates and may wait for another
// thread's planning; forward() and inverse() do neither and may run on the audio thread.
class RealFft final
{
public:
    explicit RealFft (int order);
    ~RealFft();

    RealFft (const RealFft&) = delete;
    RealFft& operator= (const RealFft&) = delete;

    [[nodiscard]] int getSize() const noexcept { return size; }
    [[nodiscard]] int getNumBins() const noexcept { return size / 2 + 1; }

    // The factor by which inverse (forward (x)) differs from x: 1 or N.
    [[nodiscard]] float getInverseScale() const noexcept;

    void forward (const float* time, float* spectrum) noexcept;

    // The spectrum is used as work space and left undefined.
    void inverse (float* spectrum, float* time) noexcept;

    // "fftw" or "juce": the back end this build uses.
    [[nodiscard]] static const char* getBackendName() noexcept;

private:
    struct Backend;

    int size;
    std::unique_ptr<Backend> backend;
};
