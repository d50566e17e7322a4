#include "PatternRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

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
    fine = 7,
    slots = 8
};

/** How two pictures differ: the mean and the largest channel difference, and the channels that changed by more
    than 0.0005 (the streamers' jump lay broad and faint; a star's twinkle is bright and small). */
struct Difference
{
    double mean = 0.0;
    float most = 0.0f;
    long changed = 0;
};

Difference difference (const Picture& a, const Picture& b)
{
    Difference d;
    for (size_t i = 0; i < a.rgb.size(); ++i)
    {
        const float x = std::fabs (a.rgb[i] - b.rgb[i]);
        d.mean += x;
        d.most = std::max (d.most, x);
        d.changed += x > 0.0005f ? 1 : 0;
    }
    d.mean /= (double) std::max<size_t> (a.rgb.size(), 1);
    return d;
}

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

// each streamer layer's phase wraps where its noise repeats: the frames just before and after a wrap differ no
// more than two neighbouring frames elsewhere
TEST (Corona, StreamerWrapsShowNoJump)
{
    using namespace corona;
    constexpr float dt = 0.1f;
    constexpr int w = 320, h = 180;
    ScriptFrame f = busyFrame();
    f.rhythm.buildUp = 1.0f;
    // the filaments held still: what moves is the streamers' turn and the stars' twinkle

    // a recording run finds the first wrap of each layer
    int wrapAt[2] = { -1, -1 };
    {
        PatternRun probe ("corona", "turnSpeed=6; flowSpeed=0", w, h);
        float last[2] = { 0.0f, 0.0f };
        for (int i = 0; i < 1800 && (wrapAt[0] < 0 || wrapAt[1] < 0); ++i)
        {
            const auto b = probe.frame (f, dt);
            for (const size_t layer : { size_t (0), size_t (1) })
            {
                const float now = b[layer == 0 ? turn : fine];
                if (now < last[layer] && wrapAt[layer] < 0)
                    wrapAt[layer] = i;
                last[layer] = now;
            }
        }
    }
    ASSERT_GT (wrapAt[0], 0);
    ASSERT_GT (wrapAt[1], 0);
    ASSERT_NE (wrapAt[0], wrapAt[1]) << "the layers wrap apart, so each wrap is seen alone";

    // the same run again, drawn on Mesa at the frames around each wrap and twenty frames before it
    std::set<int> shotFrames;
    for (const int at : wrapAt)
        for (const int i : { at - 1, at, at - 21, at - 20 })
            shotFrames.insert (i);
    GpuRig gpu;
    ASSERT_TRUE (gpu.open (w, h));
    auto scene = sceneWith ("corona", "turnSpeed=6; flowSpeed=0");
    RecordingDevice recorder;
    std::string error;
    ASSERT_TRUE (scene->createGpu (recorder, error)) << error;
    ScriptPlayer player;
    std::map<int, Picture> shots;
    for (int i = 0; i <= *shotFrames.rbegin(); ++i)
    {
        const FrameContext& c = player.step (f, dt, w, h);
        if (shotFrames.count (i) == 0)
        {
            scene->draw (recorder, c);
            recorder.draws.clear();
            continue;
        }
        scene->releaseGpu (recorder);
        shots[i] = gpu.drawFrame (*scene, player.context, player.values);
        ASSERT_TRUE (scene->createGpu (recorder, error)) << error;
    }
    scene->releaseGpu (recorder);

    for (const int at : wrapAt)
    {
        SCOPED_TRACE (at == wrapAt[0] ? "coarse layer" : "fine layer");
        const auto across = difference (shots[at - 1], shots[at]);
        const auto elsewhere = difference (shots[at - 21], shots[at - 20]);
        ::testing::Test::RecordProperty (at == wrapAt[0] ? "coarse" : "fine",
                                         std::to_string (across.changed) + " " + std::to_string (across.mean) + " / "
                                             + std::to_string (elsewhere.changed) + " "
                                             + std::to_string (elsewhere.mean));
        // measured: within 2 % of the frames elsewhere; the coarse wrap that jumped 4.2 cells of the fine layer
        // changed twice the channels, by 1.7 times as much
        EXPECT_GT (elsewhere.changed, 0) << "the streamers move";
        EXPECT_LE (across.changed, 1.25 * (double) elsewhere.changed);
        EXPECT_LE (across.mean, 1.25 * elsewhere.mean);
        EXPECT_LE (across.most, 1.5f * elsewhere.most);
    }
}

} // namespace
} // namespace vek::visual::v1::test
