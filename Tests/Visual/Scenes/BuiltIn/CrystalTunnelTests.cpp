#include "PatternRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

namespace vek::visual::v1::test
{
namespace
{
namespace crystal
{
// block members: uA = distance, spin angle, focal, gain; uB = gold and blue light angles, intensity, drop;
// uC = beat ages; uD = beat count, treble, swell
enum : size_t
{
    spinAngle = 1,
    gold = 4,
    blue = 5,
    ages = 8,
    beats = 12,
    swell = 14
};
} // namespace crystal

TEST (CrystalTunnel, SwellCornerSetsAndLights)
{
    using namespace crystal;
    constexpr float dt = 0.02f;

    // a beat: the swell rises within about 0.06 s and is gone after 2 s; three beats within 3 s light three sets
    {
        PatternRun run ("crystal_tunnel");
        OnsetScript onsets { { 5, 55, 105 } };
        int i = 0;
        for (; i <= 5; ++i)
            run.frame (onsets.frame (i), dt);
        std::vector<float> b;
        for (; i <= 11; ++i)
            b = run.frame (onsets.frame (i), dt);
        EXPECT_GT (b[swell], 0.5f) << "0.12 s after the beat";
        EXPECT_LE (b[swell], 1.0f);
        for (; i <= 106; ++i)
            b = run.frame (onsets.frame (i), dt);
        EXPECT_EQ (b[beats], 3.0f);
        for (size_t k = 0; k < 3; ++k)
            EXPECT_LT (b[ages + k], 3.0f) << "all three sets still lit: " << k;
        const auto canvas = run.picture (onsets.frame (i++), dt);
        std::set<std::pair<float, float>> sparks;
        for (const auto* c : canvas.ofKind (RecordingCanvas::circleCall))
            if (c->filled)
                sparks.insert ({ c->points[0], c->points[1] });
        EXPECT_EQ (sparks.size(), 3u) << "the newest beat's three corners on the processor";

        for (int k = 0; k < 115; ++k)
            b = run.frame ({}, dt);
        EXPECT_LT (b[swell], 1e-3f) << "2.3 s after the last beat";
    }

    // "spin" 0 stops the crystal while the two lights circle the other ways
    {
        PatternRun run ("crystal_tunnel", "spin=0");
        const auto first = run.frames (2, {}, dt);
        const auto later = run.frames (50, {}, dt);
        EXPECT_EQ (later[spinAngle], 0.0f);
        EXPECT_GT (later[gold], first[gold]);
        EXPECT_LT (later[blue], first[blue]);
    }
}

} // namespace
} // namespace vek::visual::v1::test
