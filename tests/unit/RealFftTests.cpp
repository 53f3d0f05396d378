/*
 * Checks a real-input FFT against a direct double-precision sum, then its inverse, its form for
 * two signals at once, its determinism across threads and its stored plans. Seeded noise goes
 * through forward or forwardPair, the interleaved real and imaginary floats are compared with
 * directTransform, and inverse or inversePair must bring the noise back once divided by
 * getInverseScale. The parameterised tests share no state: each builds its own RealFft from an
 * order, for a size of 2^order, with buffers to match.
 */
#include "dsp/AlignedFloats.h"
#include "dsp/RealFft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <random>
#include <string>
#include <thread>

namespace
{
AlignedFloats randomSignal (int n, unsigned seed)
{
    // The seed fixes the noise, so a size that fails will fail again on the next run; callers pass
    // different seeds where two signals must differ.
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

    // j * k is reduced modulo n before it becomes an angle, which keeps the argument within one
    // turn and its rounding small. For n = 2048, k = 1024 and j = 2047 the product 2096128 leaves
    // 1024, an angle of -pi.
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

    // Error energy over signal energy: -130 dB is a ratio of 1e-13, about 3e-7 in amplitude, which
    // is a few roundings of a float.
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
    // Half of n, because the bin's mirror image above n / 2 supplies the other half of the cosine.
    // bin = n / 8 + 1 stays clear of 0 and n / 2, which have no mirror image: it is 2 for n = 8.
    // The test relies on the rest of the buffer being zero from construction.
    spectrum[(size_t) (2 * bin)] = 0.5f * (float) n;
    fft.inverse (spectrum.get(), y.get());

    for (int i = 0; i < n; ++i)
        ASSERT_NEAR (y[(size_t) i] / fft.getInverseScale(), std::cos (2.0 * M_PI * bin * i / n), 1.0e-5) << "sample " << i;
}

// The pair's transform is the complex DFT of first + i second, and its inverse undoes it.
TEST_P (RealFftOfOrder, PairIsTheComplexTransformOfBothSignals)
{
    RealFft fft (GetParam(), RealFft::Signals::pair);
    const auto n = fft.getSize();
    const auto first = randomSignal (n, 4), second = randomSignal (n, 5);
    AlignedFloats pair ((size_t) (2 * n)), spectrum ((size_t) (2 * n)), back ((size_t) (2 * n));

    for (size_t i = 0; i < (size_t) n; ++i)
    {
        pair[2 * i] = first[i];
        pair[2 * i + 1] = second[i];
    }

    fft.forwardPair (pair.get(), spectrum.get());
    const auto expectedFirst = directTransform (first), expectedSecond = directTransform (second);
    double error = 0.0, energy = 0.0;

    for (int k = 0; k < n; ++k)
    {
        // Bins above N/2 are the conjugates of their mirror images below.
        const auto mirrored = k > n / 2;
        // With n = 8, k = 6 reads bin 2 and conjugates it; k = 4 is n / 2 itself, the last bin
        // directTransform returns, and is read as it stands.
        const auto half = (size_t) (mirrored ? n - k : k);
        const auto x1 = mirrored ? std::conj (expectedFirst[half]) : expectedFirst[half];
        const auto x2 = mirrored ? std::conj (expectedSecond[half]) : expectedSecond[half];
        const auto expected = x1 + std::complex<double> (0.0, 1.0) * x2;
        error += std::norm (std::complex<double> (spectrum[(size_t) (2 * k)], spectrum[(size_t) (2 * k + 1)]) - expected);
        energy += std::norm (expected);
    }

    EXPECT_LT (10.0 * std::log10 (error / energy), -130.0) << RealFft::getBackendName();

    fft.inversePair (spectrum.get(), back.get());

    for (size_t i = 0; i < 2 * (size_t) n; ++i)
        ASSERT_NEAR (back[i] / fft.getInverseScale(), pair[i], 2.0e-6) << "value " << i;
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
        // The spectrum is copied out before the inverse runs, so the result holds the forward
        // output whatever the inverse does to its input.
        std::vector<float> result (spectrum.begin(), spectrum.end());
        fft.inverse (spectrum.get(), y.get());
        result.insert (result.end(), y.begin(), y.end());
        return result;
    };

    RealFft alone (order);
    const auto reference = transform (alone);

    std::vector<std::vector<float>> results (4);
    std::vector<std::thread> threads;

    // results is sized beforehand and t is captured by value, so each thread writes an element of
    // its own and needs no lock.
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
        // Bytes are compared, not values, so even a zero of the other sign counts as a difference.
        EXPECT_EQ (std::memcmp (result.data(), reference.data(), reference.size() * sizeof (float)), 0);
    }
}
// The plans stored with the build must fit the FFTW it links and any CPU with AVX, for
// which they were measured: otherwise every process quietly falls back to estimated plans.
TEST (RealFft, StoredPlansFitThisBuildForEveryFrameLength)
{
    if (std::string (RealFft::getBackendName()) != "fftw")
        GTEST_SKIP() << "the " << RealFft::getBackendName() << " back end has no stored plans";

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    if (! __builtin_cpu_supports ("avx"))
        GTEST_SKIP() << "the stored plans use AVX, which this CPU lacks";
#else
    GTEST_SKIP() << "the stored plans are made for x86-64";
#endif

    for (int order = 9; order <= 14; ++order)
        for (const auto signals : { RealFft::Signals::one, RealFft::Signals::pair })
            EXPECT_TRUE (RealFft (order, signals).usesStoredPlans()) << "order " << order;
}
} // namespace
