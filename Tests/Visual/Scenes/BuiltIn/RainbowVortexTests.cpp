#include "PatternRun.h"
#include "Visual/Scenes/BuiltIn/Kit/LuxDrive.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vek::visual::v1::test
{
namespace
{
namespace vortex
{
// block members: uA = spin, bass, since the beat, treble; uB = drop, section, hue offset, gain;
// uC = arms, twist, threads, warp; uD = beat
enum : size_t
{
    spin = 0,
    drop = 4,
    hueOffset = 6,
    arms = 8
};
} // namespace vortex

TEST (RainbowVortex, ArmsSpinStopDropAndWrap)
{
    using namespace vortex;

    // "arms" rounds on the GPU; the processor always draws three arms, wound by the unrounded value
    {
        PatternRun rounded ("rainbow_vortex", "arms=2.6"), whole ("rainbow_vortex", "arms=3");
        EXPECT_EQ (rounded.frame()[arms], 3.0f);
        EXPECT_EQ (whole.frame()[arms], 3.0f);
        const auto a = rounded.picture(), b = whole.picture();
        const auto da = a.ofKind (RecordingCanvas::circleCall), db = b.ofKind (RecordingCanvas::circleCall);
        ASSERT_EQ (da.size(), 120u);
        ASSERT_EQ (db.size(), 120u);
        EXPECT_NE (da[60]->points, db[60]->points);
        EXPECT_EQ (da[0]->size, 2.0f) << "6 u + 2 pixels";
    }

    // "speed" 0: the drive clock runs down, so the veils stop turning and the colours stop flowing
    {
        PatternRun run ("rainbow_vortex", "speed=0");
        const auto settled = run.frames (100, {}, 0.1f);
        const auto later = run.frames (50, {}, 0.1f);
        EXPECT_GT (settled[spin], 0.3f) << "it turned while the clock ran down";
        EXPECT_NEAR (later[spin], settled[spin], 1e-3f);
        EXPECT_NEAR (later[hueOffset], settled[hueOffset], 1e-5f);
    }

    // at a drop's peak the veils turn 2.5 times as fast as the drive clock runs
    {
        PatternRun run ("rainbow_vortex");
        LuxDrive twin;
        ScriptFrame f;
        f.rhythm.sinceDrop = 0.8f;
        float lastSpin = 0.0f;
        double lastClock = 0.0;
        for (int i = 0; i < 30; ++i)
        {
            const FrameContext frame = run.next (f, 1.0f / 60.0f);
            run.scene->draw (run.device, frame);
            twin.update (frame, 1.0f);
            const auto b = run.device.lastBlock();
            run.device.draws.clear();
            ASSERT_FLOAT_EQ (b[drop], 1.0f);
            EXPECT_NEAR (b[spin] - lastSpin, 2.5 * (twin.clock - lastClock), 1e-5) << i;
            lastSpin = b[spin];
            lastClock = twin.clock;
        }
    }

    // the spin wraps at 6283 drive seconds, once, a jump back to the start
    {
        PatternRun run ("rainbow_vortex", "speed=3");
        ScriptFrame fast;
        fast.features.intensity = 1.0f;
        fast.rhythm.mode = 1;
        fast.rhythm.bpm = 168.0f;
        float last = 0.0f;
        int wraps = 0;
        for (int i = 0; i < 14000; ++i)
        {
            const float now = run.frame (fast, 0.1f)[spin];
            ASSERT_LT (now, 6283.0f);
            if (now < last)
            {
                ++wraps;
                EXPECT_GT (last, 6282.0f);
                EXPECT_LT (now, 1.0f);
            }
            last = now;
        }
        EXPECT_EQ (wraps, 1);
    }
}

} // namespace
} // namespace vek::visual::v1::test
