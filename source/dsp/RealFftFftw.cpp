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

// Plans measured once (scripts/maintainer/make-fft-wisdom.sh) for every size and kind the
// engine uses, kept in the build. Timed planning would choose afresh in every process and
// change the last bits of a render from run to run; these choices are fixed.
constexpr const char* storedWisdom =
 #include "FftwWisdom.inc"
    ;

// The stored plans were made with this rigour; asking for it with FFTW_WISDOM_ONLY takes
// them or nothing.
constexpr unsigned storedPlanFlags = FFTW_PATIENT;

// Plans alive in this module, counted under the planner lock. When the last one goes, the
// planner's own tables are freed too: a host that unloads the module would otherwise
// leave them behind at every unload.
int livePlanPairs = 0;

// Makes one plan, under the planner lock, from the stored plans alone, or where they do
// not fit this machine (its CPU lacks the instructions they use, or the FFTW build differs
// from the one they were made with) by FFTW_ESTIMATE, which chooses from the size and the
// CPU alone. Both are the same in every process on one machine. The planner forgets all
// it learned before and after, so that no plan depends on what was planned before it.
template <typename MakePlan>
fftwf_plan planReproducibly (MakePlan&& makePlan, bool& fromStoredPlans)
{
    fftwf_forget_wisdom();
    fftwf_plan plan = nullptr;

    if (fftwf_import_wisdom_from_string (storedWisdom) != 0)
        plan = makePlan (storedPlanFlags | FFTW_WISDOM_ONLY);

    fromStoredPlans = plan != nullptr;

    if (plan == nullptr)
    {
        fftwf_forget_wisdom();
        plan = makePlan (FFTW_ESTIMATE);
    }

    fftwf_forget_wisdom();
    return plan;
}
} // namespace

struct RealFft::Backend
{
    Backend (int n, Signals signals)
    {
        // Plans are made on buffers aligned as the callers' are, and then run on theirs.
        AlignedFloats time ((size_t) (2 * n)), spectrum ((size_t) (2 * n));
        auto* complexSpectrum = reinterpret_cast<fftwf_complex*> (spectrum.get());
        auto* complexTime = reinterpret_cast<fftwf_complex*> (time.get());
        const std::lock_guard<std::mutex> planning (plannerLock());
        bool forwardStored = false, inverseStored = false;

        if (signals == Signals::one)
        {
            forwardPlan = planReproducibly ([&] (unsigned flags) { return fftwf_plan_dft_r2c_1d (n, time.get(), complexSpectrum, flags); },
                                            forwardStored);
            inversePlan = planReproducibly ([&] (unsigned flags) { return fftwf_plan_dft_c2r_1d (n, complexSpectrum, time.get(), flags); },
                                            inverseStored);
        }
        else
        {
            forwardPlan = planReproducibly ([&] (unsigned flags) { return fftwf_plan_dft_1d (n, complexTime, complexSpectrum, FFTW_FORWARD, flags); },
                                            forwardStored);
            inversePlan = planReproducibly ([&] (unsigned flags) { return fftwf_plan_dft_1d (n, complexSpectrum, complexTime, FFTW_BACKWARD, flags); },
                                            inverseStored);
        }

        fromStoredPlans = forwardStored && inverseStored;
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
    bool fromStoredPlans = false;
};

RealFft::RealFft (int order, Signals kind)
    : size (1 << order), signals (kind), backend (std::make_unique<Backend> (size, kind))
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

void RealFft::forwardPair (const float* pair, float* spectrum) noexcept
{
    fftwf_execute_dft (backend->forwardPlan, reinterpret_cast<fftwf_complex*> (const_cast<float*> (pair)),
                       reinterpret_cast<fftwf_complex*> (spectrum));
}

void RealFft::inversePair (float* spectrum, float* pair) noexcept
{
    fftwf_execute_dft (backend->inversePlan, reinterpret_cast<fftwf_complex*> (spectrum), reinterpret_cast<fftwf_complex*> (pair));
}

const char* RealFft::getBackendName() noexcept { return "fftw"; }

bool RealFft::usesStoredPlans() const noexcept { return backend->fromStoredPlans; }

#endif
