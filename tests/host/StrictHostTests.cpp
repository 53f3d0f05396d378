#include "StrictHostModule.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <thread>
#include <type_traits>

// What a strict validating host checks before it lets a plug-in into a session, asked
// through the bare VST3 interfaces of the built module.
namespace
{
using namespace Steinberg;
using StrictHost::Bytes;

std::string toUtf8 (const Vst::String128 text)
{
    std::string result;

    for (int i = 0; i < 128 && text[i] != 0; ++i)
        result += (char) text[i];

    return result;
}

class StrictHostCheck : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (module.isOpen()) << module.getError();
        instance = std::make_unique<StrictHost::Instance> (module);
        ASSERT_TRUE (instance->isValid());
    }

    void TearDown() override { instance.reset(); }

    Vst::ParameterInfo parameterInfo (int32 index) const
    {
        Vst::ParameterInfo info {};
        EXPECT_EQ (instance->controller->getParameterInfo (index, info), kResultOk);
        return info;
    }

    Vst::ParamID parameterId (const std::string& title) const
    {
        for (int32 i = 0; i < instance->controller->getParameterCount(); ++i)
            if (const auto info = parameterInfo (i); toUtf8 (info.title) == title)
                return info.id;

        ADD_FAILURE() << "no parameter " << title;
        return 0;
    }

    // The restart flags the plug-in raised since the last call; they may arrive from the
    // module's own message thread a moment later.
    int32 restartFlagsAfter (int32 expected)
    {
        for (int i = 0; i < 500 && (instance->handler.restartFlags.load() & expected) != expected; ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));

        return instance->handler.restartFlags.exchange (0);
    }

    StrictHost::Module module;
    std::unique_ptr<StrictHost::Instance> instance;
};

TEST_F (StrictHostCheck, ParametersHaveTitlesFlagsStepsAndDefaults)
{
    const struct
    {
        const char* title;
        int32 stepCount;
        int32 flags;
        double defaultValue;
    } expected[] = {
        { "Reduction", 0, Vst::ParameterInfo::kCanAutomate, 0.45 },
        { "Decay", 0, Vst::ParameterInfo::kCanAutomate, 0.5 },
        { "Sensitivity", 0, Vst::ParameterInfo::kCanAutomate, 0.5 },
        { "Preserve", 0, Vst::ParameterInfo::kCanAutomate, 0.75 },
        { "Output", 0, Vst::ParameterInfo::kCanAutomate, 0.5 },
        { "Bypass", 1, Vst::ParameterInfo::kCanAutomate | Vst::ParameterInfo::kIsBypass, 0.0 },
    };

    ASSERT_EQ (instance->controller->getParameterCount(), 6);
    std::set<Vst::ParamID> ids;

    for (int32 i = 0; i < 6; ++i)
    {
        const auto info = parameterInfo (i);
        const auto& row = expected[i];
        EXPECT_EQ (toUtf8 (info.title), row.title);
        EXPECT_FALSE (toUtf8 (info.shortTitle).empty()) << row.title;
        EXPECT_EQ (info.stepCount, row.stepCount) << row.title;
        EXPECT_EQ (info.flags, row.flags) << row.title;
        EXPECT_NEAR (info.defaultNormalizedValue, row.defaultValue, 1.0e-6) << row.title;
        EXPECT_EQ (info.unitId, Vst::kRootUnitId) << row.title;
        EXPECT_TRUE (ids.insert (info.id).second) << "duplicate ID of " << row.title;
        EXPECT_NEAR (instance->controller->getParamNormalized (info.id), row.defaultValue, 1.0e-6) << row.title;
    }
}

