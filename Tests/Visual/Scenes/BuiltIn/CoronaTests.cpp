#include "PatternRun.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vek::visual::v1::test
{
namespace
{
namespace corona
{
// block members: uA = flow phase, turn phase, breath, gain; uB = swell, bead angle, spectrum; uP[4] = angle, age,
// size, strength of the prominence slots; uHot, uWarm, uCool
enum : size_t
{
    turn = 1,
    swell = 4,
    bead = 5,
    slots = 8
};

/** The slots a block shows lit: age below 6 s and a strength. */
int litSlots (const std::vector<float>& b)
{
    int n = 0;
    for (size_t k = 0; k < 4; ++k)
        n += b[slots + 4 * k + 3] > 0.0f ? 1 : 0;
    return n;
}
} // namespace corona

TEST (Corona, ProminencesSwellBeadAndTurn)
{
    using namespace corona;
    constexpr float dt = 0.05f;

    // two onsets 0.2 s apart raise one prominence; onsets 0.5 s apart each raise one, a fifth in the first slot
    // it used again; a prominence older than 6 s sends strength 0
    {
        PatternRun run ("corona");
        ScriptFrame f;
        f.features.level = 1.0f;
        run.frames (4, f, dt);
        f.features.onsetCountSeen = 1;
        auto b = run.frame (f, dt);
        EXPECT_EQ (litSlots (b), 1);
        EXPECT_EQ (b[slots + 4 + 1], 0.0f) << "the first prominence takes slot 1";
        EXPECT_FLOAT_EQ (b[slots + 4 + 3], 1.0f) << "full strength at a loud level";
        run.frames (3, f, dt);
        f.features.onsetCountSeen = 2;
        EXPECT_EQ (litSlots (run.frame (f, dt)), 1) << "0.2 s: inside the gap";
        for (int onset = 3; onset <= 6; ++onset)
        {
            run.frames (9, f, dt);
            f.features.onsetCountSeen = onset;
            b = run.frame (f, dt);
        }
        EXPECT_EQ (litSlots (b), 4);
        EXPECT_EQ (b[slots + 4 + 1], 0.0f) << "the fifth replaced the oldest, in slot 1";
        EXPECT_NEAR (b[slots + 2 * 4 + 1], 1.5f, 1e-4f);
        b = run.frames (115, f, dt);
        EXPECT_EQ (litSlots (b), 1) << "only the newest is younger than 6 s";
        EXPECT_GT (b[slots + 4 + 1], 5.7f);
    }

    // the swell: exactly 0 twelve seconds after a drop; the bead moves with a new drop only
    {
        PatternRun run ("corona");
        ScriptFrame f;
        f.rhythm.dropCount = 1;
        f.rhythm.sinceDrop = 0.7f;
        const auto peak = run.frame (f, dt);
        EXPECT_FLOAT_EQ (peak[swell], 1.0f);
        EXPECT_NE (peak[bead], 0.8f) << "the first drop chose a new angle";
        f.rhythm.sinceDrop = 11.99f;
        EXPECT_GT (run.frame (f, dt)[swell], 0.0f);
        f.rhythm.sinceDrop = 12.0f;
        const auto after = run.frame (f, dt);
        EXPECT_EQ (after[swell], 0.0f);
        EXPECT_EQ (after[bead], peak[bead]);
        f.rhythm.sinceDrop = 0.3f;
        EXPECT_EQ (run.frame (f, dt)[bead], peak[bead]) << "the same drop";
        f.rhythm.dropCount = 2;
        EXPECT_NE (run.frame (f, dt)[bead], peak[bead]) << "a new drop";
    }

    // the turn phase wraps at 7, where the streamers repeat
    {
        PatternRun run ("corona", "turnSpeed=6");
        ScriptFrame f;
        f.rhythm.buildUp = 1.0f;
        float last = 0.0f;
        int wraps = 0;
        for (int i = 0; i < 700; ++i)
        {
            const float now = run.frame (f, 0.1f)[turn];
            ASSERT_LT (now, 7.0f);
            wraps += now < last ? 1 : 0;
            last = now;
        }
        EXPECT_EQ (wraps, 1);
    }
}

} // namespace
} // namespace vek::visual::v1::test
