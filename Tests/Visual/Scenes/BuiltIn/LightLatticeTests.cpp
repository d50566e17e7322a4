#include "FrameScript.h"
#include "ProgramRig.h"
#include "RecordingCanvas.h"
#include "RecordingDevice.h"

#include "Visual/Contract/ParameterValues.h"
#include "Visual/Scenes/BuiltIn/DeepSpace/LightLattice.h"

#include <gtest/gtest.h>

#include <algorithm>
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

/** The lattice program on Mesa with struts of the test's choosing. */
class LatticeGpu
{
public:
    explicit LatticeGpu (const std::vector<scenes::LatticeStrut>& struts)
    {
        auto scene = latticeWith ("");
        if (! rig.open (*scene, "ds_light_lattice", 320, 180))
            return;
        constexpr float corners[8] = { 0.0f, -1.0f, 1.0f, -1.0f, 0.0f, 1.0f, 1.0f, 1.0f };
        rig.device().createBuffer (quad, 0, sizeof (corners), corners, false);
        rig.device().createBuffer (instances, 0, struts.size() * sizeof (scenes::LatticeStrut), struts.data(), false);
        count = (int) struts.size();
        ready = true;
    }

    ~LatticeGpu()
    {
        if (ready)
        {
            rig.device().destroyBuffer (quad);
            rig.device().destroyBuffer (instances);
        }
    }

    std::vector<std::uint8_t> draw (const std::vector<float>& block)
    {
        return rig.draw (block, [this] (render::DrawCall& call) {
            call.primitive = render::Primitive::triangleStrip;
            call.count = 4;
            call.vertexBuffer = quad;
            call.vertexLayout.attributes[0] = { 2, 0 };
            call.vertexLayout.count = 1;
            call.vertexLayout.stride = 8;
            call.instanceBuffer = instances;
            call.instanceLayout.attributes[0] = { 4, 0 };
            call.instanceLayout.attributes[1] = { 4, 16 };
            call.instanceLayout.count = 2;
            call.instanceLayout.stride = 32;
            call.instances = count;
        });
    }

    ProgramRig rig;
    bool ready = false;

private:
    std::uint32_t quad = 0, instances = 0;
    int count = 0;
};

std::vector<scenes::LatticeStrut> fullLattice()
{
    std::vector<scenes::LatticeStrut> struts ((size_t) scenes::latticeStrutCount (6));
    scenes::makeLatticeStruts (struts, 6);
    return struts;
}

/** A block with the identity view, the camera at the origin and scale 1. */
std::vector<float> plainBlock()
{
    std::vector<float> b (36, 0.0f);
    b[0] = b[5] = b[10] = 1.0f;
    b[15] = 1.0f;
    b[16] = 2.2f;
    b[17] = 1.0f;
    b[18] = 10.0f;
    b[19] = 1.0f;
    b[22] = 6.0f;
    for (int k = 24; k < 28; ++k)
        b[(size_t) k] = 1.0f;
    b[28] = b[29] = b[30] = 0.5f;
    b[32] = b[33] = b[34] = 1.0f;
    b[31] = 0.5f;
    return b;
}

long litIn (const std::vector<std::uint8_t>& rgba, int x0, int x1)
{
    long sum = 0;
    for (int y = 0; y < 180; ++y)
        for (int x = x0; x < x1; ++x)
            for (int k = 0; k < 3; ++k)
                sum += rgba[((size_t) y * 320 + (size_t) x) * 4 + (size_t) k];
    return sum;
}

TEST (LightLattice, AStrutCrossingBehindTheCameraIsClippedOnTheGpu)
{
    // in front at depth 0.6, a little right of the centre; its far end 0.4 behind the camera
    scenes::LatticeStrut crossing;
    crossing.ax = 0.1f;
    crossing.az = -0.6f;
    crossing.bx = 0.1f;
    crossing.bz = 0.4f;
    crossing.random = 0.9f;
    scenes::LatticeStrut mirrored = crossing;
    mirrored.ax = mirrored.bx = -0.1f;
    mirrored.bz = -0.3f;
    scenes::LatticeStrut behind = crossing;
    behind.az = 0.2f;

    LatticeGpu gpu ({ crossing });
    ASSERT_TRUE (gpu.ready);
    const auto clipped = gpu.draw (plainBlock());
    // the kept part runs from x = 0.1 x 1.4 / 0.6 scene units (pixel 181) out to the right edge
    EXPECT_GT (litIn (clipped, 185, 320), 1000) << "the part in front shows";
    EXPECT_EQ (litIn (clipped, 0, 150), 0) << "nothing of the part behind the camera folds over to the left";

    LatticeGpu control ({ mirrored });
    ASSERT_TRUE (control.ready);
    EXPECT_GT (litIn (control.draw (plainBlock()), 0, 150), 1000) << "a strut in front on the left does light it";

    LatticeGpu hidden ({ behind });
    ASSERT_TRUE (hidden.ready);
    EXPECT_EQ (litIn (hidden.draw (plainBlock()), 0, 320), 0) << "a strut wholly behind draws nothing";
}