// Hosts list the plug-in's programs through IUnitInfo: one root unit, one list, one
// program, and that program carries the product's name rather than an empty entry.
TEST_F (StrictHostCheck, OneRootUnitWithOneNamedProgram)
{
    Vst::IUnitInfo* units = nullptr;
    ASSERT_EQ (instance->controller->queryInterface (Vst::IUnitInfo::iid, (void**) &units), kResultOk);
    ASSERT_NE (units, nullptr);

    EXPECT_EQ (units->getUnitCount(), 1);
    Vst::UnitInfo root {};
    ASSERT_EQ (units->getUnitInfo (0, root), kResultTrue);
    EXPECT_EQ (root.id, Vst::kRootUnitId);
    EXPECT_EQ (root.parentUnitId, Vst::kNoParentUnitId);

    ASSERT_EQ (units->getProgramListCount(), 1);
    Vst::ProgramListInfo list {};
    ASSERT_EQ (units->getProgramListInfo (0, list), kResultTrue);
    EXPECT_EQ (list.id, root.programListId);
    EXPECT_EQ (list.programCount, 1);

    Vst::String128 name {};
    ASSERT_EQ (units->getProgramName (list.id, 0, name), kResultTrue);
    EXPECT_EQ (toUtf8 (name), "Calverin");
    units->release();
}

// What a host shows of a value and reads back from that text must show the same again,
// and normalised and plain values must convert into each other.
TEST_F (StrictHostCheck, ParameterTextsAndPlainValuesRoundTrip)
{
    auto& controller = *instance->controller;

    const auto textOf = [&] (Vst::ParamID id, Vst::ParamValue value) {
        Vst::String128 text {};
        EXPECT_EQ (controller.getParamStringByValue (id, value, text), kResultOk);
        return toUtf8 (text);
    };

    for (int32 i = 0; i < controller.getParameterCount(); ++i)
    {
        const auto info = parameterInfo (i);
        const auto steps = info.stepCount > 0 ? info.stepCount : 100;

        for (int32 s = 0; s <= steps; ++s)
        {
            const auto normalised = (double) s / steps;
            const auto plain = controller.normalizedParamToPlain (info.id, normalised);
            ASSERT_TRUE (std::isfinite (plain));
            EXPECT_NEAR (controller.plainParamToNormalized (info.id, plain), normalised, 1.0e-6);

            const auto shown = textOf (info.id, normalised);
            ASSERT_FALSE (shown.empty());

            Vst::String128 typed {};
            std::copy (shown.begin(), shown.end(), typed);
            Vst::ParamValue parsed = -1.0;
            ASSERT_EQ (controller.getParamValueByString (info.id, typed, parsed), kResultOk) << shown;
            EXPECT_TRUE (parsed >= 0.0 && parsed <= 1.0) << shown;
            EXPECT_EQ (textOf (info.id, parsed), shown) << toUtf8 (info.title);
        }
    }
}

TEST_F (StrictHostCheck, OneMainStereoBusEachWayAndNoEventBuses)
{
    auto& component = *instance->component;
    EXPECT_EQ (component.getBusCount (Vst::kAudio, Vst::kInput), 1);
    EXPECT_EQ (component.getBusCount (Vst::kAudio, Vst::kOutput), 1);
    EXPECT_EQ (component.getBusCount (Vst::kEvent, Vst::kInput), 0);
    EXPECT_EQ (component.getBusCount (Vst::kEvent, Vst::kOutput), 0);

    const std::pair<Vst::BusDirection, const char*> buses[] = { { Vst::kInput, "Input" }, { Vst::kOutput, "Output" } };

    for (const auto& [direction, name] : buses)
    {
        Vst::BusInfo info {};
        ASSERT_EQ (component.getBusInfo (Vst::kAudio, direction, 0, info), kResultOk);
        EXPECT_EQ (toUtf8 (info.name), name);
        EXPECT_EQ (info.channelCount, 2);
        EXPECT_EQ (info.busType, Vst::kMain);
        EXPECT_EQ (info.flags & Vst::BusInfo::kDefaultActive, (uint32) Vst::BusInfo::kDefaultActive);

        Vst::SpeakerArrangement arrangement = 0;
        EXPECT_EQ (instance->processor->getBusArrangement (direction, 0, arrangement), kResultOk);
        EXPECT_EQ (arrangement, Vst::SpeakerArr::kStereo);

        Vst::BusInfo missing {};
        EXPECT_NE (component.getBusInfo (Vst::kAudio, direction, 1, missing), kResultOk);
        EXPECT_NE (component.getBusInfo (Vst::kEvent, direction, 0, missing), kResultOk);
    }
}

