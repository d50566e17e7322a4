/*
 * Runs the stardust scene against a recording device and a recording canvas and checks what it
 * asked them to draw. A scene is built from a preset, createGpu fills the device,
 * ScriptPlayer::step makes a frame context, and draw leaves calls whose block of floats the tests
 * read by index. In that block slot 7 holds the mote count, and slots 10 and 14 the strengths of
 * the two onset lights. The processor path needs no device and is checked by counting circles.
 */
#include "FrameScript.h"
#include "RecordingCanvas.h"
#include "RecordingDevice.h"

#include "Visual/Contract/ParameterValues.h"
#include "Visual/Scenes/BuiltIn/DeepSpace/StardustDrift.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace vek::visual::v1::test
{
namespace
{
std::unique_ptr<Scene> dustWith (const char* preset)
{
    return withPreset (scenes::createStardustDrift(), preset);
}

TEST (StardustDrift, ProgramsBuffersAndTheSharedRelease)
{
    auto scene = dustWith ("");
    RecordingDevice device;
    std::string error;
    ASSERT_TRUE (scene->createGpu (device, error)) << error;
    const auto* wisps = device.programNamed ("ds_stardust_wisps");
    const auto* motes = device.programNamed ("ds_stardust_motes");
    ASSERT_NE (wisps, nullptr);
    ASSERT_NE (motes, nullptr);
    EXPECT_FALSE (wisps->hasVertex);
    EXPECT_EQ (wisps->kits, 3);
    EXPECT_TRUE (motes->hasVertex);
    EXPECT_EQ (motes->kits, 1);
    ASSERT_EQ (device.buffers.size(), 2u);
    // 3000 motes at 32 bytes each make 96000. A change to the layout of DustMote changes this size
    // and the byte comparison below.
    EXPECT_EQ (device.buffers[1].size, 96000u);
    std::vector<scenes::DustMote> expected (3000);
    // The comparison works because makeDustMotes gives the same motes on every run; random seeding
    // would break it.
    scenes::makeDustMotes (expected);
    EXPECT_EQ (std::memcmp (device.buffers[1].bytes.data(), expected.data(), 96000), 0);
    for (const auto& m : expected)
    {
        ASSERT_LE (std::fabs (m.x), 3.2f);
        ASSERT_GE (m.size, 1.4f);
        ASSERT_LE (m.size, 3.6f);
        ASSERT_TRUE (m.colourT <= 0.15f || m.colourT >= 0.6f);
    }
    scene->releaseGpu (device);
    EXPECT_EQ (device.liveObjectCount(), 0u);

    // Refuses the first program, then the second. After a failed createGpu the caller still calls
    // releaseGpu, and nothing made before the failure may stay alive.
    for (int failAt : { 1, 2 })
    {
        auto failing = dustWith ("");
        RecordingDevice refusing;
        refusing.failProgramAt = failAt;
        EXPECT_FALSE (failing->createGpu (refusing, error));
        failing->releaseGpu (refusing);
        EXPECT_EQ (refusing.liveObjectCount(), 0u);
    }
}

TEST (StardustDrift, MoteCountsClampTo1200Through3000)
{
    // The count is 3000 x scale x detail, held to 1200 through 3000: 0.7 x 0.7 gives 1470, 0.5 x
    // 0.7 would give 1050 and is raised to 1200, and a scale of 2 is cut to 3000.
    for (const auto& [scale, detail, count] :
         { std::tuple { 0.2f, 1.0f, 1200 }, std::tuple { 0.5f, 0.7f, 1200 }, std::tuple { 0.7f, 0.7f, 1470 },
           std::tuple { 1.0f, 1.0f, 3000 }, std::tuple { 2.0f, 1.0f, 3000 } })
    {
        auto scene = dustWith ("");
        RecordingDevice device;
        std::string error;
        ASSERT_TRUE (scene->createGpu (device, error));
        ScriptPlayer player;
        scene->draw (device, player.step (ScriptFrame {}, 0.02f, 320, 180, scale, detail));
        ASSERT_EQ (device.draws.size(), 2u);
        EXPECT_EQ (device.draws[0].call.count, 3);
        EXPECT_EQ (device.draws[1].call.instances, count) << scale << " x " << detail;
        EXPECT_EQ (device.draws[1].call.sceneBlockSize, 96u);
        EXPECT_EQ (device.lastBlock()[7], (float) count);
    }
}

// Keeps one scene, device and player over several frames, because the lights, their slots and the
// time of the last one carry over from frame to frame.
struct LightRun
{
    std::unique_ptr<Scene> scene = dustWith ("");
    RecordingDevice device;
    ScriptPlayer player;

    LightRun()
    {
        std::string error;
        EXPECT_TRUE (scene->createGpu (device, error));
    }

    // one frame; an onset on this frame when onset is set; the block after it
    std::vector<float> frame (float dt, bool onset, float time = -1.0f)
    {
        FrameContext c = player.step (ScriptFrame {}, dt, 320, 180);
        // Age 0 means an onset on this very frame; 5 s stands for long past.
        c.onsetAges = { onset ? 0.0f : 5.0f, 5.0f, 5.0f, 5.0f };
        // Only the copied context gets the given time, so time can jump while dt, which drives the
        // fade, stays small. A negative time keeps the player's clock.
        if (time >= 0.0f)
            c.time = time;
        device.clearDraws();
        scene->draw (device, c);
        return device.lastBlock();
    }
};

TEST (StardustDrift, OnsetLightsKeepTheirGapAndAlternateSlots)
{
    LightRun run;
    run.frame (0.1f, false, 10.0f);
    auto b = run.frame (0.1f, true, 10.1f);
    // A light starts at 0.75 and already fades by one dt in the frame that lights it: 0.75 x exp
    // (-0.1 / 0.9) is about 0.671.
    const float first = 0.75f * std::exp (-0.1f / 0.9f);
    EXPECT_NEAR (b[10], first, 1e-5f) << "slot 0 lit";
    EXPECT_EQ (b[14], 0.0f);
    b = run.frame (0.1f, true, 10.6f);
    EXPECT_EQ (b[14], 0.0f) << "0.5 s later: still one light";
    b = run.frame (0.1f, true, 11.1f);
    EXPECT_NEAR (b[14], first, 1e-5f) << "a second light 1 s after the first, in slot 1";
    const float firstX = b[8];
    const float fading = b[10];
    b = run.frame (0.1f, true, 12.1f);
    EXPECT_NEAR (b[10], first, 1e-5f) << "the third light takes slot 0 again";
    EXPECT_GT (b[10], fading);
    EXPECT_NE (b[8], firstX);
}

// The clock falls from 3599.95 to 0.01 while the last light was at 3599.9. A plain difference
// would be about -3600 s and would block new lights for nearly an hour, so the scene has to forget
// the old time.
TEST (StardustDrift, TheTimeWrapResetsTheLastLight)
{
    LightRun run;
    auto b = run.frame (0.1f, true, 3599.9f);
    EXPECT_GT (b[10], 0.5f);
    run.frame (0.1f, false, 3599.95f);
    b = run.frame (0.05f, true, 0.01f);
    EXPECT_GT (b[14], 0.5f) << "right after the wrap an onset lights at once";
}

TEST (StardustDrift, AMoteAtTheFocusHasNoBlur)
{
    const float h = 1080.0f;
    for (const float size : { 1.4f, 2.5f, 3.6f })
    {
        // The 0.8 / z term is the perspective growth. At the focus depth 2.2 a size of 2.5 gives
        // 1.5 x 1.3636 x 2.5, about 5.11 px, with nothing added for blur.
        const float sharp = 1.5f * (1.0f + 0.8f / 2.2f) * size;
        EXPECT_FLOAT_EQ (scenes::dustMoteRadius (size, 2.2f, h), sharp) << "no circle of confusion at the focus";
        EXPECT_GT (scenes::dustMoteRadius (size, 0.5f, h), 1.5f * (1.0f + 0.8f / 0.5f) * size) << "near blurs";
        EXPECT_GT (scenes::dustMoteRadius (size, 5.0f, h), 1.5f * (1.0f + 0.8f / 5.0f) * size) << "far blurs";
    }
    EXPECT_EQ (scenes::dustMoteRadius (1.4f, 2.2f, 100.0f), 0.7f) << "at least 0.7 px";

    // the GPU text: coc from 1 / 2.2 and the gaussian chosen by sharpness
    auto scene = dustWith ("");
    RecordingDevice device;
    std::string error;
    ASSERT_TRUE (scene->createGpu (device, error));
    const auto* motes = device.programNamed ("ds_stardust_motes");
    // These searches match the shader text letter by letter, so even a change of spacing there
    // needs the same change here.
    EXPECT_NE (motes->vertex.find ("abs(1.0 / z - 1.0 / 2.2)"), std::string::npos);
    EXPECT_NE (motes->fragment.find ("mix(0.55 * disc, g, vSharp)"), std::string::npos);
}

TEST (StardustDrift, ProcessorDrawsWispsLightsAndTheVisibleMotes)
{
    // With densityGain at 0 the music cannot raise the density, so it stays at 0.05.
    auto scene = dustWith ("densityMin=0.05; densityGain=0");
    RecordingCanvas canvas (320, 180);
    ScriptPlayer player;
    scene->drawCpu (canvas, { 0, 0, 320, 180 }, player.step (ScriptFrame {}, 0.0f, 320, 180));
    std::vector<scenes::DustMote> motes (260);
    scenes::makeDustMotes (motes);
    int expected = 0;
    // Repeats the scene's choice among its 260 processor motes: (i + 0.5) / 260 <= 0.05 holds for
    // i from 0 to 12, so 13 are candidates, and those outside the depth range 0.4 to 6 drop out.
    // With dt 0 no mote has moved yet.
    for (int i = 0; i < 260 && ((float) i + 0.5f) / 260.0f <= 0.05f; ++i)
    {
        const float z = motes[(size_t) i].z0 + 0.4f;
        if (z > 0.4f && z < 6.0f)
            ++expected;
    }
    EXPECT_EQ (canvas.counts[RecordingCanvas::circleCall], 30 + expected) << "30 wisp discs, no lights yet";
}

} // namespace
} // namespace vek::visual::v1::test
