/*
 * Compares ReverbSuppressor's frame powers, band energies and raw gains with values worked out
 * independently here, then runs whole signals through SpectralEngine and checks the gains and the
 * sound that come out. In the parameterised tests a SpectrumFeed supplies each frame's spectrum
 * and keeps the per-channel spectra it was built from, so expected powers can be summed from them.
 * PlainEstimate runs beside the suppressor with recursive state of its own, so both must see the
 * same frames in the same order from a fresh start. Where controls are smoothed, smoothControls
 * comes before processFrame, and the getters then describe the frame just processed.
 */
#include "EngineTestHelpers.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>

namespace
{
// One hop is a quarter of a 2048-point frame, 512 samples or about 10.7 ms, the same fftSize / 4 /
// rate that the raw gain test passes.
constexpr double hopSeconds48k = 512.0 / 48000.0;

// Spectra of noise whose level changes from frame to frame, with a few strong tones and
// silent stretches, so that onsets, decays, tonal peaks and empty bins all occur.
//
// next() gives the frame as the engine's transform does: one channel's half spectrum, or
// for two channels their pair's whole spectrum Z[k] = X1[k] + i X2[k] (RealFft.h).
class SpectrumFeed
{
public:
    // The pair buffer holds a whole complex spectrum of 2 * (numBins - 1) bins at two floats each:
    // 257 bins mean 512 complex values, so 1024 floats.
    SpectrumFeed (int numBins, int numChannels, unsigned seed)
        : bins (numBins), channels (numChannels), random (seed), pair ((size_t) (4 * (numBins - 1)))
    {
        // Both spectra are filled even for one channel, so the random draws, and with them channel
        // 0's spectrum, are the same for a given seed whatever the channel count.
        for (auto& spectrum : spectra)
            spectrum.assign ((size_t) (2 * bins), 0.0f);
    }

    // The returned pointer refers to a member buffer that the next call overwrites, so a frame
    // must be used up before asking for another.
    const float* next (int frame)
    {
        // The level halves each frame from 1 to 0.0625 and jumps back to 1 every fifth frame,
        // which makes the decays and onsets. Frames 3, 10 and 17 have level 0, so the frame after
        // each of them starts from silence.
        const auto level = frame % 7 == 3 ? 0.0f : std::pow (0.5f, (float) (frame % 5));
        std::normal_distribution<float> normal (0.0f, 0.01f * level);

        for (auto& spectrum : spectra)
            for (int k = 0; k < bins; ++k)
            {
                // Bins 40, 137, 234 and so on stand at 300 times the noise deviation of the frame,
                // in both channels alike.
                const auto tone = k % 97 == 40 ? 3.0f * level : 0.0f;
                const auto edge = k == 0 || k == bins - 1; // real-valued bins of a real signal
                spectrum[(size_t) (2 * k)] = tone + normal (random);
                spectrum[(size_t) (2 * k + 1)] = edge ? 0.0f : normal (random);
            }

        if (channels == 1)
            return spectra[0].data();

        const auto size = 2 * (bins - 1);

        for (int k = 0; k < bins; ++k)
        {
            const std::complex<float> x1 { spectra[0][(size_t) (2 * k)], spectra[0][(size_t) (2 * k + 1)] };
            const std::complex<float> x2 { spectra[1][(size_t) (2 * k)], spectra[1][(size_t) (2 * k + 1)] };
            // Each channel is real, so its upper half is the conjugate of its lower half. The bin
            // opposite k is therefore conj(X1) + i conj(X2), which is not the conjugate of Z[k]
            // and has to be built separately.
            const auto z = x1 + std::complex<float> (0.0f, 1.0f) * x2;
            const auto mirror = std::conj (x1) + std::complex<float> (0.0f, 1.0f) * std::conj (x2);
            // The modulo sends k = 0 back to bin 0 instead of one past the end. There and at the
            // middle bin both writes hit the same place, and they agree only because the edge bins
            // have no imaginary part.
            const auto m = (size_t) ((size - k) % size);
            pair[(size_t) (2 * k)] = z.real();
            pair[(size_t) (2 * k + 1)] = z.imag();
            pair[2 * m] = mirror.real();
            pair[2 * m + 1] = mirror.imag();
        }

        return pair.data();
    }

