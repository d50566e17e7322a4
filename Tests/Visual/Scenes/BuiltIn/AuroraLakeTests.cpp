#include "PatternRun.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vek::visual::v1::test
{
namespace
{
namespace aurora
{
// block members: uW[16] = the sea's trains (sin, cos, 2 pi / wavelength, height); uS = sea clock, swell front, swell
// height, sea build-up; uA = flow phase, ray phase, sweep position, sweep strength; uB = gain, spectrum, build-up,
// time; uCur[4] = height, wave, light, phase offset; uGreen, uViolet, uNight
enum : size_t
{
    waves = 0,
    flow = 68,
    rays = 69,
    sweepAt = 70,
    sweepStrength = 71,
    curtains = 76
};
} // namespace aurora

TEST (AuroraLake, CurtainsSweepLakeAndHorizon)
{
    using namespace aurora;

    // silence settles every curtain at 0.45 + 0.2 x the section intensity; the folds and rays keep moving at
    // 0.8 and 0.6 of their speed factors
    {
        PatternRun run ("aurora_lake");
        ScriptFrame f;
        f.features.intensity = 0.5f;
        const auto before = run.frames (400, f, 0.1f);
        const auto after = run.frame (f, 0.1f);
        for (size_t k = 0; k < 4; ++k)
            EXPECT_NEAR (after[curtains + 4 * k + 2], 0.45f + 0.2f * 0.5f, 1e-3f) << k;
        EXPECT_NEAR (after[flow] - before[flow], 0.1f * (0.8f + 0.3f * 0.5f), 1e-4f);
        EXPECT_NEAR (after[rays] - before[rays], 0.1f * 0.6f, 1e-4f);
    }

    // a drop: the sweep runs from x = -2.4 at 1.25 units a second, full after 0.8 s, gone after 6 s
    {
        struct Moment
        {
            float since, position, strength;
        };
        for (const Moment m :
             { Moment { 0.0f, -2.4f, 0.0f }, Moment { 0.4f, -1.9f, 0.5f }, Moment { 0.8f, -1.4f, 1.0f },
               Moment { 2.6f, 0.85f, std::exp (-1.0f) }, Moment { 6.0f, 5.1f, 0.0f } })
        {
            PatternRun run ("aurora_lake");
            ScriptFrame f;
            f.rhythm.sinceDrop = m.since;
            const auto b = run.frame (f);
            EXPECT_NEAR (b[sweepStrength], m.strength, 1e-5f) << m.since;
            if (m.since < 6.0f)
                EXPECT_NEAR (b[sweepAt], m.position, 1e-5f) << m.since;
        }
    }

    // "calm" 0 is a mirror: every wave height 0 however loud the bands; 1 the height of the open sea
    {
        ScriptFrame loud;
        loud.features.bands.fill (1.0f);
        PatternRun mirror ("aurora_lake", "calm=0"), still ("aurora_lake"), open ("aurora_lake", "calm=1");
        const auto m = mirror.frames (60, loud), s = still.frames (60, loud), o = open.frames (60, loud);
        for (size_t i = 0; i < 16; ++i)
        {
            EXPECT_EQ (m[waves + 4 * i + 3], 0.0f) << i;
            EXPECT_NEAR (o[waves + 4 * i + 3], s[waves + 4 * i + 3] / 0.12f, 1e-5f) << i;
        }
    }

    // in a 9:16 frame the width is the unit and the horizon stays 0.16 of it below the centre
    for (const auto& [w, h] : { std::pair { 320, 180 }, std::pair { 180, 320 } })
    {
        PatternRun run ("aurora_lake", "", w, h);
        const auto canvas = run.picture();
        const auto fills = canvas.ofKind (RecordingCanvas::fillCall);
        ASSERT_EQ (fills.size(), 2u);
        const float unit = (float) std::min (w, h) / 2.0f;
        EXPECT_NEAR (fills[1]->points[1], (float) h / 2.0f + 0.16f * unit, 1e-3f) << w << "x" << h;
    }
}

} // namespace
} // namespace vek::visual::v1::test
