#include "PatternRun.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vek::visual::v1::test
{
namespace
{
namespace moire
{
// block members: uA = lens centre, strength, size; uB = frequencies, gain; uC = phases, half width;
// uD = centre B, line angle, bass gain; uE = centre A
enum : size_t
{
    lensX = 0,
    lensY = 1,
    frequencies = 4,
    phases = 8,
    halfWidth = 11,
    centreB = 12,
    angle = 14,
    centreA = 16
};

/** The radii of the first family's rings: the first rings of the processor frame, all around one centre. */
std::vector<float> firstFamilyRadii (const RecordingCanvas& canvas)
{
    std::vector<float> radii;
    const auto circles = canvas.ofKind (RecordingCanvas::circleCall);
    for (const auto* c : circles)
    {
        if (c->points[0] != circles[0]->points[0] || c->points[1] != circles[0]->points[1])
            break;
        radii.push_back (c->size);
    }
    return radii;
}
} // namespace moire

TEST (MoireWaves, DriftSpeedLensAndBoundedPhases)
{
    using namespace moire;

    // "moire_drift": 0.42 times the lines per unit, drifting 0.42 times as fast, with wider lines
    {
        PatternRun waves ("moire_waves", "", 1920, 1080),
            drift ("moire_waves", "density=0.42; lineWidth=1.35", 1920, 1080);
        auto a0 = waves.frame(), b0 = drift.frame();
        auto a = waves.frames (30), b = drift.frames (30);
        for (size_t i = 0; i < 3; ++i)
        {
            EXPECT_NEAR (b[frequencies + i], 0.42f * a[frequencies + i], 1e-5f) << i;
            EXPECT_NEAR (b[phases + i] - b0[phases + i], 0.42f * (a[phases + i] - a0[phases + i]), 1e-6f) << i;
        }
        EXPECT_NEAR (a[halfWidth], 0.95f * 1.5f, 1e-5f);
        EXPECT_NEAR (b[halfWidth], 1.35f * 1.5f, 1e-5f);

        PatternRun small ("moire_waves", "", 320, 180), fewer ("moire_waves", "density=0.42; lineWidth=1.35", 320, 180);
        small.frames (30);
        fewer.frames (30);
        const auto many = firstFamilyRadii (small.picture()), few = firstFamilyRadii (fewer.picture());
        ASSERT_GT (few.size(), 3u);
        EXPECT_NEAR ((few[2] - few[1]) * 0.42f, many[2] - many[1], 1e-3f) << "ring spacing";
    }

    // "speed" 0: no drift, but the centres, the line angle and the lens move on with the music clock
    {
        PatternRun run ("moire_waves", "speed=0");
        const auto first = run.frames (2);
        const auto later = run.frames (120);
        for (size_t i = 0; i < 3; ++i)
            EXPECT_EQ (later[phases + i], 0.0f);
        for (const size_t moving : { 0, 1, 12, 13, 14, 16, 17 })
            EXPECT_NE (later[moving], first[moving]) << "lens, centre B, line angle, centre A: " << moving;
    }

    // mono (stereo width 0): the lens sits left of centre by 0.24 x max(aspect, 1)
    struct Lens
    {
        int w, h;
        float K;
    };
    for (const Lens c : { Lens { 320, 180, 320.0f / 180.0f }, Lens { 180, 320, 1.0f } })
    {
        PatternRun run ("moire_waves", "", c.w, c.h);
        const auto b = run.frames (300, {}, 0.1f);
        const float T = run.player.context.phase;
        EXPECT_NEAR (b[lensX] - 0.2f * std::sin (0.09f * T + 0.4f) * c.K, -0.24f * c.K, 1e-5f) << c.w << "x" << c.h;
    }

    // a long run at full speed: every phase stays within 1000 cycles
    {
        PatternRun run ("moire_waves", "speed=4; density=2");
        ScriptFrame loud;
        loud.features.level = 1.0f;
        float largest = 0.0f, smallest = 0.0f;
        for (int i = 0; i < 5000; ++i)
        {
            const auto b = run.frame (loud, 0.1f);
            for (size_t k = 0; k < 3; ++k)
            {
                ASSERT_LE (std::fabs (b[phases + k]), 1000.0f) << k << " at frame " << i;
                largest = std::max (largest, b[phases + k]);
                smallest = std::min (smallest, b[phases + k]);
            }
        }
        EXPECT_GT (largest, 999.0f) << "the first phase reached the bound";
        EXPECT_LT (smallest, -999.0f) << "and the second, falling";
    }
}

} // namespace
} // namespace vek::visual::v1::test
