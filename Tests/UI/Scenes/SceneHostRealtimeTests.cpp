/*
 * Runs the block-rate work of the visuals and fails if it allocates memory. One test pushes played
 * and decoded blocks into a shared engine from two threads at once, the other runs the spectrum,
 * needle, peak and loudness steps on one thread. Setup such as claiming a channel, preparing the
 * engine or opening the meter comes before the counting starts, so what it allocates does not
 * count. The results are checked after the counted part.
 */
#include "Source/UI/Scenes/MeterMeasurements.h"
#include "Source/UI/Scenes/VisualEngine.h"
#include "Tests/Support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <thread>
#include <vector>

namespace tavelin
{
namespace
{
// Samples from -1 up to just below 1, the same for the same seed, so a failure can be repeated.
std::vector<float> noise (int count, unsigned seed)
{
    std::vector<float> s ((size_t) count);
    juce::Random random ((juce::int64) seed);
    for (auto& x : s)
        x = random.nextFloat() * 2.0f - 1.0f;
    return s;
}

// The pushes run on the audio and the decode thread: each is measured on a thread of its own, as in the player.
TEST (SceneHostRealtime, PushesAllocateNothing)
{
    auto engine = std::make_unique<VisualEngine>();
    // Claimed before the threads start; the test stops here if no channel is given, since the
    // index must be 0 or more.
    const int channel = engine->hub.claimChannel (4);
    ASSERT_GE (channel, 0);
    engine->prepare (44100.0);
    const auto left = noise (4096, 1), right = noise (4096, 2);

    // Start at -1, a value the final checks reject, so a count that was never written cannot pass
    // as zero.
    long playedAllocations = -1, aheadAllocations = -1;
    std::thread audio ([&] {
        // Read on the new thread itself, so that starting the thread is not part of the
        // difference.
        const long start = test::threadAllocationCount();
        int64_t position = 0;
        // The sizes change between runs and include an empty block. Every odd pass hands over no
        // right channel, so both forms are covered at each size. The position grows by the block
        // just pushed, which keeps the stream continuous.
        for (int block : { 512, 4096, 0, 100, 480, 4096 })
            for (int i = 0; i < 20; ++i, position += block)
                engine->pushPlayed (left.data(), i % 2 == 0 ? right.data() : nullptr, block, position, true, 5);
        playedAllocations = test::threadAllocationCount() - start;
    });
    std::thread decode ([&] {
        const long start = test::threadAllocationCount();
        int64_t position = 0;
        for (int block : { 512, 4096, 1000 })
            for (int i = 0; i < 20; ++i, position += block)
                engine->pushAhead (left.data(), right.data(), block, position, 44100.0);
        aheadAllocations = test::threadAllocationCount() - start;
    });
    // The joins must come before the checks: they make the counts written by the threads visible
    // here without a lock.
    audio.join();
    decode.join();
    EXPECT_EQ (playedAllocations, 0);
    EXPECT_EQ (aheadAllocations, 0);
}

TEST (SceneHostRealtime, MeterBlockWorkAllocatesNothing)
{
    SpectrumAnalyser spectrum;
    spectrum.setSampleRate (48000.0);
    VuNeedleState needles[2];
    for (auto& n : needles)
        prepareVuNeedle (n, 48000.0);
    PeakHold holds[2];
    VuReference reference;
    LoudnessMeter meter;
    ASSERT_TRUE (meter.open (48000.0, 2));
    const auto left = noise (8192, 3), right = noise (8192, 4);

    // Made only after the buffers are filled and the meter is open, so those allocations stay out
    // of the count.
    const test::AllocationCount count;
    double levels = 0.0;
    for (int frame = 0; frame < 120; ++frame)
    {
        const int n = frame % 3 == 0 ? 800 : 8192; // a frame's worth, and more than one loudness chunk
        for (int i = 0; i < n; ++i)
            spectrum.push (0.5f * (left[(size_t) i] + right[(size_t) i]));
        spectrum.compute (1.0 / 60.0);
        vuNeedle (needles[0], left.data(), n);
        vuNeedle (needles[1], right.data(), n);
        // The time step is the length of the audio just handled: 800 / 48000 is about 0.017 s,
        // 8192 / 48000 about 0.171 s.
        holds[0].update (0.9f, n / 48000.0);
        holds[1].update (0.1f, n / 48000.0);
        meter.feed (left.data(), right.data(), n);
        updateVuReference (reference, meter.shortTerm(), n / 48000.0);
        // The sum makes use of the results, and one NaN or infinity in any pass stays in it until
        // the check at the end.
        levels += vuLevel (needles[0], reference) + spectrum.levels[20];
    }
    EXPECT_EQ (count(), 0);
    EXPECT_TRUE (std::isfinite (levels));
}

} // namespace
} // namespace tavelin
