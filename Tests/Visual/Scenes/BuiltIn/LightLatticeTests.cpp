#include "FrameScript.h"
#include "RecordingCanvas.h"
#include "RecordingDevice.h"

#include "Visual/Contract/ParameterValues.h"
#include "Visual/Scenes/BuiltIn/DeepSpace/LightLattice.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vek::visual::v1::test
{
namespace
{
std::unique_ptr<Scene> latticeWith (const char* preset)
{
    return withPreset (scenes::createLightLattice(), preset);
}

TEST (LightLattice, StrutCountsAndTheStaticBuffer)
{
    EXPECT_EQ (scenes::latticeStrutCount (6), 27648);
    EXPECT_EQ (scenes::latticeStrutCount (3), 3456);
    std::vector<scenes::LatticeStrut> struts (3456);
    scenes::makeLatticeStruts (struts, 3);
    for (const auto& s : struts)
    {
        const float dx = s.bx - s.ax, dy = s.by - s.ay, dz = s.bz - s.az;
        ASSERT_NEAR (dx * dx + dy * dy + dz * dz, 3.0f / 16.0f, 1e-6f) << "a bond a quarter diagonal long";
        ASSERT_GE (s.random, 0.0f);
        ASSERT_LT (s.random, 1.0f);
    }
    EXPECT_EQ (struts[0].ax, -3.0f);
    EXPECT_EQ (struts[3].orientation, 3.0f);

    auto scene = latticeWith ("");
    RecordingDevice device;
    std::string error;
    ASSERT_TRUE (scene->createGpu (device, error)) << error;
    ASSERT_EQ (device.buffers.size(), 2u);
    EXPECT_EQ (device.buffers[1].size, 884736u);
    ScriptPlayer player;
    scene->draw (device, player.step (ScriptFrame {}, 0.02f, 320, 180));
    EXPECT_EQ (device.draws.back().call.instances, 27648);
    EXPECT_EQ (device.draws.back().call.sceneBlockSize, 144u);
    scene->releaseGpu (device);
    EXPECT_EQ (device.liveObjectCount(), 0u);
}

TEST (LightLattice, WithoutATempoTheBeatAgeStaysTen)
{
    auto scene = latticeWith ("");
    RecordingDevice device;
    std::string error;
    ASSERT_TRUE (scene->createGpu (device, error));
    ScriptPlayer player;
    ScriptFrame f;
    f.rhythm.bpm = 0.0f;
    for (const float phase : { 0.0f, 0.3f, 0.9f })
    {
        f.rhythm.beatPhase = phase;
        scene->draw (device, player.step (f, 0.02f, 320, 180));
        EXPECT_EQ (device.lastBlock()[18], 10.0f) << phase;
    }
    f.rhythm.bpm = 120.0f;
    f.rhythm.beatPhase = 0.5f;
    scene->draw (device, player.step (f, 0.02f, 320, 180));
    EXPECT_FLOAT_EQ (device.lastBlock()[18], 0.25f);
}

TEST (LightLattice, WithoutATempoNoBeatFrontShows)
{
    // the same frames at different beat phases draw the same processor picture
    auto picture = [] (float phase) {
        auto scene = latticeWith ("");
        RecordingCanvas canvas (320, 180);
        ScriptPlayer player;
        ScriptFrame f;
        f.rhythm.beatPhase = phase;
        for (int i = 0; i < 5; ++i)
        {
            canvas.calls.clear();
            scene->drawCpu (canvas, { 0, 0, 320, 180 }, player.step (f, 0.05f, 320, 180));
        }
        std::vector<float> values;
        for (const auto& call : canvas.calls)
        {
            values.insert (values.end(), call.points.begin(), call.points.end());
            values.push_back (call.colour.a);
        }
        return values;
    };
    const auto a = picture (0.0f), b = picture (0.5f);
    EXPECT_FALSE (a.empty());
    EXPECT_EQ (a, b);
}

TEST (LightLattice, TheDropPlaneIsChosenOncePerDropCounter)
{
    auto scene = latticeWith ("speed=0.6");
    RecordingDevice device;
    std::string error;
    ASSERT_TRUE (scene->createGpu (device, error));
    ScriptPlayer player;
    ScriptFrame f;
    f.rhythm.dropCount = 1;
    scene->draw (device, player.step (f, 0.1f, 320, 180));
    const float first = device.lastBlock()[31];
    // the camera's cell changes as it glides; planeC stays, so planeOffset moves by whole units only
    for (int i = 0; i < 200; ++i)
    {
        scene->draw (device, player.step (f, 0.1f, 320, 180));
        const float offset = device.lastBlock()[31];
        ASSERT_NEAR (offset - first, std::round (offset - first), 1e-4f) << i;
    }
    f.rhythm.dropCount = 2;
    scene->draw (device, player.step (f, 0.1f, 320, 180));
    const float chosen = device.lastBlock()[31];
    EXPECT_NEAR (chosen - std::floor (chosen), 0.5f, 1e-4f) << "a half-unit row";
}

TEST (LightLattice, ChangingCellSizeJumpsTheScale)
{
    auto scene = latticeWith ("cellSize=1.5");
    RecordingDevice device;
    std::string error;
    ASSERT_TRUE (scene->createGpu (device, error));
    ScriptPlayer player;
    scene->draw (device, player.step (ScriptFrame {}, 0.0f, 320, 180));
    EXPECT_FLOAT_EQ (device.lastBlock()[15], 1.5f);
    ParameterValues values;
    ASSERT_TRUE (values.parse ("cellSize=0.5"));
    scene->applyParameters (values);
    scene->draw (device, player.step (ScriptFrame {}, 0.0f, 320, 180));
    EXPECT_FLOAT_EQ (device.lastBlock()[15], 0.5f);
}

TEST (LightLattice, OnlyTheCameraFractionReachesTheProgram)
{
    auto scene = latticeWith ("speed=0.6; cellSize=0.5");
    RecordingDevice device;
    std::string error;
    ASSERT_TRUE (scene->createGpu (device, error));
    ScriptPlayer player;
    for (int i = 0; i < 300; ++i)
    {
        scene->draw (device, player.step (ScriptFrame {}, 0.1f, 320, 180));
        const auto b = device.lastBlock();
        for (int k = 12; k < 15; ++k)
        {
            ASSERT_GE (b[(size_t) k], 0.0f);
            ASSERT_LT (b[(size_t) k], 1.0f);
        }
    }
}

TEST (LightLattice, ProcessorSkipsStrutsBehindTheCamera)
{
    auto scene = latticeWith ("");
    RecordingCanvas canvas (320, 180);
    ScriptPlayer player;
    scene->drawCpu (canvas, { 0, 0, 320, 180 }, player.step (ScriptFrame {}, 0.02f, 320, 180));
    const int lines = canvas.counts[RecordingCanvas::polylineCall];
    EXPECT_GT (lines, 0);
    EXPECT_LT (lines, 3456 / 2) << "struts behind the camera and in the fog are skipped";
    for (const auto& call : canvas.calls)
        if (call.kind == RecordingCanvas::polylineCall)
            for (const float v : call.points)
                ASSERT_TRUE (std::isfinite (v));
}

} // namespace
} // namespace vek::visual::v1::test
