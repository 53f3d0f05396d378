#pragma once

#include "TestNoise.h"
#include "dsp/AlignedFloats.h"

#include <fftw3.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <vector>

// The floor beneath the engine's transforms: one real forward and one real inverse FFTW
// transform of N points per channel and hop, planned with FFTW_MEASURE on aligned buffers.
// A measured plan depends on the timings the planner saw, and a busy machine can leave it a
// slow one: the planner runs three times and the fastest pair of plans is kept.
class TransformFloor
{
public:
    explicit TransformFloor (int order)
        : time ((size_t) (1 << order)), spectrum ((size_t) ((1 << order) + 2))
    {
        const auto noise = testNoise ((size_t) (1 << order), 4);
        auto fastest = std::numeric_limits<double>::max();

        for (int attempt = 0; attempt < 3; ++attempt)
        {
            fftwf_forget_wisdom();
            Plans candidate (order, time.get(), spectrum.get());
            std::copy (noise.begin(), noise.end(), time.begin());
            const auto seconds = candidate.secondsPerPair (time.get(), spectrum.get());

            if (seconds < fastest)
            {
                fastest = seconds;
                plans.swap (candidate);
            }
        }

        std::copy (noise.begin(), noise.end(), time.begin());
    }

    TransformFloor (const TransformFloor&) = delete;
    TransformFloor& operator= (const TransformFloor&) = delete;

    void run (int channels) noexcept
    {
        for (int c = 0; c < channels; ++c)
            plans.execute();

        // The unnormalised inverse grows the signal by N per round: scaling back keeps it finite.
        time[0] = spectrum[0] * 1.0e-9f;
    }

    [[nodiscard]] float probe() const noexcept { return time[1]; }

private:
    struct Plans
    {
        Plans() = default;

        Plans (int order, float* time, float* spectrum)
        {
            auto* bins = reinterpret_cast<fftwf_complex*> (spectrum);
            forward = fftwf_plan_dft_r2c_1d (1 << order, time, bins, FFTW_MEASURE);
            inverse = fftwf_plan_dft_c2r_1d (1 << order, bins, time, FFTW_MEASURE);
        }

        Plans (const Plans&) = delete;
        Plans& operator= (const Plans&) = delete;

        ~Plans()
        {
            if (forward != nullptr)
                fftwf_destroy_plan (forward);

            if (inverse != nullptr)
                fftwf_destroy_plan (inverse);
        }

        void swap (Plans& other) noexcept
        {
            std::swap (forward, other.forward);
            std::swap (inverse, other.inverse);
        }

        void execute() const noexcept
        {
            fftwf_execute (forward);
            fftwf_execute (inverse);
        }

        // The median of a few hundred timed pairs.
        [[nodiscard]] double secondsPerPair (float* time, float* spectrum) const
        {
            std::vector<double> seconds (301);

            for (auto& s : seconds)
            {
                const auto start = std::chrono::steady_clock::now();
                execute();
                s = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
                time[0] = spectrum[0] * 1.0e-9f;
            }

            std::nth_element (seconds.begin(), seconds.begin() + 150, seconds.end());
            return seconds[150];
        }

        fftwf_plan forward = nullptr, inverse = nullptr;
    };

    AlignedFloats time, spectrum;
    Plans plans;
};
