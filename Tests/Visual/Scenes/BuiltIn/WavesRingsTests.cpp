/*
 * Checks two full-screen scenes, the waves and the rings, on both drawing paths. A GPU rig or the
 * processor path turns a scene and one script frame into a picture, whose luminance is then
 * measured. Other tests record the processor path as a list of canvas calls and compare their
 * count, order, sizes and colours with formulas repeated here, so a deliberate change to a scene's
 * constants has to be made in these tests too. Each case builds its own scene, so no state passes
 * between them.
 */
#include "FullScreenTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vek::visual::v1::test
{
namespace
{

/** Mean |dL/dx| over mean |dL/dy|: well above 1 when the picture is made of vertical lines. */
double acrossOverDown (const Picture& p)
{
    // Both sums run over the same pixels, so their ratio equals the ratio of the means. The last
    // row and column are left out because each pixel is compared with its right and lower
    // neighbours.
    double dx = 0.0, dy = 0.0;
    for (int y = 0; y + 1 < p.height; ++y)
        for (int x = 0; x + 1 < p.width; ++x)
        {
            const float l = p.luminance (x, y);
            dx += std::fabs (p.luminance (x + 1, y) - l);
            dy += std::fabs (p.luminance (x, y + 1) - l);
        }
    // The floor avoids a division by zero when nothing changes down the picture; a completely flat
    // picture gives 0.
    return dx / std::max (dy, 1e-12);
}

TEST (Waves, LinesRunDownThePortraitFrameOnBothPaths)
{
    struct Case
    {
        int width, height;
        bool vertical;
    };
    const Case cases[] = { { 1080, 1920, true }, { 1920, 1080, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.width) + "x" + std::to_string (c.height));
        GpuRig gpu;
        ASSERT_TRUE (gpu.open (c.width, c.height));
        // quiet bands keep the strings nearly straight
        ScriptFrame f;
        f.features.level = 0.5f;
        f.features.width = 0.3f;
        auto scene = sceneWith ("waves");
        const auto drawn = gpu.draw (*scene, f);
        const auto processed = drawOnProcessor (*scene, c.width, c.height, f);
        for (const auto* p : { &drawn, &processed })
        {
            // The two limits are reciprocal, so a picture whose lines lean to neither direction,
            // with a ratio near 1, fails in both orientations.
            const double ratio = acrossOverDown (*p);
            if (c.vertical)
                EXPECT_GT (ratio, 3.0) << (p == &drawn ? "GPU" : "processor");
            else
                EXPECT_LT (ratio, 1.0 / 3.0) << (p == &drawn ? "GPU" : "processor");
        }
    }
}

TEST (Waves, ProcessorDrawsEachLineAsGlowThenPolyline)
{
    auto scene = sceneWith ("waves", "onsetThick=0.005; brightness=2");
    auto f = busyFrame();
    f.features.onsetPulse = 0.5f;
    f.features.level = 0.5f;
    const auto canvas = recordProcessor (*scene, 640, 360, f, [] (FrameContext& c, FrameValues&) {
        c.macros[3] = 0.4f;
    });
    // Six lines with two calls each. The loop below relies on the order: glow at an even index,
    // its polyline right after it.
    ASSERT_EQ (canvas.calls.size(), 12u);
    // At level 0.5 this is 0.45 + 0.2 = 0.65, inside the clamp. The glow's alpha is then 0.3 x
    // 0.65 x 2 = 0.39, while the line's would be 1.17 and is capped at 1.
    const float a = std::clamp (0.9f * 0.5f + 0.2f, 0.1f, 1.0f);
    for (int i = 0; i < 6; ++i)
    {
        const auto& glow = canvas.calls[(size_t) i * 2];
        const auto& line = canvas.calls[(size_t) i * 2 + 1];
        ASSERT_EQ (glow.kind, RecordingCanvas::glowCall);
        ASSERT_EQ (line.kind, RecordingCanvas::polylineCall);
        // 121 points stored as x, y pairs, so index 240 below is the x of the last point.
        EXPECT_EQ (glow.points.size(), 242u);
        EXPECT_EQ (line.points, glow.points);
        EXPECT_NEAR (glow.size, 5.0f + 5.0f * 0.5f * 2.0f, 1e-5f);
        EXPECT_NEAR (line.size, 1.6f + 1.5f * 0.4f, 1e-5f);
        EXPECT_NEAR (glow.colour.a, 0.3f * a * 2.0f, 1e-5f);
        EXPECT_NEAR (line.colour.a, std::min (0.9f * a * 2.0f, 1.0f), 1e-5f);
        // in landscape the line spans the width from edge to edge
        EXPECT_NEAR (glow.points.front(), 0.0f, 1e-3f);
        EXPECT_NEAR (glow.points[240], 640.0f, 1e-3f);
    }
}

// The points are interleaved x, y pairs; k counts points, not floats.
float distanceFromCentre (const std::vector<float>& points, size_t k, float cx, float cy)
{
    return std::hypot (points[k * 2] - cx, points[k * 2 + 1] - cy);
}

TEST (Rings, RingsAtRestStandAtTheirRadiiAndTheSmallestAreSkipped)
{
    struct Case
    {
        int width, height;
        float H;
    };
    // a portrait frame fits halfway: the unit height shrinks by half the aspect's shortfall
    const Case cases[] = { { 640, 360, 360.0f }, { 360, 640, 640.0f * (1.0f + (360.0f / 640.0f - 1.0f) * 0.5f) } };
    // The portrait height works out as 640 x 0.78125 = 500. The phase is set to a non-zero value
    // so that "flySpeed" 0 has something to hold still: the radii must not depend on it.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.width);
        auto scene = sceneWith ("rings", "flySpeed=0");
        auto f = busyFrame();
        const auto canvas = recordProcessor (*scene, c.width, c.height, f, [] (FrameContext& frame, FrameValues&) {
            frame.phase = 17.3f;
        });
        const auto arcs = canvas.ofKind (RecordingCanvas::polylineCall);
        // Ring 6 has radius 0.3 / 6.5 - 0.03 = 0.016 and is drawn; ring 7 has 0.3 / 7.5 - 0.03 =
        // 0.01 and is not.
        ASSERT_EQ (arcs.size(), 7u * 16u) << "rings 7 to 19 lie at 0.01 or less";
        const float cx = (float) c.width / 2.0f, cy = (float) c.height / 2.0f;
        for (size_t n = 0; n < arcs.size(); ++n)
        {
            // The arcs come ring by ring, 16 to a ring.
            const int ring = (int) n / 16, j = (int) n % 16;
            const auto& arc = *arcs[n];
            ASSERT_EQ (arc.points.size(), 14u);
            const float radius = (0.3f / ((float) ring + 0.5f) - 0.03f) * c.H;
            for (size_t k = 0; k < 7; ++k)
                EXPECT_NEAR (distanceFromCentre (arc.points, k, cx, cy), radius, 1e-3f * c.H) << ring << " " << j;
            // the first point of arc j sits at 2 pi j / 16 + 0.03, counted with y up
            const float angle = std::atan2 (cy - arc.points[1], arc.points[0] - cx);
            // atan2 stays within -pi to pi while the expected angle grows to nearly 2 pi, so the
            // difference is taken modulo a full turn. For j = 12, -1.541 against 4.742 differs by
            // exactly one turn and counts as 0.
            EXPECT_NEAR (std::remainder (angle - (2.0f * 3.14159265f * (float) j / 16.0f + 0.03f), 6.2831853f), 0.0f,
                         1e-3f);
            EXPECT_EQ (arc.size, 2.0f);
            EXPECT_TRUE (arc.additive);
        }
        // no onset yet: only the five centre discs
        const auto discs = canvas.ofKind (RecordingCanvas::circleCall);
        ASSERT_EQ (discs.size(), 5u);
        for (size_t j = 0; j < 5; ++j)
        {
            EXPECT_TRUE (discs[j]->filled);
            EXPECT_NEAR (discs[j]->size, (0.04f + 0.05f * (float) j) * c.H, 1e-3f);
        }
    }
}

