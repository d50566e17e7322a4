#include "PatternRun.h"
#include "Visual/Scenes/BuiltIn/Fractals/FractalSpirals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace vek::visual::v1::test
{
namespace
{
namespace spirals
{
// block members: uA = centre (re, im), view radius, rotation; uB = flow phase, beat, treble, gain; uC = density,
// glow, hue, iteration limit
enum : size_t
{
    re = 0,
    im = 1,
    radius = 2,
    rotation = 3,
    flow = 4,
    limit = 11
};

constexpr float targets[4][2] = {
    { -0.743643887f, 0.131825904f }, { -0.745428f, 0.113009f }, { 0.282f, -0.0101f }, { -1.25066f, 0.02012f }
};

/** The dive target the block's centre stands on, -1 between them. */
int targetOf (const std::vector<float>& block)
{
    for (int i = 0; i < 4; ++i)
        if (block[re] == targets[i][0] && block[im] == targets[i][1])
            return i;
    return -1;
}
} // namespace spirals

TEST (FractalSpirals, DiveDepthLimitTargetsAndRealTimeTurn)
{
    using namespace spirals;

    // the limit grows with the zoom from 110 iterations and never passes 420
    struct Limit
    {
        double radius;
        float iterations;
    };
    for (const Limit c : { Limit { 1.5, 110 }, Limit { 10.0, 110 }, Limit { 1.5 * std::pow (10.0, -3.5), 372 },
                           Limit { 1.5e-4, 410 }, Limit { 1.5e-6, 420 } })
        EXPECT_EQ (scenes::fractalSpiralsLimit (c.radius), c.iterations) << c.radius;

    // two dives at "depth" 3.5: each reaches 1.5 x 10^-3.5 with 372 iterations, goes straight into its target,
    // and only the zoomed-out view moves on to the next target
    {
        PatternRun run ("fractal_spirals", "depth=3.5; speed=3");
        const auto first = run.frame ({}, 0.1f);
        EXPECT_EQ (first[limit], 110.0f);
        float deepest = 2.0f, deepestLimit = 0.0f;
        std::vector<int> dives;
        for (int i = 0; i < 1200 && dives.size() < 3; ++i)
        {
            const auto b = run.frame ({}, 0.1f);
            ASSERT_LE (b[limit], 372.0f);
            if (b[radius] < 1.0f)
            {
                const int t = targetOf (b);
                ASSERT_GE (t, 0) << "frame " << i << ": a dive stays on its target";
                if (dives.empty() || dives.back() != t)
                    dives.push_back (t);
            }
            if (b[radius] < deepest)
            {
                deepest = b[radius];
                deepestLimit = b[limit];
            }
        }
        EXPECT_NEAR (deepest, 1.5 * std::pow (10.0, -3.5), 1e-7);
        EXPECT_EQ (deepestLimit, 372.0f);
        EXPECT_EQ (dives, (std::vector<int> { 0, 1, 2 }));
    }

    // "speed" 0 lets the drive clock run down: the dive stops while the turn and the colour flow go on; a negative
    // "spin" turns the other way
    struct Spin
    {
        const char* preset;
        float turn; // after the 20 s below, modulo 2 pi
    };
    for (const Spin c : { Spin { "speed=0", 0.4f }, Spin { "speed=0; spin=-0.3", 6.2831855f - 6.0f } })
    {
        PatternRun run ("fractal_spirals", c.preset);
        const auto settled = run.frames (100, {}, 0.1f);
        const auto later = run.frames (100, {}, 0.1f);
        EXPECT_NEAR (later[radius], settled[radius], 1e-4f * settled[radius]) << c.preset;
        EXPECT_NEAR (later[re], settled[re], 1e-5f) << c.preset;
        EXPECT_NE (later[flow], settled[flow]) << c.preset;
        EXPECT_NEAR (later[rotation], c.turn, 1e-3f) << c.preset;
    }
}

} // namespace
} // namespace vek::visual::v1::test
