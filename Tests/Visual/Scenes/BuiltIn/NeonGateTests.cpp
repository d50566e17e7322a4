/*
 * Drives the neon gate scene with scripted frames and checks what it hands to the device and
 * canvas. A preset string builds the scene, a player turns script frames into frame contexts, and
 * the recorded draw calls are read back as a block of floats or as canvas calls. Scene and player
 * both carry state between frames, so a value read after several steps depends on the whole
 * sequence before it. The last test skips the scene's own block: it fills one by hand and compares
 * rendered pixels.
 */
#include "FrameScript.h"
#include "ProgramRig.h"
#include "RecordingCanvas.h"
#include "RecordingDevice.h"

#include "Visual/Contract/ParameterValues.h"
#include "Visual/Scenes/BuiltIn/NeonRetro/NeonGate.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vek::visual::v1::test
{
namespace
{
std::unique_ptr<Scene> gateWith (const char* preset)
{
    return withPreset (scenes::createNeonGate(), preset);
}

// One scene with its own device and player. Two runs share no state, so tests can step them side
// by side and compare the results.
struct GateRun
{
    std::unique_ptr<Scene> scene;
    RecordingDevice device;
    ScriptPlayer player;

    explicit GateRun (const char* preset) : scene (gateWith (preset))
    {
        std::string error;
        EXPECT_TRUE (scene->createGpu (device, error)) << error;
    }

    // Steps the player, draws once and returns the block of that draw. The floats are taken before
    // the draw list is cleared, because back() refers into that list.
    std::vector<float> frame (const ScriptFrame& f, float dt = 1.0f / 30.0f, int w = 320, int h = 180,
                              float dropPulse = 0.0f)
    {
        FrameContext c = player.step (f, dt, w, h);
        // The context is a copy, so this pulse holds for this frame alone and replaces whatever
        // the player put there.
        c.dropPulse = dropPulse;
        scene->draw (device, c);
        auto b = RecordingDevice::blockFloats (device.draws.back());
        device.draws.clear();
        return b;
    }
};

// With the same level in every band, each sign column gets the same input, and one expected value
// serves for all twelve.
ScriptFrame bandsAt (float level)
{
    ScriptFrame f;
    f.features.bands.fill (level);
    return f;
}

TEST (NeonGate, OneProgramAndTheBlock)
{
    GateRun run ("brightness=2; tubeWidth=2; glowBase=0.5; bassGlow=1; drop=2");
    const auto* program = run.device.programNamed ("nr_neon_gate");
    ASSERT_NE (program, nullptr);
    EXPECT_FALSE (program->hasVertex);
    EXPECT_EQ (program->kits, 3);

    ScriptFrame f;
    f.features.bass = 2.0f; // above the 1.2 cap
    // Stepping by hand instead of through frame() leaves room to set the pixel scale, and keeps
    // the draw call for the checks below.
    FrameContext c = run.player.step (f, 0.05f, 1920, 1080);
    c.dropPulse = 0.5f;
    c.scaleDpi = 1.5f;
    run.scene->draw (run.device, c);
    const auto& call = run.device.draws.back().call;
    EXPECT_EQ (call.program, program->handle);
    EXPECT_EQ (call.count, 3);
    EXPECT_EQ (call.blend, render::BlendMode::additive);
    // 80 bytes are 20 floats: eight single values, then the twelve sign columns from index 8.
    EXPECT_EQ (call.sceneBlockSize, 80u);
    const auto b = RecordingDevice::blockFloats (run.device.draws.back());
    // The capped bass gives a target of 0.5 + 1 x 1.2 = 1.7. One step of 0.05 s with time constant
    // 0.07 s covers about 51 % of the way from 0.5, so the glow is about 1.11.
    EXPECT_NEAR (b[0], 0.5f + (1.7f - 0.5f) * (1.0f - std::exp (-0.05f / 0.07f)), 1e-5f) << "glow";
    EXPECT_EQ (b[2], 10.0f) << "no tempo";
    EXPECT_NEAR (b[3], 1.0f, 1e-6f) << "drop x pulse";
    // The clock starts at 3 and runs at 0.6 per second, which gives 3.03 after this step.
    EXPECT_NEAR (b[4], 3.0f + 0.6f * 0.05f, 1e-5f) << "fog clock";
    EXPECT_NEAR (b[5], (0.55f + 0.45f * 0.7f) * 2.0f, 1e-5f);
    EXPECT_EQ (b[6], 100.0f);
    // Width 2 times pixel scale 1.5 times 1.5 for the 1080 rows makes 4.5 pixels.
    EXPECT_NEAR (b[7], 2.0f * 1.5f * 1.5f, 1e-5f) << "tube pixels at 1080 rows";
    // small targets keep the tube at least 0.7 of its width
    EXPECT_NEAR (run.frame (f, 0.05f, 320, 180)[7], 2.0f * 0.7f, 1e-5f);
}

TEST (NeonGate, BeatAgeFollowsTheTempoAndStaysTenWithout)
{
    GateRun run ("");
    ScriptFrame f;
    f.rhythm.bpm = 120.0f;
    f.rhythm.beatPhase = 0.25f;
    // A beat at 120 BPM lasts 0.5 s, so a quarter of it is 0.125 s.
    EXPECT_NEAR (run.frame (f)[2], 0.125f, 1e-6f);
    f.rhythm.bpm = 0.5f;
    EXPECT_EQ (run.frame (f)[2], 10.0f) << "a tempo below 1 BPM is no tempo";
}

TEST (NeonGate, SignColumnsNeedTheFloorRiseFastAndFallWithEqFall)
{
    // eqFloor 0.6 with eqGain 0.5: a band at 0.6 leaves every column dark, a full band lights the bottom row only
    {
        GateRun run ("eqFloor=0.6; eqGain=0.5");
        std::vector<float> b;
        // Thirty frames of 1/30 s give the columns a full second to settle.
        for (int i = 0; i < 30; ++i)
            b = run.frame (bandsAt (0.6f));
        for (int i = 8; i < 20; ++i)
            EXPECT_EQ (b[(size_t) i], 0.0f);
        for (int i = 0; i < 30; ++i)
            b = run.frame (bandsAt (1.0f));
        // What exceeds the floor is multiplied by the gain: (1.0 - 0.6) x 0.5 = 0.2.
        for (int i = 8; i < 20; ++i)
            EXPECT_NEAR (b[(size_t) i], 0.2f, 1e-3f);

        RecordingCanvas canvas (320, 180);
        run.scene->drawCpu (canvas, { 0, 0, 320, 180 }, run.player.step (bandsAt (1.0f), 1.0f / 30.0f, 320, 180));
        const auto lines = canvas.ofKind (RecordingCanvas::polylineCall);
        // 2 tube lines then 48 sign bars, twice (direct and mirrored)
        ASSERT_EQ (lines.size(), 2u * (2u + 48u));
        for (size_t bar = 0; bar < 48; ++bar)
        {
            // Bars come column by column, four to a column from the bottom up, so 48 bars are
            // twelve columns.
            const bool bottom = bar % 4 == 0;
            const float alpha = lines[2 + bar]->colour.a;
            // A lit bar has alpha 0.865 and a dark one 0.06 of that, about 0.052. Dark bars are
            // still drawn, which keeps the line count fixed.
            EXPECT_NEAR (alpha, (bottom ? 1.0f : 0.06f) * (0.55f + 0.45f * 0.7f), 1e-5f) << "bar " << bar;
        }
    }

    struct Case
    {
        // Time constant of the fall in seconds.
        float eqFall;
    };
    for (const Case c : { Case { 0.03f }, Case { 0.18f }, Case { 1.0f } })
    {
        GateRun run (("eqFall=" + std::to_string (c.eqFall)).c_str());
        const float dt = 0.01f;
        std::vector<float> b;
        for (int i = 0; i < 10; ++i)
            b = run.frame (bandsAt (1.0f), dt);
        EXPECT_GT (b[8], 0.95f) << "risen within 0.1 s";
        // The fall is measured from the height really reached, as the rise may stop just short of
        // 1.
        const float top = b[8];
        // One time constant in frames: 3, 18 and 100. Rounding matters, because a quotient just
        // below 3 would be cut to 2.
        const int steps = (int) std::lround (c.eqFall / dt);
        for (int i = 0; i < steps; ++i)
            b = run.frame (bandsAt (0.0f), dt);
        EXPECT_NEAR (b[8], top * std::exp (-(float) steps * dt / c.eqFall), 1e-3f) << "eqFall " << c.eqFall;
    }
}

TEST (NeonGate, BothPathsInOneFrameAdvanceOnce)
{
    GateRun both (""), single ("");
    RecordingCanvas canvas (320, 180);
    canvas.keepCalls = false;
    std::vector<float> a, b;
    for (const auto& f : tempoScript (128.0f, 40).frames)
    {
        // Both draws get the same context. If each of them advanced the scene, its easing and
        // clocks would run ahead of the single run.
        const auto& c = both.player.step (f, 1.0f / 30.0f, 320, 180);
        both.scene->drawCpu (canvas, { 0, 0, 320, 180 }, c);
        both.scene->draw (both.device, c);
        a = RecordingDevice::blockFloats (both.device.draws.back());
        both.device.draws.clear();
        b = single.frame (f);
    }
    // Exact equality after the last frame is enough, since an extra step anywhere would have
    // carried through to it.
    EXPECT_EQ (a, b);
}

TEST (NeonGate, ProcessorPictureZoomsInATallFrameAndMirrorsDimmerAndWider)
{
    struct Case
    {
        int w, h;
        float unit; // F: pixels per scene unit
    };
    // In the tall case half the height is 160, times 180/320 is 90, times 1.85 is 166.5 pixels per
    // unit.
    for (const Case c : { Case { 320, 180, 90.0f }, Case { 180, 320, 1.85f * 180.0f / 320.0f * 160.0f } })
    {
        auto scene = gateWith ("");
        ScriptPlayer player;
        RecordingCanvas canvas (c.w, c.h);
        scene->drawCpu (canvas, { 0, 0, (float) c.w, (float) c.h }, player.step ({}, 1.0f / 30.0f, c.w, c.h));
        const auto glows = canvas.ofKind (RecordingCanvas::glowCall);
        // The direct outlines come first and their reflections after them, so entry 2 mirrors
        // entry 0.
        ASSERT_EQ (glows.size(), 4u);
        const auto& outer = glows[0]->points;
        ASSERT_EQ (outer.size(), 10u);
        // Points are x, y pairs: index 4 is the x of the third point. In the wide case the width
        // is 0.68 x 90 = 61.2 pixels.
        EXPECT_NEAR (outer[4] - outer[0], 0.68f * c.unit, 1e-3f) << c.w << "x" << c.h;
        EXPECT_NEAR (outer[1] - outer[3], 1.0f * c.unit, 1e-3f);
        EXPECT_EQ (glows[0]->size, 3.0f);
        EXPECT_EQ (glows[2]->size, 6.0f) << "the reflection's tube is twice as wide";
        EXPECT_NEAR (glows[2]->colour.a, 0.35f * glows[0]->colour.a, 1e-6f);
        // the mirrored outline hangs below the floor row
        const float floorRow = c.h / 2.0f + 0.42f * c.unit;
        // The first point lies as far below the floor row as its original lies above it; in the
        // wide case that row is 127.8.
        EXPECT_NEAR (glows[2]->points[1] - floorRow, floorRow - outer[1], 0.1f);
    }
}

TEST (NeonGate, DropZeroChangesNothingAndAFullSurgeStaysFinite)
{
    for (const bool cpu : { false, true })
    {
        GateRun quiet ("drop=0"), dropped ("drop=0");
        RecordingCanvas a (320, 180), b (320, 180);
        for (int i = 0; i < 20; ++i)
        {
            FrameContext cq = quiet.player.step (bandsAt (0.4f), 1.0f / 30.0f, 320, 180);
            FrameContext cd = dropped.player.step (bandsAt (0.4f), 1.0f / 30.0f, 320, 180);
            cd.dropPulse = 1.0f;
            if (cpu)
            {
                // Clearing on every frame leaves just the last frame's calls for the comparison.
                a.calls.clear();
                b.calls.clear();
                quiet.scene->drawCpu (a, { 0, 0, 320, 180 }, cq);
                dropped.scene->drawCpu (b, { 0, 0, 320, 180 }, cd);
            }
            else
            {
                quiet.scene->draw (quiet.device, cq);
                dropped.scene->draw (dropped.device, cd);
            }
        }
        if (cpu)
        {
            // The loop below indexes both lists by the first one's size, so a mismatch has to stop
            // the test here.
            ASSERT_EQ (a.calls.size(), b.calls.size());
            for (size_t i = 0; i < a.calls.size(); ++i)
            {
                EXPECT_EQ (a.calls[i].points, b.calls[i].points);
                EXPECT_EQ (a.calls[i].colour.a, b.calls[i].colour.a);
            }
        }
        else
        {
            auto pa = RecordingDevice::blockFloats (quiet.device.draws.back());
            auto pb = RecordingDevice::blockFloats (dropped.device.draws.back());
            pa[6] = pb[6] = 0.0f; // the drop age is the engine's, not the picture's
            EXPECT_EQ (pa, pb);
        }
    }
}

// Fills the block in the scene's own order, so glow, surge and beat age can be varied one at a
// time. The columns rise from 0 to 1 in steps of 1/11.
std::vector<float> pictureBlock (float glow, float surge, float beatAge)
{
    std::vector<float> b (20, 0.0f);
    b[0] = glow;
    b[1] = 0.5f;
    b[2] = beatAge;
    b[3] = surge;
    b[4] = 3.0f;
    b[5] = 1.0f;
    b[6] = 100.0f;
    b[7] = 1.1f * 0.7f;
    for (int i = 0; i < 12; ++i)
        b[8 + (size_t) i] = (float) i / 11.0f;
    return b;
}

// Mean of red + green + blue per pixel, thus 0 to 765, with alpha left out. The upper bounds are
// exclusive, and an empty region gives 0.
double meanOf (const std::vector<std::uint8_t>& rgba, int w, int x0, int x1, int y0, int y1)
{
    double sum = 0.0;
    long n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
        {
            const auto* p = &rgba[((size_t) y * (size_t) w + (size_t) x) * 4];
            sum += p[0] + p[1] + p[2];
            ++n;
        }
    return n > 0 ? sum / (double) n : 0.0;
}

TEST (NeonGate, ProgramPictures)
{
    auto scene = scenes::createNeonGate();
    ProgramRig rig;
    ASSERT_TRUE (rig.open (*scene, "nr_neon_gate", 320, 180));

    // rows are read bottom first: the floor (s.y < -0.42) is the lower 29 % of the picture
    const auto still = rig.draw (pictureBlock (0.8f, 0.0f, 10.0f));
    const auto beat = rig.draw (pictureBlock (0.8f, 0.0f, 0.15f));
    EXPECT_GT (ProgramRig::difference (still, beat), 1000) << "a fresh beat ripples the floor";
    // Drawing the same block twice must give identical pixels; otherwise the difference above
    // could be mere noise.
    EXPECT_EQ (ProgramRig::difference (still, rig.draw (pictureBlock (0.8f, 0.0f, 10.0f))), 0);

    // a full surge at drop 2.5 brightens the fog far from the gate more than near it
    const auto surge = rig.draw (pictureBlock (0.8f, 2.5f, 10.0f));
    const int top = 180;
    // A patch of 40 x 40 pixels at the left edge, just above the middle row.
    const double farQuiet = meanOf (still, 320, 0, 40, top / 2, top / 2 + 40);
    const double farSurge = meanOf (surge, 320, 0, 40, top / 2, top / 2 + 40);
    EXPECT_GT (farSurge, farQuiet + 5.0) << "quiet " << farQuiet << " surge " << farSurge;
    long lit = 0;
    // Four bytes make a pixel; it counts as lit when any colour byte is above 0.
    for (size_t i = 0; i < surge.size(); i += 4)
        lit += surge[i] + surge[i + 1] + surge[i + 2] > 0 ? 1 : 0;
    EXPECT_GT (lit, 320 * 180 / 2) << "the picture stays drawn";
}

} // namespace
} // namespace vek::visual::v1::test