TEST (Rings, OnsetRingsGrowWithTheirAgeAndFade)
{
    auto scene = sceneWith ("rings", "onsetRing=1.8");
    const auto canvas = recordProcessor (*scene, 640, 360, busyFrame(), [] (FrameContext& c, FrameValues&) {
        c.onsetAges = { 0.2f, 1.0f, 2.0f, 100.0f };
        c.macros[1] = 0.5f;
    });
    const auto circles = canvas.ofKind (RecordingCanvas::circleCall);
    std::vector<const RecordingCanvas::Call*> rings;
    // The centre discs are circles too, but filled; only the outlines are onset rings.
    for (const auto* c : circles)
        if (! c->filled)
            rings.push_back (c);
    // A = exp(-2.5 age) x 2 is 1.21 (shown at 1), 0.164 and 0.0135 (below 0.02: none)
    ASSERT_EQ (rings.size(), 2u);
    // The radius grows linearly with age: 75.6 pixels at 0.2 s and 378 at 1 s.
    EXPECT_NEAR (rings[0]->size, (0.6f + 0.45f) * 0.2f * 360.0f, 1e-3f);
    EXPECT_NEAR (rings[1]->size, (0.6f + 0.45f) * 1.0f * 360.0f, 1e-3f);
    EXPECT_EQ (rings[0]->colour.a, 1.0f);
    EXPECT_NEAR (rings[1]->colour.a, std::exp (-2.5f) * 2.0f, 1e-5f);
    EXPECT_EQ (rings[0]->points[2], 2.5f) << "line width";
}

TEST (Rings, ProgramDrawsTheTunnelAndTheCentreGlow)
{
    GpuRig gpu;
    ASSERT_TRUE (gpu.open (320, 180));
    auto scene = sceneWith ("rings");
    const auto p = gpu.draw (*scene, busyFrame());
    // the glow peaks in the middle and the rings light the middle distance
    const float centre = p.sum (160, 90);
    EXPECT_GT (centre, p.sum (160, 10));
    long lit = 0;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            lit += p.sum (x, y) > 0.02f ? 1 : 0;
    // 500 is under 1 % of the 57600 pixels, a low bar that still needs more than a small spot of
    // light.
    EXPECT_GT (lit, 500);
}

} // namespace
} // namespace vek::visual::v1::test