    // Channel c's half spectrum of the last frame.
    [[nodiscard]] const std::vector<float>& channel (int c) const { return spectra[c]; }

private:
    int bins;
    int channels;
    std::mt19937 random;
    std::vector<float> spectra[2];
    std::vector<float> pair;
};

// The per-bin rules written out plainly, with the steadiness in its exponential form and
// the tonality mean summed neighbour by neighbour.
struct PlainEstimate
{
    // All state starts at zero, so in the first frame any bin with real power counts as a full
    // onset: (u - 0) / u is 1.
    explicit PlainEstimate (int numBins)
        : late ((size_t) numBins), peak ((size_t) numBins), previous ((size_t) numBins), raw ((size_t) numBins)
    {
    }

    // u is the current frame's power and history the power from a fixed number of frames ago; both
    // need the same length. The steps within a bin are ordered: the peak is raised before the
    // decay measure reads it, and the running average is replaced only after the onset and
    // steadiness have used its old value.
    void frame (const std::vector<float>& u, const std::vector<float>& history, float reduction, float preserve,
                const ReverbSuppressor::FrameConstants& constants)
    {
        const auto bins = (int) u.size();

        for (int k = 0; k < bins; ++k)
        {
            const auto i = (size_t) k;
            const auto v = previous[i];
            // A one-pole average of the delayed power, worked in double and stored as float. With
            // a decay factor of 0.7822 it keeps 78% of its old value and takes 22% from history.
            late[i] = (float) (constants.decayFactor * late[i] + (1.0 - constants.decayFactor) * history[i]);
            // The peak falls by a fixed factor per frame but never below the current power, so the
            // difference in the next line cannot be negative.
            peak[i] = std::max ((float) (peak[i] * constants.peakFall), u[i]);
            // Reaches 1 once the power has dropped to two thirds of the peak: 3 * (0.9 - 0.6) /
            // 0.9 = 1. The tiny term keeps an empty bin from dividing zero by zero.
            const auto d = std::clamp (3.0f * (peak[i] - u[i]) / (peak[i] + 1.0e-18f), 0.0f, 1.0f);
            // The share of the power that is new against the running average: u = 4 and v = 1 give
            // 0.75, while a falling bin is clamped to 0.
            const auto t = std::clamp ((u[i] - v) / (u[i] + 1.0e-18f), 0.0f, 1.0f);
            // Equals the smaller of u and v over the larger, to the fourth power. A doubling or a
            // halving both give 1/16, so only a nearly constant level counts as steady.
            const auto s = std::exp (-4.0 * std::abs (std::log ((u[i] + 1.0e-18) / (v + 1.0e-18))));
            double sum = 0.0;
            int count = 0;

            // Up to three neighbours on each side, without the bin itself. At the spectrum's edges
            // there are fewer, so the mean divides by the count: bin 0 has three and bin 1 has
            // four.
            for (int n = std::max (0, k - 3); n <= std::min (bins - 1, k + 3); ++n)
                if (n != k)
                {
                    sum += u[(size_t) n];
                    ++count;
                }

            const auto ratio = (float) (u[i] / (sum / count + 1.0e-18));
            // A bin no stronger than its neighbours' mean scores 0, one at 2.5 times the mean
            // scores 0.5, and from 4 times upwards it scores 1.
            const auto tonality = std::clamp ((ratio - 1.0f) / 3.0f, 0.0f, 1.0f);
            // The larger of two claims wins. A steady tone at its peak gets at most 0.95, cut to
            // 0.095 when it is fully decaying; a fresh onset gets up to 0.98 whatever its
            // tonality.
            const auto protection = std::max ((1.0f - 0.9f * d) * 0.95f * (float) s * tonality, 0.98f * t);
            // A fully decaying bin is measured against at least 15% of its own peak, even if the
            // delayed average has not built up yet.
            const auto reference = std::max (0.15f * peak[i] * d, late[i]);
            // Bin 0, near-silent bins and a reduction of practically zero bypass the gain rule and
            // give exactly 1. The state around this line is still updated, so the estimates stay
            // current.
            const auto unsuppressed = k == 0 || u[i] < 1.0e-16f || reduction < 1.0e-5f;
            raw[i] = unsuppressed ? 1.0f : ReverbSuppressor::suppressionGain (u[i], reference, protection, preserve, constants);
            previous[i] = 0.5f * (v + u[i]);
        }
    }

