#include "PatternRun.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vek::visual::v1::test
{
namespace
{
namespace bloom
{
// block members: uA = turn, N, density, gain; uB = the three zoom offsets, seed share; uG = sector gains
enum : size_t
{
    sectors = 1,
    density = 2,
    offsets = 4,
    gains = 8
};

constexpr double pi = 3.14159265358979;

/** 64 cells of layer L: half a sector over 2, 3 or 4 cells. */
double wrapOf (int N, int layer)
{
    return 64.0 * (pi / N) / (2 + layer);
}

ScriptFrame rampSpectrum()
{
    ScriptFrame f;
    for (size_t i = 0; i < f.features.spectrum.size(); ++i)
        f.features.spectrum[i] = (float) i / 31.0f;
    return f;
}
} // namespace bloom

TEST (PlasmaBloom, FoldsMirrorsZoomDensityAndOnsetRing)
{
    using namespace bloom;

    // "folds" 0..2: 5, 7 or 9 sectors by the seed; 3..9 that many
    struct Folds
    {
        const char* preset;
        std::uint64_t seed;
        float sectors;
    };
    for (const Folds c :
         { Folds { "", 0u, 5 }, Folds { "", 512u, 7 }, Folds { "", 1024u, 9 }, Folds { "", 1536u + 511u, 5 },
           Folds { "folds=1", 512u, 7 }, Folds { "folds=2", 1024u, 9 }, Folds { "folds=2.4", 0u, 5 },
           Folds { "folds=3", 1024u, 3 }, Folds { "folds=8", 0u, 8 }, Folds { "folds=12", 0u, 9 } })
    {
        PatternRun run ("plasma_bloom", c.preset);
        run.tweak = seeded (c.seed);
        EXPECT_EQ (run.frame()[sectors], c.sectors) << c.preset << " seed " << c.seed;
    }

    // sectors i and N - 1 - i share their band and gain; in an odd N the middle one reads the highest bins
    for (const int N : { 5, 6, 7, 9 })
    {
        PatternRun run ("plasma_bloom", ("folds=" + std::to_string (N)).c_str());
        const auto b = run.frames (60, rampSpectrum());
        for (int i = 0; i < N; ++i)
            EXPECT_EQ (b[gains + (size_t) i], b[gains + (size_t) (N - 1 - i)]) << N << ": " << i;
        for (int i = 1; i <= (N - 1) / 2; ++i)
            EXPECT_GT (b[gains + (size_t) i], b[gains + (size_t) (i - 1)]) << N << ": the bins rise to the middle";
        for (size_t i = (size_t) N; i < 12; ++i)
            EXPECT_EQ (b[gains + i], i < 9 ? 1.0f : 0.0f) << "unused sectors";
    }

    // the zoom clock runs in double precision; what the program gets wraps after 64 cells of each layer
    {
        PatternRun run ("plasma_bloom", "folds=5; zoomSpeed=0.5; zoomLevel=0.5");
        ScriptFrame loud;
        loud.features.level = 1.0f;
        double clock = 0.0;
        int wraps = 0;
        std::vector<float> last = run.frame (loud, 0.1f);
        clock += (double) 0.1f;
        for (int i = 0; i < 3000; ++i)
        {
            const auto b = run.frame (loud, 0.1f);
            clock += (double) 0.1f;
            for (int L = 0; L < 3; ++L)
            {
                const double cells = wrapOf (5, L), zoom = L == 0 ? 1.0 : (L == 1 ? 0.62 : 0.38);
                const float z = b[offsets + (size_t) L];
                ASSERT_GE (z, 0.0f);
                ASSERT_LE (z, cells + 1e-5);
                const double apart = std::fabs (z - std::fmod ((double) (float) zoom * clock, cells));
                EXPECT_LT (std::min (apart, cells - apart), 1e-3) << L << " at " << clock;
                wraps += z < last[offsets + (size_t) L] ? 1 : 0;
            }
            last = b;
        }
        EXPECT_GT (wraps, 10);
    }

    // density 0 leaves only the hot centre on the processor
    {
        PatternRun run ("plasma_bloom", "densityMin=0; densityGain=0");
        const auto b = run.frames (900, {}, 0.1f);
        EXPECT_LT (b[density], 1e-12f);
        const auto canvas = run.picture ({}, 0.1f);
        ASSERT_EQ (canvas.calls.size(), 2u);
        for (const auto& c : canvas.calls)
        {
            EXPECT_EQ (c.points[0], 160.0f);
            EXPECT_EQ (c.points[1], 90.0f);
        }

        // and on the GPU: nothing but the centre's two glows
        GpuRig gpu;
        ASSERT_TRUE (gpu.open (320, 180));
        const auto picture = gpu.draw (*run.scene, {});
        const auto& pal = run.player.context.palette;
        const float gain = (0.55f + 0.45f * 0.7f) * 0.32f;
        float worst = 0.0f;
        for (int y = 0; y < 180; ++y)
            for (int x = 0; x < 320; ++x)
            {
                const float sx = ((x + 0.5f) / 320.0f - 0.5f) * 2.0f * (320.0f / 180.0f) / 1.08f;
                const float sy = ((y + 0.5f) / 180.0f - 0.5f) * 2.0f / 1.08f;
                const float r = std::max (std::hypot (sx, sy), 0.001f);
                for (size_t k = 0; k < 3; ++k)
                {
                    const float centre =
                        (pal[3 + k] * 0.8f * std::exp (-5.0f * r) + pal[12 + k] * 0.06f * std::exp (-11.0f * r)) * gain;
                    worst = std::max (worst, std::fabs (picture.at (x, y)[k] - centre));
                }
            }
        EXPECT_LT (worst, 1e-3f);

        PatternRun full ("plasma_bloom", "densityMin=1");
        full.frames (120, {}, 0.1f);
        EXPECT_GT (full.picture ({}, 0.1f).calls.size(), 200u);
    }

    // an onset enlarges the sparks on a ring that runs outwards in log radius and leaves the frame within 1.6 s
    {
        PatternRun run ("plasma_bloom", "densityMin=1; folds=5");
        run.frames (60, {}, 0.05f);
        const auto at = [&] (float age) {
            run.tweak = [age] (FrameContext& c) { c.onsetAges = { age, 100.0f, 100.0f, 100.0f }; };
            const auto canvas = run.picture ({}, 0.0f);
            std::vector<const RecordingCanvas::Call*> discs = canvas.ofKind (RecordingCanvas::circleCall);
            std::vector<std::pair<float, float>> out; // distance from the centre, radius
            for (const auto* d : discs)
                out.emplace_back (std::hypot (d->points[0] - 160.0f, d->points[1] - 90.0f), d->size);
            return out;
        };
        const auto quiet = at (100.0f);
        const float f = 90.0f / 1.08f; // pixels per scene unit
        const auto ring = at (0.5f); // log radius -2.2 + 2.6 x 0.5 = -0.9
        ASSERT_EQ (ring.size(), quiet.size());
        int grown = 0;
        for (size_t i = 0; i < ring.size(); ++i)
        {
            const float lr = std::log (std::max (ring[i].first, 1e-3f) / f);
            if (std::fabs (lr + 0.9f) < 0.1f && quiet[i].second > 1.0f)
            {
                EXPECT_GT (ring[i].second, 1.15f * quiet[i].second) << "on the ring";
                ++grown;
            }
            if (std::fabs (lr + 0.9f) > 1.2f)
            {
                EXPECT_NEAR (ring[i].second, quiet[i].second, 1e-3f) << "far from the ring";
            }
        }
        EXPECT_GT (grown, 4);
        // at 1.6 s the ring is at log radius 1.96, beyond every spark drawn (radius 1.9 at most)
        const auto gone = at (1.6f);
        for (size_t i = 0; i < gone.size(); ++i)
            EXPECT_NEAR (gone[i].second, quiet[i].second, 1e-3f) << i;
    }
}

} // namespace
} // namespace vek::visual::v1::test
