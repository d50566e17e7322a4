/*
 * Checks the grid scene, a scrolling terrain whose rows come from the spectrum. On the GPU the
 * rows live in a 33 x 44 history texture, so the tests count row uploads on a RecordingDevice and
 * read the four floats of the scene block: head row, scroll fraction, height and line width. On
 * the processor each row is a polyline on a RecordingCanvas, whose points show the relief. A
 * ScriptPlayer supplies the contexts, and since the scroll builds up over time, the frames must be
 * drawn in order.
 */
#include "FrameScript.h"
#include "RecordingCanvas.h"
#include "RecordingDevice.h"

#include "Visual/Contract/ParameterValues.h"
#include "Visual/Scenes/BuiltIn/CoreCollection/Grid.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vek::visual::v1::test
{
namespace
{
using scenes::createGrid;

std::unique_ptr<Scene> gridWith (const char* preset)
{
    return withPreset (createGrid(), preset);
}

/** Frames whose spectrum is a hill over the middle bins. */
ScriptFrame hillFrame (float level = 0.6f)
{
    ScriptFrame f;
    f.features.level = level;
    // The peak is 0.8 at bin 16 and falls evenly to both sides: 8 bins away it is 0.8 x
    // exp(-1.28), about 0.22. A shape with height differences is needed for the relief checks.
    for (int k = 0; k < 32; ++k)
        f.features.spectrum[(size_t) k] = 0.8f * std::exp (-0.02f * (float) ((k - 16) * (k - 16)));
    return f;
}

// Counts uploads of 33 texels into a texture, the width of one history row. The result is the
// total since the device was made, so callers compare it with an earlier value to get the rows of
// one frame.
int rowUploads (const RecordingDevice& device)
{
    int n = 0;
    for (const auto& u : device.uploads)
        n += u.texture && u.count == 33u ? 1 : 0;
    return n;
}

// Three separate scenes: one that succeeds and is released twice, one that is refused its texture
// and one whose program fails. Both failures must make createGpu return false.
TEST (Grid, MakesItsHistoryTextureOrFails)
{
    {
        auto scene = createGrid();
        RecordingDevice device;
        std::string error;
        ASSERT_TRUE (scene->createGpu (device, error)) << error;
        const auto* program = device.programNamed ("grid");
        ASSERT_NE (program, nullptr);
        EXPECT_TRUE (program->hasVertex);
        ASSERT_EQ (program->samplers.size(), 1u);
        EXPECT_EQ (program->samplers[0], "uHist");
        ASSERT_EQ (device.textures.size(), 1u);
        const auto& t = device.textures[0];
        EXPECT_EQ (t.width, 33);
        EXPECT_EQ (t.height, 44);
        EXPECT_EQ (t.format, render::TextureFormat::R16f);
        EXPECT_EQ (t.filter, 0) << "nearest";
        EXPECT_EQ (t.wrap, 0) << "clamped";
        EXPECT_TRUE (device.buffers.empty()) << "segments come from the vertex and instance indices";
        scene->releaseGpu (device);
        EXPECT_EQ (device.liveObjectCount(), 0u);
        scene->releaseGpu (device);
        EXPECT_EQ (device.liveObjectCount(), 0u);
    }
    {
        auto scene = createGrid();
        RecordingDevice device;
        device.refuseTextures = true;
        std::string error;
        EXPECT_FALSE (scene->createGpu (device, error)) << "no history texture, nothing to draw";
        // The refused texture may leave other objects already made, so release has to clear up
        // after a failed createGpu as well.
        scene->releaseGpu (device);
        EXPECT_EQ (device.liveObjectCount(), 0u);
    }
    {
        auto scene = createGrid();
        RecordingDevice device;
        device.failProgramAt = 1;
        std::string error;
        EXPECT_FALSE (scene->createGpu (device, error));
        EXPECT_NE (error.find ("grid"), std::string::npos) << error;
    }
}

TEST (Grid, RowsArriveAtTheScrollRate)
{
    // With speed=14 the expected rate is 14 + 22 x macro 1 rows per second: 14 at 0, 25 at 0.5 and
    // 36 at 1.
    struct Case
    {
        float macro1;
        float rate;
    };
    for (const auto& c : { Case { 0.0f, 14.0f }, Case { 1.0f, 36.0f }, Case { 0.5f, 25.0f } })
    {
        auto scene = gridWith ("speed=14");
        RecordingDevice device;
        std::string error;
        ASSERT_TRUE (scene->createGpu (device, error));
        ScriptPlayer player;
        const auto f = hillFrame();
        std::vector<double> arrivals;
        for (int i = 1; i <= 120; ++i)
        {
            auto context = player.step (f, 1.0f / 60.0f, 320, 180);
            // Set on a copy after the step, so the macro reaches the scene exactly as given.
            context.macros = { 0.0f, c.macro1, 0.0f, 0.0f };
            // Taken before the draw because a single frame can add several rows; the loop below
            // then records one arrival time for each.
            const int before = rowUploads (device);
            scene->draw (device, context);
            for (int k = before; k < rowUploads (device); ++k)
                arrivals.push_back (i / 60.0);
        }
        // The 120 frames last 2 s, so a rate of 14 gives 28 rows; one either way allows for the
        // period unfinished at the end.
        EXPECT_NEAR ((double) arrivals.size(), 2.0 * c.rate, 1.0) << "rows in 2 s at macro 1 = " << c.macro1;
        ASSERT_GE (arrivals.size(), 2u);
        // The mean gap, since n arrivals have n - 1 gaps between them. Single gaps jump by whole
        // frames: at 36 rows per second a period is 1.67 frames, so rows come one or two frames
        // apart.
        const double spacing = (arrivals.back() - arrivals.front()) / (double) (arrivals.size() - 1);
        EXPECT_NEAR (spacing, 1.0 / c.rate, 0.1 / c.rate);
    }
}

// A frame adds at most 8 rows. When more are due, the rest is dropped along with the fraction, so
// a stall is not followed by a burst of rows.
TEST (Grid, ALongFrameAddsEightRowsAndDropsTheBacklog)
{
    auto scene = gridWith ("speed=40");
    RecordingDevice device;
    std::string error;
    ASSERT_TRUE (scene->createGpu (device, error));
    ScriptPlayer player;
    const auto f = hillFrame();

    // a quarter second at 40 rows per second is 10 periods
    scene->draw (device, player.step (f, 0.25f, 320, 180));
    EXPECT_EQ (rowUploads (device), 8);
    auto block = RecordingDevice::blockFloats (device.draws.back());
    // New rows are written backwards through the 44 rows of the texture, so the head goes from 0
    // to 44 - 8 = 36.
    EXPECT_EQ (block[0], (float) ((44 - 8) % 44)) << "the head stepped back by 8 rows";
    EXPECT_EQ (block[1], 0.0f) << "the accumulator was reset";

    // the next short frame starts from an empty accumulator: one period takes 1/40 s again
    scene->draw (device, player.step (f, 0.02f, 320, 180));
    EXPECT_EQ (rowUploads (device), 8);
    block = RecordingDevice::blockFloats (device.draws.back());
    // 0.02 s x 40 is 0.8 of a period, too little for a row. The next 0.01 s brings it to 1.2,
    // which adds the ninth row.
    EXPECT_NEAR (block[1], 0.02f * 40.0f, 1e-4f);
    scene->draw (device, player.step (f, 0.01f, 320, 180));
    EXPECT_EQ (rowUploads (device), 9);

    // exactly 8 periods is not a backlog
    auto exact = gridWith ("speed=40");
    RecordingDevice other;
    ASSERT_TRUE (exact->createGpu (other, error));
    // The extra 0.0001 s keeps rounding from landing just under 8 periods. It leaves about 0.004
    // of a period, which must survive because nothing was dropped.
    exact->draw (other, player.step (f, 0.2f + 1e-4f, 320, 180));
    EXPECT_EQ (rowUploads (other), 8);
    EXPECT_GT (RecordingDevice::blockFloats (other.draws.back())[1], 0.0f);
}

TEST (Grid, DrawsEverySegmentFromTheIndicesWithItsBlock)
{
    auto scene = gridWith ("height=0.8; heightSection=0.4; beatSwell=0.2; lineWidth=2");
    RecordingDevice device;
    std::string error;
    ASSERT_TRUE (scene->createGpu (device, error));
    ScriptPlayer player;
    auto f = hillFrame();
    f.rhythm.beatPhase = 0.25f;
    auto context = player.step (f, 1.0f / 60.0f, 320, 180);
    // Replaces the intensity after the step, so the heightSection term is exactly 0.4 x 0.5 = 0.2
    // and the whole height is 0.8 + 0.2 + 0.2 = 1.2.
    context.userIntensity = 0.5f;
    scene->draw (device, context);
    ASSERT_EQ (device.draws.size(), 1u);
    const auto& d = device.draws[0];
    // 1364 is 44 rows of 31 segments, and 688 is 43 gaps between rows with 16 segments each.
    EXPECT_EQ (d.call.instances, 2052) << "1364 row segments and 688 cross segments";
    EXPECT_EQ (d.call.primitive, render::Primitive::triangleStrip);
    EXPECT_EQ (d.call.count, 4);
    EXPECT_EQ (d.call.vertexBuffer, 0u);
    EXPECT_EQ (d.call.instanceBuffer, 0u);
    EXPECT_EQ (d.call.textures[0], device.textures[0].handle);
    EXPECT_EQ (d.call.blend, render::BlendMode::additive);
    const auto block = RecordingDevice::blockFloats (d);
    ASSERT_EQ (block.size(), 4u);
    // One frame at 14 rows per second is 0.23 of a period, so no row has been added and the head
    // has not moved.
    EXPECT_EQ (block[0], 0.0f);
    EXPECT_NEAR (block[1], (1.0f / 60.0f) * 14.0f, 1e-5f);
    EXPECT_NEAR (block[2], 0.8f + 0.4f * 0.5f + 0.2f, 1e-5f) << "height, intensity and the beat swell";
    EXPECT_EQ (block[3], 2.0f);

    const auto* program = device.programNamed ("grid");
    ASSERT_NE (program, nullptr);
    EXPECT_NE (program->vertex.find ("gl_InstanceID"), std::string::npos);
    EXPECT_NE (program->vertex.find ("0.55"), std::string::npos) << "cross segments weigh less";
}

/** The processor rows: the spread of each polyline's heights. */
std::vector<float> rowRelief (const RecordingCanvas& canvas)
{
    std::vector<float> out;
    for (const auto* c : canvas.ofKind (RecordingCanvas::polylineCall))
    {
        // The start values lie far outside any canvas, so the first point replaces both. Points
        // are stored as x, y pairs, which is why the loop starts at 1 and steps by 2.
        float lo = 1e9f, hi = -1e9f;
        for (size_t i = 1; i < c->points.size(); i += 2)
        {
            lo = std::min (lo, c->points[i]);
            hi = std::max (hi, c->points[i]);
        }
        out.push_back (hi - lo);
    }
    return out;
}

// Starts from a flat history and lets terrain scroll in, then tells raised rows from flat ones by
// the spread of their heights in pixels.
TEST (Grid, RowsScrollInOverFlatGroundOnTheProcessor)
{
    auto scene = createGrid();
    ScriptPlayer player;
    const auto f = hillFrame();
    RecordingCanvas canvas (640, 360);

    scene->drawCpu (canvas, { 0, 0, 640, 360 }, player.step (f, 1.0f / 60.0f, 640, 360));
    // one line per row, no cross lines; the faintest, oldest row may be skipped
    auto lines = canvas.ofKind (RecordingCanvas::polylineCall);
    ASSERT_GE (lines.size(), 42u);
    ASSERT_LE (lines.size(), 44u);
    for (const auto* line : lines)
    {
        // 64 floats are 32 points, so a row has 31 segments.
        EXPECT_EQ (line->points.size(), 64u);
        EXPECT_TRUE (line->additive);
        EXPECT_EQ (line->size, 1.2f);
    }
    for (const float relief : rowRelief (canvas))
        EXPECT_LT (relief, 0.01f) << "the history starts flat";

    // half a second brings 7 rows of terrain in front; the rest is still flat
    for (int i = 0; i < 30; ++i)
    {
        // The canvas gathers calls until cleared; without this the relief below would mix the rows
        // of all 30 frames.
        canvas.clear();
        scene->drawCpu (canvas, { 0, 0, 640, 360 }, player.step (f, 1.0f / 60.0f, 640, 360));
    }
    const auto relief = rowRelief (canvas);
    ASSERT_GE (relief.size(), 42u);
    // With the first draw there are 31 frames, and 31 x 14 / 60 = 7.2 periods make 7 rows. The
    // bounds of 6 and 8 leave room for one row either way.
    int raised = 0;
    for (const float r : relief)
        raised += r > 5.0f ? 1 : 0;
    EXPECT_GE (raised, 6);
    EXPECT_LE (raised, 8);
    // Rows are drawn from newest to oldest, so the first polyline is the latest row and the last
    // one still shows the flat start.
    EXPECT_GT (relief.front(), 5.0f) << "the newest row stands in front";
    EXPECT_LT (relief.back(), 0.01f);
}

TEST (Grid, QuietOldRowsAreSkippedOnTheProcessor)
{
    auto scene = createGrid();
    ScriptPlayer player;
    ScriptFrame silent;
    RecordingCanvas canvas (320, 180);
    scene->drawCpu (canvas, { 0, 0, 320, 180 }, player.step (silent, 1.0f / 60.0f, 320, 180));
    // alpha = 0.35 x (1 - v / 44) falls below 0.03 only for the last row or so
    const auto lines = canvas.ofKind (RecordingCanvas::polylineCall);
    EXPECT_GE (lines.size(), 40u);
    EXPECT_LE (lines.size(), 44u);
    // Each row is compared with the one drawn before it, hence the start at 1. Equal alphas are
    // allowed, a brighter older row is not.
    for (size_t i = 1; i < lines.size(); ++i)
        EXPECT_LE (lines[i]->colour.a, lines[i - 1]->colour.a) << "older rows fade";
}

} // namespace
} // namespace vek::visual::v1::test
