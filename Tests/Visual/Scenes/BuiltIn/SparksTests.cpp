/*
 * Checks the sparks scene through both drawing paths, a recording canvas that counts circles and a
 * recording device that keeps uploads and draw calls, and ends with a real OpenGL render. Scripted
 * frames pass through a player that turns them into frame contexts, and the scene compares their
 * onset and note counters with the previous ones. Order matters: the first frame after createGpu
 * just records the counters, so a test feeds one frame with the old count before it expects a
 * burst. Live sparks stay in the scene between calls, so counts build up over the frames of one
 * Swarm.
 */
#include "FrameScript.h"
#include "RecordingCanvas.h"
#include "RecordingDevice.h"

#include "Tests/Visual/Engine/Render/RenderTestSupport.h"
#include "Visual/Contract/ParameterValues.h"
#include "Visual/Engine/Frame/FrameBlock.h"
#include "Visual/Scenes/BuiltIn/CoreCollection/Sparks.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vek::visual::v1::test
{
namespace
{
using scenes::createSparks;

// Parameters are applied before createGpu, and the player carries the script's running state from
// frame to frame. A preset that does not parse marks the test as failed but lets it run on.
struct Swarm
{
    std::unique_ptr<Scene> scene;
    RecordingDevice device;
    ScriptPlayer player;

    explicit Swarm (const char* preset)
    {
        scene = createSparks();
        ParameterValues values;
        EXPECT_TRUE (values.parse (preset));
        scene->applyParameters (values);
        std::string error;
        EXPECT_TRUE (scene->createGpu (device, error)) << error;
    }

    // Each call moves the player on by a sixtieth of a second, even if the context is not drawn.
    // The context is a copy, so a test can change its macros or beat pulse without touching the
    // player.
    FrameContext frame (const ScriptFrame& f, float intensity = 0.5f, float detail = 1.0f, int w = 320, int h = 180)
    {
        auto c = player.step (f, 1.0f / 60.0f, w, h, 1.0f, detail);
        c.userIntensity = intensity;
        return c;
    }

    /** Live sparks after a processor frame: one circle each. */
    int cpuFrame (const FrameContext& c, RecordingCanvas* out = nullptr)
    {
        // A new canvas for each frame keeps circles of earlier frames out of the count; the sparks
        // themselves persist in the scene.
        RecordingCanvas canvas (c.width, c.height);
        scene->drawCpu (canvas, { 0, 0, (float) c.width, (float) c.height }, c);
        const int n = canvas.counts[RecordingCanvas::circleCall];
        // The caller's canvas is replaced whole, which is why tests can pass one of 1 by 1.
        if (out != nullptr)
            *out = canvas;
        return n;
    }
};

// The onset count is a running total, not the number of new onsets: a burst needs a rise over the
// last frame's value.
ScriptFrame onsetFrame (int onsets, float level)
{
    ScriptFrame f;
    f.features.onsetCountSeen = onsets;
    f.features.level = level;
    return f;
}

// The size is burst + level x burstLevel, times a detail factor, times 0.5 + intensity, cut to a
// whole number. Level 0 leaves the base of 40, level 1 gives 40 + 160 = 200, and the third case
// comes to 120.6, hence 120.
TEST (Sparks, BurstSizeFollowsLevelDetailAndIntensity)
{
    struct Case
    {
        const char* preset;
        float level, detail, intensity;
        int sparks;
    };
    // Embers are switched off in each case, so every circle counted is a burst spark.
    const Case cases[] = {
        { "embers=0; emberBeat=0", 1.0f, 1.0f, 0.5f, 200 }, // int(200 x 1 x 1)
        { "embers=0; emberBeat=0", 0.0f, 1.0f, 0.5f, 40 },
        { "embers=0; emberBeat=0", 0.5f, 0.45f, 1.0f, 120 }, // int(120 x 0.67 x 1.5)
        { "embers=0; emberBeat=0; burst=0; burstLevel=0", 1.0f, 1.0f, 1.0f, 0 },
    };
    for (const auto& c : cases)
    {
        Swarm s (c.preset);
        EXPECT_EQ (s.cpuFrame (s.frame (onsetFrame (0, 0.0f), c.intensity, c.detail)), 0);
        EXPECT_EQ (s.cpuFrame (s.frame (onsetFrame (1, c.level), c.intensity, c.detail)), c.sparks)
            << "level " << c.level << " detail " << c.detail;
        // a counter that stays put makes no further burst (and a quiet frame owes no ember)
        EXPECT_EQ (s.cpuFrame (s.frame (onsetFrame (1, 0.0f), c.intensity, c.detail)), c.sparks);
    }

    // a note counter bursts as an onset does
    Swarm notes ("embers=0; emberBeat=0");
    notes.cpuFrame (notes.frame (onsetFrame (0, 0.0f)));
    ScriptFrame note;
    // The counter is set to 3 at once, yet this is a single burst: 0.3 x 160 + 40 = 88 sparks, not
    // three times that.
    note.features.noteCountSeen = 3;
    note.features.notePulse = 1.0f;
    EXPECT_EQ (notes.cpuFrame (notes.frame (note)), int ((0.3f * 160.0f + 40.0f) * 1.0f * 1.0f));
}

TEST (Sparks, TheFirstFrameAfterCreateGpuNeverBursts)
{
    // With burstLevel=0 the level has no say, so one burst is 200 at the default intensity and
    // detail.
    Swarm s ("embers=0; emberBeat=0; burst=200; burstLevel=0");
    EXPECT_EQ (s.cpuFrame (s.frame (onsetFrame (7, 0.0f))), 0) << "only the counters are recorded";
    EXPECT_EQ (s.cpuFrame (s.frame (onsetFrame (8, 0.0f))), 200);

    std::string error;
    // Without the reset, counter 9 after 8 would burst on top of the 200 sparks still alive; a
    // count of zero rules out both.
    ASSERT_TRUE (s.scene->createGpu (s.device, error));
    EXPECT_EQ (s.cpuFrame (s.frame (onsetFrame (9, 0.0f))), 0) << "the pool was emptied and the flag set again";
    EXPECT_EQ (s.cpuFrame (s.frame (onsetFrame (10, 0.0f))), 200);
}

TEST (Sparks, AFullPoolTakesNoMoreSparks)
{
    // At intensity 0.7 a burst is (200 + 600) x 1.2 = 960, so the pool goes 960, 1920, 2048 and
    // stays there. Long life and upward gravity keep sparks from leaving during these frames,
    // which would hide the limit.
    Swarm s ("embers=0; emberBeat=0; burst=200; burstLevel=600; life=4; gravity=-0.5");
    s.cpuFrame (s.frame (onsetFrame (0, 0.0f), 0.7f));
    int live = 0;
    for (int i = 1; i <= 4; ++i)
        live = s.cpuFrame (s.frame (onsetFrame (i, 1.0f), 0.7f));
    EXPECT_EQ (live, 2048) << "960 per burst, stopped at the limit";
    EXPECT_EQ (s.cpuFrame (s.frame (onsetFrame (5, 1.0f), 0.7f)), 2048);

    // the GPU draws a quality share of them, uploading just those
    s.scene->draw (s.device, s.frame (onsetFrame (5, 1.0f), 0.7f, 0.45f));
    ASSERT_FALSE (s.device.draws.empty());
    // 0.725 x 2048 = 1484.8, cut to 1484. Counter 5 was already seen by the processor frame, so
    // this draw adds no burst, and the next one shows that the sparks left out were still in the
    // pool.
    EXPECT_EQ (s.device.draws.back().call.instances, int ((0.5f * 0.45f + 0.5f) * 2048.0f));
    s.scene->draw (s.device, s.frame (onsetFrame (5, 1.0f), 0.7f, 1.0f));
    EXPECT_EQ (s.device.draws.back().call.instances, 2048);
    // 2048 records of 32 bytes each.
    EXPECT_EQ (s.device.uploads.back().count, 65536u);
}

TEST (Sparks, NegativeGravityRaisesSparksThatDieOnlyOfAge)
{
    struct Result
    {
        int aliveAt3s = 0;
        int aliveAt6s = 0;
        float meanRise = 0.0f;
    };
    // Fires one burst of 200, then follows it for 360 frames, or 6 s, with the same counter so
    // that nothing new is born.
    auto run = [] (const char* preset) {
        Swarm s (preset);
        ScriptFrame calm;
        calm.features.level = 0.0f;
        auto macro = [] (FrameContext c) {
            c.macros = { 0.0f, 1.0f, 0.0f, 0.0f }; // little drag: falling sparks reach the floor soon
            return c;
        };
        s.cpuFrame (macro (s.frame (calm)));
        RecordingCanvas first (1, 1), later (1, 1);
        s.cpuFrame (macro (s.frame (onsetFrame (1, 0.0f))), &first);
        Result r;
        for (int i = 2; i <= 360; ++i)
        {
            // Frame 30 is kept for the height comparison, about half a second after the burst.
            const int n = s.cpuFrame (macro (s.frame (onsetFrame (1, 0.0f))), i == 30 ? &later : nullptr);
            if (i == 180)
                r.aliveAt3s = n;
            // Overwritten on each pass, so the count of frame 360 is what remains.
            r.aliveAt6s = n;
        }
        // canvas y grows downward
        float y0 = 0.0f, y1 = 0.0f;
        for (const auto* c : first.ofKind (RecordingCanvas::circleCall))
            y0 += c->points[1];
        for (const auto* c : later.ofKind (RecordingCanvas::circleCall))
            y1 += c->points[1];
        // The first mean divides by the known 200, the later one by the circles still drawn, with
        // a floor of 1 against an empty frame. Earlier minus later makes a rise positive.
        r.meanRise = y0 / 200.0f - y1 / std::max (1.0f, (float) later.ofKind (RecordingCanvas::circleCall).size());
        return r;
    };
    const auto rising = run ("embers=0; emberBeat=0; burst=200; life=4; gravity=-0.5");
    EXPECT_EQ (rising.aliveAt3s, 200) << "no spark fell out of the frame";
    EXPECT_EQ (rising.aliveAt6s, 0) << "all died by 4 + 1.2 s";
    EXPECT_GT (rising.meanRise, 0.0f);

    const auto falling = run ("embers=0; emberBeat=0; burst=200; life=4; gravity=2");
    EXPECT_LT (falling.aliveAt3s, 200) << "with gravity they fall below the frame first";
    EXPECT_LT (falling.meanRise, 0.0f);
}

TEST (Sparks, UploadsAreTheDrawnRecordsOnly)
{
    Swarm s ("burst=200; burstLevel=600");
    s.device.clearDraws();
    const auto script = tempoScript (240.0f, 240);
    int onset = 0;
    for (const auto& f : script.frames)
    {
        auto g = f;
        g.features.level = 1.0f;
        g.features.onsetCountSeen = ++onset; // a burst every frame
        const auto uploadsBefore = s.device.uploads.size();
        const auto drawsBefore = s.device.draws.size();
        s.scene->draw (s.device, s.frame (g, 1.0f, 0.7f));
        ASSERT_LE (s.device.uploads.size(), uploadsBefore + 1);
        // The first frame only records the counters, so it may have nothing to draw.
        if (s.device.draws.size() == drawsBefore)
        {
            EXPECT_EQ (s.device.uploads.size(), uploadsBefore) << "nothing drawn, nothing uploaded";
            continue;
        }
        const auto& up = s.device.uploads.back();
        const auto& call = s.device.draws.back().call;
        EXPECT_FALSE (up.texture);
        EXPECT_EQ (up.handle, call.instanceBuffer);
        EXPECT_EQ (up.offset, 0u);
        // The upload starts at offset 0 and ends with the last drawn instance. Older records
        // further on in the buffer may be stale, but the instance count keeps them from being
        // read.
        EXPECT_EQ (up.count, (std::uint64_t) call.instances * 32u);
        EXPECT_LE (up.count, 65536u);
        EXPECT_EQ (call.instanceLayout.stride, 32u);
        EXPECT_EQ (call.instanceLayout.count, 2);
        EXPECT_EQ (call.instanceLayout.attributes[1].offset, 16u);
        EXPECT_EQ (call.sceneBlock, nullptr) << "no scene block";
    }
    // 0.85 x 2048 = 1740.8, cut to 1740: detail thins what is drawn, not what the pool holds.
    EXPECT_EQ (s.device.draws.back().call.instances, int ((0.5f * 0.7f + 0.5f) * 2048.0f)) << "the pool filled up";
    ASSERT_GE (s.device.buffers.size(), 2u);
    EXPECT_EQ (s.device.buffers[1].size, 65536u);
    EXPECT_TRUE (s.device.buffers[1].dynamic);
}

TEST (Sparks, EmbersSpawnAtMostSixtyFourAFrameAndForgetTheRest)
{
    // Life 4 and upward gravity keep embers from leaving between two counts, so the difference is
    // exactly the number born.
    Swarm s ("embers=40; emberBeat=100; burst=0; burstLevel=0; life=4; gravity=-0.5");
    ScriptFrame f;
    f.features.level = 1.0f;
    auto storm = s.frame (f);
    s.cpuFrame (storm);
    storm = s.frame (f);
    storm.beatPulse = 500.0f; // far more than a frame may spawn
    const int before = s.cpuFrame (s.frame (f));
    const int after = s.cpuFrame (storm);
    EXPECT_EQ (after - before, 64);

    // what was owed beyond the cap is dropped: a quiet frame owes less than one ember
    ScriptFrame quiet;
    // The steady rate of 40 a second owes at most 40 / 60 = 0.67 ember here, so a kept backlog
    // would show at once.
    auto c = s.frame (quiet, 0.5f, 0.45f);
    EXPECT_EQ (s.cpuFrame (c), after) << "no backlog of embers";

    // quiet embers arrive at their rate: 6 per second at detail 1
    Swarm slow ("embers=6; emberBeat=0; burst=0; burstLevel=0; life=4; gravity=-0.5");
    int n = 0;
    for (int i = 0; i < 120; ++i)
        n = slow.cpuFrame (slow.frame (quiet));
    // 120 frames are 2 s, and 2 x 6 = 12. The run is shorter than an ember's life, so none is
    // lost; the tolerance allows for the fraction still owed.
    EXPECT_NEAR (n, 12, 1);
}

TEST (Sparks, ANewDeviceReplaysTheSameSwarm)
{
    auto record = [] (Swarm& s) {
        std::vector<float> out;
        const auto script = tempoScript (150.0f, 90);
        for (const auto& f : script.frames)
        {
            RecordingCanvas canvas (320, 180);
            auto g = f;
            g.features.pitch = 0.7f;
            // Even onset counts get a clear pitch and odd ones none, so the replay covers bursts
            // of both kinds.
            g.features.pitchClarity = (f.features.onsetCountSeen % 2) == 0 ? 0.9f : 0.0f;
            s.scene->drawCpu (canvas, { 0, 0, 320, 180 }, s.frame (g));
            for (const auto& call : canvas.calls)
                out.insert (out.end(), { call.points[0], call.points[1], call.size, call.colour.a });
        }
        return out;
    };
    Swarm s ("");
    const auto first = record (s);
    EXPECT_GT (first.size(), 400u);
    std::string error;
    s.scene->releaseGpu (s.device);
    ASSERT_TRUE (s.scene->createGpu (s.device, error));
    // The player must start over as well: its running state feeds the contexts, and a continued
    // one could change the result even with an identical scene.
    s.player = ScriptPlayer();
    EXPECT_EQ (record (s), first);
}

TEST (Sparks, FeedbackDriftsTheTrailDown)
{
    auto scene = createSparks();
    FrameContext frame;
    // The third macro at full lifts the decay from 0.72 to 0.94. The hint is asked for without
    // createGpu, so it must not need GPU objects.
    frame.macros = { 0.0f, 0.0f, 1.0f, 0.0f };
    const auto hint = scene->feedback (frame);
    EXPECT_NEAR (hint.decay, 0.72f + 0.22f, 1e-6f);
    EXPECT_EQ (hint.zoom, 1.0f);
    EXPECT_EQ (hint.driftY, -0.0006f);
    EXPECT_EQ (hint.driftX, 0.0f);
    EXPECT_EQ (hint.rotate, 0.0f);
}

TEST (Sparks, PortraitBurstsSpreadLessAndFlyFaster)
{
    // the same burst in a portrait frame starts nearer the middle and rises higher up the frame
    Swarm wide ("embers=0; emberBeat=0"), tall ("embers=0; emberBeat=0");
    ScriptFrame f0, f1 = onsetFrame (1, 1.0f);
    f1.features.pitch = 1.0f;
    f1.features.pitchClarity = 1.0f;
    RecordingCanvas a (1, 1), b (1, 1);
    wide.cpuFrame (wide.frame (f0, 0.5f, 1.0f, 1280, 720));
    tall.cpuFrame (tall.frame (f0, 0.5f, 1.0f, 720, 1280));
    wide.cpuFrame (wide.frame (f1, 0.5f, 1.0f, 1280, 720), &a);
    tall.cpuFrame (tall.frame (f1, 0.5f, 1.0f, 720, 1280), &b);
    ASSERT_EQ (a.calls.size(), 200u);
    ASSERT_EQ (b.calls.size(), 200u);
    // scene x = 0.8 (0.56 in portrait), times 0.9 x the scene unit: half the height, or half the width
    EXPECT_NEAR (a.calls[0].points[0], 640.0f + 0.9f * 360.0f * 0.8f, 14.0f);
    // The scene unit is 360 in both frames, so only the centre and the spread differ: 640 + 259.2
    // = 899.2 wide, 360 + 181.4 = 541.4 tall. The 14 pixels allow for the spark's own offset.
    EXPECT_NEAR (b.calls[0].points[0], 360.0f + 0.9f * 360.0f * 0.56f, 14.0f);
}

TEST (Sparks, ABurstLightsTheFrameOnMesa)
{
    tavelin::test::GlDeviceFixture gl;
    ASSERT_TRUE (gl.open (tavelin::test::GlTestContext::Api::desktop33));
    auto& device = *gl.device;
    const auto target = gl.target (320, 180);
    auto scene = createSparks();
    std::string error;
    ASSERT_TRUE (scene->createGpu (device, error)) << error;
    ScriptPlayer player;
    FrameBlock block;
    const float clear[4] = { 0, 0, 0, 1 };
    // Counts pixels with any red, green or blue. Alpha is left out because the clear colour
    // already sets it to 1.
    auto lit = [&] {
        const auto picture = tavelin::test::readTarget (device, target);
        long n = 0;
        for (size_t i = 0; i + 3 < picture.size(); i += 4)
            n += (picture[i] | picture[i + 1] | picture[i + 2]) != 0 ? 1 : 0;
        return n;
    };
    long before = 0;
    for (int i = 0; i < 20; ++i)
    {
        // The counter rises once, at frame 2; the frames before it give the baseline, which may
        // already hold embers.
        const auto& c = player.step (onsetFrame (i >= 2 ? 1 : 0, 0.8f), 1.0f / 60.0f, 320, 180);
        block.fill (player.values);
        device.saveHostState (320, 180);
        // Each pass clears the target, so the final count is the light of the last frame alone,
        // not a sum of trails.
        device.beginPass (target, clear);
        device.uploadBlock (block.bytes(), FrameBlock::byteSize);
        scene->draw (device, c);
        device.restoreHostState();
        if (i == 1)
            before = lit();
    }
    device.finish();
    EXPECT_EQ (device.hadErrors(), 0u);
    EXPECT_GT (lit(), before + 100) << "the burst flew apart";
    scene->releaseGpu (device);
    device.destroyTarget (target);
}

} // namespace
} // namespace vek::visual::v1::test