TEST_F (StrictHostCheck, AcceptsEqualMonoOrStereoArrangementsOnly)
{
    using namespace Vst::SpeakerArr;
    const struct
    {
        Vst::SpeakerArrangement input, output;
        bool accepted;
    } cases[] = {
        { kMono, kMono, true },
        { kStereo, kMono, false },
        { kMono, kStereo, false },
        { k51, k51, false },
        { kEmpty, kEmpty, false },
        { kStereo, kStereo, true },
    };

    for (auto c : cases)
    {
        const auto result = instance->processor->setBusArrangements (&c.input, 1, &c.output, 1);
        EXPECT_EQ (result == kResultTrue, c.accepted) << c.input << " -> " << c.output;

        // Accepted or not, the host then reads back what the plug-in runs with: an
        // arrangement it supports, matching the buses' channel counts.
        Vst::SpeakerArrangement input = 0, output = 0;
        instance->processor->getBusArrangement (Vst::kInput, 0, input);
        instance->processor->getBusArrangement (Vst::kOutput, 0, output);
        EXPECT_EQ (input, output);
        EXPECT_TRUE (input == kMono || input == kStereo) << input;

        if (c.accepted)
        {
            EXPECT_EQ (input, c.input);
        }

        Vst::BusInfo info {};
        instance->component->getBusInfo (Vst::kAudio, Vst::kOutput, 0, info);
        EXPECT_EQ (info.channelCount, input == kMono ? 1 : 2);
    }
}

// Ardour 7.3 on a mono track with strict I/O: it sets stereo in and out, then asks for
// stereo in and mono out, which is refused, and goes on processing two channels each way,
// the track on the first and zeros on the second. The first output channel must be the
// track processed, as an instance set up for mono makes of it, and the second must hold
// nothing left over from before the call.
TEST_F (StrictHostCheck, AHostThatIgnoresARefusedArrangementStillGetsItsTrackProcessed)
{
    using namespace Vst::SpeakerArr;
    constexpr double sampleRate = 48000.0;
    constexpr int32 blockSize = 1024;
    constexpr double guard = 12345.0;

    const auto dry = TestSignals::noiseBursts (3.0, 0.15, 0.35, sampleRate, 0.3, 7);
    const auto track = TestSignals::mix (dry, TestSignals::roomReverb (dry, 0.8, sampleRate, -6.0, 8));
    const auto numBlocks = track.size() / blockSize;

    const auto run = [&] (auto zero) {
        using Sample = decltype (zero);
        const auto sampleSize = std::is_same_v<Sample, double> ? Vst::kSample64 : Vst::kSample32;
        StrictHost::Instance host (module), reference (module);
        ASSERT_TRUE (host.isValid() && reference.isValid());

        Vst::SpeakerArrangement stereoIn = kStereo, stereoOut = kStereo, monoOut = kMono, mono = kMono;
        ASSERT_EQ (host.processor->setBusArrangements (&stereoIn, 1, &stereoOut, 1), kResultTrue);
        ASSERT_NE (host.processor->setBusArrangements (&stereoIn, 1, &monoOut, 1), kResultTrue);
        ASSERT_EQ (reference.processor->setBusArrangements (&mono, 1, &mono, 1), kResultTrue);

        host.start (sampleRate, blockSize, sampleSize);
        reference.start (sampleRate, blockSize, sampleSize);
        ASSERT_EQ (host.processor->getLatencySamples(), 2048u);
        ASSERT_EQ (host.processor->getLatencySamples(), reference.processor->getLatencySamples());

        double referenceEnergy = 0.0, differenceEnergy = 0.0, delayedEnergy = 0.0, changeEnergy = 0.0;
        const auto latency = (size_t) host.processor->getLatencySamples();

        for (size_t block = 0; block < numBlocks; ++block)
        {
            const auto first = track.begin() + (std::ptrdiff_t) (block * blockSize);
            std::vector<std::vector<Sample>> input (2, std::vector<Sample> (blockSize, 0)), output (2);
            std::transform (first, first + blockSize, input[0].begin(), [] (double x) { return (Sample) x; });
            output[0].assign (blockSize, (Sample) guard);
            output[1].assign (blockSize, (Sample) guard);

            std::vector<std::vector<Sample>> monoInput { input[0] }, expected (1, std::vector<Sample> (blockSize));
            ASSERT_EQ (host.process (input, output, blockSize), kResultOk) << block;
            ASSERT_EQ (reference.process (monoInput, expected, blockSize), kResultOk) << block;

            for (size_t j = 0; j < (size_t) blockSize; ++j)
            {
                const auto position = block * blockSize + j;
                const auto delayed = position >= latency ? track[position - latency] : 0.0;
                referenceEnergy += (double) expected[0][j] * (double) expected[0][j];
                delayedEnergy += delayed * delayed;
                differenceEnergy += std::pow ((double) output[0][j] - (double) expected[0][j], 2.0);
                changeEnergy += std::pow ((double) expected[0][j] - delayed, 2.0);
                ASSERT_EQ (output[1][j], (Sample) 0) << "block " << block << ", sample " << j;
            }
        }

        host.stop();
        reference.stop();

        // The reference is the track at the reported latency with something removed, and
        // the host's first channel is that result up to rounding.
        EXPECT_GT (changeEnergy, 1.0e-3 * delayedEnergy);
        EXPECT_LT (changeEnergy, 0.5 * delayedEnergy);
        EXPECT_LT (differenceEnergy, 1.0e-10 * referenceEnergy);
    };

    run (0.0f);
    run (0.0);
}

