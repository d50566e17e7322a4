// The five line scenes on the recording device and canvas: line counts, the block, the history and the wave gain.

#include "RecordingCanvas.h"
#include "RecordingDevice.h"
#include "SceneShot.h"

#include "Visual/Contract/ParameterValues.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace vek::visual::v1::test
{
namespace
{
// Far above the handles the recording device gives out, which count up from 1, so a match on
// texture unit 0 can only come from the frame context's gradient.
constexpr std::uint32_t fakeGradient = 4242;

/** The draws with the batches of each line draw joined into one draw of all its lines and the first batch's block;
    checks that the batches follow each other (their first lines in block[31]) and that only the last is not handed
    on at once. */
std::vector<RecordingDevice::Draw> joinBatches (const std::vector<RecordingDevice::Draw>& draws)
{
    std::vector<RecordingDevice::Draw> out;
    // True while the previous draw asked for an early hand-on, which means that more batches of
    // the same line draw should follow.
    bool joining = false;
    for (const auto& d : draws)
    {
        // joining is tested first, so out.back() is not reached while out is still empty. A draw
        // with another program starts a new entry even after a flushed batch.
        if (joining && d.call.program == out.back().call.program)
        {
            // The joined instance count so far is the line this batch must begin with: after a
            // first batch of 256 lines, say, block[31] of the second must be 256.
            EXPECT_EQ (RecordingDevice::blockFloats (d)[31], (float) out.back().call.instances) << "the next batch";
            out.back().call.instances += d.call.instances;
            // Takes over the flag of the newest batch, so the joined draw ends up with that of the
            // last one.
            out.back().call.flushAfter = d.call.flushAfter;
        }
        else
        {
            out.push_back (d);
        }
        joining = d.call.flushAfter != 0;
    }
    EXPECT_FALSE (joining) << "the last batch is not handed on early";
    return out;
}

/** A scene on the recording device and canvas, fed frames of the given line budget. */
struct Rig
{
    explicit Rig (const std::string& key, const char* preset = "")
    {
        // The preset is applied before createGpu, so a scene may already size its resources by it.
        // An empty preset must parse as well and keeps the defaults.
        scene = sceneFactory (key)();
        ParameterValues values;
        EXPECT_TRUE (values.parse (preset)) << preset;
        scene->applyParameters (values);
        std::string error;
        EXPECT_TRUE (scene->createGpu (device, error)) << error;
        player.context.paletteGradient = fakeGradient;
    }

    // The body runs before the members are destroyed, so the scene can still give its objects back
    // to a living device.
    ~Rig() { scene->releaseGpu (device); }

    const FrameContext& frame (const ScriptFrame& f, float dt = 1.0f / 60.0f, int lineCount = 600, int w = 320,
                               int h = 180)
    {
        // Must be set before the step, since the scene reads the budget from the context the
        // player carries.
        player.context.lineCount = lineCount;
        return player.step (f, dt, w, h);
    }

    /** One GPU frame; the draws it made, a line draw's batches joined. */
    std::vector<RecordingDevice::Draw> draw (const ScriptFrame& f, float dt = 1.0f / 60.0f, int lineCount = 600,
                                             int w = 320, int h = 180)
    {
        // Clears the draws of the frame before but not the uploads. Afterwards device.draws still
        // holds this frame's unjoined batches, which some tests read directly.
        device.clearDraws();
        scene->draw (device, frame (f, dt, lineCount, w, h));
        return joinBatches (device.draws);
    }

    /** One processor frame on a fresh canvas. */
    RecordingCanvas drawCpu (const ScriptFrame& f, int w = 320, int h = 180, float dt = 1.0f / 60.0f,
                             int lineCount = 24)
    {
        // The canvas is new for each frame, while the scene and the player keep their state.
        // Calling this repeatedly therefore advances the animation, and the result shows the last
        // frame alone.
        RecordingCanvas canvas (w, h);
        scene->drawCpu (canvas, { 0, 0, (float) w, (float) h }, frame (f, dt, lineCount, w, h));
        return canvas;
    }

    // Members are destroyed in reverse order, so the scene goes before the player and the device.
    RecordingDevice device;
    ScriptPlayer player;
    std::unique_ptr<Scene> scene;
};

/** Checks the family's draw pattern and gives the block. */
std::vector<float> ribbonDraw (const RecordingDevice::Draw& d, int instances)
{
    EXPECT_EQ (d.call.primitive, render::Primitive::triangleStrip);
    // 514 is 2 x (256 + 1): two strip vertices at each of the 257 ends of the 256 segments named
    // in block[0].
    EXPECT_EQ (d.call.count, 514);
    EXPECT_EQ (d.call.first, 0u);
    EXPECT_EQ (d.call.instances, instances);
    // With neither a vertex nor an instance buffer bound, the shader has to work out positions
    // from the vertex and instance numbers, the block and the textures.
    EXPECT_EQ (d.call.vertexBuffer, 0u);
    EXPECT_EQ (d.call.instanceBuffer, 0u);
    EXPECT_EQ (d.call.blend, render::BlendMode::additive);
    EXPECT_EQ (d.call.depthTest, render::DepthTest::off);
    EXPECT_EQ (d.call.textures[0], fakeGradient);
    // 128 bytes are 32 floats, the last of which, block[31], is the batch's first line.
    EXPECT_EQ (d.call.sceneBlockSize, 128u);
    const auto block = RecordingDevice::blockFloats (d);
    EXPECT_EQ (block[0], 256.0f);
    // The block comes from the first batch, while instances is the joined total, so this value has
    // to be the whole line count and not the size of one batch.
    EXPECT_EQ (block[1], (float) instances);
    return block;
}

ScriptFrame plainFrame()
{
    // Loudness and width differ from each other and from zero, so a block that swapped or lost
    // them would be noticed, as in block[8] and block[10] of the aurora test.
    ScriptFrame f;
    f.features.loudness = 0.5f;
    f.features.width = 0.3f;
    return f;
}

TEST (AuroraRibbon, ThreadCountFollowsTheLineBudgetBetween24And600)
{
    struct Case
    {
        int lineCount;
        const char* preset;
        int threads;
    };
    // The count is lineCount x lines, held to 24 to 600: 150 x 0.1 = 15 is raised to 24, 1200 is
    // cut to 600, and 300 x 0.33 gives 99.
    for (const auto& c : { Case { 150, "lines=0.1", 24 }, Case { 24, "", 24 }, Case { 600, "", 600 },
                           Case { 1200, "", 600 }, Case { 600, "lines=0.5", 300 }, Case { 300, "lines=0.33", 99 } })
    {
        Rig rig ("aurora_ribbon", c.preset);
        const auto draws = rig.draw (plainFrame(), 1.0f / 60.0f, c.lineCount);
        ASSERT_EQ (draws.size(), 1u);
        const auto block = ribbonDraw (draws[0], c.threads);
        // The numerator is 0.865 x 0.7 = 0.6055, so 24 threads get a gain of about 0.1236 and 600
        // threads about 0.0247. More threads thus add up to a similar overall brightness.
        EXPECT_NEAR (block[3], (0.45f * 0.7f + 0.55f) * 0.7f / std::sqrt ((float) c.threads), 1e-6f)
            << "the gain divides by the square root of the thread count";
        EXPECT_FLOAT_EQ (block[2], 0.62f) << "scaleDpi x lineWidth";
        EXPECT_FLOAT_EQ (block[8], 0.5f);
        EXPECT_FLOAT_EQ (block[10], 0.3f);
    }
    // 600 threads of 514 vertices
    EXPECT_EQ (600 * 514, 308400);
}

TEST (AuroraRibbon, ProcessorDraws24ThreadsWithThreeGlowLines)
{
    // drawCpu's default budget of 24 lines applies here. Each thread is drawn in up to four
    // pieces, hence 72 to 96 polylines.
    Rig rig ("aurora_ribbon");
    const auto canvas = rig.drawCpu (plainFrame(), 320, 180);
    EXPECT_EQ (canvas.counts[RecordingCanvas::glowCall], 3);
    EXPECT_LE (canvas.counts[RecordingCanvas::polylineCall], 24 * 4);
    EXPECT_GE (canvas.counts[RecordingCanvas::polylineCall], 24 * 3);
    // each glow runs through the pixels of its thread's pieces
    const auto lines = canvas.ofKind (RecordingCanvas::polylineCall);
    const auto glows = canvas.ofKind (RecordingCanvas::glowCall);
    // 128 points of two floats each.
    ASSERT_EQ (glows[0]->points.size(), 128u * 2);
    bool found = false;
    // A piece that starts exactly where the first glow starts is enough to show that both use the
    // same computed points, so the floats are compared without a tolerance.
    for (const auto* l : lines)
        found = found || (l->points[0] == glows[0]->points[0] && l->points[1] == glows[0]->points[1]);
    EXPECT_TRUE (found);
}

TEST (WaveBundle, GoldLinesThenSixHazeLines)
{
    struct Case
    {
        int lineCount;
        const char* preset;
        int gold;
    };
    // Gold lines are lineCount x density, held to 24 to 600: 600 x 2 is cut to 600 and 24 x 0.25 =
    // 6 is raised to 24. With 98 x 0.25 = 24.5, rounding to even or cutting off would give 24
    // instead of 25.
    for (const auto& c : { Case { 600, "density=2", 600 }, Case { 300, "", 300 }, Case { 24, "density=0.25", 24 },
                           Case { 98, "density=0.25", 25 }, // 24.5 rounds away from zero
                           Case { 600, "haze=0", 600 } })
    {
        Rig rig ("wave_bundle", c.preset);
        const auto draws = rig.draw (plainFrame(), 1.0f / 60.0f, c.lineCount);
        ASSERT_EQ (draws.size(), 1u) << c.preset;
        // The six haze lines come on top of the gold ones in the same draw, so the 25-line case
        // has 31 instances.
        const auto block = ribbonDraw (draws[0], c.gold + 6);
        EXPECT_FLOAT_EQ (block[11], (float) c.gold) << "gold lines in uS[1].w";
        // For 25 gold lines this is 0.865 x 0.75 / 5 = 0.12975. Dividing by the root of 31 instead
        // would fail the check.
        EXPECT_NEAR (block[3], (0.45f * 0.7f + 0.55f) * 0.75f / std::sqrt ((float) c.gold), 1e-6f)
            << "the haze lines do not count for the gain";
        EXPECT_FLOAT_EQ (block[15], std::string (c.preset) == "haze=0" ? 0.0f : 1.3f)
            << "haze 0 still draws the haze lines, black";
    }
}

TEST (WaveBundle, ProcessorDraws24LinesWithThreeGlowLines)
{
    Rig rig ("wave_bundle");
    const auto canvas = rig.drawCpu (plainFrame(), 180, 320);
    EXPECT_EQ (canvas.counts[RecordingCanvas::glowCall], 3);
    EXPECT_GE (canvas.counts[RecordingCanvas::polylineCall], 24 * 3);
    // turned in a tall frame: every line runs from the top edge to the bottom edge
    const auto lines = canvas.ofKind (RecordingCanvas::polylineCall);
    // The start values lie far outside the picture, so the first point replaces both. Points are
    // x, y pairs, which is why the inner loop visits the odd indices, the y values.
    float top = 1e9f, bottom = -1e9f;
    for (const auto* l : lines)
        for (size_t i = 1; i < l->points.size(); i += 2)
        {
            top = std::min (top, l->points[i]);
            bottom = std::max (bottom, l->points[i]);
        }
    EXPECT_NEAR (top, 0.0f, 1.0f);
    EXPECT_NEAR (bottom, 320.0f, 1.0f);
}

TEST (WireMesh, RowsFollowAQuarterOfTheBudgetAndCrossingLinesTheColumns)
{
    struct Case
    {
        int lineCount;
        const char* preset;
        int rows, crossing;
    };
    // Rows are lineCount / 4, held to 40 to 150 and to maxRows: 100 / 4 = 25 is raised to 40, and
    // 2000 / 4 = 500 ends at 150 even with maxRows=300. Columns default to 40 and stop at 120, and
    // 0 turns the crossing lines off. Halves round up, 60.5 to 61 and 10.5 to 11.
    for (const auto& c : { Case { 600, "maxRows=300", 150, 40 }, Case { 600, "maxRows=100; columns=0", 100, 0 },
                           Case { 600, "columns=120", 150, 120 }, Case { 600, "columns=500", 150, 120 },
                           Case { 100, "", 40, 40 }, Case { 2000, "maxRows=300", 150, 40 },
                           Case { 600, "maxRows=60.5; columns=10.5", 61, 11 } })
    {
        Rig rig ("wire_mesh", c.preset);
        const auto draws = rig.draw (plainFrame(), 1.0f / 60.0f, c.lineCount);
        ASSERT_EQ (draws.size(), 1u) << c.preset;
        const auto block = ribbonDraw (draws[0], c.rows + c.crossing);
        EXPECT_EQ (draws[0].call.textures[1], rig.device.textures[0].handle) << "the history on unit 1";
        EXPECT_FLOAT_EQ (block[11], (float) c.rows) << c.preset;
        EXPECT_FLOAT_EQ (block[15], (float) c.crossing) << c.preset;
        // 150 rows are the reference: there the gain is 0.0865, and with 40 rows it rises to about
        // 0.1675. The crossing lines have no part in it.
        EXPECT_NEAR (block[3], (0.45f * 0.7f + 0.55f) * 0.1f / std::sqrt ((float) c.rows / 150.0f), 1e-6f);
        EXPECT_FLOAT_EQ (block[16], 1.4f) << "ridge";
    }
}

/** Texture uploads the last frame made. */
std::vector<RecordingDevice::Upload> uploadsOf (Rig& rig, const ScriptFrame& f, float dt)
{
    // draw leaves the upload log alone, so it is emptied here; otherwise the 128 clearing rows
    // from createGpu would be counted as well.
    rig.device.uploads.clear();
    rig.draw (f, dt);
    return rig.device.uploads;
}

TEST (WireMesh, HistoryStartsBlackAndTakesAtMostFourRowsAFrame)
{
    // 120 rows a second is fast enough to reach the limit of four rows a frame at 30 fps.
    Rig rig ("wire_mesh", "flow=120");
    ASSERT_EQ (rig.device.textures.size(), 1u);
    const auto& texture = rig.device.textures[0];
    EXPECT_EQ (texture.width, 32);
    EXPECT_EQ (texture.height, 128);
    EXPECT_EQ (texture.format, render::TextureFormat::Rgba16f);
    EXPECT_EQ (texture.filter, 1);
    EXPECT_EQ (texture.wrap, 1) << "repeat: older rows wrap round";
    // Each upload covers 32 texels, one full row of the texture, so 128 of them fill its whole
    // height.
    ASSERT_EQ (rig.device.uploads.size(), 128u) << "cleared row by row before the first frame";
    for (const auto& u : rig.device.uploads)
        EXPECT_EQ (u.count, 32u);

    // 30 fps at 120 rows a second: four a frame
    int total = 0;
    for (int i = 0; i < 30; ++i)
    {
        const auto uploads = uploadsOf (rig, plainFrame(), 1.0f / 30.0f);
        EXPECT_LE (uploads.size(), 4u);
        // 120 x (1 / 30) may come out just below 4 in floating point, so the first frame may write
        // three rows and carry the rest over.
        EXPECT_GE (uploads.size(), i == 0 ? 3u : 4u);
        total += (int) uploads.size();
    }
    // One row short of 120 is allowed for the same reason: 3 + 29 x 4 = 119.
    EXPECT_GE (total, 119);

    // 10 fps wants twelve rows a frame: four are written and the rest dropped
    for (int i = 0; i < 3; ++i)
    {
        // 120 x 0.1 = 12 rows are due. If the eight left over were carried on, the backlog would
        // grow with every such frame and block[13] would not be 0.
        EXPECT_EQ (uploadsOf (rig, plainFrame(), 0.1f).size(), 4u);
        EXPECT_FLOAT_EQ (RecordingDevice::blockFloats (rig.device.draws[0])[13], 0.0f) << "no carried remainder";
    }

    // the next row is named in the block and wraps at 128
    Rig slow ("wire_mesh", "flow=40");
    // 40 x 0.05 = 2 rows are written, rows 0 and 1, so block[12] names row 2 as the next and
    // block[13], the fraction of a row still due, is near 0. The call is made for its draw, and
    // the returned uploads are not needed.
    uploadsOf (slow, plainFrame(), 0.05f);
    const auto block = RecordingDevice::blockFloats (slow.device.draws[0]);
    EXPECT_FLOAT_EQ (block[12], 2.0f);
    EXPECT_NEAR (block[13], 0.0f, 1e-5f);
}

TEST (WireMesh, ProcessorHistoryFillsFromTheFront)
{
    // the same scene in silence and with a loud spectrum for half a second: 4 rows of 24 hold the music
    Rig quiet ("wire_mesh"), loud ("wire_mesh");
    // The two inputs differ in the spectrum alone, so any difference between the pictures comes
    // from the rows it was written into.
    ScriptFrame silent, music;
    music.features.spectrum.fill (0.8f);
    RecordingCanvas q (320, 180), l (320, 180);
    // 33 frames at 60 fps are 0.55 s, or 4.4 rows: four whole rows, with enough margin on both
    // sides that rounding cannot change the number.
    for (int i = 0; i < 33; ++i) // 0.55 s at 8 rows a second
    {
        q = quiet.drawCpu (silent);
        l = loud.drawCpu (music);
    }
    // Taken after the loop, because each assignment to q or l replaces the calls these pointers
    // lead to.
    const auto ql = q.ofKind (RecordingCanvas::polylineCall), ll = l.ofKind (RecordingCanvas::polylineCall);
    ASSERT_EQ (ql.size(), ll.size());
    // 23 of the 24 rows at four pieces each make 92 polylines, of which the last 16 belong to the
    // four newest rows.
    ASSERT_EQ (ql.size(), 23u * 4) << "four pieces a row; the farthest row has faded out";
    EXPECT_EQ (q.counts[RecordingCanvas::glowCall], 1) << "the newest row glows";
    // rows are drawn far to near: all but the four newest are still the black history
    const size_t newest = 4 * 4;
    // Written as a sum because the sizes are unsigned: subtracting newest from a list shorter than
    // 16 would wrap round to a huge number.
    for (size_t i = 0; i + newest < ql.size(); ++i)
        EXPECT_EQ (ql[i]->points, ll[i]->points) << "far row piece " << i;
    for (size_t i = ql.size() - newest; i < ql.size(); ++i)
        EXPECT_NE (ql[i]->points, ll[i]->points) << "near row piece " << i;
}

TEST (MoonPulse, LineCountFollowsTheBudgetAndMaxLines)
{
    struct Case
    {
        int lineCount;
        const char* preset;
        int lines;
    };
    // The cases fit one line for each 75 of the budget, rounded down and at least one: 149 still
    // gives 1, 150 gives 2 and 600 gives 8. More budget adds none beyond 8, and maxLines lowers
    // the count, with 2.5 rounded to 3.
    for (const auto& c : { Case { 24, "", 1 }, Case { 149, "", 1 }, Case { 150, "", 2 }, Case { 600, "", 8 },
                           Case { 1200, "", 8 }, Case { 600, "maxLines=3", 3 }, Case { 600, "maxLines=2.5", 3 },
                           Case { 600, "maxLines=1", 1 } })
    {
        Rig rig ("moon_pulse", c.preset);
        const auto draws = rig.draw (plainFrame(), 1.0f / 60.0f, c.lineCount);
        // The crescent comes first and the lines second, and other tests rely on this order when
        // they index the draws. The batches of the line draw count as one, since Rig::draw joins
        // them.
        ASSERT_EQ (draws.size(), 2u);
        const auto& moon = draws[0].call;
        EXPECT_EQ (moon.program, rig.device.programNamed ("moon_pulse.crescent")->handle);
        EXPECT_EQ (moon.count, 3);
        EXPECT_EQ (moon.instances, 1);
        EXPECT_EQ (moon.primitive, render::Primitive::triangles);
        EXPECT_EQ (moon.textures[0], fakeGradient);
        // Eight floats, so the moon has a much smaller block than the 32 floats of the line draw.
        EXPECT_EQ (moon.sceneBlockSize, 32u);
        EXPECT_EQ (draws[1].call.program, rig.device.programNamed ("moon_pulse.line")->handle);
        const auto block = ribbonDraw (draws[1], c.lines);
        EXPECT_FLOAT_EQ (block[10], (float) c.lines) << c.preset;
    }
}

/** The scene y of every point the canvas drew in polylines, per call. */
std::vector<std::vector<float>> sceneYs (const RecordingCanvas& canvas, float h, int from = 0)
{
    std::vector<std::vector<float>> out;
    const auto lines = canvas.ofKind (RecordingCanvas::polylineCall);
    // from skips leading calls that are not wanted, such as the moon's two arcs. If there are no
    // calls beyond it, the result is empty.
    for (size_t i = (size_t) from; i < lines.size(); ++i)
    {
        std::vector<float> ys;
        // Pixel rows count downwards and scene y upwards, with 0 in the middle: at h = 180, pixel
        // 0 becomes 1, pixel 90 becomes 0 and pixel 180 becomes -1.
        for (size_t k = 1; k < lines[i]->points.size(); k += 2)
            ys.push_back ((h / 2.0f - lines[i]->points[k]) / (h / 2.0f));
        out.push_back (ys);
    }
    return out;
}

TEST (MoonPulse, SilenceLeavesFlatLinesLowInTheFrame)
{
    struct Case
    {
        int w, h;
        float y;
    };
    // The lines rest at -0.5 in a wide frame and lower, at -0.8, in a tall one.
    for (const auto& c : { Case { 1280, 720, -0.5f }, Case { 720, 1280, -0.8f } })
    {
        Rig rig ("moon_pulse");
        ScriptFrame silent;
        // The canvas has no default constructor, so it needs a size here although the loop
        // replaces it. The budget of 600 would allow eight lines, which lets the check below show
        // the processor's own limit of three.
        RecordingCanvas canvas (c.w, c.h);
        for (int i = 0; i < 10; ++i)
            canvas = rig.drawCpu (silent, c.w, c.h, 1.0f / 60.0f, 600);
        // the two arcs, then at most three lines
        const auto ys = sceneYs (canvas, (float) c.h, 2);
        ASSERT_EQ (ys.size(), 3u) << "at most three lines on the processor";
        // The lines are drawn from the lowest up, 0.005 apart, which is 1.8 pixels in the
        // 720-pixel-high frame.
        const float expected[3] = { c.y - 0.005f, c.y, c.y + 0.005f };
        for (size_t i = 0; i < 3; ++i)
            for (const float y : ys[i])
                EXPECT_NEAR (y, expected[i], 1e-4f) << "line " << i;

        // on the GPU the lines sit apart by the same ±0.005 and only the phase wiggle moves them
        const auto draws = rig.draw (silent, 1.0f / 60.0f, 600, c.w, c.h);
        // draws[0] is the crescent, so the line block is in draws[1].
        const auto block = RecordingDevice::blockFloats (draws[1]);
        EXPECT_FLOAT_EQ (block[5], 1.0f) << "no drop burst";
        EXPECT_FLOAT_EQ (block[9], 0.0f) << "no stereo spread";
        EXPECT_FLOAT_EQ (block[7], 0.0f) << "no bass";
    }
}

TEST (MoonPulse, TrailDimsMoonAndLinesByTheSameFactor)
{
    Rig shortTrail ("moon_pulse", "trail=0.2"), longTrail ("moon_pulse", "trail=0.8");
    // Both scenes draw one frame of the same input, so the preset is the only thing that can make
    // their brightness differ.
    const auto a = shortTrail.draw (plainFrame()), b = longTrail.draw (plainFrame());
    const float moonRatio = RecordingDevice::blockFloats (b[0])[3] / RecordingDevice::blockFloats (a[0])[3];
    const float lineRatio = RecordingDevice::blockFloats (b[1])[3] / RecordingDevice::blockFloats (a[1])[3];
    // The ratio is 0.25. Where a picture keeps the fraction d of itself each frame, light builds
    // up to 1 / (1 - d), five times at 0.8 and 1.25 times at 0.2; a quarter of the light makes
    // both end equally bright.
    EXPECT_NEAR (moonRatio, 0.2f / 0.8f, 1e-5f);
    EXPECT_NEAR (lineRatio, moonRatio, 1e-5f);
    EXPECT_FLOAT_EQ (longTrail.scene->feedback (longTrail.player.context).decay, 0.8f);
}

/** A frame whose waveforms are the given functions of the point index. */
template <typename L, typename R>
ScriptFrame waveFrame (L left, R right, float width = 0.0f)
{
    ScriptFrame f;
    // The analysis holds 256 points per channel, and the functions receive the index itself, so
    // sin(i x 0.1) makes about four periods across the wave.
    for (int i = 0; i < 256; ++i)
    {
        f.analysis.waveLeft[(size_t) i] = left (i);
        f.analysis.waveRight[(size_t) i] = right (i);
    }
    f.features.width = width;
    f.features.loudness = 0.4f;
    return f;
}

/** The wave scene's gain x height, from its block. */
float gainOf (const std::vector<RecordingDevice::Draw>& draws)
{
    // at() throws on an empty list, so a frame without a draw fails the test instead of reading
    // past the end.
    return RecordingDevice::blockFloats (draws.at (0))[6];
}

TEST (ProgressWave, ThreeLinesAndOneWaveUploadAFrame)
{
    Rig rig ("progress_wave");
    ASSERT_EQ (rig.device.textures.size(), 1u);
    const auto& wave = rig.device.textures[0];
    EXPECT_EQ (wave.width, 256);
    EXPECT_EQ (wave.height, 2);
    EXPECT_EQ (wave.format, render::TextureFormat::R16f);
    EXPECT_EQ (wave.filter, 1);
    EXPECT_EQ (wave.wrap, 0);
    for (int i = 0; i < 3; ++i)
    {
        // Cleared for each frame, so the count of one below holds for a single frame and would
        // also catch a second upload.
        rig.device.uploads.clear();
        const auto draws = rig.draw (plainFrame());
        ASSERT_EQ (draws.size(), 1u);
        ribbonDraw (draws[0], 3);
        EXPECT_EQ (draws[0].call.textures[1], wave.handle);
        ASSERT_EQ (rig.device.uploads.size(), 1u);
        EXPECT_TRUE (rig.device.uploads[0].texture);
        // The wave goes up in one piece, both rows of 256 texels together.
        EXPECT_EQ (rig.device.uploads[0].count, 512u) << "the whole 256 x 2";
    }
}

TEST (ProgressWave, GainClimbsInSilenceFallsFastOnALoudStepAndKeepsItsLimit)
{
    const auto zero = [] (int) { return 0.0f; };
    {
        // silence: towards min(maxGain, 8.33) with 1.5 s
        Rig rig ("progress_wave", "maxGain=12");
        std::vector<RecordingDevice::Draw> draws;
        // 90 frames are 1.5 s, one time constant. From a start of 1 the gain covers all but 1/e of
        // the 7.3333 to go, which gives about 5.64.
        for (int i = 0; i < 90; ++i)
            draws = rig.draw (waveFrame (zero, zero));
        EXPECT_NEAR (gainOf (draws), 8.3333f - 7.3333f * std::exp (-1.0f), 0.02f);
        // Another 15 s are ten more time constants, so the distance left is far below the
        // tolerance.
        for (int i = 0; i < 900; ++i)
            draws = rig.draw (waveFrame (zero, zero));
        EXPECT_NEAR (gainOf (draws), 8.3333f, 0.01f);
        // the lines lie flat: the middle on the centre line, the sides only parted by 0.015
        const auto ys = sceneYs (rig.drawCpu (waveFrame (zero, zero)), 180.0f);
        ASSERT_EQ (ys.size(), 3u);
        for (const float y : ys[2])
            EXPECT_NEAR (y, 0.0f, 1e-5f);
        EXPECT_NEAR (*std::max_element (ys[1].begin(), ys[1].end()), 0.015f, 1e-5f);
        EXPECT_NEAR (*std::min_element (ys[0].begin(), ys[0].end()), -0.015f, 1e-5f);
    }
    {
        Rig rig ("progress_wave", "smooth=0.01");
        // Ten seconds of silence bring the gain up to its limit, so the loud step starts from the
        // highest value it can fall from.
        for (int i = 0; i < 600; ++i)
            rig.draw (waveFrame (zero, zero));
        EXPECT_NEAR (gainOf (rig.device.draws), 6.0f, 0.01f) << "the default limit";
        const auto loud = waveFrame ([] (int i) { return 0.8f * std::sin ((float) i * 0.1f); },
                                     [] (int i) { return 0.8f * std::sin ((float) i * 0.1f); });
        // 15 frames are 0.25 s; the 45 after them complete one second, by which time the gain
        // counts as settled.
        for (int i = 0; i < 15; ++i)
            rig.draw (loud);
        const float after = gainOf (rig.device.draws);
        for (int i = 0; i < 45; ++i)
            rig.draw (loud);
        const float settled = gainOf (rig.device.draws);
        EXPECT_GT (settled, 1.2f);
        EXPECT_LT (settled, 1.35f) << "about 1 / 0.8";
        // From 6 down to about 1.25 the fall is 4.75, so after a quarter of a second less than 1.9
        // of it may remain, a gain below roughly 3.15.
        EXPECT_LT (after - settled, 0.4f * (6.0f - settled)) << "most of the way down within 0.25 s";
    }
    {
        // lowering maxGain brings the gain down to the new limit
        Rig rig ("progress_wave");
        for (int i = 0; i < 600; ++i)
            rig.draw (waveFrame (zero, zero));
        // Applied to the running scene without creating it anew. The input stays silent, which by
        // itself would hold the gain up, so the drop to 2 can only come from the new limit.
        ParameterValues lower;
        lower.set ("maxGain", 2.0f);
        rig.scene->applyParameters (lower);
        for (int i = 0; i < 600; ++i)
            rig.draw (waveFrame (zero, zero));
        EXPECT_NEAR (gainOf (rig.device.draws), 2.0f, 0.01f);
    }
}

TEST (ProgressWave, LongFrameStepsSmoothAsATenthOfASecond)
{
    const auto wave = waveFrame ([] (int i) { return 0.5f * std::sin ((float) i * 0.05f); },
                                 [] (int i) { return 0.3f * std::cos ((float) i * 0.07f); });
    Rig longStep ("progress_wave"), tenth ("progress_wave");
    const auto a = longStep.draw (wave, 0.25f);
    const auto b = tenth.draw (wave, 0.1f);
    // Compared exactly: if the step is cut to 0.1 s, both scenes do the same arithmetic and no
    // tolerance is needed.
    EXPECT_EQ (gainOf (a), gainOf (b));
    // Both rigs have drawn one GPU frame by now, so this second step starts from equal states and
    // also covers the processor's path.
    const auto ca = longStep.drawCpu (wave, 320, 180, 0.25f), cb = tenth.drawCpu (wave, 320, 180, 0.1f);
    EXPECT_EQ (sceneYs (ca, 180.0f), sceneYs (cb, 180.0f));
    // A shorter step must give another gain; otherwise the equality above would also hold for a
    // scene that ignores the frame time. The temporary rig lives until the end of the statement,
    // and the returned draws are copies.
    const auto c = Rig ("progress_wave").draw (wave, 0.05f);
    EXPECT_NE (gainOf (c), gainOf (b));
}

TEST (ProgressWave, SideLinesPartFromTheMiddleAndMonoGivesOneShape)
{
    const auto shape = [] (int i) { return 0.3f * std::sin ((float) i * 0.08f); };
    struct Case
    {
        const char* preset;
        float width;
        float part; // scene units between the middle line and each side line, away from the ends
    };
    // part is 0.5 x (0.03 + 0.12 x stereo x width): 0.015 at stereo 0 whatever the width, 0.045 at
    // the default of 1 and 0.075 at 2.
    for (const auto& c : { Case { "stereo=0", 0.7f, 0.015f }, Case { "", 0.5f, 0.5f * (0.03f + 0.12f * 0.5f) },
                           Case { "stereo=2", 0.5f, 0.5f * (0.03f + 0.24f * 0.5f) } })
    {
        Rig rig ("progress_wave", c.preset);
        RecordingCanvas canvas (320, 180);
        for (int i = 0; i < 30; ++i)
            canvas = rig.drawCpu (waveFrame (shape, shape, c.width));
        const auto ys = sceneYs (canvas, 180.0f);
        ASSERT_EQ (ys.size(), 3u) << "right, left, middle";
        const auto &right = ys[0], &left = ys[1], &middle = ys[2];
        ASSERT_EQ (middle.size(), 128u);
        for (size_t k = 0; k < 128; ++k)
        {
            const float f = (float) k / 127.0f;
            // The side lines meet the middle one at both ends and part fully over the outer 6
            // percent: point 0 gives 0, point 4 about 0.52, and points 8 to 119 give 1.
            const float ramp = std::min (1.0f, (1.0f - f) / 0.06f) * std::min (1.0f, f / 0.06f);
            EXPECT_NEAR (left[k] - middle[k], c.part * ramp, 2e-5f) << c.preset << " point " << k;
            EXPECT_NEAR (middle[k] - right[k], c.part * ramp, 2e-5f) << c.preset << " point " << k;
        }
        // Without this, a flat wave would pass the distance checks above just as well.
        EXPECT_GT (*std::max_element (middle.begin(), middle.end()), 0.05f) << "the wave swings";
        // GPU block: stereo width x stereo
        const auto draws = rig.draw (waveFrame (shape, shape, c.width));
        // Solves the formula for part back to stereo x width: 0.045 gives (0.09 - 0.03) / 0.12 =
        // 0.5, 0.075 gives 1 and 0.015 gives 0.
        EXPECT_NEAR (RecordingDevice::blockFloats (draws[0])[5], (c.part / 0.5f - 0.03f) / 0.12f, 1e-5f);
    }
}

} // namespace
} // namespace vek::visual::v1::test
