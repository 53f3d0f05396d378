// The LV2 module in a host that links FFTW itself, as a DAW whose own analysis uses
// Debian's libfftw3f does. The host plans, loads the plug-in, runs it and unloads it, and
// its own FFTW must be as it left it: its plan still transforms right and can be
// destroyed, and its planner still holds the wisdom it gathered. A module that exported
// FFTW's symbols would have its calls bound to the host's copy, and its fftwf_cleanup()
// after its last plan would free the host's planner under the host's feet: the wisdom is
// gone, and destroying the host's plan then reads the planner's freed solvers.
#include "LV2Host.h"

#include <fftw3.h>
#include <gtest/gtest.h>

#include <cmath>
#include <dlfcn.h>
#include <memory>
#include <string>

namespace
{
constexpr int transformSize = 1024;
constexpr int toneBin = 37;

struct FftwFree
{
    void operator() (void* memory) const noexcept { fftwf_free (memory); }
};

struct TransformBuffers
{
    std::unique_ptr<float, FftwFree> time { fftwf_alloc_real (transformSize) };
    std::unique_ptr<fftwf_complex, FftwFree> spectrum { fftwf_alloc_complex (transformSize / 2 + 1) };
};

// A real transform planned by the host, on buffers of its own.
struct HostTransform : TransformBuffers
{
    HostTransform() : plan (fftwf_plan_dft_r2c_1d (transformSize, time.get(), spectrum.get(), FFTW_MEASURE)) {}

    HostTransform (const HostTransform&) = delete;
    HostTransform& operator= (const HostTransform&) = delete;

    ~HostTransform() { fftwf_destroy_plan (plan); }

    // Transforms a cosine at toneBin: the spectrum is N/2 there and 0 elsewhere. Returns
    // the largest error over the spectrum.
    double toneError()
    {
        for (int i = 0; i < transformSize; ++i)
            time.get()[i] = (float) std::cos (2.0 * M_PI * toneBin * i / transformSize);

        fftwf_execute (plan);
        auto largest = 0.0;

        for (int k = 0; k <= transformSize / 2; ++k)
        {
            const auto expected = k == toneBin ? transformSize / 2.0 : 0.0;
            largest = std::max (largest, std::hypot (spectrum.get()[k][0] - expected, (double) spectrum.get()[k][1]));
        }

        return largest;
    }

    fftwf_plan plan;
};

// Whether the host's planner still knows the plan it measured: FFTW_WISDOM_ONLY plans
// from wisdom alone, and gives none when the planner has forgotten it.
bool plannerRemembers()
{
    TransformBuffers buffers;
    auto* fromWisdom = fftwf_plan_dft_r2c_1d (transformSize, buffers.time.get(), buffers.spectrum.get(),
                                              FFTW_MEASURE | FFTW_WISDOM_ONLY);

    if (fromWisdom == nullptr)
        return false;

    fftwf_destroy_plan (fromWisdom);
    return true;
}

std::string libraryOf (const char* symbol)
{
    Dl_info info {};
    const auto* address = dlsym (RTLD_DEFAULT, symbol);
    return address != nullptr && dladdr (address, &info) != 0 && info.dli_fname != nullptr ? info.dli_fname : "";
}

void runThePlugin (double sampleRate, double seconds)
{
    lv2host::World world (CALVERIN_LV2_BUNDLE, CALVERIN_LV2_URI);
    ASSERT_NE (world.plugin, nullptr) << "no plug-in <" CALVERIN_LV2_URI "> in " CALVERIN_LV2_BUNDLE;

    constexpr uint32_t block = 512;
    lv2host::Instance instance (world, sampleRate, block);
    std::vector<std::vector<float>> channels ((size_t) instance.numInputs(),
                                              std::vector<float> ((size_t) (sampleRate * seconds)));

    for (auto& channel : channels)
        for (size_t i = 0; i < channel.size(); ++i)
            channel[i] = (float) (0.3 * std::sin (0.05 * (double) i) * std::exp (-(double) (i % 4800) / 900.0));

    for (size_t start = 0; start + block <= channels[0].size(); start += block)
        instance.run (channels, start, block);

    for (const auto& channel : channels)
        for (const auto sample : channel)
            ASSERT_TRUE (std::isfinite (sample));
}
} // namespace

TEST (HostWithItsOwnFftw, KeepsItsPlanAndItsPlannerAcrossThePluginsLife)
{
    ASSERT_NE (libraryOf ("fftwf_cleanup").find ("libfftw3f.so"), std::string::npos)
        << "this host must use the shared libfftw3f itself, found: " << libraryOf ("fftwf_cleanup");

    HostTransform transform;
    ASSERT_LT (transform.toneError(), 1e-3);
    ASSERT_TRUE (plannerRemembers());

    // Two instances, one after the other: each one's last plan goes with it.
    for (const auto rate : { 48000.0, 44100.0 })
    {
        runThePlugin (rate, 1.0);
        EXPECT_LT (transform.toneError(), 1e-3) << "the host's own plan transforms wrong after the plug-in at " << rate << " Hz";
        EXPECT_TRUE (plannerRemembers()) << "the host's planner lost its wisdom to the plug-in at " << rate << " Hz";
    }

    HostTransform plannedAfter;
    EXPECT_LT (plannedAfter.toneError(), 1e-3);
}
