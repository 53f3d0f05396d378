/*
 * Checks the last step of the engine, where processed, dry and removed signal, output gain and
 * bypass are combined. The first test calls the mixing formula directly with constants; the others
 * run whole engines and compare their output with the input delayed by 2048 samples or with a
 * second engine. Parameter changes fade over 960 samples, so the exact comparisons leave that
 * stretch out.
 */
#include "EngineTestHelpers.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
TEST (OutputStage, MixesProcessedDryAndRemovedSignal)
{
    const auto dry = 0.5, wet = 0.2, plus12 = std::pow (10.0, 12.0 / 20.0);

    // Gain and bypass act in a fixed order: the wet mix gives 0.5 * 0.5 + 0.5 * 0.2 = 0.35,
    // listening replaces this by dry minus mix, the gain scales the result, and bypass fades from
    // there to the plain dry signal. Full bypass therefore wins over gain and listening.
    const struct
    {
        const char* what;
        double gain, bypass, wetMix, listen, expected;
    } cases[] = {
        { "dry only at wet mix 0", 1.0, 0.0, 0.0, 0.0, dry },
        { "processed", 1.0, 0.0, 1.0, 0.0, wet },
        { "halfway crossfade", 1.0, 0.0, 0.5, 0.0, 0.35 },
        { "removed is dry minus processed", 1.0, 0.0, 1.0, 1.0, dry - wet },
        { "removed at reduction 0 is silence", 1.0, 0.0, 0.0, 1.0, 0.0 },
        { "output gain scales the processed signal", plus12, 0.0, 1.0, 0.0, wet * plus12 },
        { "output gain scales the removed signal", plus12, 0.0, 1.0, 1.0, (dry - wet) * plus12 },
        { "bypass is the dry signal without output gain", plus12, 1.0, 1.0, 1.0, dry },
        { "half bypass", 1.0, 0.5, 1.0, 0.0, 0.35 },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (OutputStage::mixOutput (dry, wet, c.gain, c.bypass, c.wetMix, c.listen), c.expected, 1.0e-12)
            << c.what;
}

TEST (OutputStage, BypassFadesToExactlyTheDelayedInputWithin20msAndBack)
{
    EngineParameters record;
    record.reduction = 80.0f;
    record.outputDb = 6.0f;
    auto bypassed = record;
    bypassed.bypass = true;

    SpectralEngine toggled, reference;
    toggled.prepare (48000.0, 1, record);
    reference.prepare (48000.0, 1, record);

    const auto bursts = TestSignals::noiseBursts (3.0, 0.2, 0.2, 48000.0, 0.4, 31);
    const auto input = TestSignals::mix (bursts, TestSignals::roomReverb (bursts, 0.9, 48000.0, -3.0, 32));
    // 960 samples are 20 ms at 48 kHz; bypass goes on after 1 s and off after 2 s of the 3 s
    // input.
    const size_t rampLength = 960, bypassOn = 48000, bypassOff = 96000;
    double bypassError = 0.0, returnError = 0.0, rampDifference = 0.0;

    for (size_t i = 0; i < input.size(); ++i)
    {
        if (i == bypassOn)
            toggled.setParameters (bypassed, false);
        if (i == bypassOff)
            toggled.setParameters (record, false);

        double a[2] { input[i], 0.0 }, b[2] { input[i], 0.0 };
        toggled.processSample (a, false);
        reference.processSample (b, false);
        // The index is unsigned, so without the test i - 2048 would wrap round for the first 2048
        // samples.
        const auto delayed = i >= 2048 ? input[i - 2048] : 0.0;

        // The two settled stretches are sorted out first: 48960 to 95999 is bypassed, 96960
        // onwards is back. The last branch then gets both ramps.
        if (i >= bypassOn + rampLength && i < bypassOff)
            bypassError = std::max (bypassError, std::abs (a[0] - delayed));
        else if (i >= bypassOff + rampLength)
            returnError = std::max (returnError, std::abs (a[0] - b[0]));
        else if (i >= bypassOn)
            rampDifference = std::max (rampDifference, std::abs (a[0] - b[0]));
    }

    EXPECT_EQ (bypassError, 0.0) << "bypassed: the delayed input, untouched by the output gain";
    // Exact equality needs an engine that keeps analysing during bypass; one that paused would
    // return with older state than the reference.
    EXPECT_EQ (returnError, 0.0) << "back: the processed signal, as if never bypassed";
    EXPECT_GT (rampDifference, 0.0);
}

TEST (OutputStage, ListenRemovedAtReductionZeroIsSilence)
{
    EngineParameters record;
    record.reduction = 0.0f;
    SpectralEngine engine;
    engine.prepare (48000.0, 1, record);
    // The engine is prepared without listening, so switching it on starts a fade, and the check
    // begins after its 960 samples.
    engine.setParameters (record, true);

    const auto output = runEngine (engine, TestSignals::whiteNoise (8000, 0.5, 41));

    for (size_t i = 960; i < output.size(); ++i)
        ASSERT_EQ (output[i], 0.0);
}

TEST (OutputStage, ListenRemovedIsWhatTheProcessingTakesAway)
{
    EngineParameters record;
    SpectralEngine processed, removed;
    processed.prepare (48000.0, 1, record);
    removed.prepare (48000.0, 1, record);
    removed.setParameters (record, true);

    const auto bursts = TestSignals::noiseBursts (1.0, 0.2, 0.2, 48000.0, 0.4, 51);
    const auto input = TestSignals::mix (bursts, TestSignals::roomReverb (bursts, 0.9, 48000.0, -3.0, 52));
    const auto wet = runEngine (processed, input);
    const auto difference = runEngine (removed, input);

    // By sample 2048 the fade to the removed signal is over and the delayed input exists. The sum
    // works only at unity output gain, because the gain scales the removed signal as well.
    for (size_t i = 2048; i < input.size(); ++i)
        ASSERT_NEAR (difference[i], input[i - 2048] - wet[i], 1.0e-12) << i;
}
} // namespace
