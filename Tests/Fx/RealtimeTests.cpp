// Proves that the block processors allocate nothing while they process. The counting operator new is global to
// the executable, which is why these cases have one of their own.

#include "Fx/BiquadEq.h"
#include "Source/Core/Audio/Crossfeed.h"
#include "Source/Core/Audio/Dither.h"
#include "Source/Core/Audio/Resampler.h"
#include "Source/Core/Audio/TruePeakMeter.h"
#include "Tests/Support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

using tavelin::test::AllocationCount;

namespace
{
// Allocates its result, so it has to be called before a counter starts.
std::vector<float> tone (int frames, double cyclesPerSample)
{
    std::vector<float> out ((size_t) frames);
    for (int n = 0; n < frames; ++n)
        out[(size_t) n] = (float) (0.5 * std::sin (2.0 * 3.14159265358979323846 * cyclesPerSample * n));
    return out;
}
} // namespace

// Guards the other cases: if the counting operator new were not in effect, their expected zeros
// would pass without proving anything.
TEST (Realtime, TheHookCounts)
{
    AllocationCount count;
    // through a volatile pointer, so that an optimised build cannot pair the new with its delete and drop both
    std::vector<int>* volatile p = new std::vector<int> (100);
    delete p;
    // One allocation for the vector object and one for its 100 elements; the deletes are not
    // counted.
    EXPECT_EQ (count(), 2);
}

TEST (Realtime, EqualiserProcessAllocatesNothing)
{
    for (int channels : { 1, 2 })
    {
        SCOPED_TRACE (channels);
        vek::fx::BiquadEq eq;
        eq.setNumSections (8);
        // Preparing may allocate, so it and the test tones come before the counter.
        ASSERT_TRUE (eq.prepare ({ 48000.0, 512, channels, 0 }));
        auto left = tone (512, 0.01), right = tone (512, 0.02);
        float* buffers[] = { left.data(), right.data() };

        AllocationCount count;
        for (int block = 0; block < 200; ++block)
        {
            // every kind of change the audio thread may see: type switches (slot stealing), gains, toggles, mix
            eq.setParameter (5 * (block % 8), (float) (block % 6));
            // Each section has five parameters in a row, so section s starts at 5 * s and eight
            // sections fill 0 to 39. The value here runs from -24 to 18 in steps of 7.
            eq.setParameter (5 * (block % 8) + 2, (float) ((block * 7) % 49 - 24));
            eq.setParameter (5 * ((block + 3) % 8) + 4, (float) (block % 2));
            eq.setParameter (41, (float) (block % 10) / 9.0f);
            eq.setParameter (42, (float) ((block / 20) % 2));
            // Lengths grow from 100 to 299 frames, within the 512 of the buffers, so calls do not
            // line up with a fixed block size.
            eq.process (buffers, channels, 100 + block % 300, vek::fx::ProcessContext { 128.0, 1.0, true });
            if (block == 150)
                eq.reset();
        }
        EXPECT_EQ (count(), 0);
    }
}

TEST (Realtime, ConverterProcessAndPullAllocateNothing)
{
    struct Case
    {
        double source, target;
    };
    // The pairs cover a small ratio (160/147), an awkward one (6857/6300), a large reduction
    // (147/640) and equal rates.
    for (const Case c : { Case { 44100, 48000 }, Case { 44100, 47999 }, Case { 192000, 44100 }, Case { 48000, 48000 } })
    {
        SCOPED_TRACE (testing::Message() << c.source << " -> " << c.target);
        tavelin::core::Resampler r;
        r.setup (c.source, c.target);
        const auto in = tone (13312, 0.01);
        std::vector<float> outLeft (8256), outRight (8256);

        AllocationCount count;
        for (int pass = 0; pass < 3; ++pass)
        {
            int position = 0;
            while (position < (int) in.size())
            {
                int consumed = 0;
                r.process (in.data() + position, in.data() + position, (int) in.size() - position, outLeft.data(),
                           outRight.data(), 1000, consumed);
                // The caller adds the consumed frames to the running total itself, since process()
                // may take fewer than it was offered.
                r.inputTotal += consumed;
                position += consumed;
                // Without this a call that takes no input would repeat forever.
                if (consumed == 0)
                    break;
            }
            // Drains what the converter still holds once the input has ended, until it has no more
            // to give.
            while (r.pull (outLeft.data(), outRight.data(), 1000) > 0)
            {}
            // Inside the counted region, so the later passes show that starting over needs no new
            // memory either.
            r.reset();
        }

        EXPECT_EQ (count(), 0);
    }
}

TEST (Realtime, PreparingTheSameRatesAgainKeepsTheTable)
{
    tavelin::core::Resampler r;
    r.prepare (44100, 48000);
    {
        // Has a scope of its own so that its count ends before the rates change.
        AllocationCount count;
        r.prepare (44100, 48000);
        EXPECT_EQ (count(), 0);
    }
    AllocationCount count;
    r.prepare (48000, 44100);
    // The counterpart to the zero above: different rates do need new memory, so that zero means
    // the table was kept.
    EXPECT_GT (count(), 0);
}

TEST (Realtime, CrossfeedMeterAndDitherAllocateNothing)
{
    tavelin::core::Crossfeed crossfeed;
    crossfeed.prepare (48000.0);
    tavelin::core::TruePeakMeter meter;
    auto left = tone (480, 0.01), right = tone (480, 0.03);
    meter.process (left.data(), 1); // the shared table is built once, before the audio thread runs
    std::uint64_t state = tavelin::core::ditherSeedLeft;

    AllocationCount count;
    for (int block = 0; block < 300; ++block)
    {
        // Changes every seven blocks and goes round all four values several times, so switching is
        // counted as well as steady running.
        crossfeed.mode = (block / 7) % 4;
        crossfeed.process (left.data(), right.data(), 480);
        meter.process (left.data(), 480);
        tavelin::core::applyDither (left.data(), 480, state, block % 2 == 0 ? 16 : 24);
    }
    EXPECT_EQ (count(), 0);
}
