#include "PatternRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace vek::visual::v1::test
{
namespace
{
namespace dawn
{
// block members: uA = distance, haze, glint, flare; uB = sway angle, shimmer, gain, sun pulse; uL1, uL2, uSun1,
// uSun2, uSky, uDust, uPlanet
enum : size_t
{
    distance = 0,
    glint = 2,
    flare = 3,
    sway = 4,
    sun = 7
};

/** The distance flown in one frame of dt after the speed settled on the same frame. */
float settledStep (const char* preset, const ScriptFrame& f)
{
    PatternRun run ("alien_dawn", preset);
    const auto before = run.frames (600, f, 0.1f);
    return run.frame (f, 0.1f)[distance] - before[distance];
}
} // namespace dawn

TEST (AlienDawn, GlintSunFlareSwayPlanetAndDistance)
{
    using namespace dawn;

    // without a tempo an onset glints the boulders to 0.8 and the sun stays still; with one a beat sets both to 1
    {
        PatternRun run ("alien_dawn");
        ScriptFrame f;
        run.frames (3, f);
        f.features.onsetCountSeen = 1;
        auto b = run.frame (f);
        EXPECT_FLOAT_EQ (b[glint], 0.8f);
        EXPECT_EQ (b[sun], 0.0f);
        f.rhythm.mode = 1;
        f.rhythm.bpm = 120.0f;
        f.rhythm.beatIndex = 5;
        b = run.frame (f);
        EXPECT_FLOAT_EQ (b[glint], 1.0f);
        EXPECT_FLOAT_EQ (b[sun], 1.0f);
        f.features.onsetCountSeen = 2;
        EXPECT_LT (run.frame (f)[glint], 1.0f) << "with a tempo an onset is no beat";
    }

    // a drop: the flare peaks 0.6 s after it at "flare" and fades with 2.5 s; gone from 10 s
    {
        struct Moment
        {
            float since, flare;
        };
        for (const Moment m : { Moment { 0.3f, 0.5f * 2.0f }, Moment { 0.6f, 2.0f }, Moment { 3.1f, 2.0f * std::exp (-1.0f) },
                                Moment { 10.0f, 0.0f } })
        {
            PatternRun run ("alien_dawn", "flare=2");
            ScriptFrame f;
            f.rhythm.sinceDrop = m.since;
            EXPECT_NEAR (run.frame (f)[flare], m.flare, 1e-5f) << m.since;
        }
    }

    // the flight speed's target rises by 0.4 x "flare" x the tempo factor x "speed" while the flare holds
    {
        ScriptFrame calm, flaring;
        flaring.rhythm.sinceDrop = 0.6f;
        flaring.rhythm.mode = calm.rhythm.mode = 1;
        flaring.rhythm.bpm = calm.rhythm.bpm = 150.0f;
        EXPECT_NEAR (settledStep ("speed=2", calm), 0.1f * 0.9f * 1.25f * 2.0f, 2e-3f);
        EXPECT_NEAR (settledStep ("speed=2", flaring), 0.1f * 1.3f * 1.25f * 2.0f, 2e-3f);
    }

    // "sway" 0 keeps the horizon level; at 4 the bank reaches about 0.15 radians
    {
        PatternRun level ("alien_dawn", "sway=0"), banked ("alien_dawn", "sway=4");
        float most = 0.0f;
        for (int i = 0; i < 3000; ++i)
        {
            ASSERT_EQ (level.frame ({}, 0.1f)[sway], 0.0f);
            most = std::max (most, std::fabs (banked.frame ({}, 0.1f)[sway]));
        }
        EXPECT_GT (most, 0.145f);
        EXPECT_LE (most, 0.148f);
    }

    // the distance wraps at 7200 m once (10 m a second here), with no step lost at the wrap
    {
        PatternRun run ("alien_dawn", "speed=4; flare=2.5");
        ScriptFrame f;
        f.features.intensity = 1.0f;
        f.rhythm.sinceDrop = 0.6f;
        float last = run.frames (200, f, 0.1f)[distance], step = 0.0f;
        int wraps = 0;
        for (int i = 0; i < 8000; ++i)
        {
            const float now = run.frame (f, 0.1f)[distance];
            ASSERT_LT (now, 7200.0f);
            if (now < last)
            {
                ++wraps;
                EXPECT_NEAR (now + 7200.0f - last, step, 2e-3f);
            }
            else
            {
                step = now - last;
            }
            last = now;
        }
        EXPECT_EQ (wraps, 1);
    }

    // in a 9:16 frame the planet moves from (-0.72, 0.56) to (-0.30, 1.00) and shrinks from 0.32 to 0.27 units
    struct Frame
    {
        int w, h;
        float x, y, radius;
    };
    for (const Frame fr : { Frame { 320, 180, -0.72f, 0.56f, 0.32f }, Frame { 180, 320, -0.30f, 1.00f, 0.27f } })
    {
        PatternRun run ("alien_dawn", "", fr.w, fr.h);
        const auto canvas = run.picture();
        const auto circles = canvas.ofKind (RecordingCanvas::circleCall);
        ASSERT_EQ (circles.size(), 10u);
        const auto* planet = circles[8];
        const float unit = (float) std::min (fr.w, fr.h) / 2.0f;
        EXPECT_FALSE (planet->additive) << "the planet hides the sky behind it";
        EXPECT_NEAR (planet->points[0], (float) fr.w / 2.0f + fr.x * unit, 1e-3f) << fr.w << "x" << fr.h;
        EXPECT_NEAR (planet->points[1], (float) fr.h / 2.0f - fr.y * unit, 1e-3f) << fr.w << "x" << fr.h;
        EXPECT_NEAR (planet->size, fr.radius * unit, 1e-3f) << fr.w << "x" << fr.h;
    }
}

} // namespace
} // namespace vek::visual::v1::test
