#include "PatternRun.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vek::visual::v1::test
{
namespace
{
namespace liquid
{
// block members: uA = distance, spin angle, focal, gain; uB = tube radius, flow phase, caustic phase, intensity;
// uC = drop, treble, level
enum : size_t
{
    distance = 0,
    radius = 4,
    flow = 5,
    caustic = 6
};
} // namespace liquid

TEST (LiquidTunnel, BreathingRadiusAndFrozenFlow)
{
    using namespace liquid;
    ScriptFrame fullBass;
    fullBass.features.bass = 1.0f;

    // "bass" 0.6 at full bass: radius 1.6, and 1.7 with a drop; the program still finds the wall
    {
        PatternRun run ("liquid_tunnel", "bass=0.6");
        EXPECT_NEAR (run.frames (40, fullBass, 0.05f)[radius], 1.6f, 1e-4f);
        run.tweak = [] (FrameContext& c) { c.dropPulse = 1.0f; };
        EXPECT_NEAR (run.frames (60, fullBass, 0.05f)[radius], 1.7f, 1e-4f);

        GpuRig gpu;
        ASSERT_TRUE (gpu.open (320, 180));
        auto scene = sceneWith ("liquid_tunnel", "bass=0.6");
        const auto picture = gpu.draw (*scene, fullBass, [] (FrameContext& c, FrameValues& v) {
            c.dropPulse = v.dropPulse = 1.0f;
        });
        double edge = 0.0, middle = 0.0;
        for (int y = 0; y < 180; ++y)
            for (int x = 0; x < 320; ++x)
                for (int k = 0; k < 3; ++k)
                {
                    const float value = picture.rgb[(size_t) ((y * 320 + x) * 3 + k)];
                    ASSERT_TRUE (std::isfinite (value));
                    (std::abs (x - 160) < 20 && std::abs (y - 90) < 20 ? middle : edge) += value;
                }
        EXPECT_GT (edge, 0.0) << "the wall near the frame's edge is lit";
        EXPECT_GT (middle / (40.0 * 40.0), edge / (320.0 * 180.0 - 1600.0)) << "the far end glows brighter";
    }

    // "flowSpeed" 0: the folds stand still while the wall streams past with the flight
    {
        PatternRun run ("liquid_tunnel", "flowSpeed=0");
        const auto first = run.frames (5, fullBass, 0.05f);
        const auto later = run.frames (40, fullBass, 0.05f);
        EXPECT_EQ (later[flow], 0.0f);
        EXPECT_GT (later[distance], first[distance] + 1.0f);
        EXPECT_GT (later[caustic], first[caustic]) << "the caustics move on";
    }
}

} // namespace
} // namespace vek::visual::v1::test
