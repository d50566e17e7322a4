/*
 * Runs the cloud flight scene against a recording device and a recording canvas, then checks the
 * numbers and shapes it hands over. A ScriptPlayer turns scripted features into frame contexts;
 * the scene's GPU drawing leaves a block of floats and its processor drawing leaves circles and
 * fills. Both drawings share the scene's flight state, so a frame drawn both ways must advance it
 * once. Tests that use the GPU drawing call createGpu first, while those that use the processor
 * alone go without it.
 */
#include "FrameScript.h"
#include "RecordingCanvas.h"
#include "RecordingDevice.h"

#include "Visual/Contract/ParameterValues.h"
#include "Visual/Scenes/BuiltIn/Kit/CoolWarmColours.h"
#include "Visual/Scenes/BuiltIn/DeepSpace/CloudFlight.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vek::visual::v1::test
{
namespace
{
// The preset text sets the named parameters; those it leaves out keep the scene's defaults.
std::unique_ptr<Scene> cloudsWith (const char* preset)
{
    return withPreset (scenes::createCloudFlight(), preset);
}

// body discs of the puffs: the only shapes painted over the picture
int bodyDiscs (const RecordingCanvas& canvas)
{
    int n = 0;
    for (const auto* c : canvas.ofKind (RecordingCanvas::circleCall))
        n += c->additive ? 0 : 1;
    return n;
}

TEST (CloudFlight, OneProgramAndTheBlock)
{
    // Values away from the defaults make a parameter that fails to reach the block show up as a
    // wrong number.
    auto scene = cloudsWith ("brightness=2; beatPulse=2; lining=1.5; dropOpen=1");
    RecordingDevice device;
    std::string error;
    ASSERT_TRUE (scene->createGpu (device, error)) << error;
    ASSERT_EQ (device.programs.size(), 1u);
    const auto* program = device.programNamed ("ds_cloud_flight");
    ASSERT_NE (program, nullptr);
    EXPECT_FALSE (program->hasVertex);
    EXPECT_EQ (program->kits, 3);

    ScriptPlayer player;
    ScriptFrame f;
    f.features.bass = 2.0f; // counts as 1.2
    f.rhythm.phrasePhase = 0.25f;
    // This is the scene's first frame, so each eased value has taken exactly one 0.1 s step from
    // its starting value. The expectations below rely on that.
    const auto& c = player.step (f, 0.1f, 320, 180);
    scene->draw (device, c);
    const auto& call = device.draws.back().call;
    EXPECT_EQ (call.program, program->handle);
    EXPECT_EQ (call.count, 3);
    // 80 bytes are 20 floats, so the indices below run from 0 to 19.
    EXPECT_EQ (call.sceneBlockSize, 80u);
    const auto b = device.lastBlock();
    // The share of the way covered in one 0.1 s step at a time constant of 0.5 s, about 0.181.
    const float k = 1.0f - std::exp (-0.2f);
    const float intensity = 0.3f * std::exp (-0.05f);
    // Travel starts at 11, not 0. With an intensity of about 0.285 the speed is 0.228, so the
    // first step ends near 11.0228.
    EXPECT_NEAR (b[0], 11.0f + (0.1f + intensity * 0.45f) * 0.1f, 1e-5f) << "travel";
    // Cover eases from 0.1 toward 0.02 + 1.2 * 0.12 = 0.164 and reaches about 0.1116. An uncapped
    // bass of 2 would give a higher target.
    EXPECT_NEAR (b[1], 0.1f + k * (0.02f + 1.2f * 0.12f - 0.1f), 1e-5f) << "cover";
    EXPECT_NEAR (b[2], k * 1.2f, 1e-5f) << "underlight";
    EXPECT_NEAR (b[3], c.beatPulse * 2.0f, 1e-6f);
    EXPECT_NEAR (b[4], std::sin (c.time * 0.011f + 0.7f) * 0.22f, 1e-6f) << "sun drift";
    EXPECT_EQ (b[5], 0.1f);
    EXPECT_NEAR (b[10], 0.035f, 1e-6f) << "bank at a quarter phrase";
    EXPECT_EQ (b[11], 1.5f);
    // Brightness 2 times 0.9 times 0.865 gives 1.557.
    EXPECT_NEAR (b[9], 2.0f * 0.9f * (0.55f + 0.45f * 0.7f), 1e-5f);
    const auto colours = scenes::coolAndWarm (c, 0.06f, 0.3f);
    // The cool colour takes floats 12 to 14 and the warm one starts at 16. The fourth float of
    // each group, 15 and 19, is unused and must be 0.
    EXPECT_NEAR (scenes::luminance ({ b[12], b[13], b[14] }), 0.06f, 1e-5f);
    EXPECT_EQ (b[12], colours.cool.r);
    EXPECT_EQ (b[16], colours.warm.r);
    EXPECT_EQ (b[15], 0.0f);
    EXPECT_EQ (b[19], 0.0f);
}

TEST (CloudFlight, DetailSetsTheOctaves)
{
    struct Case
    {
        float detail, octaves;
    };
    // The octaves stay within 3 and 5: detail up to 0.45 gives the least, and detail beyond 1 adds
    // nothing more.
    for (const auto& c : { Case { 0.0f, 3.0f }, Case { 0.45f, 3.0f }, Case { 0.7f, 4.0f }, Case { 1.0f, 5.0f },
                           Case { 2.0f, 5.0f } })
    {
        auto scene = scenes::createCloudFlight();
        RecordingDevice device;
        std::string error;
        ASSERT_TRUE (scene->createGpu (device, error));
        ScriptPlayer player;
        scene->draw (device, player.step ({}, 0.016f, 320, 180, 1.0f, c.detail));
        EXPECT_EQ (device.lastBlock()[8], c.octaves) << c.detail;
    }
}

// One scene is drawn by processor and GPU in each frame, the other by GPU alone. If the second
// drawing of a frame advanced the state again, the first scene would fly and ease further and the
// final blocks would differ.
TEST (CloudFlight, TwoDrawingsInAFrameAdvanceOnce)
{
    auto both = scenes::createCloudFlight(), single = scenes::createCloudFlight();
    RecordingDevice deviceBoth, deviceSingle;
    std::string error;
    ASSERT_TRUE (both->createGpu (deviceBoth, error));
    ASSERT_TRUE (single->createGpu (deviceSingle, error));
    RecordingCanvas canvas (320, 180);
    // Nothing here reads the recorded shapes.
    canvas.keepCalls = false;
    ScriptPlayer a, b;
    for (const auto& f : tempoScript (120.0f, 40).frames)
    {
        const auto& ca = a.step (f, 1.0f / 30.0f, 320, 180);
        both->drawCpu (canvas, { 0, 0, 320, 180 }, ca);
        both->draw (deviceBoth, ca);
        single->draw (deviceSingle, b.step (f, 1.0f / 30.0f, 320, 180));
    }
    EXPECT_EQ (deviceBoth.lastBlock(), deviceSingle.lastBlock());
    // Two scenes that both stood still would also have equal blocks, so the flight must have left
    // its start at 11.
    EXPECT_GT (deviceSingle.lastBlock()[0], 11.05f) << "it flew";
}

TEST (CloudFlight, ClearingRadiusAndWhenItShows)
{
    struct Case
    {
        const char* what;
        float sinceDrop, dropPulse;
        float radius;
    };
    // With dropOpen at 1.5 the radius starts at 0.12, reaches 0.87 after 0.75 s and stops at 1.62.
    // The time before any drop is a very large number and so gives the full radius too, which is
    // why the pulse and not the radius must hide the clearing.
    const Case cases[] = {
        { "before the first drop", 1000000.0f, 0.0f, 0.12f + 1.5f },
        { "at the drop", 0.0f, 1.0f, 0.12f },
        { "half way", 0.75f, 0.8f, 0.12f + 0.75f },
        { "long after", 9.0f, 0.0f, 0.12f + 1.5f },
    };
    for (const auto& c : cases)
    {
        auto gpu = cloudsWith ("dropOpen=1.5"), cpu = cloudsWith ("dropOpen=1.5");
        RecordingDevice device;
        std::string error;
        ASSERT_TRUE (gpu->createGpu (device, error));
        ScriptFrame f;
        f.rhythm.sinceDrop = c.sinceDrop;
        ScriptPlayer player;
        // A copy, so that the pulse can be set by hand and kept independent of the time since the
        // drop.
        FrameContext frame = player.step (f, 0.016f, 640, 360);
        frame.dropPulse = c.dropPulse;
        gpu->draw (device, frame);
        const auto b = device.lastBlock();
        EXPECT_NEAR (b[7], c.radius, 1e-5f) << c.what;
        EXPECT_EQ (b[6], c.dropPulse) << c.what << ": the clearing shows only with the pulse";

        // processor: against the same frame without the pulse, bodies fade only inside a clearing
        auto reference = cloudsWith ("dropOpen=1.5");
        // The two scenes are fresh and take the same first step, so their puffs match one to one.
        // A single scene drawn twice would not test this as plainly, since its state carries over.
        RecordingCanvas canvas (640, 360), plain (640, 360);
        cpu->drawCpu (canvas, { 0, 0, 640, 360 }, frame);
        frame.dropPulse = 0.0f;
        reference->drawCpu (plain, { 0, 0, 640, 360 }, frame);
        const auto shown = canvas.ofKind (RecordingCanvas::circleCall), clear = plain.ofKind (RecordingCanvas::circleCall);
        float lowest = 1.0f;
        int bodies = 0;
        // Pairs the nth body of one picture with the nth body of the other. The inner loops skip
        // additive discs, whose number may differ between the pictures, and the check after them
        // stops the pairing when either list runs out.
        for (size_t i = 0, j = 0; i < shown.size() && j < clear.size(); ++i, ++j)
        {
            while (i < shown.size() && shown[i]->additive)
                ++i;
            while (j < clear.size() && clear[j]->additive)
                ++j;
            if (i == shown.size() || j == clear.size())
                break;
            ++bodies;
            // The ratio is 1 for an untouched body and less for one faded by the clearing; the
            // smallest ratio is kept.
            lowest = std::min (lowest, shown[i]->colour.a / clear[j]->colour.a);
        }
        ASSERT_GT (bodies, 0);
        if (c.dropPulse == 0.0f)
        {
            EXPECT_EQ (lowest, 1.0f) << c.what;
        }
        else if (c.radius > 0.5f)
        {
            EXPECT_LT (lowest, 0.9f) << c.what;
        }
    }
}

TEST (CloudFlight, ProcessorScaleFollowsTheShorterSide)
{
    struct Case
    {
        float w, h, scale;
    };
    // The scale is half the shorter side, so a tall and a wide frame of the same sides must agree.
    for (const auto& c : { Case { 400, 1000, 200 }, Case { 1000, 400, 200 }, Case { 1280, 720, 360 } })
    {
        auto scene = scenes::createCloudFlight();
        RecordingCanvas canvas ((int) c.w, (int) c.h);
        ScriptPlayer player;
        scene->drawCpu (canvas, { 0, 0, c.w, c.h }, player.step ({}, 0.016f, (int) c.w, (int) c.h));
        const auto discs = canvas.ofKind (RecordingCanvas::circleCall);
        ASSERT_GE (discs.size(), 12u);
        // The first twelve circles belong to the sun, from 0.02 to 0.42 of the scale. At 1280 x
        // 720 that is 7.2 to 151.2 pixels, with the centre at y = 360 - 36 = 324.
        EXPECT_NEAR (discs[0]->size, 0.02f * c.scale, 1e-3f) << c.w << "x" << c.h << ": the sun's smallest disc";
        EXPECT_NEAR (discs[11]->size, 0.42f * c.scale, 1e-3f);
        EXPECT_NEAR (discs[0]->points[1], c.h / 2.0f - 0.1f * c.scale, 1e-3f) << "sun height";
        const auto bands = canvas.ofKind (RecordingCanvas::fillCall);
        ASSERT_EQ (bands.size(), 10u);
        // A fill records x, y, width and height, so its middle is y plus half the height: 334.8 at
        // 1280 x 720.
        EXPECT_NEAR (bands[0]->points[1] + bands[0]->points[3] / 2.0f, c.h / 2.0f - 0.07f * c.scale, 1e-3f)
            << "bands centred on the horizon";
    }
}

TEST (CloudFlight, AtMostNinetySixPuffsFarthestFirst)
{
    auto scene = cloudsWith ("speed=1; sectionSpeed=2; coverage=0.4");
    RecordingCanvas canvas (1280, 720);
    ScriptPlayer player;
    ScriptFrame f;
    f.features.intensity = 1.0f;
    int most = 0;
    // One scene flies for 20 s at high speed, so the limits are checked while puffs are passed and
    // replaced, not just for the first layout.
    for (int i = 0; i < 200; ++i)
    {
        canvas.clear();
        scene->drawCpu (canvas, { 0, 0, 1280, 720 }, player.step (f, 0.1f, 1280, 720));
        const int bodies = bodyDiscs (canvas);
        ASSERT_EQ (bodies % 6, 0) << "three lobes of two discs each";
        ASSERT_LE (bodies / 6, 96);
        most = std::max (most, bodies / 6);
        // body alpha grows with nearness, so it must not fall as the drawing goes on
        float previous = 0.0f;
        int lobe = 0;
        // Counts body discs alone and takes the first of every six, one for each puff. The
        // additive test must come first, or the other discs would shift the count.
        for (const auto* d : canvas.ofKind (RecordingCanvas::circleCall))
            if (! d->additive && lobe++ % 6 == 0)
            {
                ASSERT_GE (d->colour.a + 1e-6f, previous) << "frame " << i << ": nearer puffs are more opaque";
                previous = d->colour.a;
            }
        for (const auto& call : canvas.calls)
            for (const float v : call.points)
                ASSERT_TRUE (std::isfinite (v));
    }
    // Keeps the checks above from passing on nearly empty pictures.
    EXPECT_GT (most, 20);
}

TEST (CloudFlight, LongGapOnTheProcessorRespawnsEveryPuffAhead)
{
    auto scene = cloudsWith ("speed=1; sectionSpeed=2");
    RecordingDevice device;
    std::string error;
    ASSERT_TRUE (scene->createGpu (device, error));
    RecordingCanvas canvas (640, 360);
    ScriptPlayer player;
    ScriptFrame f;
    f.features.intensity = 1.0f;
    // This drawing lays out the puffs before the gap, so the later one has old positions to deal
    // with.
    scene->drawCpu (canvas, { 0, 0, 640, 360 }, player.step (f, 0.1f, 640, 360));
    // a minute of GPU frames: the flight moves about 150 units, far more than the 12 units of puffs
    for (int i = 0; i < 600; ++i)
        scene->draw (device, player.step (f, 0.1f, 640, 360));
    canvas.clear();
    scene->drawCpu (canvas, { 0, 0, 640, 360 }, player.step (f, 0.1f, 640, 360));
    const int bodies = bodyDiscs (canvas);
    EXPECT_GT (bodies, 0) << "puffs are still ahead of the viewer";
    for (const auto* d : canvas.ofKind (RecordingCanvas::circleCall))
    {
        EXPECT_GT (d->size, 0.0f);
        // 180 is half the height, so no disc may exceed the sun's largest, 75.6 pixels. A puff
        // drawn at or behind the viewer would break one of these two limits.
        EXPECT_LE (d->size, 0.42f * 180.0f + 1e-3f);
    }
}

} // namespace
} // namespace vek::visual::v1::test
