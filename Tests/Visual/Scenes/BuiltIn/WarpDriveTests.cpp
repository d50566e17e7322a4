#include "PatternRun.h"

#include "Visual/Scenes/BuiltIn/Kit/CoolWarmColours.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <tuple>

namespace vek::visual::v1::test
{
namespace
{
namespace warp
{
// block members: uA = distance, roll, eased focal, gain; uB = streak length, flight speed, drop, build-up;
// uC = intensity, beat flash, treble, nebula phase
enum : size_t
{
    distance = 0,
    roll = 1,
    streak = 4,
    intensity = 8,
    nebula = 11
};

/** The share of the star cells of the program's four shells that hold a star at this section intensity, over
    the whole field (640 cells along). */
double litShare (float sectionIntensity)
{
    long lit = 0, cells = 0;
    const std::uint32_t columns[4] = { 48, 56, 64, 72 };
    for (std::uint32_t seed = 1; seed <= 4; ++seed)
        for (std::uint32_t k = 0; k < columns[seed - 1]; ++k)
            for (std::uint32_t j = 0; j < 640; ++j)
            {
                const auto u0 = scenes::hashU ((k * 0x9e3779b9u) ^ (j * 0x85ebca6bu) ^ (seed * 0xc2b2ae35u));
                lit += scenes::randU (u0 + 0x1b56c4e9u) <= 0.30f + 0.20f * sectionIntensity ? 1 : 0;
                ++cells;
            }
    return (double) lit / (double) cells;
}
} // namespace warp

TEST (WarpDrive, StreaksLimitFrozenPhasesAndStarShare)
{
    using namespace warp;
    ScriptFrame loud;
    loud.features.loudness = 1.0f;
    loud.features.bass = 1.0f;

    // "streak" 0: round dots on the GPU (no streak length) and on the processor (both ends of every star at once)
    {
        PatternRun run ("warp_drive", "streak=0");
        EXPECT_EQ (run.frames (30, loud, 0.05f)[streak], 0.0f);
        const auto canvas = run.picture (loud, 0.05f);
        const auto stars = canvas.ofKind (RecordingCanvas::polylineCall);
        ASSERT_GT (stars.size(), 300u);
        for (const auto* star : stars)
        {
            ASSERT_EQ (star->points.size(), 4u);
            EXPECT_NEAR (star->points[0], star->points[2], 1e-3f);
            EXPECT_NEAR (star->points[1], star->points[3], 1e-3f);
            EXPECT_GE (star->size, 0.7f);
            EXPECT_LE (star->size, 2.5f);
        }
    }

    // "speed" 40 with a drop and "surge" 4: the streaks reach their 4.8 limit and stay there
    {
        PatternRun run ("warp_drive", "speed=40; surge=4");
        run.tweak = [] (FrameContext& c) { c.dropPulse = 1.0f; };
        float longest = 0.0f;
        for (int i = 0; i < 60; ++i)
            longest = std::max (longest, run.frame (loud, 0.05f)[streak]);
        EXPECT_EQ (longest, 4.8f);
    }

    // "nebula" 0 freezes the nebula and "spin" 0 the roll, each while the other goes on
    for (const auto& [preset, frozen, moving] :
         { std::tuple { "nebula=0", nebula, roll }, std::tuple { "spin=0", roll, nebula } })
    {
        PatternRun run ("warp_drive", preset);
        const auto first = run.frames (3, loud, 0.05f);
        const auto later = run.frames (40, loud, 0.05f);
        EXPECT_EQ (later[frozen], 0.0f) << preset;
        EXPECT_GT (later[moving], first[moving]) << preset;
        EXPECT_GT (later[distance], first[distance]) << preset;
    }

    // the section intensity fills the sky: 30 % of the star cells in silence, 50 % at full intensity
    {
        ScriptFrame full;
        full.features.intensity = 1.0f;
        PatternRun quiet ("warp_drive"), intense ("warp_drive");
        const float low = quiet.frames (200, {}, 0.1f)[intensity];
        const float high = intense.frames (200, full, 0.1f)[intensity];
        EXPECT_LT (low, 1e-3f);
        EXPECT_GT (high, 0.999f);
        EXPECT_NEAR (litShare (low), 0.30, 0.01);
        EXPECT_NEAR (litShare (high), 0.50, 0.01);
    }
}

} // namespace
} // namespace vek::visual::v1::test
