#include "MusicShots.h"
#include "PatternShots.h"
#include "PatternRun.h"
#include "SceneShot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace vek::visual::v1::test
{
namespace
{
namespace beach
{
// block: uW[16] (direction, wave number, height), uS = sea phase, swell front, swell height, build-up; ...;
// uB = water's edge, reach, wet line, swash fraction; uB2 = spacing, drop envelope, backwash, foam gain
enum : size_t
{
    swellFront = 65,
    reach = 85,
    wetLine = 86,
    fraction = 87,
    dropEnvelope = 89
};

/** The swash period in seconds, from the fraction's advance over one 0.1 s frame. */
float period (PatternRun& run, const ScriptFrame& f)
{
    run.frames (5, f, 0.1f);
    const auto a = run.frame (f, 0.1f), b = run.frame (f, 0.1f);
    float step = b[fraction] - a[fraction];
    step -= std::floor (step);
    return 0.1f / step;
}
} // namespace beach

TEST (NightBeach, SwashCycleDropDryingTallAndCalm)
{
    using namespace beach;

    // silence without a tempo: a swash every "idlePeriod" seconds up to "runBase", the sand drying between them
    {
        PatternRun run ("night_beach");
        EXPECT_NEAR (period (run, {}), 5.5f, 1e-3f);
        run.frames (300, {}, 0.1f);
        float highest = 0.0f;
        bool dried = false;
        auto previous = run.frame ({}, 0.1f);
        for (int i = 0; i < 55; ++i)
        {
            const auto b = run.frame ({}, 0.1f);
            highest = std::max (highest, b[reach]);
            dried = dried || b[wetLine] < previous[wetLine] - 0.009f;
            EXPECT_GE (b[wetLine], b[reach]);
            previous = b;
        }
        EXPECT_NEAR (highest, 0.6f, 0.01f);
        EXPECT_TRUE (dried);
    }

    // with a tempo, "beatsPerWave" beats held within 3.5 to 7 seconds
    struct Tempo
    {
        float bpm, seconds;
    };
    for (const Tempo c : { Tempo { 120.0f, 4.0f }, Tempo { 60.0f, 7.0f }, Tempo { 200.0f, 3.5f }, Tempo { 96.0f, 5.0f } })
    {
        PatternRun run ("night_beach");
        ScriptFrame f;
        f.rhythm.bpm = c.bpm;
        EXPECT_NEAR (period (run, f), c.seconds, 2e-3f) << c.bpm;
    }

    // the drop envelope peaks 0.5 s after the drop and decays with 3 s; the swell rolls in for 8 s
    struct Drop
    {
        float since, envelope;
        bool swell;
    };
    for (const Drop c : { Drop { 0.0f, 0.0f, true }, Drop { 0.25f, 0.5f, true }, Drop { 0.5f, 1.0f, true },
                          Drop { 3.5f, std::exp (-1.0f), true }, Drop { 9.0f, std::exp (-8.5f / 3.0f), false },
                          Drop { 12.0f, 0.0f, false } })
    {
        PatternRun run ("night_beach");
        ScriptFrame f;
        f.rhythm.sinceDrop = c.since;
        const auto b = run.frame (f, 0.1f);
        EXPECT_NEAR (b[dropEnvelope], c.envelope, 1e-5f) << c.since;
        EXPECT_EQ (b[swellFront] > -200.0f, c.swell) << c.since;
    }

    // the most a held drop, full bass and every run parameter can do: the reach stops at 2.6 m
    {
        PatternRun run ("night_beach", "runBase=1.5; bassRun=2; dropRun=3; beatRun=1");
        ScriptFrame f;
        f.features.bass = 1.0f;
        f.rhythm.sinceDrop = 0.5f;
        float highest = 0.0f;
        for (int i = 0; i < 200; ++i)
            highest = std::max (highest, run.frame (f, 0.1f)[reach]);
        EXPECT_FLOAT_EQ (highest, 2.6f);
    }

    // "dryRate" 0: the wet line only rises
    {
        PatternRun run ("night_beach", "dryRate=0; bassRun=2");
        ScriptFrame f;
        float wet = run.frame (f, 0.1f)[wetLine];
        for (int i = 0; i < 200; ++i)
        {
            f.features.bass = i < 100 ? 1.0f : 0.0f;
            const float now = run.frame (f, 0.1f)[wetLine];
            ASSERT_GE (now, wet) << i;
            wet = now;
        }
        EXPECT_GT (wet, 1.5f);
    }

    // 9:16: the horizon at 0.45 scene units on the processor, the width as the unit
    {
        PatternRun wide ("night_beach", "", 320, 180), tall ("night_beach", "", 180, 320);
        const auto wideCanvas = wide.picture(), tallCanvas = tall.picture();
        const auto wideGlow = wideCanvas.ofKind (RecordingCanvas::glowCall);
        const auto tallGlow = tallCanvas.ofKind (RecordingCanvas::glowCall);
        ASSERT_EQ (wideGlow.size(), 1u);
        ASSERT_EQ (tallGlow.size(), 1u);
        EXPECT_NEAR (wideGlow[0]->points[1], 90.0f - 0.25f * 90.0f, 1e-3f);
        EXPECT_NEAR (tallGlow[0]->points[1], 160.0f - 0.45f * 90.0f, 1e-3f);
    }

    // "calm" 0: a flat sea while the swash runs on
    {
        PatternRun run ("night_beach", "calm=0");
        ScriptFrame loud;
        loud.features.bands.fill (1.0f);
        const auto a = run.frames (50, loud, 0.1f), b = run.frames (20, loud, 0.1f);
        for (size_t i = 0; i < 16; ++i)
            ASSERT_EQ (b[4 * i + 3], 0.0f) << i;
        EXPECT_NE (a[fraction], b[fraction]);
        EXPECT_NE (a[reach], b[reach]);
    }
}

TEST (NightBeach, Pictures)
{
    // the music shots wide (with a preset once after the drop) and tall, GPU and processor, and a busy frame
    shootPatternScene ("night_beach", "calm=1.2; dryRate=0.3; moonX=-0.4", false);
}

} // namespace
} // namespace vek::visual::v1::test
