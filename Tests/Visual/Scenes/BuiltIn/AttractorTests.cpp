/*
 * Tests the attractor scene through its recorded output: vertex counts, uploads and draw calls on
 * the GPU path, polylines and glow lines on the processor path, and the feedback hint. Apart from
 * the feedback test, each test turns script frames into contexts with a player, hands them to a
 * scene and reads the trail back from the device or the canvas. The trail grows from frame to
 * frame, so the frames played before a check decide what it sees.
 */
#include "FrameScript.h"
#include "RecordingCanvas.h"
#include "RecordingDevice.h"

#include "Visual/Contract/ParameterValues.h"
#include "Visual/Scenes/BuiltIn/CoreCollection/Attractor.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vek::visual::v1::test
{
namespace
{
using scenes::createAttractor;

std::unique_ptr<Scene> attractorWith (const char* preset)
{
    return withPreset (createAttractor(), preset);
}

/** A frame with the level and the second macro set, at a given dt. */
FrameContext flowFrame (ScriptPlayer& player, float level, float macro1, float dt, float detail = 1.0f, int w = 320,
                        int h = 180)
{
    ScriptFrame f;
    // Both levels are set alike, so the result does not depend on which of them the scene reads.
    f.features.level = f.features.levelSlow = level;
    auto c = player.step (f, dt, w, h, 1.0f, detail);
    c.macros = { 0.0f, macro1, 0.0f, 0.0f };
    return c;
}

/** Points of the visible trail after a GPU frame: half the strip's vertices. */
int visiblePoints (const RecordingDevice& device)
{
    // No draw call yet counts as 0 points. The draws pile up over the frames and the newest is
    // read, so a later frame that draws nothing would repeat the former count.
    return device.draws.empty() ? 0 : device.draws.back().call.count / 2;
}

TEST (Attractor, StepsFollowLevelMacroAndSpeedWithTheRemainderCarried)
{
    auto scene = createAttractor();
    RecordingDevice device;
    std::string error;
    ASSERT_TRUE (scene->createGpu (device, error)) << error;
    ScriptPlayer player;
    int before = 0, lo = 1000, hi = 0;
    for (int i = 0; i < 100; ++i)
    {
        scene->draw (device, flowFrame (player, 1.0f, 0.5f, 1.0f / 60.0f));
        // The growth of the trail equals the steps taken only while the trail is still filling. At
        // its full visible length the count would stand still and the steps would read 0.
        const int now = visiblePoints (device), steps = now - before;
        lo = std::min (lo, steps);
        hi = std::max (hi, steps);
        before = now;
    }
    EXPECT_EQ (lo, 34);
    EXPECT_EQ (hi, 35);
    // 1.3 x 22 + 6 is 34.6, so whole steps alternate between 34 and 35 as the fraction is carried.
    // The tolerance of 0.02 allows 2 points in the 3460 of all 100 frames.
    EXPECT_NEAR (before / 100.0, 34.6, 0.02) << "((1 + 0.3) x 22 x 1 + 6) steps a frame on average";

    // a long frame at speed 4 stops at the cap
    auto fast = attractorWith ("speed=4");
    RecordingDevice other;
    ASSERT_TRUE (fast->createGpu (other, error));
    ScriptPlayer p2;
    fast->draw (other, flowFrame (p2, 1.0f, 0.5f, 0.25f));
    EXPECT_EQ (visiblePoints (other), 160);
    fast->draw (other, flowFrame (p2, 1.0f, 0.5f, 0.1f));
    EXPECT_EQ (visiblePoints (other), 320);
}

TEST (Attractor, AStillFrameTakesNoStepAndRedrawsTheSameTrail)
{
    auto scene = createAttractor();
    ScriptPlayer player;
    RecordingCanvas a (320, 180), b (320, 180);
    for (int i = 0; i < 30; ++i)
        scene->drawCpu (a, { 0, 0, 320, 180 }, flowFrame (player, 0.6f, 0.2f, 1.0f / 60.0f));
    // Drops the 30 warm-up frames, so that both canvases hold a single frame when they are
    // compared.
    a.clear();
    auto still = flowFrame (player, 0.6f, 0.2f, 0.0f);
    scene->drawCpu (a, { 0, 0, 320, 180 }, still);
    // The same context is drawn a second time, so any step taken at a dt of 0 would shift these
    // points against the first canvas.
    scene->drawCpu (b, { 0, 0, 320, 180 }, still);
    ASSERT_FALSE (a.calls.empty());
    ASSERT_EQ (a.calls.size(), b.calls.size());
    for (size_t i = 0; i < a.calls.size(); ++i)
        EXPECT_EQ (a.calls[i].points, b.calls[i].points) << i;
}

TEST (Attractor, VisiblePointsFollowLengthAndDetail)
{
    struct Case
    {
        const char* preset;
        float detail;
        int points;
    };
    // The count is 4000 x length x (0.35 + 0.65 x detail). At detail 0.45 the bracket is 0.6425,
    // which gives 2570 points at full length.
    const Case cases[] = {
        { "length=0.1", 0.0f, 140 }, // 0.35 x 4000 x 0.1
        { "length=0.5", 1.0f, 2000 },
        { "length=1", 0.45f, 2570 },
        { "length=1", 1.0f, 4000 },
    };
    for (const auto& c : cases)
    {
        auto scene = attractorWith (c.preset);
        RecordingDevice device;
        std::string error;
        ASSERT_TRUE (scene->createGpu (device, error));
        ScriptPlayer player;
        for (int i = 0; i < 30; ++i) // 30 x 160 points fill the ring
            scene->draw (device, flowFrame (player, 1.0f, 1.0f, 0.1f, c.detail));
        EXPECT_EQ (visiblePoints (device), c.points) << c.preset << " detail " << c.detail;
    }

    // until two points exist nothing is drawn
    auto scene = createAttractor();
    RecordingDevice device;
    std::string error;
    ASSERT_TRUE (scene->createGpu (device, error));
    ScriptPlayer player;
    // A dt of 0 adds no step, so the new scene stays short of two points and skips the upload
    // along with the draw.
    scene->draw (device, flowFrame (player, 0.0f, 0.0f, 0.0f));
    EXPECT_TRUE (device.draws.empty());
    EXPECT_TRUE (device.uploads.empty());
}

TEST (Attractor, UploadsOnlyTheVisibleVertices)
{
    auto scene = attractorWith ("length=0.6");
    RecordingDevice device;
    std::string error;
    ASSERT_TRUE (scene->createGpu (device, error));
    ASSERT_EQ (device.buffers.size(), 1u);
    // 4000 points x 2 vertices x 20 bytes: the buffer holds the whole ring, even though this
    // preset shows less of it.
    EXPECT_EQ (device.buffers[0].size, 160000u);
    EXPECT_TRUE (device.buffers[0].dynamic);
    ScriptPlayer player;
    const auto script = tempoScript (128.0f, 150);
    for (const auto& f : script.frames)
    {
        const auto uploadsBefore = device.uploads.size();
        scene->draw (device, player.step (f, 1.0f / 30.0f, 320, 180, 1.0f, 0.7f));
        // Passes over the first frames, until the trail is long enough for a draw call.
        if (device.draws.empty())
            continue;
        ASSERT_EQ (device.uploads.size(), uploadsBefore + 1);
        const auto& up = device.uploads.back();
        const auto& call = device.draws.back().call;
        EXPECT_EQ (up.offset, 0u);
        // The count is in bytes: each point has two vertices of 20 bytes, so 40 for each point
        // shown.
        EXPECT_EQ (up.count, (std::uint64_t) call.count / 2 * 40u);
        EXPECT_EQ (call.primitive, render::Primitive::triangleStrip);
        EXPECT_EQ (call.instances, 1);
        EXPECT_EQ (call.vertexLayout.count, 2);
        EXPECT_EQ (call.vertexLayout.stride, 20u);
        EXPECT_EQ (call.vertexLayout.attributes[1].components, 3);
        // The first attribute takes 8 bytes and the three components after it take 4 each, which
        // adds up to the stride of 20.
        EXPECT_EQ (call.vertexLayout.attributes[1].offset, 8u);
        EXPECT_EQ (call.sceneBlock, nullptr);
        EXPECT_EQ (call.blend, render::BlendMode::additive);
    }
    EXPECT_EQ (visiblePoints (device), 1932) << "(0.65 x 0.7 + 0.35) x 4000 x 0.6 of the full ring";
}

/** The processor polylines' points as scene units of a frame rectangle. */
std::vector<std::pair<float, float>> scenePoints (const RecordingCanvas& canvas, const DrawArea& area)
{
    // Half the height is one unit, the origin is the centre and y points up. In an 800 x 800 area
    // the pixel (600, 200) becomes (0.5, 0.5).
    std::vector<std::pair<float, float>> out;
    for (const auto* c : canvas.ofKind (RecordingCanvas::polylineCall))
        for (size_t i = 0; i + 1 < c->points.size(); i += 2)
            out.emplace_back ((c->points[i] - area.x - area.width / 2.0f) / (area.height / 2.0f),
                              -(c->points[i + 1] - area.y - area.height / 2.0f) / (area.height / 2.0f));
    return out;
}

TEST (Attractor, ATallFrameShowsTheFigureOnItsSide)
{
    auto square = createAttractor(), tall = createAttractor();
    ScriptPlayer a, b;
    // The portrait area starts at (10, 20) rather than at the corner, so a scene that ignored the
    // area's origin would fail.
    const DrawArea sq { 0, 0, 800, 800 }, portrait { 10, 20, 720, 1280 };
    RecordingCanvas ca (800, 800), cb (730, 1300);
    for (int i = 0; i < 60; ++i)
    {
        ca.clear();
        cb.clear();
        square->drawCpu (ca, sq, flowFrame (a, 0.7f, 0.3f, 1.0f / 60.0f));
        tall->drawCpu (cb, portrait, flowFrame (b, 0.7f, 0.3f, 1.0f / 60.0f));
    }
    const auto p = scenePoints (ca, sq), q = scenePoints (cb, portrait);
    ASSERT_EQ (p.size(), q.size());
    ASSERT_GT (p.size(), 100u);
    const float aspect = 720.0f / 1280.0f;
    for (size_t i = 0; i < p.size(); ++i)
    {
        // turned by 90 degrees and scaled by the aspect
        EXPECT_NEAR (q[i].first, -p[i].second * aspect, 2e-3f) << i;
        // The aspect is 0.5625, so the square's point (0.5, 0.2) is expected at (-0.1125,
        // 0.28125).
        EXPECT_NEAR (q[i].second, p[i].first * aspect, 2e-3f) << i;
    }
}

TEST (Attractor, AnOnsetWithoutNudgeBrightensButKeepsThePath)
{
    auto run = [] (const char* preset, bool onset) {
        auto scene = attractorWith (preset);
        ScriptPlayer player;
        RecordingCanvas canvas (320, 180);
        for (int i = 0; i < 40; ++i)
        {
            ScriptFrame f;
            f.features.level = 0.2f;
            if (onset && i >= 20)
            {
                // The count stays at 1 from frame 20 on, which makes a single onset. Its pulse
                // fades from 1 to exp (-1.9), about 0.15, by the last frame, enough to still show
                // in the brightness.
                f.features.onsetCountSeen = 1;
                f.features.onsetPulse = std::exp (-(float) (i - 20) / 10.0f);
            }
            canvas.clear();
            scene->drawCpu (canvas, { 0, 0, 320, 180 }, player.step (f, 1.0f / 60.0f, 320, 180));
        }
        // The canvas is cleared before each frame, so it returns holding only the last one.
        return canvas;
    };
    const auto calm = run ("nudge=0", false), kicked = run ("nudge=0", true);
    const auto lines = calm.ofKind (RecordingCanvas::polylineCall), kickedLines = kicked.ofKind (RecordingCanvas::polylineCall);
    ASSERT_EQ (lines.size(), 10u);
    ASSERT_EQ (kickedLines.size(), 10u);
    for (size_t i = 0; i < lines.size(); ++i)
    {
        EXPECT_EQ (lines[i]->points, kickedLines[i]->points) << "the path is the same";
        EXPECT_GT (kickedLines[i]->colour.a, lines[i]->colour.a) << "and brighter";
        EXPECT_NEAR (lines[i]->size, 1.3f, 1e-6f);
    }
    EXPECT_EQ (calm.ofKind (RecordingCanvas::glowCall).size(), 10u);

    // with the default nudge the same onset tips the point: the newest piece moves
    const auto pushed = run ("", true);
    EXPECT_NE (pushed.ofKind (RecordingCanvas::polylineCall).back()->points, lines.back()->points);
}

TEST (Attractor, TheProcessorDrawsAtMostItsCappedShare)
{
    struct Case
    {
        const char* preset;
        float detail;
        int visible;
    };
    // At most 0.61 of the points are shown here: 4000 x 0.61 is 2440, and half the length gives
    // 1220 although detail 0.7 alone would allow a share of 0.805. Detail 0 stays below the cap
    // with 0.35 x 4000 = 1400.
    for (const auto& c : { Case { "length=1", 1.0f, 2440 }, Case { "length=0.5", 0.7f, 1220 },
                           Case { "length=1", 0.0f, 1400 } })
    {
        auto scene = attractorWith (c.preset);
        ScriptPlayer player;
        RecordingCanvas canvas (640, 360);
        for (int i = 0; i < 30; ++i)
        {
            canvas.clear();
            scene->drawCpu (canvas, { 0, 0, 640, 360 }, flowFrame (player, 1.0f, 1.0f, 0.1f, c.detail));
        }
        // ten pieces, each overlapping the next by a point, each taking every second point
        int expected = 0;
        for (int piece = 0; piece < 10; ++piece)
        {
            // Of 2440 points the first piece covers 0 to 244, which is 245 points and 123 drawn.
            // The last has no next piece to overlap, so the minimum ends it at 2440 with 244
            // points and 122 drawn.
            const int from = piece * c.visible / 10, to = std::min ((piece + 1) * c.visible / 10 + 1, c.visible);
            expected += (to - from + 1) / 2;
        }
        int drawn = 0;
        for (const auto* line : canvas.ofKind (RecordingCanvas::polylineCall))
            drawn += (int) line->points.size() / 2;
        EXPECT_EQ (drawn, expected) << c.preset << " detail " << c.detail;
        EXPECT_LE (drawn, c.visible);
    }
}

TEST (Attractor, FeedbackFollowsTheThirdMacroAndOnsets)
{
    // The scene has neither GPU resources nor an earlier frame, so the hint has to come from the
    // preset and this one context.
    auto scene = attractorWith ("trail=0.5");
    SmoothedFeatures features;
    features.onsetPulse = 0.5f;
    FrameContext frame;
    frame.features = &features;
    // Only the third macro is raised, so a decay that followed another one would miss the expected
    // value.
    frame.macros = { 0.0f, 0.0f, 1.0f, 0.0f };
    const auto hint = scene->feedback (frame);
    EXPECT_NEAR (hint.decay, 0.8f, 1e-6f);
    EXPECT_NEAR (hint.zoom, 1.002f, 1e-6f);
    EXPECT_EQ (hint.rotate, 0.0f);
    EXPECT_EQ (hint.driftY, 0.0f);
}

} // namespace
} // namespace vek::visual::v1::test