    std::vector<float> late, peak, previous, raw;
};

// Every rate's frame length: the band runs and the spectrum edges fall on different bins.
class SuppressorAtRates : public testing::TestWithParam<std::pair<double, int>>
{
};

// The expected powers come from the feed's separate channels, while the band sums add the
// suppressor's own powers, so a failed band check points to the split into bands and not to the
// powers.
TEST_P (SuppressorAtRates, PowersAreChannelAveragesAndBandsTheirSums)
{
    const auto [rate, channels] = GetParam();
    // Gives 512 points at 8 kHz, 1024 at 32 kHz, 2048 at 48 kHz and 8192 at 192 kHz, which keeps
    // the hop between 8 and 16 ms.
    const auto fftSize = rate < 20000.0 ? 512 : rate < 40000.0 ? 1024
                                          : rate < 80000.0     ? 2048
                                                               : 8192;
    ReverbSuppressor suppressor;
    suppressor.prepare (rate, fftSize, channels, 1.0e-5, {});
    SpectrumFeed feed (fftSize / 2 + 1, channels, 5);

    for (int frame = 0; frame < 4; ++frame)
    {
        suppressor.processFrame (feed.next (frame));
        // Starts from zero for each frame, because the band energies describe one frame and do not
        // accumulate.
        double expected[4] {};
        const auto& power = suppressor.getFramePower();

        for (size_t k = 0; k < power.size(); ++k)
        {
            double sum = 0.0;

            for (int c = 0; c < channels; ++c)
            {
                const auto& bins = feed.channel (c);
                sum += (double) bins[2 * k] * bins[2 * k] + (double) bins[2 * k + 1] * bins[2 * k + 1];
            }

            // One channel's power is its own to the bit; a pair's is recovered from their
            // joint spectrum, to the rounding of its packing.
            const auto power1 = (float) (sum * 1.0e-5 / channels);

            if (channels == 1)
                ASSERT_EQ (power[k], power1) << "bin " << k;
            else
                ASSERT_NEAR (power[k], power1, 1.0e-6 * power1 + 1.0e-30) << "bin " << k;

            const auto hz = (double) k * rate / fftSize;

            // Bins outside 20 Hz to 20 kHz belong to no band, and a bin on an edge goes to the
            // upper one. At 8 kHz bins are 15.625 Hz apart: bin 1 is left out, bin 16 at 250 Hz
            // opens band 1, and band 3 holds only bin 256 at 4000 Hz.
            if (hz >= 20.0 && hz <= 20000.0)
                expected[hz < 250.0 ? 0 : hz < 1000.0 ? 1
                                      : hz < 4000.0   ? 2
                                                      : 3] += power[k];
        }

        // The tolerance is relative, so where a band's expected energy is 0 the result must be
        // exactly 0.
        for (int band = 0; band < 4; ++band)
            ASSERT_NEAR (suppressor.getBandEnergies().power[band], expected[band], 1.0e-6 * expected[band]) << "band " << band;
    }
}

TEST_P (SuppressorAtRates, RawGainsFollowThePlainRulesOfEveryBin)
{
    const auto [rate, channels] = GetParam();
    const auto fftSize = rate < 20000.0 ? 512 : rate < 40000.0 ? 1024
                                          : rate < 80000.0     ? 2048
                                                               : 8192;
    EngineParameters record;
    record.reduction = 80.0f;
    record.preserve = 90.0f;
    ReverbSuppressor suppressor;
    suppressor.prepare (rate, fftSize, channels, 1.0e-5, record);
    const auto bins = fftSize / 2 + 1;
    const auto historyLength = suppressor.getHistoryLength();
    SpectrumFeed feed (bins, channels, 6);
    PlainEstimate plain (bins);
    // A ring of past frame powers as long as the suppressor's own history, starting as silence.
    std::vector<std::vector<float>> history ((size_t) historyLength, std::vector<float> ((size_t) bins));

    for (int frame = 0; frame < 12; ++frame)
    {
        // The controls move first, so the smoothed values read back below are the ones this frame
        // was processed with. Sensitivity and preserve are taken straight from the record, as
        // percentages scaled to fractions.
        suppressor.smoothControls (record);
        suppressor.processFrame (feed.next (frame));
        const auto constants = ReverbSuppressor::computeFrameConstants (fftSize / 4 / rate, suppressor.getSmoothedDecay(),
                                                                        suppressor.getSmoothedReduction(), record.sensitivity * 0.01f);
        // Before it is overwritten, the slot holds the power from historyLength frames ago, or
        // zeros in the first round. Storing the new power before calling plain.frame would remove
        // the delay.
        auto& slot = history[(size_t) (frame % historyLength)];
        plain.frame (suppressor.getFramePower(), slot, suppressor.getSmoothedReduction(), record.preserve * 0.01f, constants);
        slot = suppressor.getFramePower();

        const auto& raw = suppressor.getRawGains();

        // The steadiness is exact algebra here but exponential and logarithm there.
        for (size_t k = 0; k < raw.size(); ++k)
            ASSERT_NEAR (raw[k], plain.raw[k], 2.0e-6) << "frame " << frame << ", bin " << k;
    }
}

// Both instances get identical preparation, controls and spectra, and differ only in the vector
// switch. Equality is exact, so a sum added in another order or rounded differently in one build
// can fail it.
TEST_P (SuppressorAtRates, WideAndBaselineVectorBuildsGiveTheSameBits)
{
    const auto [rate, channels] = GetParam();
    const auto fftSize = rate < 20000.0 ? 512 : rate < 40000.0 ? 1024
                                          : rate < 80000.0     ? 2048
                                                               : 8192;
    ReverbSuppressor wide, baseline;
    wide.prepare (rate, fftSize, channels, 1.0e-5, {});
    baseline.prepare (rate, fftSize, channels, 1.0e-5, {});
    baseline.setWideVectorsAllowed (false);
    SpectrumFeed feed (fftSize / 2 + 1, channels, 7);

    // Without wide vectors both instances would run the same code and the comparison would prove
    // nothing, so the test reports a skip instead of a pass.
    if (! ReverbSuppressor::machineHasWideVectors())
        GTEST_SKIP() << "this machine runs the baseline build only";

    for (int frame = 0; frame < 20; ++frame)
    {
        const auto spectrum = feed.next (frame);
        wide.smoothControls ({});
        baseline.smoothControls ({});
        wide.processFrame (spectrum);
        baseline.processFrame (spectrum);

        ASSERT_EQ (wide.getFramePower(), baseline.getFramePower());
        ASSERT_EQ (wide.getRawGains(), baseline.getRawGains());
        ASSERT_EQ (wide.getGains(), baseline.getGains());

        for (int band = 0; band < 4; ++band)
            ASSERT_EQ (wide.getBandEnergies().power[band], baseline.getBandEnergies().power[band]);
    }
}

INSTANTIATE_TEST_SUITE_P (RatesAndChannels, SuppressorAtRates,
                          testing::Values (std::make_pair (8000.0, 1), std::make_pair (32000.0, 2),
                                           std::make_pair (48000.0, 1), std::make_pair (48000.0, 2),
                                           std::make_pair (192000.0, 2)));

TEST (Suppression, FrameConstantsAt48kHz)
{
    const struct
    {
        float decay;
        double decayFactor;
    } decays[] = { { 0.1f, 0.2291 }, { 0.3f, 0.6119 }, { 0.6f, 0.7822 }, { 1.0f, 0.8630 }, { 3.0f, 0.9521 } };

    // The expected factors follow exp(-ln(10^6) * hop / decay), a power drop of 60 dB over the
    // decay time. For 0.6 s that is exp(-13.8155 * 0.010667 / 0.6) = exp(-0.2456) = 0.7822.
    for (const auto& row : decays)
    {
        const auto constants = ReverbSuppressor::computeFrameConstants (hopSeconds48k, row.decay, 0.45f, 0.5f);
        EXPECT_NEAR (constants.decayFactor, row.decayFactor, 5.0e-5) << "decay " << row.decay;
    }

    const auto defaults = ReverbSuppressor::computeFrameConstants (hopSeconds48k, 0.6f, 0.45f, 0.5f);
    EXPECT_NEAR (defaults.peakFall, 0.9149, 5.0e-5);
    EXPECT_NEAR (defaults.fallCoeff, 0.5866, 5.0e-5);
    EXPECT_NEAR (defaults.riseCoeff, 0.1184, 5.0e-5);
    EXPECT_NEAR (defaults.floorGain, 0.2884, 5.0e-5);
    EXPECT_NEAR (defaults.overEstimation, 1.215, 1.0e-6);
    EXPECT_NEAR (defaults.sensitivity, 0.55, 1.0e-6);
}

// Without the lower limit a decay of zero would divide by zero, and a negative one would give a
// factor above 1, so the estimate would grow. The comparison is exact, so the limit has to be the
// double 0.1 and not a widened 0.1f.
TEST (Suppression, DecayBelowATenthOfASecondCountsAsATenth)
{
    const auto atATenth = std::exp (-std::log (1.0e6) * hopSeconds48k / 0.1);

    for (const auto decay : { 0.0999f, 0.05f, 0.0f, -1.0f })
        EXPECT_EQ (ReverbSuppressor::computeFrameConstants (hopSeconds48k, decay, 0.45f, 0.5f).decayFactor, atATenth);
}

TEST (Suppression, GainOfABinAtItsReference)
{
    // These constants hold an over-estimation of 1.215 and a sensitivity of 0.55, so at power
    // equal to reference the gain is 1 / (1 + 1.215 * 0.55) = 1 / 1.66825, about 0.599 against a
    // floor of 0.288.
    const auto constants = ReverbSuppressor::computeFrameConstants (hopSeconds48k, 0.6f, 0.45f, 0.5f);

    // No protection: the Wiener-like gain alone, above the floor.
    EXPECT_NEAR (ReverbSuppressor::suppressionGain (1.0f, 1.0f, 0.0f, 0.75f, constants), 1.0 / 1.66825, 1.0e-6);

    // Far below the reference the floor holds; protection gives back its share of the gap.
    EXPECT_FLOAT_EQ (ReverbSuppressor::suppressionGain (1.0e-6f, 1.0f, 0.0f, 0.75f, constants), constants.floorGain);
    // Protection 0.5 at full preserve closes half the gap between floor and 1: 0.2884 + 0.7116 *
    // 0.5 = 0.644.
    EXPECT_FLOAT_EQ (ReverbSuppressor::suppressionGain (1.0e-6f, 1.0f, 0.5f, 1.0f, constants),
                     constants.floorGain + (1.0f - constants.floorGain) * 0.5f);
}

TEST (Suppression, SteadyToneIsProtectedByPreserve)
{
    EngineParameters record;
    record.reduction = 100.0f;
    record.preserve = 100.0f;
    SpectralEngine engine;
    engine.prepare (48000.0, 1, record);

    const auto bin = 100;
    // 2343.75 Hz, the exact centre of bin 100 in a 2048-point frame, so the tone peaks in the bin
    // being checked.
    const auto frequency = bin * 48000.0 / 2048.0;
    runEngine (engine, TestSignals::sine (48000, frequency, 48000.0, 0.5));

    // At full preserve, a steady tone's protection of 0.95 lifts the gain to floor + (1 - floor) *
    // 0.95, which is at least 0.95 whatever the floor is.
    EXPECT_GE (engine.getRawGains()[bin], 0.95f);
}

TEST (Suppression, DcBinIsNeverSuppressedByItsOwnEstimate)
{
    SpectralEngine engine;
    engine.prepare (48000.0, 1, {});
    // The constant 0.2 gives bin 0 a steady power of its own, so its gain of 1 cannot come from
    // the bin being empty.
    const auto reverberant = TestSignals::mix (TestSignals::whiteNoise (48000, 0.3, 1),
                                               std::vector<double> (48000, 0.2));

    for (size_t i = 0; i < reverberant.size(); ++i)
    {
        double io[2] { reverberant[i], 0.0 };

        if (engine.processSample (io, false))
        {
            ASSERT_EQ (engine.getRawGains()[0], 1.0f);
        }
    }
}

TEST (Suppression, SilenceReturnsEveryGainToOne)
{
    SpectralEngine engine;
    engine.prepare (48000.0, 1, {});
    const auto bursts = TestSignals::noiseBursts (1.0, 0.2, 0.1, 48000.0, 0.5, 5);
    runEngine (engine, TestSignals::mix (bursts, TestSignals::roomReverb (bursts, 1.0, 48000.0, -3.0, 6)));

    auto suppressed = 0;

    for (const auto gain : engine.getGains())
        suppressed += gain < 0.99f ? 1 : 0;

    // Shows that the engine really was suppressing; otherwise the check after the silence would
    // pass without any gain having had to recover.
    ASSERT_GT (suppressed, 100);

    // Twelve hops of silence: four push the last sound out of the 2048-point frame, and the other
    // eight leave the gains time to climb back.
    runEngine (engine, std::vector<double> (512 * 12, 0.0));

    for (const auto gain : engine.getGains())
        ASSERT_GT (gain, 0.9999f);
}

// Power is averaged over the channels, not summed, so two equal channels give (p + p) / 2 = p, the
// mono value.
TEST (Suppression, MonoAndIdenticalStereoGiveTheSameGains)
{
    SpectralEngine mono, stereo;
    mono.prepare (44100.0, 1, {});
    stereo.prepare (44100.0, 2, {});
    const auto input = TestSignals::noiseBursts (0.5, 0.1, 0.1, 44100.0, 0.4, 9);

    runEngine (mono, input);
    runEngine (stereo, input);

    // Stereo goes through one complex transform of the pair and mono through a real one:
    // the same sums, rounded in another order.
    ASSERT_EQ (mono.getGains().size(), stereo.getGains().size());

    for (size_t k = 0; k < mono.getGains().size(); ++k)
    {
        ASSERT_NEAR (mono.getGains()[k], stereo.getGains()[k], 1.0e-5f) << "bin " << k;
        ASSERT_NEAR (mono.getFramePower()[k], stereo.getFramePower()[k], 1.0e-5f * mono.getFramePower()[k] + 1.0e-30f)
            << "bin " << k;
    }
}

TEST (Suppression, ReductionAtZeroLetsTheRawGainsReturnToOne)
{
    SpectralEngine engine;
    engine.prepare (48000.0, 1, {});
    const auto bursts = TestSignals::noiseBursts (0.5, 0.1, 0.1, 48000.0, 0.5, 2);
    runEngine (engine, TestSignals::mix (bursts, TestSignals::roomReverb (bursts, 1.0, 48000.0, 0.0, 3)));

    EngineParameters off;
    off.reduction = 0.0f;
    engine.setParameters (off, false);

    // A quarter per frame: 0.45 * 0.75^n falls below 1e-5 after 38 frames.
    runEngine (engine, TestSignals::whiteNoise (512 * 45, 0.3, 4));
    EXPECT_LT (engine.getSmoothedReduction(), 1.0e-5f);

    for (const auto gain : engine.getRawGains())
        ASSERT_EQ (gain, 1.0f);
}

// Energy of a signal over the stretches where a mask is true.
double maskedEnergy (const std::vector<double>& signal, const std::vector<bool>& mask, size_t delay)
{
    double energy = 0.0;

    // The mask is indexed in input time and the signal runs delay samples later. The bound adds to
    // i because signal.size() - delay would wrap around for a signal shorter than the delay.
    for (size_t i = 0; i + delay < signal.size() && i < mask.size(); ++i)
        if (mask[i])
            energy += signal[i + delay] * signal[i + delay];

    return energy;
}

TEST (Suppression, RemovesExposedTailsAndKeepsTheDirectSound)
{
    const auto rate = 48000.0;
    const auto burst = 0.3, gap = 0.7;
    const auto bursts = TestSignals::noiseBursts (6.0, burst, gap, rate, 0.3, 21);
    const auto reverb = TestSignals::roomReverb (bursts, 0.8, rate, -6.0, 22);
    const auto input = TestSignals::mix (bursts, reverb);

    EngineParameters record;
    record.decay = 0.8f;
    SpectralEngine engine;
    engine.prepare (rate, 1, record);
    auto padded = input;
    // The output lags by one 2048-sample frame, so the extra zeros push out the part that belongs
    // to the end of the input.
    padded.resize (input.size() + 2048, 0.0);
    const auto output = runEngine (engine, padded);

    // From 50 ms after a burst starts to its end is the direct sound, measured against
    // the dry bursts; from 50 ms after its end to the next burst is the exposed tail. The first second lets the estimates settle.
    std::vector<bool> direct (input.size()), tail (input.size());

    for (size_t i = (size_t) rate; i < input.size(); ++i)
    {
        // The pattern repeats every second. Time 1.1 s has phase 0.1 and counts as direct, 1.5 s
        // has phase 0.5 and counts as tail, and the 50 ms after each start and end count as
        // neither.
        const auto phase = std::fmod ((double) i / rate, burst + gap);
        direct[i] = phase > 0.05 && phase < burst;
        tail[i] = phase > burst + 0.05;
    }

    const auto tailBefore = maskedEnergy (input, tail, 0);
    const auto tailAfter = maskedEnergy (output, tail, 2048);
    const auto directBefore = maskedEnergy (bursts, direct, 0);
    const auto directAfter = maskedEnergy (output, direct, 2048);
    // Before over after, so a quieter tail is positive and 6 dB means a quarter of the energy is
    // left. The direct figure is after over before and may take either sign; it also includes
    // reverb remaining under the bursts.
    const auto tailReductionDb = 10.0 * std::log10 (tailBefore / tailAfter);
    const auto directChangeDb = 10.0 * std::log10 (directAfter / directBefore);

    std::cout << "tail reduction " << tailReductionDb << " dB, direct change " << directChangeDb << " dB\n";
    EXPECT_GT (tailReductionDb, 6.0);
    EXPECT_LT (std::abs (directChangeDb), 2.0);
}
} // namespace