// The latency is one analysis frame of the prepared rate; it changes only while the
// plug-in is inactive and the host hears about every change.
TEST_F (StrictHostCheck, LatencyChangesOnlyWithTheRateAndIsAnnounced)
{
    const std::pair<double, uint32> rates[] = {
        { 48000.0, 2048 },
        { 96000.0, 4096 },
        { 96000.0, 4096 },
        { 8000.0, 512 },
        { 384000.0, 16384 },
        { 44100.0, 2048 },
    };
    uint32 previous = 0;
    instance->handler.restartFlags = 0;

    for (const auto& [rate, latency] : rates)
    {
        instance->start (rate, 512);
        EXPECT_EQ (instance->processor->getLatencySamples(), latency) << rate;
        EXPECT_EQ (instance->processor->getTailSamples(), latency) << rate;

        const auto announced = (restartFlagsAfter (latency != previous ? Vst::kLatencyChanged : 0) & Vst::kLatencyChanged) != 0;
        EXPECT_EQ (announced, latency != previous) << rate;

        std::vector<std::vector<float>> input (2, std::vector<float> (512, 0.25f)), output = input;
        EXPECT_EQ (instance->process (input, output, 512), kResultOk);
        EXPECT_EQ (instance->processor->getLatencySamples(), latency) << "steady while active";

        instance->stop();
        previous = latency;
    }
}

TEST_F (StrictHostCheck, StateStreamsRoundTripThroughAFreshInstance)
{
    const auto output = parameterId ("Output");
    const auto decay = parameterId ("Decay");
    StrictHost::ParameterChanges changes;
    changes.add (output, 0.25);
    changes.add (decay, 0.8);

    instance->start (48000.0, 512);
    std::vector<std::vector<float>> input (2, std::vector<float> (512)), out = input;
    ASSERT_EQ (instance->process (input, out, 0, &changes), kResultOk) << "a parameter flush";
    instance->stop();

    const auto saved = instance->saveComponentState();
    ASSERT_FALSE (saved.empty());
    EXPECT_EQ (instance->saveComponentState(), saved) << "saving twice gives the same bytes";

    for (const auto sizeable : { false, true })
    {
        StrictHost::Instance fresh (module);
        ASSERT_TRUE (fresh.isValid());
        EXPECT_EQ (fresh.loadComponentState (saved, sizeable), kResultOk);
        EXPECT_NEAR (fresh.controller->getParamNormalized (output), 0.25, 1.0e-3);
        EXPECT_NEAR (fresh.controller->getParamNormalized (decay), 0.8, 1.0e-3);
        EXPECT_EQ (fresh.saveComponentState(), saved);
    }

    // The controller keeps no state of its own; it may say so, but must not fail.
    Steinberg::MemoryStream controllerState;
    const auto saveResult = instance->controller->getState (&controllerState);
    EXPECT_TRUE (saveResult == kResultOk || saveResult == kNotImplemented) << saveResult;
    controllerState.seek (0, IBStream::kIBSeekSet, nullptr);
    const auto loadResult = instance->controller->setState (&controllerState);
    EXPECT_TRUE (loadResult == kResultOk || loadResult == kNotImplemented) << loadResult;
}

