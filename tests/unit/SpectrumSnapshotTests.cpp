#include "EngineTestHelpers.h"
#include "TestSignals.h"
#include "dsp/SpectrumSnapshot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
TEST (SpectrumSnapshot, AReaderNeverTakesATornCopyAsConsistent)
{
    SpectrumSnapshot snapshot;
    std::atomic<bool> done { false };

    std::thread writer ([&] {
        DisplayPowers powers;

        for (std::uint64_t stamp = 1; stamp <= 200000; ++stamp)
        {
            for (auto& row : powers)
                for (auto& power : row)
                    power = static_cast<double> (stamp % 1000);

            snapshot.publish (powers, stamp);
        }

        done = true;
    });

    int consistentReads = 0;

    while (! done.load())
    {
        DisplayLevels copy;
        std::uint64_t stamp = 0;

        if (! snapshot.read (copy, stamp))
            continue;

        ++consistentReads;
        const auto expected = stamp == 0 ? displayFloorDb : displayLevelOf (static_cast<double> (stamp % 1000));

        for (const auto& row : copy)
            for (const auto level : row)
                ASSERT_EQ (level, expected) << "torn copy at stamp " << stamp;
    }

    writer.join();
    EXPECT_GT (consistentReads, 0);
}

TEST (SpectrumSnapshot, DisplayStampsCountFramesFromOneAfterAReset)
{
    SpectralEngine engine;
    engine.prepare (48000.0, 2, {});
    runEngine (engine, TestSignals::whiteNoise (3000, 0.5, 62), true);
    engine.reset();

    std::vector<std::uint64_t> stamps;

    for (int i = 0; i < 1024; ++i)
    {
        double io[2] { 0.1, 0.1 };

        if (engine.processSample (io, true))
            stamps.push_back (engine.getDisplayStamp());
    }

    EXPECT_EQ (stamps, (std::vector<std::uint64_t> { 1, 2 }));
}
} // namespace
