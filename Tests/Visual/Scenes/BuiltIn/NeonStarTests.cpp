#include "PatternRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace vek::visual::v1::test
{
namespace
{
namespace star
{
// block members: uA = turn, N, ring, tight; uB = stretch, gain, half width, onsets; uL = rays; uO = curves
enum : size_t
{
    turn = 0,
    rays = 1,
    ring = 2,
    stretch = 4,
    firstRay = 8,
    firstCurve = 20
};

ScriptFrame beatAt (std::uint64_t beat, float bpm)
{
    ScriptFrame f;
    f.rhythm.beatIndex = beat;
    f.rhythm.bpm = bpm;
    return f;
}

float distance (const float* p, float cx, float cy)
{
    return std::hypot (p[0] - cx, p[1] - cy);
}
} // namespace star

TEST (NeonStar, FoldsBeatsDropAndSilence)
{
    using namespace star;
    constexpr float twoPi = 6.2831853f;

    // the number of rays: "folds", or 6, 8, 10 or 12 by bits 7 and 8 of the seed; settled at the first step
    struct Folds
    {
        const char* preset;
        std::uint64_t seed;
        float rays;
    };
    for (const Folds c :
         { Folds { "", 0u, 6 }, Folds { "", 1u << 7, 8 }, Folds { "", 2u << 7, 10 }, Folds { "", 3u << 7, 12 },
           Folds { "", 0x7fu | (1u << 9), 6 }, Folds { "folds=0.4", 3u << 7, 12 }, Folds { "folds=1", 0u, 3 },
           Folds { "folds=2", 3u << 7, 3 }, Folds { "folds=2.5", 0u, 3 }, Folds { "folds=7", 0u, 7 },
           Folds { "folds=13", 0u, 12 } })
    {
        PatternRun run ("neon_star", c.preset);
        run.tweak = seeded (c.seed);
        EXPECT_EQ (run.frame()[rays], c.rays) << c.preset << " seed " << c.seed;
        run.apply ("folds=5");
        EXPECT_EQ (run.frame()[rays], c.rays) << "a later change keeps N";
    }

    // beats turn the figure only with a tempo: one sector a beat, eased over about a third of a second
    for (const float bpm : { 0.0f, 120.0f })
    {
        PatternRun run ("neon_star", "folds=8; spin=0");
        run.frame (beatAt (4, bpm));
        auto b = run.frame (beatAt (5, bpm));
        const float sector = twoPi / 8.0f;
        const float share = bpm > 0.0f ? sector : 0.0f;
        EXPECT_NEAR (b[turn], share * (1.0f - std::exp (-1.0f / 60.0f / 0.11f)), 1e-5f) << bpm;
        b = run.frames (19, beatAt (5, bpm));
        EXPECT_NEAR (b[turn], share * (1.0f - std::exp (-20.0f / 60.0f / 0.11f)), 1e-4f) << "a third of a second on";
        EXPECT_GE (b[turn], 0.94f * share);
        b = run.frames (60, beatAt (6, bpm));
        EXPECT_NEAR (b[turn], 2.0f * share, 1e-4f);
    }

    // the turn wraps by 100 pi (whole sectors for every N) either way it spins
    for (const float spin : { 0.5f, -0.5f })
    {
        PatternRun run ("neon_star", ("spin=" + std::to_string (spin)).c_str());
        float largest = 0.0f;
        for (int i = 0; i < 8000; ++i)
            largest = std::max (largest, std::fabs (run.frame ({}, 0.1f)[turn]));
        EXPECT_LE (largest, 314.16f) << spin;
        EXPECT_GT (largest, 300.0f) << spin;
    }

    // a full drop pulse stretches every ray to 2.4 and hides the tips
    {
        PatternRun run ("neon_star", "folds=6");
        run.frames (30);
        run.tweak = [] (FrameContext& c) { c.dropPulse = 1.0f; };
        const auto b = run.frame();
        EXPECT_EQ (b[stretch], 1.0f);
        const auto canvas = run.picture();
        const float u = 90.0f * 1.15f;
        const auto lines = canvas.ofKind (RecordingCanvas::polylineCall);
        ASSERT_EQ (lines.size(), 6u * 2u + 2u) << "a ray and a short ray per sector, then the two curves";
        for (size_t i = 0; i < 12; i += 2)
        {
            EXPECT_NEAR (distance (lines[i]->points.data() + 2, 160.0f, 90.0f), 2.4f * u, 1e-2f) << i;
            EXPECT_NEAR (lines[i]->size, 0.55f * (180.0f / 360.0f + 1.0f), 1e-5f);
        }
        for (const auto* c : canvas.ofKind (RecordingCanvas::circleCall))
            EXPECT_NE (c->size, 2.0f) << "no tips";
    }

    // silence: rays at "rayBase", no ring, the curves at their base radii 0.25 and 0.46; a tall frame 1.55 times
    // larger against its width
    struct Frame
    {
        int w, h;
        float unit;
    };
    for (const Frame c : { Frame { 320, 180, 90.0f * 1.15f }, Frame { 180, 320, 1.55f * 90.0f * 1.15f } })
    {
        PatternRun run ("neon_star", "folds=8", c.w, c.h);
        const auto b = run.frames (90, {}, 0.05f);
        for (size_t i = 0; i < 12; ++i)
            EXPECT_NEAR (b[firstRay + i], 0.58f, 1e-5f) << i;
        EXPECT_EQ (b[ring], 0.0f);
        for (size_t i = 0; i < 16; ++i)
            EXPECT_EQ (b[firstCurve + i], 0.0f);

        const auto canvas = run.picture ({}, 0.05f);
        const float cx = c.w / 2.0f, cy = c.h / 2.0f;
        const auto lines = canvas.ofKind (RecordingCanvas::polylineCall);
        ASSERT_EQ (lines.size(), 8u * 2u + 2u);
        EXPECT_NEAR (distance (lines[0]->points.data() + 2, cx, cy), 0.58f * c.unit, 1e-2f) << c.w << "x" << c.h;
        for (const auto& [index, radius] : { std::pair { 16, 0.25f }, std::pair { 17, 0.46f } })
        {
            const auto& points = lines[(size_t) index]->points;
            ASSERT_EQ (points.size(), (8u * 12u + 1u) * 2u);
            for (size_t p = 0; p < points.size(); p += 2)
                EXPECT_NEAR (distance (points.data() + p, cx, cy), radius * c.unit, 1e-2f) << index << " " << p;
            EXPECT_EQ (points[0], points[points.size() - 2]) << "closed";
        }
        const auto circles = canvas.ofKind (RecordingCanvas::circleCall);
        const auto centre = std::find_if (circles.begin(), circles.end(), [] (const auto* k) { return ! k->filled; });
        ASSERT_NE (centre, circles.end());
        EXPECT_NEAR ((*centre)->size, 0.11f * c.unit, 1e-3f) << "the ring at its base radius";
    }
}

} // namespace
} // namespace vek::visual::v1::test
