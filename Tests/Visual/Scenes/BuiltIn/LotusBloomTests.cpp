#include "PatternRun.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace vek::visual::v1::test
{
namespace
{
namespace lotus
{
// block members: uW[16] = the sea's trains; uS = sea clock, swell front, swell height, sea build-up; uA = bloom,
// openness, bass glow, clock; uB = gain, motes, dusk; uE = the four ring ages; uTop, uGlow, uPetal, uInner, uPad
enum : size_t
{
    bloom = 68,
    openness = 69,
    rings = 76
};

constexpr float dt = 0.1f;

/** The seconds between the last two times the bloom rose through 0.5, after three cycles of at most `longest`. */
float cycleLength (const char* preset, const ScriptFrame& f, float longest)
{
    PatternRun run ("lotus_bloom", preset);
    std::vector<float> crossings;
    float last = run.frame (f, dt)[bloom];
    const int frames = (int) (3.2f * longest / dt);
    for (int i = 1; i < frames; ++i)
    {
        const float now = run.frame (f, dt)[bloom];
        if (last < 0.5f && now >= 0.5f)
            crossings.push_back (((float) i - 1.0f + (0.5f - last) / (now - last)) * dt);
        last = now;
    }
    return crossings.size() >= 2 ? crossings.back() - crossings[crossings.size() - 2] : 0.0f;
}

/** A run whose long cycle has closed the flower (the cycle's closed part lasts another 30 s). */
PatternRun closedRun (const char* preset)
{
    PatternRun run ("lotus_bloom", preset);
    const auto b = run.frames (750, {}, dt);
    EXPECT_LT (b[bloom], 0.01f);
    return run;
}
} // namespace lotus

TEST (LotusBloom, CycleSectionsDropAndRings)
{
    using namespace lotus;

    // the cycle is two phrases within 16 .. 64 s times "cycle", or 32 s times "cycle" without a tempo
    struct Cycle
    {
        const char* preset;
        std::uint8_t mode;
        float bpm;
        int bars, beats;
        float seconds;
    };
    for (const Cycle c : { Cycle { "", 0, 0.0f, 4, 4, 32.0f }, Cycle { "cycle=0.5", 0, 0.0f, 4, 4, 16.0f },
                           Cycle { "", 1, 40.0f, 4, 4, 32.0f } /* 40 BPM is no tempo */, Cycle { "", 1, 120.0f, 4, 4, 16.0f },
                           Cycle { "", 1, 60.0f, 4, 4, 32.0f }, Cycle { "", 1, 120.0f, 8, 4, 32.0f },
                           Cycle { "cycle=2", 1, 120.0f, 4, 4, 32.0f }, Cycle { "", 1, 240.0f, 4, 4, 16.0f },
                           Cycle { "", 1, 45.0f, 8, 4, 64.0f }, Cycle { "", 3, 90.0f, 8, 3, 32.0f } })
    {
        ScriptFrame f;
        f.rhythm.mode = c.mode;
        f.rhythm.bpm = c.bpm;
        f.rhythm.barsPerPhrase = c.bars;
        f.rhythm.beatsPerBar = c.beats;
        EXPECT_NEAR (cycleLength (c.preset, f, c.seconds), c.seconds, 0.02f)
            << c.preset << " " << c.bpm << " BPM, " << c.bars << " x " << c.beats;
    }

    // a chorus or a drop section opens the flower at the "openSpeed" limit and keeps it open
    for (const std::uint8_t kind : { 3, 5 })
    {
        PatternRun run = closedRun ("cycle=4; openSpeed=0.5");
        ScriptFrame f;
        f.rhythm.sectionKind = kind;
        float last = run.frame ({}, dt)[bloom];
        for (int i = 0; i < 5; ++i)
        {
            const float now = run.frame (f, dt)[bloom];
            EXPECT_NEAR (now - last, 0.6f * 0.5f * dt, 1e-6f) << int (kind);
            last = now;
        }
        EXPECT_GT (run.frames (200, f, dt)[openness], 0.999f) << int (kind);
    }

    // a drop holds the flower open to about 9 s and lets it close by 14 s; the cycle alone leaves it closed
    {
        PatternRun run = closedRun ("cycle=4");
        ScriptFrame f;
        f.rhythm.dropCount = 1;
        std::vector<float> open;
        for (int i = 0; i <= 140; ++i)
        {
            f.rhythm.sinceDrop = (float) i * dt;
            open.push_back (run.frame (f, dt)[openness]);
        }
        EXPECT_EQ (open[10], 0.0f) << "1 s: still a cloud";
        EXPECT_GT (open[50], 0.99f);
        EXPECT_GT (open[90], 0.99f) << "held to 9 s";
        EXPECT_LT (open[120], 0.5f);
        EXPECT_EQ (open[140], 0.0f) << "closed by 14 s";
    }

    // rings: with a tempo on every second beat, without one at most one per 0.8 s of onsets
    {
        PatternRun run ("lotus_bloom");
        ScriptFrame f;
        f.rhythm.mode = 1;
        f.rhythm.bpm = 120.0f;
        for (std::uint64_t beat = 1; beat <= 6; ++beat)
        {
            f.rhythm.beatIndex = beat;
            f.features.onsetCountSeen = (int) beat; // onsets are no rings with a tempo
            const auto b = run.frame (f, dt);
            EXPECT_EQ (b[rings] == 0.0f, beat % 2 == 0) << beat;
            run.frames (4, f, dt);
        }
        const auto b = run.frame (f, dt);
        EXPECT_NEAR (b[rings + 1], b[rings] + 1.0f, 1e-4f) << "the older ring moved one slot on";
        EXPECT_NEAR (b[rings + 2], b[rings] + 2.0f, 1e-4f);
        EXPECT_EQ (b[rings + 3], 100.0f) << "only three beats were even";

        PatternRun free ("lotus_bloom");
        ScriptFrame g;
        int started = 0;
        for (int i = 1; i <= 40; ++i)
        {
            if (i % 5 == 0)
                g.features.onsetCountSeen += 1; // an onset every 0.5 s
            started += free.frame (g, dt)[rings] == 0.0f ? 1 : 0;
        }
        EXPECT_EQ (started, 4) << "every second onset, 1 s apart";
    }
}

} // namespace
} // namespace vek::visual::v1::test
