#include "PatternRun.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vek::visual::v1::test
{
namespace
{
namespace blobs
{
// block members: uP[8] = x, y, radius^2, tone; uA = count, ring phase, ring strength, gain; uB = width, merge; uM
enum : size_t
{
    count = 32,
    ringPhase = 33,
    ringStrength = 34,
    merge = 37,
    mode = 43
};

ScriptFrame onsets (std::int32_t n)
{
    ScriptFrame f;
    f.features.onsetCountSeen = n;
    return f;
}

std::vector<float> positions (const std::vector<float>& block)
{
    std::vector<float> out;
    for (size_t i = 0; i < 8; ++i)
        out.insert (out.end(), { block[i * 4], block[i * 4 + 1] });
    return out;
}
} // namespace blobs

TEST (LaserBlobs, CountsOrbitsColoursMergesAndRing)
{
    using namespace blobs;

    // the count comes from the seed and the two count parameters only
    struct Count
    {
        const char* preset;
        std::uint64_t seed;
        float count;
    };
    for (const Count c :
         { Count { "", 0u, 5 }, Count { "", 1u << 5, 6 }, Count { "", 3u << 5, 8 }, Count { "", 7u << 5, 8 },
           Count { "countMin=8", 0u, 8 }, Count { "countMin=8", 3u << 5, 8 },
           Count { "countMin=2; countSpread=0", 0u, 2 }, Count { "countMin=2; countSpread=0", 0xffffu, 2 },
           Count { "countMin=2.5; countSpread=0", 0u, 3 } })
    {
        PatternRun run ("laser_blobs", c.preset);
        run.tweak = seeded (c.seed);
        EXPECT_EQ (run.frame()[count], c.count) << c.preset << " seed " << c.seed;
    }

    // one seed, one set of orbits, sizes and tones; another seed, others
    {
        PatternRun a ("laser_blobs"), b ("laser_blobs"), other ("laser_blobs");
        a.tweak = b.tweak = seeded (77);
        other.tweak = seeded (78);
        const auto script = tempoScript (120.0f, 60);
        bool differs = false;
        for (const auto& f : script.frames)
        {
            const auto blockA = a.frame (f);
            EXPECT_EQ (blockA, b.frame (f));
            differs = differs || positions (blockA) != positions (other.frame (f));
        }
        EXPECT_TRUE (differs);
    }

    // "laser_rgb": red, green and blue blobs in turn; the colour tints only the cores
    {
        PatternRun run ("laser_blobs", "rgb3=1; colour=0.9,0.9,0.95; countMin=8");
        EXPECT_EQ (run.frame()[mode], 2.0f);
        const auto canvas = run.picture();
        const auto circles = canvas.ofKind (RecordingCanvas::circleCall);
        ASSERT_EQ (circles.size(), 8u * 5u) << "five circles a blob, no ring in silence";
        const float rgb[3][3] = { { 1.0f, 0.15f, 0.12f }, { 0.04f, 1.0f, 0.1f }, { 0.03f, 0.28f, 1.0f } };
        for (size_t i = 0; i < 8; ++i)
        {
            const auto& surface = circles[i * 5 + 2]->colour;
            EXPECT_EQ (surface.r, rgb[i % 3][0]) << i;
            EXPECT_EQ (surface.g, rgb[i % 3][1]) << i;
            EXPECT_EQ (surface.b, rgb[i % 3][2]) << i;
            const auto& core = circles[i * 5 + 4]->colour;
            EXPECT_NEAR (core.r, rgb[i % 3][0] + (0.9f * 0.7f + 0.3f - rgb[i % 3][0]) * 0.75f, 1e-5f) << "core " << i;
        }
    }

    // two onsets 1 s apart make one merge; one 2 s after the first merge's start makes the next
    {
        PatternRun run ("laser_blobs");
        const float dt = 0.05f;
        run.frames (10, onsets (0), dt);
        float firstPeak = 0.0f;
        int onset = 0;
        for (int i = 0; i < 70; ++i)
        {
            const float t = (float) i * dt;
            onset = t >= 1.0f ? 2 : 1; // the second onset 1 s after the first
            const float m = run.frame (onsets (onset), dt)[merge];
            // the merge runs 1.7 s from the first onset's frame
            if (i <= 32)
            {
                EXPECT_GT (m, 0.0f) << t;
            }
            else if (i >= 34)
            {
                EXPECT_EQ (m, 0.0f) << "no second merge at " << t;
            }
            firstPeak = std::max (firstPeak, m);
        }
        EXPECT_NEAR (firstPeak, 1.0f, 0.05f);
        EXPECT_GT (run.frame (onsets (3), dt)[merge], 0.0f) << "the next onset, 3.5 s after the first";
    }

    // "speed" 0 holds the orbits; a drop still scatters the blobs
    {
        PatternRun run ("laser_blobs", "speed=0");
        const auto still = positions (run.frame());
        EXPECT_EQ (positions (run.frames (60)), still);
        run.tweak = [] (FrameContext& c) { c.dropPulse = 1.0f; };
        EXPECT_NE (positions (run.frames (5)), still);
        PatternRun moving ("laser_blobs");
        const auto start = positions (moving.frame());
        EXPECT_NE (positions (moving.frames (60)), start);
    }

    // the ring: the beat phase with a tempo, the beat pulse without one, nothing in silence
    {
        PatternRun run ("laser_blobs", "ring=1");
        auto b = run.frames (30);
        EXPECT_EQ (b[ringStrength], 0.0f);
        EXPECT_EQ (b[ringPhase], 1.0f);
        run.tweak = [] (FrameContext& c) { c.beatPulse = 0.5f; };
        b = run.frame();
        EXPECT_FLOAT_EQ (b[ringPhase], 0.5f);
        EXPECT_FLOAT_EQ (b[ringStrength], 0.25f);
        ScriptFrame beat;
        beat.rhythm.bpm = 120.0f;
        beat.rhythm.beatPhase = 0.25f;
        beat.features.level = 1.0f;
        b = run.frame (beat);
        EXPECT_FLOAT_EQ (b[ringPhase], 0.25f);
        EXPECT_FLOAT_EQ (b[ringStrength], 0.75f * 0.75f);
    }
}

} // namespace
} // namespace vek::visual::v1::test
