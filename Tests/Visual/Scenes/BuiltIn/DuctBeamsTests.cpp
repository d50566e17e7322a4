#include "PatternRun.h"

#include "Visual/Scenes/BuiltIn/Kit/CoolWarmColours.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace vek::visual::v1::test
{
namespace
{
namespace duct
{
// block members: uA = fan angle, glow, glitter, haze; uB = sweep from, to, progress, gain; uC.x = ring width
enum : size_t
{
    angle = 0,
    glow = 1,
    glitter = 2,
    from = 4,
    to = 5,
    progress = 6,
    gain = 7
};

ScriptFrame counters (std::int32_t section, std::uint32_t drops)
{
    ScriptFrame f;
    f.rhythm.sectionIndex = section;
    f.rhythm.dropCount = drops;
    return f;
}

ScriptFrame atTempo (float bpm)
{
    ScriptFrame f;
    f.rhythm.bpm = bpm;
    return f;
}

/** The fan's angular speed once it has settled: the angle's fall over one more frame of dt. */
float settledSpin (PatternRun& run, const ScriptFrame& f, float dt)
{
    const float before = run.frames (300, f, dt)[angle];
    return (before - run.frame (f, dt)[angle]) / dt;
}
} // namespace duct

TEST (DuctBeams, FanSweepsSilenceAndFraming)
{
    using namespace duct;
    constexpr float pi = 3.14159265f;

    // the fan turns with the tempo, at most 2.5 blade passes a second, and at "idleSpeed" without one
    struct Spin
    {
        const char* preset;
        float bpm;
        float radPerSecond;
    };
    for (const Spin c : { Spin { "", 0.0f, 0.1f * pi }, Spin { "", 0.5f, 0.1f * pi },
                          Spin { "idleSpeed=1", 0.0f, 0.4f * pi }, Spin { "", 60.0f, 0.5f * 0.4f * pi },
                          Spin { "fanSpeed=2", 300.0f, pi }, Spin { "fanSpeed=0", 120.0f, 0.0f } })
    {
        PatternRun run ("duct_beams", c.preset);
        EXPECT_NEAR (settledSpin (run, atTempo (c.bpm), 0.1f), c.radPerSecond, 5e-4f) << c.preset << " at " << c.bpm;
    }
    {
        // the falling angle wraps after 100 turns and stays small
        PatternRun run ("duct_beams", "fanSpeed=2");
        float lowest = 0.0f;
        for (int i = 0; i < 2500; ++i)
            lowest = std::min (lowest, run.frame (atTempo (300.0f), 0.1f)[angle]);
        EXPECT_GE (lowest, -628.32f);
        EXPECT_LT (lowest, -600.0f);
    }

    // a section starts a slow sweep; a drop during it sweeps back from the colour reached, at rate 0.625
    {
        PatternRun run ("duct_beams");
        const float dt = 0.1f;
        auto b = run.frame (counters (0, 0), dt);
        EXPECT_EQ (b[from], 0.0f);
        EXPECT_EQ (b[to], 0.0f);
        EXPECT_FLOAT_EQ (b[progress], 1.2f) << "no sweep at first";
        for (int i = 0; i < 10; ++i)
            b = run.frame (counters (1, 0), dt);
        EXPECT_EQ (b[to], 1.0f);
        EXPECT_NEAR (b[progress], 10 * dt * 0.25f * 1.2f, 1e-5f);
        const float reached = b[progress];
        b = run.frame (counters (1, 1), dt);
        EXPECT_NEAR (b[from], reached, 1e-5f) << "the colour reached so far";
        EXPECT_EQ (b[to], 0.0f) << "towards the other end";
        EXPECT_NEAR (b[progress], dt * 0.625f * 1.2f, 1e-6f);
        b = run.frame (counters (1, 1), dt);
        EXPECT_NEAR (b[progress], 2 * dt * 0.625f * 1.2f, 1e-6f);
        // 1.6 s after the drop the sweep is complete and its start is its end
        b = run.frames (16, counters (1, 1), dt);
        EXPECT_FLOAT_EQ (b[progress], 1.2f);
        EXPECT_EQ (b[from], 0.0f);

        // new parameters set the colour at once and leave the sweep's progress alone
        b = run.frames (3, counters (2, 1), dt);
        EXPECT_EQ (b[to], 1.0f);
        run.apply ("startColour=0.7");
        const float running = b[progress];
        b = run.frame (counters (2, 1), dt);
        EXPECT_EQ (b[from], 0.7f);
        EXPECT_EQ (b[to], 0.7f);
        EXPECT_NEAR (b[progress], running + dt * 0.25f * 1.2f, 1e-6f);
    }
    {
        // "sectionFlip" 0: sections change nothing, a drop still flips
        PatternRun run ("duct_beams", "sectionFlip=0; sweep=2");
        auto b = run.frames (20, counters (3, 0), 0.1f);
        b = run.frames (20, counters (4, 0), 0.1f);
        EXPECT_EQ (b[to], 0.0f);
        EXPECT_FLOAT_EQ (b[progress], 1.2f);
        b = run.frame (counters (5, 1), 0.1f);
        EXPECT_EQ (b[to], 1.0f);
        EXPECT_NEAR (b[progress], 0.1f * 0.625f * 2.0f * 1.2f, 1e-6f);
    }

    // silence: the glow settles at "glowBase", the GPU's glitter term is 0 (its base 0.25 stays in the program)
    PatternRun quiet ("duct_beams", "glowBase=0.6");
    const auto b = quiet.frames (120, {}, 0.05f);
    EXPECT_NEAR (b[glow], 0.6f, 1e-5f);
    EXPECT_EQ (b[glitter], 0.0f);
    EXPECT_NEAR (b[gain], (0.55f + 0.45f * 0.7f) * 1.0f, 1e-6f);
    EXPECT_NEAR (b[8], 0.9f * 0.7f, 1e-6f) << "the housing ring keeps 0.7 of its width at 180 lines";

    // the processor picture: the fan higher and larger in 9:16 with the width as the unit; the motes keep 0.15
    struct Frame
    {
        int w, h;
        float cx, cy, radius;
    };
    for (const Frame c :
         { Frame { 320, 180, 160.0f, 81.0f, 54.0f }, Frame { 180, 320, 90.0f, 160.0f - 90.0f * 0.34f, 72.0f } })
    {
        PatternRun run ("duct_beams", "", c.w, c.h);
        run.frames (120, {}, 0.05f);
        const auto canvas = run.picture ({}, 0.05f);
        const auto circles = canvas.ofKind (RecordingCanvas::circleCall);
        const auto face =
            std::find_if (circles.begin(), circles.end(), [] (const auto* k) { return k->filled && k->additive; });
        ASSERT_NE (face, circles.end());
        EXPECT_NEAR ((*face)->points[0], c.cx, 1e-3f) << c.w << "x" << c.h;
        EXPECT_NEAR ((*face)->points[1], c.cy, 1e-3f);
        EXPECT_NEAR ((*face)->size, c.radius, 1e-3f);
        EXPECT_EQ (canvas.ofKind (RecordingCanvas::polylineCall).size(), 5u * 9u + 5u * 10u) << "beams, then blades";

        // every mote outside the fan, with its base glitter 0.15 in silence
        const float g = 0.55f + 0.45f * 0.7f, U = std::min (c.w, c.h) / 2.0f;
        const float time = run.player.context.time, haze = run.frame ({}, 0.0f)[3];
        std::vector<const RecordingCanvas::Call*> motes;
        for (const auto* k : circles)
            if (k->filled && k->size == 1.0f)
                motes.push_back (k);
        size_t next = 0;
        for (std::uint32_t m = 0; m < 90; ++m)
        {
            const std::uint32_t S = 92u + m * 2654435761u;
            auto wrap = [] (float v) { return v - 2.0f * std::floor ((v + 1.0f) / 2.0f); };
            const float x = c.w / 2.0f + wrap (2.0f * scenes::randU (S - 1u) - 1.0f + 0.02f * haze) * c.w / 2.0f;
            const float y = c.h / 2.0f - wrap (2.0f * scenes::randU (S) - 1.0f - 0.03f * haze) * c.h / 2.0f;
            const float d = std::hypot (x - c.cx, y - c.cy);
            if (d < c.radius)
                continue;
            ASSERT_LT (next, motes.size());
            const float twinkle =
                std::sin ((2.0f + 5.0f * scenes::randU (S + 1u)) * time + 40.0f * scenes::randU (S + 2u));
            EXPECT_NEAR (motes[next]->points[0], x, 1e-2f) << m;
            EXPECT_NEAR (motes[next]->colour.a, (0.5f + 0.5f * twinkle) * 0.15f * std::exp (-d / U) * g, 1e-4f) << m;
            ++next;
        }
        EXPECT_EQ (next, motes.size());
        EXPECT_GT (next, 40u);
    }
}

} // namespace
} // namespace vek::visual::v1::test
