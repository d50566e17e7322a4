#include "FullScreenTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vek::visual::v1::test
{
namespace
{

// the surface always carries the deep shade (blue here), the aura only the primary colour (red)
Palette surfaceApart()
{
    Palette p {};
    p.deep = { 0.0f, 0.0f, 1.0f };
    p.primary = { 1.0f, 0.0f, 0.0f };
    p.secondary = { 0.0f, 1.0f, 0.0f };
    return p;
}

bool onSurface (const Picture& p, int x, int y)
{
    return p.at (x, y)[2] > 1e-4f;
}

/** How far the surface reaches from the centre along +x, -x, +y and -y, in pixels. */
std::array<float, 4> silhouette (const Picture& p)
{
    const int cx = p.width / 2, cy = p.height / 2;
    const int dirs[4][2] = { { 1, 0 }, { -1, 0 }, { 0, 1 }, { 0, -1 } };
    std::array<float, 4> out {};
    for (int d = 0; d < 4; ++d)
    {
        int k = 0;
        while (k < p.width && onSurface (p, cx + dirs[d][0] * k, cy + dirs[d][1] * k))
            ++k;
        // the pixel grid's centre lies half a pixel off the middle on the positive side
        out[(size_t) d] = (float) k + (dirs[d][0] + dirs[d][1] > 0 ? 0.5f : -0.5f);
    }
    return out;
}

FrameTweak atPhase (float phase)
{
    return [phase] (FrameContext& c, FrameValues& v) {
        c.phase = phase;
        v.phase = phase;
    };
}

TEST (Ferro, SilenceWithoutSpikesIsARoundBallOfTheRadius)
{
    GpuRig gpu;
    ASSERT_TRUE (gpu.open (640, 360));
    // 0.95 is the largest radius: the bounding sphere grows with it and never cuts the ball
    for (const float radius : { 0.72f, 0.5f, 0.95f })
    {
        SCOPED_TRACE (radius);
        auto scene = sceneWith ("ferro", ("spikes=0; radius=" + std::to_string (radius)).c_str());
        const auto p = gpu.draw (*scene, ScriptFrame {}, atPhase (2.0f), 1.0f, surfaceApart());
        // the camera at z = 3 with a focal length of 1.7 sees the sphere's edge at 1.7 tan(asin(r / 3))
        const float expected = 1.7f * radius / std::sqrt (9.0f - radius * radius) * 180.0f;
        for (const float r : silhouette (p))
            EXPECT_NEAR (r, expected, 1.5f);

        const auto canvas = recordProcessor (*scene, 640, 360, ScriptFrame {});
        const auto outline = canvas.ofKind (RecordingCanvas::polylineCall);
        ASSERT_EQ (outline.size(), 1u);
        const float g = std::min (0.24f * 640.0f, 0.28f * 360.0f) * radius / 0.72f;
        for (size_t i = 0; i < 97; ++i)
            EXPECT_NEAR (std::hypot (outline[0]->points[i * 2] - 320.0f, outline[0]->points[i * 2 + 1] - 180.0f), g,
                         1.0f);
    }
}

TEST (Ferro, SpeedZeroFreezesTheBall)
{
    GpuRig gpu;
    ASSERT_TRUE (gpu.open (320, 180));
    struct Case
    {
        const char* preset;
        bool frozen;
    };
    for (const auto& c : { Case { "spikes=0.3; speed=0", true }, Case { "spikes=0.3; speed=1", false } })
    {
        SCOPED_TRACE (c.preset);
        auto scene = sceneWith ("ferro", c.preset);
        const float d = gpu.draw (*scene, ScriptFrame {}, atPhase (3.0f))
                            .maxDifference (gpu.draw (*scene, ScriptFrame {}, atPhase (7.0f)));
        auto outlineAt = [&] (float phase) {
            return recordProcessor (*scene, 320, 180, ScriptFrame {}, atPhase (phase))
                .ofKind (RecordingCanvas::polylineCall)[0]
                ->points;
        };
        if (c.frozen)
        {
            EXPECT_EQ (d, 0.0f);
            EXPECT_EQ (outlineAt (3.0f), outlineAt (7.0f));
        }
        else
        {
            EXPECT_GT (d, 0.01f);
            EXPECT_NE (outlineAt (3.0f), outlineAt (7.0f));
        }
    }
}

TEST (Ferro, DetailZeroStopsTheMarchEarly)
{
    GpuRig gpu;
    ASSERT_TRUE (gpu.open (320, 180));
    auto scene = sceneWith ("ferro", "spikes=0.4; spikeDensity=2.5; aura=0.1");
    const auto coarse = gpu.draw (*scene, busyFrame(), atPhase (1.0f), 0.0f, surfaceApart());
    const auto fine = gpu.draw (*scene, busyFrame(), atPhase (1.0f), 1.0f, surfaceApart());
    long coarseSurface = 0, fineSurface = 0, auraOnly = 0;
    for (int y = 0; y < 180; ++y)
        for (int x = 0; x < 320; ++x)
        {
            coarseSurface += onSurface (coarse, x, y) ? 1 : 0;
            fineSurface += onSurface (fine, x, y) ? 1 : 0;
            if (onSurface (fine, x, y) && ! onSurface (coarse, x, y) && coarse.at (x, y)[0] > 0.0f)
                ++auraOnly;
        }
    EXPECT_GT (coarseSurface, 1000);
    EXPECT_LT (coarseSurface, fineSurface);
    EXPECT_GT (auraOnly, 0) << "spike edges that 24 steps do not reach show the aura";
}

TEST (Ferro, ProcessorOutlineClosesAndIsDrawnOverTheBall)
{
    auto scene = sceneWith ("ferro", "spikes=0.4; spikeDensity=1.37; brightness=2");
    const auto canvas = recordProcessor (*scene, 640, 360, busyFrame(), [] (FrameContext& c, FrameValues&) {
        c.phase = 4.2f;
        c.macros[1] = 0.3f;
    });
    ASSERT_EQ (canvas.calls.size(), 4u);
    const auto& ball = canvas.calls[0];
    const auto& shine = canvas.calls[1];
    const auto& glow = canvas.calls[2];
    const auto& line = canvas.calls[3];
    const float g = 100.8f * (1.0f + 0.15f * 0.45f);
    ASSERT_EQ (ball.kind, RecordingCanvas::circleCall);
    EXPECT_NEAR (ball.size, 1.02f * g, 1e-3f);
    EXPECT_NEAR (ball.colour.a, (0.6f * 0.7f + 0.4f) * 0.35f * 2.0f, 1e-5f);
    ASSERT_EQ (shine.kind, RecordingCanvas::circleCall);
    EXPECT_NEAR (shine.points[0], 320.0f - 0.25f * g, 1e-3f);
    EXPECT_NEAR (shine.points[1], 180.0f - 0.3f * g, 1e-3f);
    ASSERT_EQ (glow.kind, RecordingCanvas::glowCall);
    EXPECT_EQ (glow.size, 4.0f);
    ASSERT_EQ (line.kind, RecordingCanvas::polylineCall);
    EXPECT_EQ (line.size, 1.6f);
    ASSERT_EQ (line.points.size(), 194u);
    EXPECT_EQ (line.points, glow.points);
    EXPECT_EQ (line.points[192], line.points[0]) << "point 96 is point 0";
    EXPECT_EQ (line.points[193], line.points[1]);
    float longest = 0.0f;
    for (size_t i = 0; i < 97; ++i)
        longest = std::max (longest, std::hypot (line.points[i * 2] - 320.0f, line.points[i * 2 + 1] - 180.0f));
    EXPECT_GT (longest, 1.1f * g) << "spikes stand out of the ball";
}

} // namespace
} // namespace vek::visual::v1::test
