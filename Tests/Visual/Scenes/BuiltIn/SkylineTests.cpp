#include "PatternRun.h"
#include "PatternShots.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace vek::visual::v1::test
{
namespace
{
namespace skyline
{
// block: uW[16]; uS = sea phase, swell front, swell height, build-up; uC = eye, reflection, neon, seed cells;
// uL = lit share, bar wave position, bar wave gain, phrase wave position; uL2 = phrase wave gain, glow, beacons;
// uSkyLo, uSkyHi, uBody, uWater, uBeacon, uWin[4]
enum : size_t
{
    swellFront = 65,
    neonFlag = 70,
    seedCells = 71,
    barPosition = 73,
    barGain = 74,
    phrasePosition = 75,
    phraseGain = 76,
    glowGain = 77,
    beacon = 96,
    windows = 100
};

/** The wave's travel at 320 x 180. */
constexpr float travel = 2.0f * 320.0f / 180.0f + 1.2f;

/** The buildings of one processor frame: every opaque rectangle. */
std::vector<float> buildings (const RecordingCanvas& canvas)
{
    std::vector<float> out;
    for (const auto& call : canvas.calls)
        if (call.kind == RecordingCanvas::fillCall && ! call.additive)
            out.insert (out.end(), call.points.begin(), call.points.end());
    return out;
}
} // namespace skyline

TEST (Skyline, WavesDropCitySeaAndStyles)
{
    using namespace skyline;

    // without a tempo a bar wave every 2.4 s, each running back the way the last came, and a phrase wave every
    // 16 s, bright (+0.42) and dark (-0.3) in turn
    {
        PatternRun run ("harbor_lights");
        const float dt = 0.07f;
        std::vector<float> reversals, phraseStarts, phrasePeaks { 0.0f };
        auto before = run.frame ({}, dt);
        float direction = 0.0f, sign = 0.0f;
        for (int i = 2; i <= 720; ++i)
        {
            const auto b = run.frame ({}, dt);
            const float step = b[barPosition] - before[barPosition];
            if (step != 0.0f && direction != 0.0f && (step > 0.0f) != (direction > 0.0f))
                reversals.push_back (dt * (float) i);
            if (step != 0.0f)
                direction = step;
            // a wave that has run its course stands at a gain of about 0
            const float gain = b[phraseGain];
            if (std::fabs (gain) > 1e-4f)
            {
                if (sign != 0.0f && (gain > 0.0f) != (sign > 0.0f))
                {
                    phraseStarts.push_back (dt * (float) i);
                    phrasePeaks.push_back (0.0f);
                }
                sign = gain;
            }
            if (std::fabs (gain) > std::fabs (phrasePeaks.back()))
                phrasePeaks.back() = gain;
            before = b;
        }
        ASSERT_GE (reversals.size(), 18u);
        for (size_t i = 1; i < reversals.size(); ++i)
            EXPECT_NEAR (reversals[i] - reversals[i - 1], 2.4f, 0.071f) << i;
        ASSERT_EQ (phraseStarts.size(), 3u);
        EXPECT_NEAR (phraseStarts[0], 16.05f, 0.11f);
        EXPECT_NEAR (phraseStarts[1], 32.05f, 0.11f);
        ASSERT_EQ (phrasePeaks.size(), 4u);
        EXPECT_NEAR (phrasePeaks[0], -0.3f, 1e-3f);
        EXPECT_NEAR (phrasePeaks[1], 0.42f, 1e-3f);
        EXPECT_NEAR (phrasePeaks[2], -0.3f, 1e-3f);
    }

    // with a tempo a new bar and phrase come from the counts; the waves last 6 and 16 beats within 1.5..4 s and
    // 4..9 s
    struct Tempo
    {
        float bpm, bar, phrase;
    };
    for (const Tempo c : { Tempo { 120.0f, 3.0f, 8.0f }, Tempo { 60.0f, 4.0f, 9.0f }, Tempo { 300.0f, 1.5f, 4.0f },
                           Tempo { 100.0f, 3.6f, 9.0f } })
    {
        PatternRun run ("harbor_lights");
        ScriptFrame f;
        f.rhythm.bpm = c.bpm;
        run.frames (30, f, 0.05f);
        f.rhythm.barIndex = f.rhythm.phraseIndex = 1;
        const auto start = run.frame (f, 0.05f);
        const auto second = run.frame (f, 0.05f);
        const float direction = second[barPosition] > start[barPosition] ? 1.0f : -1.0f;
        const auto b = run.frames (19, f, 0.05f);
        const float p1 = (b[barPosition] * direction + travel / 2.0f) / travel;
        const float p2 = (-b[phrasePosition] * direction + travel / 2.0f) / travel;
        EXPECT_NEAR (1.0f / p1, c.bar, 2e-3f * c.bar) << c.bpm;
        EXPECT_NEAR (1.0f / p2, c.phrase, 2e-3f * c.phrase) << c.bpm;
        EXPECT_GT (b[phraseGain], 0.0f) << "the first phrase wave is a bright one";
    }

    // a drop brightens the city by up to "dropGlow" and rolls the swell in for 8 s
    struct Drop
    {
        const char* preset;
        float since, glow;
        bool swell;
    };
    for (const Drop c : { Drop { "", 0.0f, 1.0f, true }, Drop { "", 0.3f, 1.65f, true },
                          Drop { "", 4.0f, 1.0f + 0.65f * std::exp (-3.7f / 1.8f), true },
                          Drop { "", 9.0f, 1.0f + 0.65f * std::exp (-8.7f / 1.8f), false },
                          Drop { "", 12.0f, 1.0f, false }, Drop { "dropGlow=2", 0.3f, 3.0f, true } })
    {
        PatternRun run ("harbor_lights", c.preset);
        ScriptFrame f;
        f.rhythm.sinceDrop = c.since;
        const auto b = run.frame (f, 0.1f);
        EXPECT_NEAR (b[glowGain], c.glow, 1e-5f) << c.preset << " " << c.since;
        EXPECT_EQ (b[swellFront] > -200.0f, c.swell) << c.since;
    }

    // the city follows the seed modulo 997 and stays for the life of the scene, on both paths
    {
        const auto city = [] (std::uint64_t seed) {
            PatternRun run ("harbor_lights");
            run.tweak = seeded (seed);
            const auto script = tempoScript (120.0f, 90);
            const auto first = buildings (run.picture (script.frames[0]));
            for (const auto& f : script.frames)
            {
                EXPECT_EQ (run.frame (f)[seedCells], (float) (seed % 997u));
                EXPECT_EQ (buildings (run.picture (f)), first) << "the same buildings all along";
            }
            return first;
        };
        const auto five = city (5);
        EXPECT_GT (five.size(), 40u);
        EXPECT_NE (five, city (6));
        EXPECT_EQ (five, city (5 + 997));
    }

    // "calm" sets the sea height: 1 gives the open sea, the default 0.42 of it
    {
        PatternRun open ("harbor_lights", "calm=1"), harbour ("harbor_lights");
        ScriptFrame loud;
        loud.features.bands.fill (0.8f);
        const auto a = open.frames (60, loud, 0.1f), b = harbour.frames (60, loud, 0.1f);
        for (size_t i = 0; i < 16; ++i)
            EXPECT_NEAR (b[4 * i + 3], 0.42f * a[4 * i + 3], 1e-4f * a[4 * i + 3] + 1e-7f) << i;
    }

    // "neon": other colour rules and the program named for the style it had at creation
    {
        PatternRun harbour ("harbor_lights"), neon ("harbor_lights", "neon=1");
        EXPECT_EQ (harbour.device.programs.back().name, "on_harbor_lights");
        EXPECT_EQ (neon.device.programs.back().name, "on_neon_skyline");
        const auto a = harbour.frame(), b = neon.frame();
        EXPECT_EQ (a[neonFlag], 0.0f);
        EXPECT_EQ (b[neonFlag], 1.0f);
        const auto& palette = neon.player.context.palette;
        for (size_t k = 0; k < 3; ++k)
        {
            EXPECT_FLOAT_EQ (b[windows + k], palette[6 + k]) << "window 0 is the primary";
            EXPECT_FLOAT_EQ (b[windows + 4 + k], palette[9 + k]) << "window 1 the secondary";
            EXPECT_FLOAT_EQ (b[beacon + k], palette[6 + k]) << "beacons the primary";
            EXPECT_FLOAT_EQ (a[windows + 12 + k], b[windows + 12 + k]) << "window 3 the highlight in both";
        }
        bool differs = false;
        for (size_t i = 80; i < 112; ++i)
            differs = differs || a[i] != b[i];
        EXPECT_TRUE (differs);

        harbour.apply ("neon=1");
        harbour.scene->releaseGpu (harbour.device);
        std::string error;
        ASSERT_TRUE (harbour.scene->createGpu (harbour.device, error)) << error;
        EXPECT_EQ (harbour.device.programs.back().name, "on_neon_skyline");
    }
}

TEST (Skyline, Pictures)
{
    // the music shots wide (as the neon skyline once after the drop) and tall, GPU and processor, and a busy frame
    shootPatternScene ("harbor_lights", "neon=1", false);
}

} // namespace
} // namespace vek::visual::v1::test
