/*
 * Checks the star dive scene: its star table, GPU objects, draw calls, uniform block, feedback
 * hint and processor drawing. Most tests build a scene from a preset, step a player for a frame
 * context, and read back what a recording device or canvas kept. GPU tests must call createGpu
 * before draw, while the feedback and processor tests go without it. Speed and roll carry over
 * from frame to frame, so tests that compare values start from a new scene. Expected star data
 * comes from makeDiveStars, which has to give the same stream on each call.
 */
#include "FrameScript.h"
#include "RecordingCanvas.h"
#include "RecordingDevice.h"

#include "Visual/Contract/ParameterValues.h"
#include "Visual/Scenes/BuiltIn/DeepSpace/StarDive.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace vek::visual::v1::test
{
namespace
{
std::unique_ptr<Scene> diveWith (const char* preset)
{
    return withPreset (scenes::createStarDive(), preset);
}

// A smooth step from 0 at a to 1 at b, flat outside; a and b must differ. For example smooth (0.6,
// 2.2, 1.4) has t = 0.5 and gives 0.5.
float smooth (float a, float b, float x)
{
    const float t = std::fmin (std::fmax ((x - a) / (b - a), 0.0f), 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

TEST (StarDive, StarsKeepClearOfTheAxisAndFillOneStaticBuffer)
{
    std::vector<scenes::DiveStar> stars (14000);
    scenes::makeDiveStars (stars);
    for (size_t i = 0; i < stars.size(); ++i)
    {
        const auto& s = stars[i];
        // 0.09 is 0.3 squared: no star comes closer to the axis than 0.3, so none flies straight
        // through the viewer.
        ASSERT_GE (s.x * s.x + s.y * s.y, 0.09f) << i;
        ASSERT_LE (std::fabs (s.x), 7.0f);
        ASSERT_GE (s.z0, 0.0f);
        ASSERT_LT (s.z0, 40.0f);
        ASSERT_GE (s.size, 0.9f);
        ASSERT_LE (s.size, 2.5f);
        ASSERT_GE (s.brightness, 0.25f);
        ASSERT_LE (s.brightness, 1.0f);
    }

    auto scene = diveWith ("");
    RecordingDevice device;
    std::string error;
    ASSERT_TRUE (scene->createGpu (device, error)) << error;
    const auto* starsProgram = device.programNamed ("star_dive_stars");
    const auto* hazeProgram = device.programNamed ("star_dive_haze");
    ASSERT_NE (starsProgram, nullptr);
    ASSERT_NE (hazeProgram, nullptr);
    EXPECT_TRUE (starsProgram->hasVertex);
    EXPECT_EQ (starsProgram->kits, 1);
    EXPECT_FALSE (hazeProgram->hasVertex);
    EXPECT_EQ (hazeProgram->kits, 3);
    ASSERT_EQ (device.buffers.size(), 2u);
    EXPECT_EQ (device.buffers[0].size, 32u);
    EXPECT_EQ (device.buffers[1].size, 448000u);
    EXPECT_FALSE (device.buffers[1].dynamic);
    // A byte comparison, so the buffer must hold the structs unchanged: 14000 stars of 32 bytes
    // are 448000.
    EXPECT_EQ (std::memcmp (device.buffers[1].bytes.data(), stars.data(), 448000), 0) << "the same stream as above";

    scene->releaseGpu (device);
    EXPECT_EQ (device.liveObjectCount(), 0u);
    // Releasing twice has to be harmless.
    scene->releaseGpu (device);
}

TEST (StarDive, ProgramFailureFailsCreate)
{
    // The scene builds two programs, so each gets its turn to fail. Release after a failed create
    // must still free whatever was made before the failure.
    for (int failAt : { 1, 2 })
    {
        auto scene = diveWith ("");
        RecordingDevice device;
        device.failProgramAt = failAt;
        std::string error;
        EXPECT_FALSE (scene->createGpu (device, error)) << failAt;
        scene->releaseGpu (device);
        EXPECT_EQ (device.liveObjectCount(), 0u) << failAt;
    }
}

TEST (StarDive, InstanceCountFollowsRenderScaleAndDetail)
{
    struct Case
    {
        float renderScale, detail;
        int instances;
    };
    // The count is 14000 x render scale x detail, held between 5000 and 14000. So 0.7 x 0.7 gives
    // 6860, 0.5 x 0.7 would give 4900 and is raised to 5000, and 1.5 x 1 would give 21000 and is
    // cut to 14000.
    for (const Case& c : { Case { 0.2f, 1.0f, 5000 }, Case { 1.0f, 0.2f, 5000 }, Case { 0.5f, 0.7f, 5000 },
                           Case { 0.7f, 0.7f, 6860 }, Case { 1.0f, 1.0f, 14000 }, Case { 1.5f, 1.0f, 14000 },
                           Case { 2.0f, 1.0f, 14000 } })
    {
        auto scene = diveWith ("");
        RecordingDevice device;
        std::string error;
        ASSERT_TRUE (scene->createGpu (device, error));
        ScriptPlayer player;
        scene->draw (device, player.step (ScriptFrame {}, 1.0f / 60.0f, 320, 180, c.renderScale, c.detail));
        ASSERT_EQ (device.draws.size(), 2u);
        const auto& haze = device.draws[0].call;
        EXPECT_EQ (haze.program, device.programNamed ("star_dive_haze")->handle);
        EXPECT_EQ (haze.count, 3);
        EXPECT_EQ (haze.blend, render::BlendMode::additive);
        const auto& stars = device.draws[1].call;
        EXPECT_EQ (stars.program, device.programNamed ("star_dive_stars")->handle);
        EXPECT_EQ (stars.blend, render::BlendMode::additive);
        EXPECT_EQ (stars.instanceLayout.stride, 32u);
        EXPECT_EQ (stars.sceneBlockSize, 64u);
        EXPECT_EQ (stars.instances, c.instances) << c.renderScale << " x " << c.detail;
        // The block repeats the instance count for the shader, so the two must change together.
        EXPECT_EQ (device.lastBlock()[10], (float) c.instances);
    }
    // A NaN scale must end at the lower limit; converting NaN to an integer is undefined in C++.
    EXPECT_EQ (scenes::diveStarsDrawn (NAN, 1.0f), 5000);
}

TEST (StarDive, FeedbackDecayIsTrails)
{
    // The pairs cover zero, the default and a value past the range, which ends at 0.9 so that
    // trails still fade.
    for (const auto& [preset, decay] : { std::pair { "trails=0", 0.0f }, std::pair { "", 0.35f },
                                         std::pair { "trails=5", 0.9f } })
    {
        auto scene = diveWith (preset);
        ScriptPlayer player;
        const auto hint = scene->feedback (player.step (ScriptFrame {}, 0.02f, 320, 180));
        EXPECT_FLOAT_EQ (hint.decay, decay) << preset;
        EXPECT_EQ (hint.zoom, 1.0f);
        EXPECT_EQ (hint.rotate, 0.0f);
        EXPECT_EQ (hint.swirl, 0.0f);
    }
}

TEST (StarDive, ADropLengthensTheStreaksAndSurgesTheDive)
{
    const float dt = 0.05f;
    std::vector<float> blocks[2];
    // Each run has its own scene and player, so the pulse is the sole difference between the two
    // blocks.
    for (int withDrop = 0; withDrop < 2; ++withDrop)
    {
        auto scene = diveWith ("");
        RecordingDevice device;
        std::string error;
        ASSERT_TRUE (scene->createGpu (device, error));
        ScriptPlayer player;
        FrameContext c = player.step (ScriptFrame {}, dt, 1920, 1080);
        // Set after the step, which leaves the rest of the context as the player made it.
        c.dropPulse = (float) withDrop;
        scene->draw (device, c);
        blocks[withDrop] = device.lastBlock();
    }
    EXPECT_NEAR (blocks[1][4], 0.092f, 1e-6f) << "exposure + drop x dropStreak";
    EXPECT_NEAR (blocks[0][4], 0.022f, 1e-6f);
    EXPECT_EQ (blocks[1][5], 1.0f);
    // The speed eases toward its target with a time constant of 0.6 s, so one step of 0.05 s
    // covers about 8 % of the extra 3, or 0.24.
    EXPECT_NEAR (blocks[1][11] - blocks[0][11], 3.0f * (1.0f - std::exp (-dt / 0.6f)), 1e-5f) << "target up by 3";
    EXPECT_NEAR (blocks[0][11], 0.7f, 1e-6f) << "silence keeps the resting speed";
    EXPECT_EQ (blocks[0][1], 40.0f);
    EXPECT_EQ (blocks[0][2], 1.6f);
    EXPECT_NEAR (blocks[0][6], 1.1f, 1e-6f) << "star size at 1080 lines";
    // At the resting intensity of 0.7 in this formula the value is 0.55 x 0.865 = 0.476.
    EXPECT_NEAR (blocks[0][7], 0.55f * (0.55f + 0.45f * 0.7f), 1e-6f);
    // Entries 8 and 9 are the cosine and sine of the roll, so their squares must add up to 1.
    EXPECT_NEAR (blocks[0][8] * blocks[0][8] + blocks[0][9] * blocks[0][9], 1.0f, 1e-5f);
}

TEST (StarDive, NegativeRollStaysAUnitTurn)
{
    auto scene = diveWith ("roll=-0.2");
    RecordingDevice device;
    std::string error;
    ASSERT_TRUE (scene->createGpu (device, error));
    device.keepDraws = true;
    ScriptPlayer player;
    const float dt = 0.1f;
    float angle = 0.3f;
    // 400 steps of -0.02 take the angle from 0.3 to -7.7, through zero and past a full negative
    // turn. Comparing cosine and sine lets the scene wrap its angle freely.
    for (int i = 0; i < 400; ++i)
    {
        device.clearDraws();
        scene->draw (device, player.step (ScriptFrame {}, dt, 320, 180));
        // Moved on after the draw but before the comparison, because the scene advances its roll
        // before it fills the block.
        angle -= 0.2f * dt;
        const auto b = device.lastBlock();
        ASSERT_NEAR (b[8], std::cos (angle), 2e-3f) << i;
        ASSERT_NEAR (b[9], std::sin (angle), 2e-3f) << i;
    }
}

TEST (StarDive, ProcessorDrawsTheVisibleShareOfItsSevenHundredStars)
{
    std::vector<scenes::DiveStar> stars (700);
    scenes::makeDiveStars (stars);
    // the first frame has no step: travel 0, roll 0.3, intensity 0.3
    struct Case
    {
        const char* preset;
        float share;
    };
    for (const Case& c : { Case { "densityMin=0.05; densityGain=0", 0.05f }, Case { "", 0.45f + 0.3f * 0.55f },
                           Case { "densityMin=1; densityGain=1", 1.3f } })
    {
        int expected = 0;
        // Star i is shown while (i + 0.5) / 700 is within the share: 0.05 keeps the first 35, and
        // 1.3 keeps all 700.
        for (int i = 0; i < 700 && ((float) i + 0.5f) / 700.0f <= c.share; ++i)
        {
            const float z = stars[(size_t) i].z0 + 0.6f;
            // Stars fade in from depth 0.6 to 2.2 and out from 24.8 to 40. One at either end has
            // zero weight and gets no circle, so it is not expected.
            if (smooth (0.6f, 2.2f, z) * (1.0f - smooth (24.8f, 40.0f, z)) > 0.0f)
                ++expected;
        }
        auto scene = diveWith (c.preset);
        RecordingCanvas canvas (320, 180);
        ScriptPlayer player;
        scene->drawCpu (canvas, { 0, 0, 320, 180 }, player.step (ScriptFrame {}, 0.0f, 320, 180));
        // The 3 are circles drawn besides the stars, whatever the preset.
        EXPECT_EQ (canvas.counts[RecordingCanvas::circleCall], 3 + expected) << c.preset;
        EXPECT_LE (canvas.counts[RecordingCanvas::circleCall], 703);
        EXPECT_LE (canvas.counts[RecordingCanvas::polylineCall], expected) << "at most one streak a star";
    }
}

TEST (StarDive, ProcessorStreaksPointAtTheCentreAtSpeed)
{
    auto scene = diveWith ("speed=4; exposure=0.15; dropStreak=0.3");
    RecordingCanvas canvas (640, 360);
    ScriptPlayer player;
    ScriptFrame f;
    f.features.loudness = 1.0f;
    // Three seconds are five time constants of 0.6 s, enough for the speed to come close to its
    // target. The canvas is emptied on each pass, so only the last frame is examined.
    for (int i = 0; i < 60; ++i)
    {
        canvas.calls.clear();
        canvas.counts = {};
        FrameContext c = player.step (f, 0.05f, 640, 360);
        c.dropPulse = 1.0f;
        scene->drawCpu (canvas, { 0, 0, 640, 360 }, c);
    }
    int streaks = 0;
    for (const auto& call : canvas.calls)
        if (call.kind == RecordingCanvas::polylineCall)
        {
            ++streaks;
            ASSERT_EQ (call.points.size(), 4u);
            const float dx0 = call.points[0] - 320.0f, dy0 = call.points[1] - 180.0f;
            const float dx1 = call.points[2] - 320.0f, dy1 = call.points[3] - 180.0f;
            // A negative dot product means that the second point lies back toward the centre from
            // the first.
            EXPECT_LT ((dx1 - dx0) * dx0 + (dy1 - dy0) * dy0, 0.0f) << "toward the centre";
            // The cross product is zero when both points lie on one ray. Its tolerance grows with
            // the squared distance: 100 pixels out, the second point may stray about 1 pixel
            // sideways.
            EXPECT_NEAR (dx0 * dy1 - dy0 * dx1, 0.0f, 1e-2f * (dx0 * dx0 + dy0 * dy0) + 1e-2f) << "along the ray";
        }
    // Without this the checks in the loop would pass on a frame with no streaks.
    EXPECT_GT (streaks, 0);
}

} // namespace
} // namespace vek::visual::v1::test
