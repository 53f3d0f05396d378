#include "dsp/AlignedFloats.h"
#include "dsp/RealFft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <random>
#include <thread>

namespace
{
AlignedFloats randomSignal (int n, unsigned seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
    AlignedFloats x ((size_t) n);

    for (auto& value : x)
        value = uniform (random);

    return x;
}

// The half spectrum by the definition, in double: X[k] = sum x[j] e^(-2 pi i j k / N).
std::vector<std::complex<double>> directTransform (const AlignedFloats& x)
{
    const auto n = (int) x.size();
    std::vector<std::complex<double>> bins ((size_t) (n / 2 + 1));

    for (int k = 0; k <= n / 2; ++k)
        for (int j = 0; j < n; ++j)
            bins[(size_t) k] += (double) x[(size_t) j] * std::polar (1.0, -2.0 * M_PI * (double) ((long) j * k % n) / n);

    return bins;
}

class RealFftOfOrder : public testing::TestWithParam<int>
{
};

TEST_P (RealFftOfOrder, ForwardIsTheDiscreteFourierTransform)
{
    RealFft fft (GetParam());
    const auto n = fft.getSize();
    const auto x = randomSignal (n, 1);
    AlignedFloats spectrum ((size_t) (2 * fft.getNumBins()));
    fft.forward (x.get(), spectrum.get());

    const auto expected = directTransform (x);
    double error = 0.0, energy = 0.0;

    for (size_t k = 0; k < expected.size(); ++k)
    {
        error += std::norm (std::complex<double> (spectrum[2 * k], spectrum[2 * k + 1]) - expected[k]);
        energy += std::norm (expected[k]);
    }

    EXPECT_LT (10.0 * std::log10 (error / energy), -130.0) << RealFft::getBackendName();
}

TEST_P (RealFftOfOrder, InverseUndoesForwardUpToItsScale)
{
    RealFft fft (GetParam());
    const auto n = fft.getSize();
    const auto x = randomSignal (n, 2);
    AlignedFloats spectrum ((size_t) (2 * fft.getNumBins())), y ((size_t) n);
    fft.forward (x.get(), spectrum.get());
    fft.inverse (spectrum.get(), y.get());

    for (int i = 0; i < n; ++i)
        ASSERT_NEAR (y[(size_t) i] / fft.getInverseScale(), x[(size_t) i], 2.0e-6) << "sample " << i;
}

TEST_P (RealFftOfOrder, InverseOfASingleBinIsItsCosine)
{
    RealFft fft (GetParam());
    const auto n = fft.getSize();
    const auto bin = n / 8 + 1;
    AlignedFloats spectrum ((size_t) (2 * fft.getNumBins())), y ((size_t) n);
    spectrum[(size_t) (2 * bin)] = 0.5f * (float) n;
    fft.inverse (spectrum.get(), y.get());

    for (int i = 0; i < n; ++i)
        ASSERT_NEAR (y[(size_t) i] / fft.getInverseScale(), std::cos (2.0 * M_PI * bin * i / n), 1.0e-5) << "sample " << i;
}

INSTANTIATE_TEST_SUITE_P (Sizes, RealFftOfOrder, testing::Values (3, 6, 9, 11));

// Instances made at once on several threads plan safely and compute the same bits as an
// instance made alone: renders must not depend on the process or the instance.
TEST (RealFft, InstancesPlannedConcurrentlyGiveIdenticalBits)
{
    constexpr int order = 11;
    const auto x = randomSignal (1 << order, 3);

    const auto transform = [&x] (RealFft& fft) {
        AlignedFloats spectrum ((size_t) (2 * fft.getNumBins())), y (x.size());
        fft.forward (x.get(), spectrum.get());
        std::vector<float> result (spectrum.begin(), spectrum.end());
        fft.inverse (spectrum.get(), y.get());
        result.insert (result.end(), y.begin(), y.end());
        return result;
    };

    RealFft alone (order);
    const auto reference = transform (alone);

    std::vector<std::vector<float>> results (4);
    std::vector<std::thread> threads;

    for (size_t t = 0; t < results.size(); ++t)
        threads.emplace_back ([&, t] {
            for (const auto o : { 12, 10, order, 13, 9 })
            {
                RealFft fft (o);

                if (o == order)
                    results[t] = transform (fft);
            }
        });

    for (auto& thread : threads)
        thread.join();

    for (const auto& result : results)
    {
        ASSERT_EQ (result.size(), reference.size());
        EXPECT_EQ (std::memcmp (result.data(), reference.data(), reference.size() * sizeof (float)), 0);
    }
}
} // namespace
