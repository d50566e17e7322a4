/*
 * Checks the nebula scene by its output. Two tests draw GPU pictures and compare pixels; the last
 * records the processor path's drawing calls and compares them with positions worked out again
 * from the same random stream. The scripted frames stand in for music, so a silent frame against a
 * busy one shows what the sound adds.
 */
#include "FullScreenTestSupport.h"

#include "Visual/Scenes/BuiltIn/Kit/BuiltInScene.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vek::visual::v1::test
{
namespace
{

TEST (Nebula, StarThresholdSetsTheShareOfStarCells)
{
    // everything black but a white highlight: in silence only the stars are left
    Palette stars {};
    stars.highlight = { 1.0f, 1.0f, 1.0f };
    GpuRig gpu;
    ASSERT_TRUE (gpu.open (640, 360));
    struct Case
    {
        const char* preset;
        double share;
    };
    for (const auto& c : { Case { "stars=1", 0.0 }, Case { "stars=0.98", 1.0 / 50.0 } })
    {
        SCOPED_TRACE (c.preset);
        auto scene = sceneWith ("nebula", c.preset);
        const auto p = gpu.draw (*scene, ScriptFrame {}, {}, 1.0f, stars);
        long lit = 0;
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x)
                lit += p.sum (x, y) > 0.0f ? 1 : 0;
        const double share = (double) lit / (double) (p.width * p.height);
        // A threshold of 0.98 leaves the top 2 % of cells: of 230400 pixels about 4608 should be
        // lit, give or take a third, since the share is a random sample. At 1 not even one pixel
        // may light.
        if (c.share == 0.0)
            EXPECT_EQ (lit, 0);
        else
            EXPECT_NEAR (share, c.share, c.share / 3.0);
    }
}

TEST (Nebula, CloudsThickenWithTheMusicAndFollowTheDetail)
{
    GpuRig gpu;
    ASSERT_TRUE (gpu.open (320, 180));
    auto scene = sceneWith ("nebula");
    auto total = [] (const Picture& p) {
        double s = 0.0;
        for (const float v : p.rgb)
            s += v;
        return s;
    };
    const auto quiet = gpu.draw (*scene, ScriptFrame {});
    const auto loud = gpu.draw (*scene, busyFrame());
    EXPECT_GT (total (loud), 1.5 * total (quiet));
    // int(2 + 3 x detail) - 1 octaves: 2 up to detail 2/3, 3 below 1, 4 at 1; the detail changes nothing else
    struct Pair
    {
        float a, b;
        bool same;
    };
    // At 0.66 the sum is 3.98, which truncates to 3 and gives 2 octaves; at 0.68 it is 4.04 and
    // gives 3. Pairs between two steps must match exactly, so a detail that leaked into anything
    // else would fail here.
    for (const auto& c : { Pair { 0.45f, 0.66f, true }, Pair { 0.66f, 0.68f, false }, Pair { 0.68f, 0.99f, true },
                           Pair { 0.99f, 1.0f, false } })
    {
        const float d = gpu.draw (*scene, busyFrame(), {}, c.a).maxDifference (gpu.draw (*scene, busyFrame(), {}, c.b));
        if (c.same)
            EXPECT_EQ (d, 0.0f) << c.a << " " << c.b;
        else
            EXPECT_GT (d, 1e-3f) << c.a << " " << c.b;
    }
}

TEST (Nebula, ProcessorBlobsComeFromSeed77)
{
    auto scene = sceneWith ("nebula", "speed=2; brightness=1.5");
    auto f = busyFrame();
    f.features.onsetPulse = 0.01f;
    const float phase = 12.5f;
    const auto canvas = recordProcessor (*scene, 640, 360, f, [&] (FrameContext& c, FrameValues&) { c.phase = phase; });
    const auto discs = canvas.ofKind (RecordingCanvas::circleCall);
    ASSERT_EQ (discs.size(), 27u) << "nine blobs of three discs, no onset circle below 0.02";

    scenes::Pcg32 random (77);
    // 0.85 x 0.09 x 0.96 x 1.5 = 0.110; the last factor is the preset's brightness.
    const float alpha = (0.5f + 0.35f) * 0.09f * (0.8f * 0.7f + 0.4f) * 1.5f;
    for (size_t b = 0; b < 9; ++b)
    {
        // Each blob takes five numbers in this order. The fifth is not needed here but must still
        // be drawn, or every later blob would read the stream one place off.
        const float px = random.uniform(), py = random.uniform(), speed = 0.5f + random.uniform();
        const float size = 0.18f + 0.18f * random.uniform();
        (void) random.uniform();
        const float cx = (0.5f + 0.38f * std::sin (0.15f * phase * 2.0f * speed + 6.2831853f * px)) * 640.0f;
        const float cy = (0.5f + 0.32f * std::cos (0.11f * phase * 2.0f * speed + 6.2831853f * py)) * 360.0f;
        const float R = 360.0f * size * (1.0f + 0.4f * 0.45f);
        for (size_t k = 0; k < 3; ++k)
        {
            const auto& d = *discs[b * 3 + k];
            EXPECT_NEAR (d.points[0], cx, 0.01f) << b;
            EXPECT_NEAR (d.points[1], cy, 0.01f) << b;
            EXPECT_NEAR (d.size, R * (k == 0 ? 1.0f : (k == 1 ? 0.7f : 0.4f)), 0.01f) << b;
            EXPECT_TRUE (d.filled);
            EXPECT_TRUE (d.additive);
            EXPECT_NEAR (d.colour.a, alpha, 1e-5f);
        }
    }

    // an onset draws the front closing from the rim
    f.features.onsetPulse = 0.4f;
    const auto withOnset = recordProcessor (*scene, 640, 360, f);
    const auto circles = withOnset.ofKind (RecordingCanvas::circleCall);
    ASSERT_EQ (circles.size(), 28u);
    // The front is looked up as the last circle, so it has to be drawn after the 27 discs. Its
    // radius is 97.2 pixels, against a half height of 180.
    const auto& front = *circles.back();
    EXPECT_FALSE (front.filled);
    EXPECT_NEAR (front.size, 0.6f * 0.9f * 180.0f, 1e-3f);
    EXPECT_NEAR (front.colour.a, 0.2f, 1e-6f);
    EXPECT_EQ (front.points[0], 320.0f);
}

} // namespace
} // namespace vek::visual::v1::test