// The state block the Python module's tests load as one saved by the plug-in in a host
// (python/tests/fixtures/vst3-state.bin) is what this module saves after a host set
// those settings. CALVERIN_WRITE_STATE_FIXTURE=1 writes it anew after a format change.
TEST_F (StrictHostCheck, SavesTheStateThePythonModuleTestsLoad)
{
    // Typed in as a user types them into a host's parameter field.
    const std::pair<const char*, std::string> settings[] = {
        { "Reduction", "72.5" },
        { "Decay", "1.35" },
        { "Sensitivity", "61" },
        { "Preserve", "40" },
        { "Output", "-2.5" }
    };
    StrictHost::ParameterChanges changes;

    for (const auto& [title, text] : settings)
    {
        const auto id = parameterId (title);
        Vst::String128 typed {};
        std::copy (text.begin(), text.end(), typed);
        Vst::ParamValue normalised = -1.0;
        ASSERT_EQ (instance->controller->getParamValueByString (id, typed, normalised), kResultOk) << title;
        changes.add (id, normalised);
    }

    instance->start (48000.0, 512);
    std::vector<std::vector<float>> input (2, std::vector<float> (512)), out = input;
    ASSERT_EQ (instance->process (input, out, 0, &changes), kResultOk) << "a parameter flush";
    instance->stop();
    const auto saved = instance->saveComponentState();

    if (std::getenv ("CALVERIN_WRITE_STATE_FIXTURE") != nullptr)
        std::ofstream (CALVERIN_STATE_FIXTURE, std::ios::binary).write (saved.data(), (std::streamsize) saved.size());

    std::ifstream fixture (CALVERIN_STATE_FIXTURE, std::ios::binary);
    EXPECT_EQ (Bytes (std::istreambuf_iterator<char> (fixture), {}), saved);
}

// Process calls of 0 samples (with and without buffers, carrying parameter changes), of
// 1 sample and of the prepared maximum, in both sample sizes.
TEST_F (StrictHostCheck, ProcessesZeroOneAndMaximumBlockSizes)
{
    EXPECT_EQ (instance->processor->canProcessSampleSize (Vst::kSample32), kResultTrue);
    EXPECT_EQ (instance->processor->canProcessSampleSize (Vst::kSample64), kResultTrue);

    const auto reduction = parameterId ("Reduction");
    constexpr int32 maxBlock = 8192;

    for (const auto sampleSize : { Vst::kSample32, Vst::kSample64 })
    {
        instance->start (48000.0, maxBlock, sampleSize);

        StrictHost::ParameterChanges changes;
        changes.add (reduction, 0.0);
        Vst::ProcessData flush;
        flush.symbolicSampleSize = sampleSize;
        flush.inputParameterChanges = &changes;
        EXPECT_EQ (instance->processor->process (flush), kResultOk) << "a flush without buffers";

        const auto run = [&] (auto zero) {
            using Sample = decltype (zero);
            std::mt19937 random (3);
            std::uniform_real_distribution<Sample> noise (-0.5, 0.5);

            for (const auto size : { 0, 1, maxBlock, 0, maxBlock, 1 })
            {
                std::vector<std::vector<Sample>> input (2, std::vector<Sample> ((size_t) std::max (size, 1)));
                auto output = input;

                for (auto& channel : input)
                    for (auto& sample : channel)
                        sample = noise (random);

                ASSERT_EQ (instance->process (input, output, size), kResultOk) << size;

                for (const auto& channel : output)
                    for (int j = 0; j < size; ++j)
                        ASSERT_TRUE (std::isfinite (channel[(size_t) j])) << size;
            }
        };

        if (sampleSize == Vst::kSample64)
            run (0.0);
        else
            run (0.0f);

        instance->stop();
    }
}

