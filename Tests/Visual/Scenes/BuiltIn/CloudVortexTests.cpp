/*
 * Checks the cloud vortex scene in three ways: the block of floats it sends to a recording device,
 * the circles it draws on a recording canvas, and real pixels from its program through a
 * ProgramRig. A ScriptPlayer makes the frame contexts, and some tests then overwrite the pulses by
 * hand. The block also serves as a source for later steps: the burst test takes the narrowing from
 * it to predict disc sizes, and the pixel test edits it before drawing.
 */
#include "FrameScript.h"
#include "ProgramRig.h"
#include "RecordingCanvas.h"
#include "RecordingDevice.h"

#include "Visual/Contract/ParameterValues.h"
#include "Visual/Scenes/BuiltIn/Kit/CoolWarmColours.h"
#include "Visual/Scenes/BuiltIn/DeepSpace/CloudVortex.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vek::visual::v1::test
{
namespace
{
constexpr float twoPi = 6.2831853f;

std::unique_ptr<Scene> vortexWith (const char* preset)
{
    return withPreset (scenes::createCloudVortex(), preset);
}

TEST (CloudVortex, OneProgramAndTheBlock)
{
    // The negative twist and the mid twist pull against each other, so the target below proves
    // that both are used.
    auto scene = vortexWith ("brightness=2; beatBreath=2; dropBurst=2; buildNarrow=0.8; twist=-1; midTwist=1");
    RecordingDevice device;
    std::string error;
    ASSERT_TRUE (scene->createGpu (device, error)) << error;
    ASSERT_EQ (device.programs.size(), 1u);
    const auto* program = device.programNamed ("ds_cloud_vortex");
    ASSERT_NE (program, nullptr);
    EXPECT_FALSE (program->hasVertex);
    EXPECT_EQ (program->kits, 3);

    ScriptPlayer player;
    ScriptFrame f;
    f.features.bass = 2.0f;
    f.features.mid = 0.5f;
    f.rhythm.buildUp = 3.0f; // counts as 1
    f.rhythm.sinceDrop = 1.0f;
    // A copy, so the two pulses below can be set to exact values whatever the player worked out.
    FrameContext c = player.step (f, 0.1f, 320, 180);
    c.dropPulse = 0.5f;
    c.beatPulse = 0.25f;
    scene->draw (device, c);
    EXPECT_EQ (device.draws.back().call.sceneBlockSize, 80u);
    EXPECT_EQ (device.draws.back().call.count, 3);
    const auto b = device.lastBlock();
    // Bass 2 counts as 1.2, so the speed eases from 0.1 toward 0.7 and reaches about 0.209 in the
    // first step.
    const float speed = 0.1f + (1.0f - std::exp (-0.2f)) * (1.2f * 0.5f);
    EXPECT_NEAR (b[0], speed * 0.1f, 1e-6f) << "travel";
    // Twist starts at 0.25 and heads for -1 + 1 * 0.5 = -0.5 with a time constant of 0.9 s; one
    // step brings it to about 0.171.
    EXPECT_NEAR (b[1], 0.25f + (1.0f - std::exp (-0.1f / 0.9f)) * (-1.0f + 0.5f - 0.25f), 1e-5f) << "twist";
    EXPECT_NEAR (b[2], (0.035f + 0.3f * std::exp (-0.05f) * 0.06f) * 0.1f, 1e-6f) << "spin";
    // The factor starts at 1, and a full build-up takes away buildNarrow, 0.8, with a time
    // constant of 0.8 s. The first step gives about 0.906; a build-up left at 3 would narrow it
    // more.
    EXPECT_NEAR (b[3], 1.0f - (1.0f - std::exp (-0.1f / 0.8f)) * 0.8f, 1e-5f) << "narrow";
    EXPECT_NEAR (b[4], 0.5f, 1e-6f) << "beat x breath";
    EXPECT_NEAR (b[5], 1.0f, 1e-6f) << "drop x burst";
    // The pulse of 0.5 times a burst of 2.
    EXPECT_NEAR (b[6], 0.1f + 0.55f * 0.5f, 1e-6f);
    EXPECT_NEAR (b[8], 2.0f * 0.9f * (0.55f + 0.45f * 0.7f), 1e-5f);
    EXPECT_NEAR (scenes::luminance ({ b[12], b[13], b[14] }), 0.09f, 1e-5f);
    const auto colours = scenes::coolAndWarm (c, 0.09f, 0.3f);
    EXPECT_EQ (b[16], colours.warm.r);
}

TEST (CloudVortex, DetailSetsTheOctaves)
{
    struct Case
    {
        float detail, octaves;
    };
    // Detail 0.7 still gives three octaves here and the most is four, so the limits differ from
    // those of the cloud flight.
    for (const auto& c : { Case { 0.0f, 3.0f }, Case { 0.45f, 3.0f }, Case { 0.7f, 3.0f }, Case { 0.9f, 4.0f },
                           Case { 1.0f, 4.0f } })
    {
        auto scene = scenes::createCloudVortex();
        RecordingDevice device;
        std::string error;
        ASSERT_TRUE (scene->createGpu (device, error));
        ScriptPlayer player;
        scene->draw (device, player.step ({}, 0.016f, 320, 180, 1.0f, c.detail));
        EXPECT_EQ (device.lastBlock()[7], c.octaves) << c.detail;
    }
}

TEST (CloudVortex, BurstRadiusAndWhenTheBurstShows)
{
    struct Case
    {
        const char* what;
        float sinceDrop, dropPulse;
        float radius;
        int burstDiscs;
    };
    // The radius grows from 0.1 by 0.55 over two seconds and then stays: 1.5 s gives 0.1 + 0.55 *
    // 0.75 = 0.5125. A pulse of 0.01 still reaches the block but is too weak for the canvas to get
    // any burst discs.
    const Case cases[] = {
        { "before any drop", 1000000.0f, 0.0f, 0.65f, 0 },
        { "at the drop", 0.0f, 1.0f, 0.1f, 6 },
        { "one second on", 1.0f, 0.5f, 0.375f, 6 },
        { "pulse nearly gone", 1.5f, 0.01f, 0.5125f, 0 },
        { "long after", 30.0f, 0.0f, 0.65f, 0 },
    };
    for (const auto& c : cases)
    {
        auto scene = scenes::createCloudVortex();
        RecordingDevice device;
        std::string error;
        ASSERT_TRUE (scene->createGpu (device, error));
        ScriptFrame f;
        f.rhythm.sinceDrop = c.sinceDrop;
        ScriptPlayer player;
        FrameContext frame = player.step (f, 0.016f, 640, 360);
        frame.dropPulse = c.dropPulse;
        scene->draw (device, frame);
        const auto b = device.lastBlock();
        EXPECT_NEAR (b[6], c.radius, 1e-6f) << c.what;
        EXPECT_EQ (b[5], c.dropPulse) << c.what;

        RecordingCanvas canvas (640, 360);
        // The same frame as the GPU drawing, so the state does not advance and b[3] still holds
        // for this picture.
        scene->drawCpu (canvas, { 0, 0, 640, 360 }, frame);
        const auto discs = canvas.ofKind (RecordingCanvas::circleCall);
        int burst = 0;
        const float S = 180.0f;
        for (const auto* d : discs)
            for (int j = 1; j <= 6; ++j)
                if (d->filled && std::fabs (d->size - S * b[3] * c.radius * (float) j / 6.0f * 1.5f) < 1e-3f)
                    ++burst;
        EXPECT_EQ (burst, c.burstDiscs) << c.what;
    }
}

TEST (CloudVortex, SpinTurnsEitherWayWithinATurn)
{
    struct Case
    {
        const char* preset;
        float sign;
    };
    for (const auto& c : { Case { "spin=-0.5; sectionSpin=0", -1.0f }, Case { "spin=0.5; sectionSpin=0.5", 1.0f },
                           Case { "spin=-2", -1.0f } })
    {
        auto scene = vortexWith (c.preset);
        RecordingDevice device;
        std::string error;
        ASSERT_TRUE (scene->createGpu (device, error));
        ScriptPlayer player;
        float previous = 0.0f;
        int turns = 0;
        for (int i = 0; i < 400; ++i)
        {
            scene->draw (device, player.step ({}, 0.1f, 320, 180));
            const float angle = device.lastBlock()[2];
            ASSERT_GE (angle, 0.0f) << c.preset << " frame " << i;
            ASSERT_LT (angle, twoPi) << c.preset << " frame " << i;
            float step = angle - previous;
            // An angle kept within one turn jumps by almost 2 pi where it wraps, far more than any
            // real step. Taking the turn back out gives the true step, whose sign can then be
            // checked. A backward spin wraps on its first frame, from 0 to just below 2 pi.
            if (std::fabs (step) > 3.0f)
            {
                ++turns;
                step -= std::copysign (twoPi, step);
            }
            EXPECT_GT (step * c.sign, 0.0f) << c.preset << " frame " << i;
            previous = angle;
            // Keeps the recorder from piling up 400 draws.
            device.draws.clear();
        }
        // 40 s at 0.5 rad/s is 20 rad, a little over three turns.
        EXPECT_GE (turns, 3) << c.preset << ": 400 frames at 0.5 rad/s wrap several times";
    }
}

TEST (CloudVortex, ProcessorRingsOfFourteenPuffs)
{
    auto scene = scenes::createCloudVortex();
    RecordingCanvas canvas (1280, 720);
    ScriptPlayer player;
    ScriptFrame f;
    f.features.bass = 1.0f;
    for (int i = 0; i < 100; ++i)
    {
        canvas.clear();
        scene->drawCpu (canvas, { 0, 0, 1280, 720 }, player.step (f, 0.05f, 1280, 720));
        const auto discs = canvas.ofKind (RecordingCanvas::circleCall);
        ASSERT_GE (discs.size(), 10u);
        // Ten discs are always drawn besides the puffs, so the count is 10 plus 14 for each ring:
        // 66 discs for four rings and 136 for nine. The script has no onsets here, because an
        // outline would upset this sum.
        const int puffs = (int) discs.size() - 10;
        ASSERT_EQ (puffs % 14, 0);
        ASSERT_LE (puffs / 14, 9);
        ASSERT_GE (puffs / 14, 4);
        for (const auto* d : discs)
        {
            ASSERT_TRUE (d->additive);
            ASSERT_TRUE (std::isfinite (d->points[0]) && std::isfinite (d->points[1]) && std::isfinite (d->size));
        }
    }
    // onset rings are outlines
    ScriptFrame onset;
    // This is a running count, and a ring starts when it changes. Holding it at 1 in the frames
    // below must therefore start no second ring.
    onset.analysis.onsetCount = 1;
    auto outlines = [&] {
        int n = 0;
        for (const auto* d : canvas.ofKind (RecordingCanvas::circleCall))
            n += d->filled ? 0 : 1;
        return n;
    };
    canvas.clear();
    scene->drawCpu (canvas, { 0, 0, 1280, 720 }, player.step (onset, 0.05f, 1280, 720));
    EXPECT_EQ (outlines(), 1);
    // 33 steps of 0.05 s make 1.65 s, just past the ring's life of 1.6 s.
    for (int i = 0; i < 33; ++i)
    {
        canvas.clear();
        scene->drawCpu (canvas, { 0, 0, 1280, 720 }, player.step (onset, 0.05f, 1280, 720));
    }
    EXPECT_EQ (outlines(), 0) << "gone after 1.6 s";
}

TEST (CloudVortex, CentrePixelIsFiniteAndLitByTheEndLight)
{
    auto scene = scenes::createCloudVortex();
    ProgramRig rig;
    // an odd size puts a pixel centre on the tunnel's axis
    ASSERT_TRUE (rig.open (*scene, "ds_cloud_vortex", 161, 91));
    RecordingDevice device;
    std::string error;
    ASSERT_TRUE (scene->createGpu (device, error));
    ScriptPlayer player;
    scene->draw (device, player.step ({}, 0.016f, 161, 91));
    auto b = device.lastBlock();
    // Sway would move the axis off the middle pixel, so it is cleared in the copied block before
    // the program runs.
    b[9] = b[10] = 0.0f; // no sway
    const auto picture = rig.draw (b);
    const auto centre = tavelin::test::pixelAt (picture, 161, 80, 45);
    const auto edge = tavelin::test::pixelAt (picture, 161, 2, 45);
    EXPECT_GT (centre[0] + centre[1] + centre[2], 200) << "the end light";
    EXPECT_GT (centre[0] + centre[1] + centre[2], edge[0] + edge[1] + edge[2]);
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
        {
            const auto p = tavelin::test::pixelAt (picture, 161, 80 + dx, 45 + dy);
            // A failed value on the axis would typically show as a dark pixel among bright ones,
            // so the centre must be at least as bright as its eight neighbours.
            EXPECT_GE (centre[0] + centre[1] + centre[2], p[0] + p[1] + p[2]) << "no dark hole on the axis";
        }
}

} // namespace
} // namespace vek::visual::v1::test
