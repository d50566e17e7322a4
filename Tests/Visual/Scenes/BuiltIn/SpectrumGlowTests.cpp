#include "MusicShots.h"
#include "PatternShots.h"
#include "PatternRun.h"
#include "SceneShot.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vek::visual::v1::test
{
namespace
{
namespace glow
{
// block: bars, peaks, trail 1, trail 2 (112 floats each), then uA = half width, glow, dot brightness, gain
enum : size_t
{
    bars = 0,
    peaks = 112,
    lineWidth = 448,
    glowGain = 449,
    dotLevel = 450,
    gain = 451
};

ScriptFrame flat (float bin)
{
    ScriptFrame f;
    f.features.spectrum.fill (bin);
    return f;
}
} // namespace glow

TEST (SpectrumGlow, BarsPeaksDropAndTallBaseline)
{
    using namespace glow;
    constexpr float dt = 1.0f / 60.0f;

    // silence after a full spectrum: the bars fall by "release", the dots hold "peakHold", then fall faster
    {
        PatternRun run ("spectrum_glow");
        const auto full = run.frames (120, flat (1.0f));
        const auto first = run.frame (flat (0.0f));
        EXPECT_NEAR (first[bars + 50], full[bars + 50] * std::exp (-dt / 0.11f), 1e-5f);
        EXPECT_EQ (first[peaks + 50], full[peaks + 50]) << "the dot holds";
        const auto held = run.frames (22, flat (0.0f));
        EXPECT_EQ (held[peaks + 50], full[peaks + 50]) << "still at 0.38 s";
        auto previous = run.frames (4, flat (0.0f));
        float lastDrop = 0.0f;
        for (int i = 0; i < 20; ++i)
        {
            const auto b = run.frame (flat (0.0f));
            const float drop = previous[peaks + 50] - b[peaks + 50];
            EXPECT_GT (drop, lastDrop) << "the fall speeds up, frame " << i;
            lastDrop = drop;
            previous = b;
        }
        const auto quiet = run.frames (600, flat (0.0f));
        EXPECT_LT (quiet[bars + 50], 1e-6f);
        EXPECT_LT (quiet[peaks + 50], 1e-6f);
    }

    // the treble tilt: 0.74 times the bins for the first bar up to 1.04 for the last, never above 1
    {
        PatternRun half ("spectrum_glow"), full ("spectrum_glow");
        const auto h = half.frames (240, flat (0.5f));
        const auto f = full.frames (240, flat (1.0f));
        EXPECT_NEAR (h[bars], 0.5f * 0.74f, 1e-4f);
        EXPECT_NEAR (h[bars + 111], 0.5f * 1.04f, 1e-4f);
        EXPECT_NEAR (f[bars], 0.74f, 1e-4f);
        for (size_t i = 0; i < 112; ++i)
            ASSERT_LE (f[bars + i], 1.0f) << i;
        EXPECT_NEAR (f[bars + 111], 1.0f, 1e-4f);
    }

    // a held drop: the gain up by "dropLift" (15 %), the glow up by "dropGlow"
    {
        PatternRun calm ("spectrum_glow"), dropped ("spectrum_glow");
        dropped.tweak = [] (FrameContext& c) { c.dropPulse = 1.0f; };
        const auto a = calm.frames (600, {}, 0.1f), b = dropped.frames (600, {}, 0.1f);
        EXPECT_NEAR (b[gain] / a[gain], 1.15f, 1e-4f);
        EXPECT_NEAR (b[glowGain] - a[glowGain], 1.2f, 1e-4f);
        EXPECT_NEAR (a[lineWidth], 0.75f, 1e-6f) << "the half width's floor at 180 lines";
    }

    // 9:16: the baseline at -0.50 of the half height, the bars across the width
    {
        PatternRun wide ("spectrum_glow", "", 320, 180), tall ("spectrum_glow", "", 180, 320);
        for (auto* run : { &wide, &tall })
        {
            const auto canvas = run->picture (flat (0.5f));
            const auto lines = canvas.ofKind (RecordingCanvas::polylineCall);
            ASSERT_EQ (lines.size(), 2u) << "baseline and envelope";
            const float h = (float) run->height, w = (float) run->width;
            const float base = run == &tall ? -0.50f : -0.42f;
            EXPECT_NEAR (lines[0]->points[1], h / 2.0f - base * h / 2.0f, 0.01f) << run->width;
            const float span = run == &tall ? 0.94f * w / 2.0f : 0.94f * h / 2.0f * w / h;
            EXPECT_NEAR (lines[0]->points[0], w / 2.0f - span, 0.01f) << run->width;
            EXPECT_EQ (lines[1]->points.size(), 224u);
            EXPECT_EQ (canvas.ofKind (RecordingCanvas::circleCall).size(), 112u) << "a dot per bar";
        }
    }
}

TEST (SpectrumGlow, Pictures)
{
    // the music shots wide (with a preset once after the drop) and tall, GPU and processor, and a busy frame
    shootPatternScene ("spectrum_glow", "dropLift=0.5; trebleTilt=0.6", false);
}

} // namespace
} // namespace vek::visual::v1::test