// A host may switch precision without setting up again (JUCE's own hosting does when the
// rate and block size stay): the buffers must be read as the call declares them, not as
// the last set-up did, or a float buffer is read and written as doubles past its end.
TEST_F (StrictHostCheck, AProcessCallIsReadInTheSampleSizeItDeclares)
{
    constexpr int32 blockSize = 512;
    constexpr size_t guardLength = 64;
    constexpr double guard = 12345.0;

    const auto run = [&] (auto zero, int32 setUpFor) {
        using Sample = decltype (zero);
        StrictHost::Instance mismatched (module), reference (module);
        mismatched.start (48000.0, blockSize, setUpFor);
        reference.start (48000.0, blockSize, std::is_same_v<Sample, double> ? Vst::kSample64 : Vst::kSample32);

        std::mt19937 random (11);
        std::uniform_real_distribution<Sample> noise (-0.5, 0.5);

        for (int block = 0; block < 20; ++block)
        {
            // Each channel is followed by guard values that no call may touch.
            std::vector<std::vector<Sample>> input (2, std::vector<Sample> (blockSize + guardLength, (Sample) guard));

            for (auto& channel : input)
                std::generate_n (channel.begin(), blockSize, [&] { return noise (random); });

            auto output = input, expectedInput = input, expected = input;
            ASSERT_EQ (mismatched.process (input, output, blockSize), kResultOk);
            ASSERT_EQ (reference.process (expectedInput, expected, blockSize), kResultOk);

            for (size_t c = 0; c < 2; ++c)
            {
                ASSERT_EQ (output[c], expected[c]) << "block " << block << ", channel " << c;
                ASSERT_TRUE (std::all_of (input[c].begin() + blockSize, input[c].end(), [&] (Sample x) { return x == (Sample) guard; }));
            }
        }

        mismatched.stop();
        reference.stop();
    };

    run (0.0f, Vst::kSample64);
    run (0.0, Vst::kSample32);
}

TEST_F (StrictHostCheck, SurvivesRepeatedActivationAndReinitialisation)
{
    std::vector<std::vector<float>> input (2, std::vector<float> (256, 0.1f)), output = input;

    for (int cycle = 0; cycle < 40; ++cycle)
    {
        instance->start (cycle % 2 == 0 ? 48000.0 : 44100.0, 256);
        ASSERT_EQ (instance->process (input, output, 256), kResultOk) << cycle;

        if (cycle % 3 == 0)
            instance->processor->setProcessing (false);

        instance->stop();
        EXPECT_EQ (instance->component->setActive (false), kResultOk) << "deactivating twice is harmless";
    }

    for (int cycle = 0; cycle < 5; ++cycle)
    {
        ASSERT_EQ (instance->reinitialiseComponent(), kResultOk);
        instance->start (48000.0, 256);
        ASSERT_EQ (instance->process (input, output, 256), kResultOk) << cycle;
        instance->stop();
    }
}

// A host that sends NaN for a parameter (a corrupted automation lane) must cost at most
// the blocks in which the NaN stands: once valid values follow, the audio is what an
// instance that never saw the NaN makes of it.
TEST_F (StrictHostCheck, ANaNFromTheHostLeavesNoLastingTrace)
{
    for (const auto* title : { "Reduction", "Decay", "Sensitivity", "Preserve", "Output" })
    {
        StrictHost::Instance hit (module), reference (module);
        ASSERT_TRUE (hit.isValid() && reference.isValid());
        const auto id = parameterId (title);
        hit.start (48000.0, 512);
        reference.start (48000.0, 512);

        std::mt19937 random (5);
        std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
        std::vector<std::vector<float>> input (2, std::vector<float> (512)), output = input, expected = input;
        double referenceEnergy = 0.0, differenceEnergy = 0.0;

        for (int block = 0; block < 120; ++block)
        {
            StrictHost::ParameterChanges changes, referenceChanges;

            if (block == 20)
                changes.add (id, std::nan (""));

            if (block == 21)
            {
                changes.add (id, 0.3);
                referenceChanges.add (id, 0.3);
            }

            for (auto& channel : input)
                for (auto& sample : channel)
                    sample = noise (random);

            ASSERT_EQ (hit.process (input, output, 512, &changes), kResultOk);
            ASSERT_EQ (reference.process (input, expected, 512, &referenceChanges), kResultOk);

            for (size_t c = 0; block >= 80 && c < 2; ++c)
                for (size_t j = 0; j < 512; ++j)
                {
                    referenceEnergy += expected[c][j] * expected[c][j];
                    differenceEnergy += (output[c][j] - expected[c][j]) * (output[c][j] - expected[c][j]);
                }
        }

        hit.stop();
        reference.stop();
        EXPECT_GT (referenceEnergy, 0.0) << title;
        EXPECT_LT (differenceEnergy, 1.0e-3 * referenceEnergy) << title;
    }
}

