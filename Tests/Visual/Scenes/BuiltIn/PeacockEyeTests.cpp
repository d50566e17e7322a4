#include "PatternRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace vek::visual::v1::test
{
namespace
{
namespace peacock
{
// block members: uA = drive clock x speed, bass, since the beat, treble; uB = drop, section, hue, gain;
// uC = feathers, curl, push, barbs; uD = 0.8 x beat, core
enum : size_t
{
    feathers = 8
};
} // namespace peacock

TEST (PeacockEye, FeathersAndStraightSpokes)
{
    using namespace peacock;

    // "feathers" rounds to the feathers of one layer (the program draws two layers of them); the processor draws
    // twelve discs a feather and the eye
    struct Count
    {
        const char* preset;
        float feathers;
    };
    for (const Count c : { Count { "feathers=28", 28 }, Count { "feathers=21.5", 22 }, Count { "feathers=3", 6 },
                           Count { "feathers=40", 28 } })
    {
        PatternRun run ("peacock_eye", c.preset);
        EXPECT_EQ (run.frame()[feathers], c.feathers) << c.preset;
        EXPECT_EQ (run.picture().ofKind (RecordingCanvas::circleCall).size(), (size_t) (12 * c.feathers + 1))
            << c.preset;
    }

    // "curl" 0: every feather a straight spoke out of the centre
    {
        PatternRun run ("peacock_eye", "curl=0; feathers=6");
        run.frames (30);
        const auto canvas = run.picture();
        const auto discs = canvas.ofKind (RecordingCanvas::circleCall);
        ASSERT_EQ (discs.size(), 73u);
        for (size_t i = 0; i < 6; ++i)
        {
            const float x0 = discs[i * 12]->points[0] - 160.0f, y0 = discs[i * 12]->points[1] - 90.0f;
            for (size_t j = 1; j < 12; ++j)
            {
                const float x = discs[i * 12 + j]->points[0] - 160.0f, y = discs[i * 12 + j]->points[1] - 90.0f;
                EXPECT_NEAR (x * y0 - y * x0, 0.0f, 1e-2f) << i << ", " << j;
                EXPECT_GT (x * x0 + y * y0, 0.0f) << i << ", " << j;
            }
        }
    }
}

TEST (PeacockEye, TheBeatSwellRisesOverSixtyMilliseconds)
{
    // the same scene with and without a beat: the light along the feathers is the only difference, so the
    // largest brightening of a pixel follows the swell: none at the beat, its peak about 60 ms later
    GpuRig gpu;
    ASSERT_TRUE (gpu.open (320, 180));
    PatternRun beat ("peacock_eye"), rest ("peacock_eye");
    constexpr float dt = 0.03f;
    ScriptFrame f;
    beat.frames (10, f, dt);
    rest.frames (10, f, dt);
    ScriptFrame onset = f;
    onset.features.onsetCountSeen = 1;
    std::vector<float> swell;
    for (int i = 0; i <= 5; ++i)
    {
        const FrameContext withBeat = beat.next (onset, dt);
        const auto lit = gpu.drawFrame (*beat.scene, withBeat, beat.player.values);
        const FrameContext without = rest.next (f, dt);
        const auto plain = gpu.drawFrame (*rest.scene, without, rest.player.values);
        float largest = 0.0f;
        for (size_t k = 0; k < plain.rgb.size(); ++k)
            if (plain.rgb[k] > 1e-3f)
                largest = std::max (largest, lit.rgb[k] / plain.rgb[k]);
        swell.push_back (largest);
    }
    // 0, 0.03, 0.06, 0.09, 0.12 and 0.15 s after the beat
    EXPECT_NEAR (swell[0], 1.0f, 1e-4f) << "nothing at the moment of the beat";
    EXPECT_GT (swell[1], 1.1f);
    EXPECT_GT (swell[2], swell[1] + 0.1f);
    EXPECT_GT (swell[2], swell[5] + 0.03f);
    EXPECT_NEAR (swell[2], 1.0f + 0.6f / 0.9f * 0.8f * std::exp (-1.6f * 0.06f), 0.05f);
}

} // namespace
} // namespace vek::visual::v1::test
