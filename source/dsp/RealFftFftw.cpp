#include "RealFft.h"

#if CALVERIN_FFT_FFTW

 #include "AlignedFloats.h"

 #include <fftw3.h>

 #include <mutex>

namespace
{
// FFTW's planner keeps global state and is not thread-safe, and a host may prepare two
// instances at once on different threads: every plan is made and destroyed under this.
std::mutex& plannerLock()
{
    static std::mutex lock;
    return lock;
}

// FFTW_ESTIMATE chooses the plan from the size and the CPU alone, so every process and
// every instance on one machine computes the same arithmetic and renders the same bits;
// FFTW_MEASURE chooses by timing and can differ from run to run.
constexpr unsigned planFlags = FFTW_ESTIMATE;

// Plans alive in this module, counted under the planner lock. When the last one goes, the
// planner's own tables are freed too: a host that unloads the module would otherwise
// leave them behind at every unload. Estimated plans come out the same when made again.
int livePlanPairs = 0;
} // namespace

struct RealFft::Backend
{
    explicit Backend (int n)
    {
        // Plans are made on buffers aligned as the callers' are, and then run on theirs.
        AlignedFloats time ((size_t) n), spectrum ((size_t) (n + 2));
        const std::lock_guard<std::mutex> planning (plannerLock());
        forwardPlan = fftwf_plan_dft_r2c_1d (n, time.get(), reinterpret_cast<fftwf_complex*> (spectrum.get()), planFlags);
        inversePlan = fftwf_plan_dft_c2r_1d (n, reinterpret_cast<fftwf_complex*> (spectrum.get()), time.get(), planFlags);
        ++livePlanPairs;
    }

    ~Backend()
    {
        const std::lock_guard<std::mutex> planning (plannerLock());
        fftwf_destroy_plan (forwardPlan);
        fftwf_destroy_plan (inversePlan);

        if (--livePlanPairs == 0)
            fftwf_cleanup();
    }

    fftwf_plan forwardPlan = nullptr;
    fftwf_plan inversePlan = nullptr;
};

RealFft::RealFft (int order)
    : size (1 << order), backend (std::make_unique<Backend> (size))
{
}

RealFft::~RealFft() = default;

float RealFft::getInverseScale() const noexcept { return static_cast<float> (size); }

void RealFft::forward (const float* time, float* spectrum) noexcept
{
    fftwf_execute_dft_r2c (backend->forwardPlan, const_cast<float*> (time), reinterpret_cast<fftwf_complex*> (spectrum));
}

void RealFft::inverse (float* spectrum, float* time) noexcept
{
    fftwf_execute_dft_c2r (backend->inversePlan, reinterpret_cast<fftwf_complex*> (spectrum), time);
}

const char* RealFft::getBackendName() noexcept { return "fftw"; }

#endif