//==============================================================================
// A saved state ends with JUCE's private section: an 8-byte size field and the marker
// "JUCEPrivateData". Damaged project files reach the plug-in as blocks whose size field,
// marker or body are wrong; none of them may crash the host or change the plug-in.
constexpr size_t markerSize = 15;
constexpr size_t sizeFieldOffsetFromEnd = markerSize + 8;

Bytes withSizeField (Bytes block, std::uint64_t value)
{
    std::memcpy (block.data() + block.size() - sizeFieldOffsetFromEnd, &value, 8);
    return block;
}

std::uint64_t sizeField (const Bytes& block)
{
    std::uint64_t value = 0;
    std::memcpy (&value, block.data() + block.size() - sizeFieldOffsetFromEnd, 8);
    return value;
}

// The private section (an 8-byte zero, the private data, the size field and the marker)
// lies inside the block.
bool sizeFieldFits (const Bytes& block)
{
    return sizeField (block) <= block.size() - sizeFieldOffsetFromEnd - 8;
}

// The plug-in writes no private data (its bypass is a parameter), so the field is 0.
std::vector<Bytes> damagedBlocks (const Bytes& valid)
{
    std::vector<Bytes> blocks;

    // One flipped bit anywhere in the size field.
    for (int bit = 0; bit < 64; ++bit)
        blocks.push_back (withSizeField (valid, std::uint64_t { 1 } << bit));

    // Sizes just past the block, and sizes that wrap the remaining length round to
    // something larger than the block.
    const auto size = (std::uint64_t) valid.size();

    for (const auto value : { size - 30, size, std::uint64_t { 0xffffffff }, ~std::uint64_t { 0 },
                              size - 31 - 0x7ffffff0 })
        blocks.push_back (withSizeField (valid, value));

    // The same wrap under a body without its terminating zero that claims far more text
    // than there is: unchecked, the XML reader walks off the end of the block.
    auto unterminated = withSizeField (valid, size - 31 - 0x7ffffff0);
    const std::uint32_t claimedLength = 0x7f7f7f7f;
    std::memcpy (unterminated.data() + 4, &claimedLength, 4);
    std::replace (unterminated.begin() + 8, unterminated.end() - (long) sizeFieldOffsetFromEnd, '\0', ' ');
    blocks.push_back (unterminated);

    return blocks;
}

TEST_F (StrictHostCheck, DamagedStateBlocksChangeNothingAndCrashNothing)
{
    const auto output = parameterId ("Output");
    StrictHost::ParameterChanges changes;
    changes.add (output, 0.9);
    instance->start (48000.0, 512);
    std::vector<std::vector<float>> input (2, std::vector<float> (512)), out = input;
    ASSERT_EQ (instance->process (input, out, 0, &changes), kResultOk);
    instance->stop();

    // A valid block with Output at 0.9, for an instance whose Output is 0.5.
    const auto valid = instance->saveComponentState();
    ASSERT_GT (valid.size(), 64u);
    ASSERT_EQ (std::string (valid.end() - (long) markerSize, valid.end()), "JUCEPrivateData");
    ASSERT_EQ (sizeField (valid), 0u);

    StrictHost::Instance target (module);
    ASSERT_TRUE (target.isValid());
    const auto before = target.saveComponentState();
    const auto valuesBefore = target.parameterValues();
    target.loadComponentState (valid, true);
    const auto loadedValues = target.parameterValues();
    ASSERT_NE (loadedValues, valuesBefore);
    target.loadComponentState (before, true);
    ASSERT_EQ (target.saveComponentState(), before);

    for (const auto sizeable : { false, true })
    {
        const auto blocks = damagedBlocks (valid);

        for (size_t i = 0; i < blocks.size(); ++i)
        {
            const auto where = "damaged block " + std::to_string (i) + (sizeable ? " (sizeable stream)" : "");
            target.loadComponentState (blocks[i], sizeable);

            // A size field that reaches outside the block rejects the whole block. One
            // that fits cuts the plug-in's part short: it then loads whole or not at all.
            if (! sizeFieldFits (blocks[i]))
                ASSERT_EQ (target.saveComponentState(), before) << where;
            else
                ASSERT_TRUE (target.parameterValues() == valuesBefore || target.parameterValues() == loadedValues) << where;

            target.loadComponentState (before, sizeable);
        }
    }
}

