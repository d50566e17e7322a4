#include "PatternRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace vek::visual::v1::test
{
namespace
{
namespace corridor
{
// block members: uA = distance, sway x, focal, gain; uB = beat clock, intensity, drop, build-up;
// uC = level, treble, ripple phase, sway y
enum : size_t
{
    swayX = 1,
    beatClock = 4,
    treble = 9,
    ripple = 10,
    swayY = 11
};

/** The colour group of a processor frame when the groups are red, green, blue and yellow. */
int groupOf (const CpuCanvas::Colour& c)
{
    if (c.r > 0.9f && c.g < 0.1f)
        return 0;
    if (c.g > 0.9f && c.r < 0.1f)
        return 1;
    if (c.b > 0.9f)
        return 2;
    return 3;
}

/** The group whose frames the processor lights most, measured against their fog. */
int brightestGroup (const RecordingCanvas& canvas, float focal, float unit)
{
    int best = -1;
    float most = 0.0f;
    for (const auto* line : canvas.ofKind (RecordingCanvas::polylineCall))
    {
        if (line->points.size() != 10)
            continue; // edges and mirrors
        const float X = (line->points[4] - line->points[0]) / 2.7f;
        const float depth = focal * unit / X;
        if (line->colour.a >= 1.0f)
            continue; // clipped
        const float light = line->colour.a / std::exp (-0.06f * depth);
        if (light > most)
        {
            most = light;
            best = groupOf (line->colour);
        }
    }
    return best;
}
} // namespace corridor

TEST (LightCorridor, BeatGroupsSwayAndTreble)
{
    using namespace corridor;
    constexpr float dt = 1.0f / 60.0f;

    // with a tempo the groups light in turn on successive beats: group 3 - beat modulo 4
    {
        PatternRun run ("light_corridor");
        run.tweak = [] (FrameContext& c) {
            c.palette = { 0, 0, 0, 0.1f, 0.1f, 0.1f, 1, 0, 0, 0, 1, 0, 0, 0, 1 };
        };
        const auto script = tempoScript (120.0f, 130);
        int beat = 1;
        for (int i = 0; i < 130; ++i)
        {
            if (i != beat * 30 + 3) // 0.1 beat after each
            {
                run.frame (script.frames[(size_t) i], dt);
                continue;
            }
            const auto canvas = run.picture (script.frames[(size_t) i], dt);
            EXPECT_EQ (brightestGroup (canvas, 1.5f, 90.0f), (3 - beat % 4 + 4) % 4) << "beat " << beat;
            ++beat;
        }
        EXPECT_EQ (beat, 5);
    }

    // "sway" 0 keeps the eye centred; "treble" 0 leaves the ripples moving but not widening
    {
        PatternRun still ("light_corridor", "sway=0; treble=0");
        ScriptFrame bright;
        bright.features.treble = 1.0f;
        const auto first = still.frames (3, bright, 0.1f);
        const auto later = still.frames (100, bright, 0.1f);
        EXPECT_EQ (later[swayX], 0.0f);
        EXPECT_EQ (later[swayY], 0.0f);
        EXPECT_EQ (later[treble], 0.0f) << "the ripples do not widen";
        EXPECT_NEAR (later[ripple] - first[ripple], 100 * 0.1f * (0.15f + 0.4f), 1e-3f) << "but move on";

        PatternRun swaying ("light_corridor");
        float largest = 0.0f;
        for (int i = 0; i < 2000; ++i)
            largest = std::max (largest, std::fabs (swaying.frame ({}, 0.1f)[swayX]));
        EXPECT_GT (largest, 0.25f);
        EXPECT_LE (largest, 0.35f + 1e-5f);
    }
}

} // namespace
} // namespace vek::visual::v1::test
