#pragma once

#include <memory>

// The transforms of the engine for a fixed power-of-two size N, behind one interface so
// that the back end is a build choice (CALVERIN_FFT: FFTW or JUCE's own transform).
//
// Signals::one: forward() turns N real samples into the B = N/2 + 1 complex values of
// the non-negative frequencies, stored as interleaved (real, imaginary) pairs in 2B
// floats. inverse() turns such a half spectrum back into N real samples.
//
// Signals::pair: two real signals at once through one complex transform of N points,
// the first as its real part and the second as its imaginary part. forwardPair() takes
// the two as interleaved (first, second) samples in 2N floats and gives the N complex
// values Z of the whole spectrum, interleaved as above: the signals' own spectra are
// (Z[k] + conj Z[N-k]) / 2 and (Z[k] - conj Z[N-k]) / 2i. inversePair() turns such a
// spectrum back into the interleaved pair. A real gain g[k] applied to Z[k] and Z[N-k]
// applies it to bin k of both signals.
//
// The inverses give their result multiplied by getInverseScale() (1 or N): callers fold
// that factor into a gain they apply anyway instead of paying a pass over the frame.
//
// Buffers passed in must be AlignedFloats (64-byte aligned). The constructor plans and
// allocates and may wait for another thread's planning; the transforms do neither and
// may run on the audio thread. Plans are the same in every process on one machine, so
// the same input gives the same bits.
class RealFft final
{
public:
    enum class Signals
    {
        one,
        pair
    };

    explicit RealFft (int order, Signals signals = Signals::one);
    ~RealFft();

    RealFft (const RealFft&) = delete;
    RealFft& operator= (const RealFft&) = delete;

    [[nodiscard]] int getSize() const noexcept { return size; }
    [[nodiscard]] int getNumBins() const noexcept { return size / 2 + 1; }
    [[nodiscard]] Signals getSignals() const noexcept { return signals; }

    // The factor by which an inverse of a forward differs from the input: 1 or N.
    [[nodiscard]] float getInverseScale() const noexcept;

    // Signals::one only.
    void forward (const float* time, float* spectrum) noexcept;

    // Signals::one only. The spectrum is used as work space and left undefined.
    void inverse (float* spectrum, float* time) noexcept;

    // Signals::pair only.
    void forwardPair (const float* pair, float* spectrum) noexcept;

    // Signals::pair only. The spectrum is used as work space and left undefined.
    void inversePair (float* spectrum, float* pair) noexcept;

    // "fftw" or "juce": the back end this build uses.
    [[nodiscard]] static const char* getBackendName() noexcept;

    // True when this object's plans came from the build's stored plans (FFTW wisdom) on
    // this machine rather than from the planner's estimate; false for back ends without.
    [[nodiscard]] bool usesStoredPlans() const noexcept;

private:
    struct Backend;

    int size;
    Signals signals;
    std::unique_ptr<Backend> backend;
};
