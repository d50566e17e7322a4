#include "PatternRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace vek::visual::v1::test
{
namespace
{
namespace ember
{
// block members: uA = drive clock x speed, bass, since the beat, treble; uB = drop, section, hue, gain;
// uC = petals, open, veins, rim; uD = beat, sparks, spark clock
enum : size_t
{
    clock = 0,
    sparkClock = 14
};

/** The spark clock's step over the drive clock's in the second of two frames. */
float sparkRate (PatternRun& run, const ScriptFrame& f, float dt)
{
    const auto a = run.frame (f, dt);
    const auto b = run.frame (f, dt);
    return (b[sparkClock] - a[sparkClock]) / (b[clock] - a[clock]);
}
} // namespace ember

TEST (EmberFlower, SparkRateAndWrap)
{
    using namespace ember;
    constexpr float dt = 0.03f;

    // at rest the sparks rise with the drive clock; 0.06 s after a beat (the envelope's peak) 3.5 times as fast;
    // a full drop adds twice the resting rate
    {
        PatternRun run ("ember_flower");
        ScriptFrame f;
        run.frames (10, f, dt);
        EXPECT_NEAR (sparkRate (run, f, dt), 1.0f, 1e-3f);
        f.features.onsetCountSeen = 1;
        run.frame (f, dt);
        EXPECT_NEAR (sparkRate (run, f, dt), 1.0f + 2.5f * 1.0f, 0.05f) << "two frames on, at the peak";
    }
    {
        PatternRun run ("ember_flower");
        ScriptFrame f;
        f.rhythm.sinceDrop = 0.8f;
        run.frames (10, f, dt);
        EXPECT_NEAR (sparkRate (run, f, dt), 3.0f, 1e-2f);
    }

    // the spark clock wraps at 600, once, where the sparks jump to another pattern
    {
        PatternRun run ("ember_flower", "speed=3");
        float last = 0.0f;
        int wraps = 0;
        for (int i = 0; i < 3500; ++i)
        {
            const float now = run.frame ({}, 0.1f)[sparkClock];
            ASSERT_LT (now, 600.0f);
            wraps += now < last ? 1 : 0;
            last = now;
        }
        EXPECT_EQ (wraps, 1);
    }
}

TEST (EmberFlower, HueTurnsTheColoursAboutTheGreyAxis)
{
    // "hue" 0 and 1 are the same colours, 0.5 the cold ones with the same structure
    struct Shot
    {
        Picture picture;
        double red = 0.0, blue = 0.0;
        long lit = 0;
    };
    const auto shoot = [] (const char* preset) {
        GpuRig gpu;
        EXPECT_TRUE (gpu.open (320, 180));
        auto scene = sceneWith ("ember_flower", preset);
        Shot s { gpu.draw (*scene, busyFrame()) };
        for (size_t i = 0; i + 2 < s.picture.rgb.size(); i += 3)
        {
            s.red += s.picture.rgb[i];
            s.blue += s.picture.rgb[i + 2];
            s.lit += s.picture.rgb[i] + s.picture.rgb[i + 1] + s.picture.rgb[i + 2] > 0.05f ? 1 : 0;
        }
        return s;
    };
    const auto warm = shoot ("hue=0"), turned = shoot ("hue=1"), cold = shoot ("hue=0.5");
    ASSERT_EQ (warm.picture.rgb.size(), turned.picture.rgb.size());
    float largest = 0.0f, difference = 0.0f;
    for (size_t i = 0; i < warm.picture.rgb.size(); ++i)
    {
        largest = std::max (largest, warm.picture.rgb[i]);
        difference = std::max (difference, std::fabs (warm.picture.rgb[i] - turned.picture.rgb[i]));
    }
    EXPECT_LT (difference, 1e-3f * largest);
    EXPECT_GT (warm.red, 2.0 * warm.blue);
    EXPECT_GT (cold.blue, 2.0 * cold.red);
    EXPECT_NEAR ((double) cold.lit, (double) warm.lit, 0.05 * (double) warm.lit);
}

} // namespace
} // namespace vek::visual::v1::test