// The plug-in's own block: magic, text length, the XML text and a zero byte.
Bytes stateBlock (const std::string& xml)
{
    auto text = "VC2!" + std::string (4, '\0') + xml + '\0';
    const auto length = (std::uint32_t) xml.size();
    std::memcpy (text.data() + 4, &length, 4);
    return { text.begin(), text.end() };
}

// Text that JUCE's reader mishandles: UTF-8 cut inside a character is read past its end,
// and a processing instruction followed by text inside an element never finishes
// parsing. Either would set Output to +3 dB if it were read.
TEST_F (StrictHostCheck, StateTextThatJuceMisreadsChangesNothing)
{
    const std::string header = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    const std::string setting = "<PARAM id=\"output\" value=\"3\"/>";
    const std::string cases[] = {
        header + "<CalverinState>" + setting + "</CalverinState>\xe4",
        header + "<CalverinState><?x?>a" + setting + "</CalverinState>",
    };
    const auto before = instance->parameterValues();

    for (const auto& xml : cases)
    {
        instance->loadComponentState (stateBlock (xml), true);
        EXPECT_EQ (instance->parameterValues(), before) << xml;
    }

    instance->loadComponentState (stateBlock (header + "<CalverinState>" + setting + "</CalverinState>"), true);
    EXPECT_NE (instance->parameterValues(), before) << "the same setting, undamaged, loads";
}

// A parameter element that repeats its value (or its id) must save what it set: the
// project then reloads to the values the user heard.
TEST_F (StrictHostCheck, AStateThatRepeatsAnAttributeSavesWhatItSet)
{
    const std::string cases[] = {
        R"(<CalverinState><PARAM id="output" value="3" value="-5"/></CalverinState>)",
        R"(<CalverinState><PARAM id="output" id="decay" value="2"/></CalverinState>)",
    };

    for (const auto& xml : cases)
    {
        StrictHost::Instance first (module), second (module);
        ASSERT_TRUE (first.isValid() && second.isValid());
        first.loadComponentState (stateBlock (xml), true);
        second.loadComponentState (first.saveComponentState(), true);
        EXPECT_EQ (second.parameterValues(), first.parameterValues()) << xml;
    }
}

TEST_F (StrictHostCheck, TruncatedAndGarbageStateBlocksChangeNoParameter)
{
    const auto valid = instance->saveComponentState();
    const auto before = instance->parameterValues();
    std::mt19937 random (11);
    std::vector<Bytes> blocks { {} };

    // Every cut that loses part of the XML text (the 8-byte header holds its length).
    std::uint32_t textLength = 0;
    std::memcpy (&textLength, valid.data() + 4, 4);

    for (size_t length = 1; length < 8 + (size_t) textLength; ++length)
        blocks.emplace_back (valid.begin(), valid.begin() + (long) length);

    for (int i = 0; i < 200; ++i)
    {
        Bytes garbage ((size_t) (random() % 600));

        for (auto& byte : garbage)
            byte = (char) random();

        if (i % 2 == 0 && garbage.size() > sizeFieldOffsetFromEnd)
            std::memcpy (garbage.data() + garbage.size() - markerSize, "JUCEPrivateData", markerSize);

        blocks.push_back (garbage);
    }

    for (size_t i = 0; i < blocks.size(); ++i)
    {
        instance->loadComponentState (blocks[i], i % 2 == 0);
        ASSERT_EQ (instance->parameterValues(), before) << "block " << i << " of " << blocks[i].size() << " bytes";
    }
}
} // namespace