TEST (LightLattice, WithoutATempoTheGpuPictureHasNoBeatFront)
{
    auto blockAt = [] (float bpm, float phase) {
        auto scene = latticeWith ("");
        RecordingDevice device;
        std::string error;
        EXPECT_TRUE (scene->createGpu (device, error));
        ScriptPlayer player;
        ScriptFrame f;
        f.rhythm.bpm = bpm;
        f.rhythm.beatPhase = phase;
        for (int i = 0; i < 5; ++i)
            scene->draw (device, player.step (f, 0.05f, 320, 180));
        return device.lastBlock();
    };
    LatticeGpu gpu (fullLattice());
    ASSERT_TRUE (gpu.ready);
    const auto a = gpu.draw (blockAt (0.0f, 0.0f));
    EXPECT_GT (litIn (a, 0, 320), 1000);
    EXPECT_EQ (ProgramRig::difference (a, gpu.draw (blockAt (0.0f, 0.5f))), 0);
    EXPECT_GT (ProgramRig::difference (a, gpu.draw (blockAt (120.0f, 0.1f))), 1000) << "a tempo's front does show";
}

TEST (LightLattice, AGlideAcrossTheCameraWrapStaysContinuous)
{
    // a fast straight glide with the drop plane lit: z passes -1000 first, then y; x barely moves
    auto scene = latticeWith ("speed=0.6; sectionSpeed=0.8; cellSize=0.5; spin=0");
    RecordingDevice device;
    std::string error;
    ASSERT_TRUE (scene->createGpu (device, error));
    ScriptPlayer player;
    ScriptFrame f;
    f.features.intensity = 1.0f;
    f.features.bass = 0.5f;
    std::vector<std::vector<float>> blocks;
    std::array<double, 3> unwrapped { 0.0, 0.0, 0.0 };
    std::array<int, 3> wrapAt { -1, -1, -1 };
    for (int i = 0; i < 120000; ++i)
    {
        if (wrapAt[1] >= 0 && wrapAt[2] >= 0 && (int) blocks.size() > std::max (wrapAt[1], wrapAt[2]) + 3)
            break;
        FrameContext c = player.step (f, 1.0f / 30.0f, 320, 180);
        c.dropPulse = 1.0f;
        scene->draw (device, c);
        auto b = device.lastBlock();
        device.draws.clear();
        for (size_t k = 0; k < 3; ++k)
        {
            if (blocks.empty())
                unwrapped[k] = b[12 + k];
            else
            {
                double step = (double) b[12 + k] - (double) blocks.back()[12 + k];
                step -= std::round (step);
                ASSERT_LT (std::fabs (step), 0.2) << "the sent camera moves in small steps, frame " << i;
                unwrapped[k] += step;
            }
            if (wrapAt[k] < 0 && std::fabs (unwrapped[k]) > 1000.0)
                wrapAt[k] = (int) blocks.size();
        }
        if (! blocks.empty())
        {
            // the plane stays put in the crystal: its offset from the camera's cell moves by whole cells, x and y
            const float step = b[31] - blocks.back()[31];
            ASSERT_NEAR (step, std::round (step), 1e-3f) << "frame " << i;
            ASSERT_LE (std::fabs (step), 2.001f) << "frame " << i;
        }
        blocks.push_back (std::move (b));
    }
    ASSERT_GE (wrapAt[2], 3) << "z wrapped";
    ASSERT_GE (wrapAt[1], 3) << "y wrapped";

    LatticeGpu gpu (fullLattice());
    ASSERT_TRUE (gpu.ready);
    for (const int at : { wrapAt[2], wrapAt[1] })
    {
        std::vector<std::vector<std::uint8_t>> pictures;
        for (int n = at - 3; n < std::min (at + 3, (int) blocks.size()); ++n)
            pictures.push_back (gpu.draw (blocks[(size_t) n]));
        long neighbours = 0;
        for (size_t n = 1; n < pictures.size(); ++n)
            if (n != 3)
                neighbours = std::max (neighbours, ProgramRig::difference (pictures[n - 1], pictures[n]));
        const long across = ProgramRig::difference (pictures[2], pictures[3]);
        EXPECT_GT (litIn (pictures[3], 0, 320), 1000);
        EXPECT_LE (across, neighbours * 3 / 2 + 1000) << "across the wrap " << across << ", neighbours " << neighbours;
    }
}

} // namespace
} // namespace vek::visual::v1::test
