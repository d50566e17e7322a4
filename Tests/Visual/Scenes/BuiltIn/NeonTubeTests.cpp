#include "PatternRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace vek::visual::v1::test
{
namespace
{
namespace tube
{
// block members: uA = distance, roll, focal, gain; uB = path phases; uC = wave depths; uD = wave strengths;
// uE = bass, treble, intensity, drop; uF = path amplitudes
enum : size_t
{
    roll = 1,
    waveDepth = 8,
    waveStrength = 12,
    amplitudes = 20
};
} // namespace tube

TEST (NeonTube, BendBeatWavesSpinAndBank)
{
    using namespace tube;
    constexpr float dt = 0.02f;

    // "bend" 0: a straight tube, bank 0, the roll only the spin; every ring round the centre
    {
        PatternRun run ("neon_tube", "bend=0; spin=0.4");
        std::vector<float> b;
        for (int i = 0; i < 50; ++i)
            b = run.frame ({}, dt);
        for (size_t k = 0; k < 4; ++k)
            EXPECT_EQ (b[amplitudes + k], 0.0f);
        EXPECT_NEAR (b[roll], 0.4f * 50.0f * dt, 1e-4f);
        const auto canvas = run.picture ({}, dt);
        for (const auto* c : canvas.ofKind (RecordingCanvas::circleCall))
        {
            EXPECT_NEAR (c->points[0], 160.0f, 1e-3f);
            EXPECT_NEAR (c->points[1], 90.0f, 1e-3f);
        }
    }

    // beats: each wave starts 34 units ahead, runs at 30 units per second for 1.4 s and rises over 0.08 s; four
    // onsets 0.3 s apart show four waves at once
    {
        PatternRun run ("neon_tube");
        OnsetScript onsets { { 10, 25, 40, 55 } };
        for (int i = 0; i < 10; ++i)
            run.frame (onsets.frame (i), dt);
        const auto atBeat = run.frame (onsets.frame (10), dt);
        EXPECT_FLOAT_EQ (atBeat[waveDepth], 34.0f);
        EXPECT_EQ (atBeat[waveStrength], 0.0f) << "rising from 0";
        const auto rising = run.frame (onsets.frame (11), dt);
        const auto risen = run.frames (4, {}, dt);
        EXPECT_NEAR (rising[waveDepth], 34.0f - 30.0f * dt, 1e-4f);
        // the strength at age a is exp(-0.9 a) min(1, a / 0.08) x a factor of the slowly easing intensity
        const float factor = risen[waveStrength] / std::exp (-0.9f * 5.0f * dt);
        EXPECT_NEAR (rising[waveStrength], std::exp (-0.9f * dt) * (dt / 0.08f) * factor, 0.01f * factor);
        EXPECT_GE (factor, 0.6f);
        EXPECT_LE (factor, 1.0f);

        for (int i = 16; i < 60; ++i)
            run.frame (onsets.frame (i), dt);
        const auto four = run.frame (onsets.frame (60), dt);
        for (size_t k = 0; k < 4; ++k)
            EXPECT_GT (four[waveStrength + k], 0.0f) << k;
        EXPECT_NEAR (four[waveDepth + 3], 34.0f - 30.0f * 50.0f * dt, 1e-3f) << "the oldest, a second old";

        // 1.4 s after the first beat its wave is gone, the newer ones go on
        const auto later = run.frames (21, {}, dt);
        EXPECT_EQ (later[waveStrength + 3], 0.0f);
        EXPECT_GT (later[waveStrength], 0.0f);
    }

    // "spin" -0.5 turns the view clockwise at 0.5 rad/s: the first wall line swings below the right-hand side
    {
        PatternRun run ("neon_tube", "bend=0; spin=-0.5");
        const auto b = run.frames (50, {}, dt);
        EXPECT_NEAR (b[roll], -0.5f, 1e-4f);
        const auto canvas = run.picture ({}, dt);
        const auto lines = canvas.ofKind (RecordingCanvas::polylineCall);
        ASSERT_EQ (lines.size(), 16u);
        const auto& p = lines[0]->points;
        const float dx = p[0] - 160.0f, dy = p[1] - 90.0f;
        EXPECT_NEAR (std::atan2 (dy, dx), 0.51f, 0.02f) << "screen y grows downward";
    }

    // the bank never leaves 0.35 rad, however strongly the tube winds
    {
        PatternRun run ("neon_tube", "bend=2.5; speed=1; spin=0");
        ScriptFrame loud;
        loud.features.loudness = 1.0f;
        float largest = 0.0f;
        for (int i = 0; i < 1500; ++i)
        {
            const float bank = run.frame (loud, 0.1f)[roll];
            ASSERT_LE (std::fabs (bank), 0.35f + 1e-6f) << i;
            largest = std::max (largest, std::fabs (bank));
        }
        EXPECT_GT (largest, 0.34f);
    }
}

} // namespace
} // namespace vek::visual::v1::test
