/*
 * Checks the synth horizon scene from three sides: the block of floats it hands to its programs,
 * the pictures those programs draw from a hand-made block, and the shapes its processor path puts
 * on a canvas. HorizonRun feeds scripted frames to one scene, whose travel, hills and seed carry
 * over between frames. ProgramRig opens a single program by name and draws it with a block from
 * horizonBlock, so the slot numbers there must agree with those the scene writes. The processor
 * tests find the ridge and the grid lines by their point counts.
 */
#include "FrameScript.h"
#include "ProgramRig.h"
#include "RecordingCanvas.h"
#include "RecordingDevice.h"

#include "Visual/Contract/ParameterValues.h"
#include "Visual/Scenes/BuiltIn/NeonRetro/SynthHorizon.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vek::visual::v1::test
{
namespace
{
std::unique_ptr<Scene> horizonWith (const char* preset)
{
    return withPreset (scenes::createSynthHorizon(), preset);
}

// Holds what must outlive a frame: the scene with its travel and hills, and the player with its
// clock. A test that sets seed must do so before the first frame, since the scene reads it once.
struct HorizonRun
{
    std::unique_ptr<Scene> scene;
    RecordingDevice device;
    ScriptPlayer player;
    std::uint64_t seed = 0x1234;

    explicit HorizonRun (const char* preset = "") : scene (horizonWith (preset))
    {
        std::string error;
        // EXPECT rather than ASSERT, because a fatal assertion returns from the function and
        // cannot be used in a constructor.
        EXPECT_TRUE (scene->createGpu (device, error)) << error;
    }

    FrameContext next (const ScriptFrame& f, float dt, int w, int h)
    {
        // Works on a copy, so the seed and any later change by a test, such as scaleDpi, do not
        // reach the player's own context.
        FrameContext c = player.step (f, dt, w, h);
        c.seed = seed;
        return c;
    }

    /** The block of one GPU frame. */
    std::vector<float> frame (const ScriptFrame& f, float dt = 1.0f / 30.0f, int w = 320, int h = 180)
    {
        scene->draw (device, next (f, dt, w, h));
        auto b = RecordingDevice::blockFloats (device.draws.back());
        // Draws would otherwise pile up over thousands of frames. Tests that need the calls
        // themselves use next and draw instead of this method.
        device.draws.clear();
        return b;
    }
};

// A bpm of 0 means no tempo. Intensity and bass are fixed, so frames from different calls differ
// only in their beat.
ScriptFrame tempoAt (float bpm, float beatPhase)
{
    ScriptFrame f;
    f.rhythm.bpm = bpm;
    f.rhythm.beatPhase = beatPhase;
    f.features.intensity = 0.6f;
    f.features.bass = 0.5f;
    return f;
}

TEST (SynthHorizon, SkyThenGridFromOneBlock)
{
    HorizonRun run ("lineWidth=2; brightness=2");
    const auto* sky = run.device.programNamed ("nr_synth_horizon_sky");
    const auto* grid = run.device.programNamed ("nr_synth_horizon_grid");
    ASSERT_NE (sky, nullptr);
    ASSERT_NE (grid, nullptr);
    EXPECT_TRUE (sky->vertex.empty()) << "the sky is a full-screen pass";
    EXPECT_FALSE (grid->vertex.empty());
    EXPECT_EQ (sky->kits, 1);
    EXPECT_EQ (grid->kits, 1);

    FrameContext c = run.next ({}, 1.0f / 30.0f, 1920, 1080);
    c.scaleDpi = 1.5f;
    run.scene->draw (run.device, c);
    ASSERT_EQ (run.device.draws.size(), 2u);
    const auto& first = run.device.draws[0].call;
    const auto& second = run.device.draws[1].call;
    EXPECT_EQ (first.primitive, render::Primitive::triangles);
    EXPECT_EQ (first.count, 3);
    EXPECT_EQ (first.instances, 1);
    EXPECT_EQ (second.primitive, render::Primitive::triangleStrip);
    EXPECT_EQ (second.first, 0u);
    // A strip of 98 vertices is 96 triangles, drawn 85 times. With neither a vertex nor an
    // instance buffer, the vertex program has to place them from its indices, so these counts and
    // the shader belong together.
    EXPECT_EQ (second.count, 98);
    EXPECT_EQ (second.instances, 85);
    EXPECT_EQ (second.vertexBuffer, 0u);
    EXPECT_EQ (second.instanceBuffer, 0u);
    for (const auto* call : { &first, &second })
    {
        EXPECT_EQ (call->blend, render::BlendMode::additive);
        // 112 bytes are 28 floats, the length horizonBlock builds.
        EXPECT_EQ (call->sceneBlockSize, 112u);
    }
    const auto a = RecordingDevice::blockFloats (run.device.draws[0]);
    EXPECT_EQ (a, RecordingDevice::blockFloats (run.device.draws[1]));
    // The parts are lineWidth 2, the base 0.75, 1.5 for 1080 rows and 1.5 for the DPI scale, 3.375
    // px in all. The small frame below comes to 2 x 0.75 x 0.7 = 1.05 px.
    EXPECT_NEAR (a[7], 2.0f * 0.75f * 1.5f * 1.5f, 1e-5f) << "line half width at 1080 rows, scaleDpi 1.5";
    EXPECT_NEAR (a[8], (0.55f + 0.45f * 0.7f) * 2.0f, 1e-5f);
    // Ages have no empty value, so a large number stands for an event that has not happened: 100
    // for the drop, 10 for the beat.
    EXPECT_FLOAT_EQ (a[6], 100.0f) << "no drop yet";
    EXPECT_FLOAT_EQ (a[3], 10.0f) << "no tempo";

    HorizonRun small ("lineWidth=2");
    EXPECT_NEAR (small.frame ({})[7], 2.0f * 0.75f * 0.7f, 1e-5f) << "the 0.7 floor at 180 rows";
}

// The sky program is made first, so its failure must stop createGpu before the grid is asked for.
// The same scene object then tries again on another device, where the second program fails, and
// releasing twice must still leave a count of 0.
TEST (SynthHorizon, AFailedSkyMakesNoGridAndReleaseLeavesNothing)
{
    auto scene = scenes::createSynthHorizon();
    RecordingDevice device;
    device.failProgramAt = 1;
    std::string error;
    EXPECT_FALSE (scene->createGpu (device, error));
    EXPECT_NE (error.find ("nr_synth_horizon_sky"), std::string::npos) << error;
    EXPECT_EQ (device.programNamed ("nr_synth_horizon_grid"), nullptr);

    RecordingDevice second;
    second.failProgramAt = 2;
    EXPECT_FALSE (scene->createGpu (second, error));
    scene->releaseGpu (second);
    scene->releaseGpu (second);
    EXPECT_EQ (second.liveObjectCount(), 0u);
}

TEST (SynthHorizon, TheSeedPicksTheRangeOnceAtTheFirstAdvance)
{
    HorizonRun a, b, same;
    a.seed = 1000; // 1000 mod 997 = 3
    b.seed = 2;
    same.seed = 1000;
    const auto first = a.frame ({});
    EXPECT_NEAR (first[10], 3.0f * 0.37f, 1e-5f);
    EXPECT_NEAR (b.frame ({})[10], 2.0f * 0.37f, 1e-5f);
    EXPECT_EQ (same.frame ({}), first) << "the same seed, the same frame";
    a.seed = 5;
    EXPECT_NEAR (a.frame ({})[10], 3.0f * 0.37f, 1e-5f) << "kept for the scene object's life";
}

TEST (SynthHorizon, AllSpeedsZeroStandStill)
{
    HorizonRun run ("speed=0; sectionSpeed=0; buildSpeed=0");
    // Full intensity and a full build-up would push the flight on through sectionSpeed and
    // buildSpeed if either of them were not 0.
    ScriptFrame loud = tempoAt (0.0f, 0.0f);
    loud.features.intensity = 1.0f;
    loud.rhythm.buildUp = 1.0f;
    RecordingCanvas first (320, 180), last (320, 180);
    for (int i = 0; i < 60; ++i)
    {
        const auto c = run.next (loud, 1.0f / 30.0f, 320, 180);
        run.scene->draw (run.device, c);
        auto& canvas = i == 0 ? first : last;
        // The canvas named last is reused for frames 1 to 59, so it is emptied each time to hold
        // the final frame alone.
        canvas.calls.clear();
        run.scene->drawCpu (canvas, { 0, 0, 320, 180 }, c);
    }
    const auto b = RecordingDevice::blockFloats (run.device.draws.back());
    EXPECT_FLOAT_EQ (b[1], 0.3f);
    EXPECT_FLOAT_EQ (b[0], 0.3f);
    // the grid lines are the 32-point polylines; the sun's stripes may still sink
    std::vector<std::vector<float>> linesFirst, linesLast;
    // Points are stored as x, y pairs, so 32 points are 64 floats.
    for (const auto* canvas : { &first, &last })
        for (const auto& call : canvas->calls)
            if (call.kind == RecordingCanvas::polylineCall && call.points.size() == 64)
                (canvas == &first ? linesFirst : linesLast).push_back (call.points);
    // Two empty lists would compare equal, so the test first makes sure there are lines to
    // compare.
    EXPECT_FALSE (linesFirst.empty());
    EXPECT_EQ (linesFirst, linesLast);
}

// Builds a block in the scene's own slot order: travel 3.3 puts 0.3 in slot 0 and 3.3 in slot 1.
// Slots not set here stay 0, among them the sixteen hill heights from slot 12 on, so pictures
// drawn from it have flat hills.
std::vector<float> horizonBlock (float travel, float beatAge, float seedOffset)
{
    std::vector<float> b (28, 0.0f);
    b[0] = travel - std::floor (travel);
    b[1] = travel;
    b[2] = 0.9f;
    b[3] = beatAge;
    b[7] = 0.75f * 0.7f;
    b[8] = 1.0f;
    b[9] = 0.3f;
    b[10] = seedOffset;
    return b;
}

// Repeats the geometry of the scene's own grid call for drawing through the rig; it must change
// together with the counts checked in SkyThenGridFromOneBlock.
void gridGeometry (render::DrawCall& call)
{
    call.primitive = render::Primitive::triangleStrip;
    call.count = 98;
    call.instances = 85;
}

// the road near the viewer: the middle third of the width, the lowest third of the rows (read top first)
long roadDifference (const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, int w, int h)
{
    long sum = 0;
    // At 320 x 180 this covers rows 120 to 179 and columns 106 to 212.
    for (int y = h - h / 3; y < h; ++y)
        for (int x = w / 3; x < 2 * w / 3; ++x)
            for (int k = 0; k < 3; ++k)
            {
                // Four bytes per pixel; k stops at 2, so alpha is left out of the sum.
                const size_t i = ((size_t) y * (size_t) w + (size_t) x) * 4 + (size_t) k;
                sum += std::abs ((int) a[i] - (int) b[i]);
            }
    return sum;
}

TEST (SynthHorizon, GridPicturesOnTheGpu)
{
    auto scene = scenes::createSynthHorizon();
    ProgramRig rig;
    ASSERT_TRUE (rig.open (*scene, "nr_synth_horizon_grid", 320, 180));

    // just past the wrap travel is 0.3 where it would have been 2000.3: the lines across the road stay put
    auto unwrapped = horizonBlock (0.3f, 10.0f, 0.0f);
    // Only slot 1 is replaced. Passing 2000.3 to horizonBlock would round the fraction to about
    // 0.30005, and the pictures could then differ for that reason alone, while the check below
    // wants a difference of exactly 0.
    unwrapped[1] = 2000.3f;
    const auto before = rig.draw (unwrapped, gridGeometry);
    EXPECT_GT (ProgramRig::difference (before, std::vector<std::uint8_t> (before.size(), 0)), 1000) << "a grid shows";
    EXPECT_EQ (roadDifference (before, rig.draw (horizonBlock (0.3f, 10.0f, 0.0f), gridGeometry), rig.w, rig.h), 0);
    EXPECT_GT (roadDifference (before, rig.draw (horizonBlock (0.1f, 10.0f, 0.0f), gridGeometry), rig.w, rig.h), 100)
        << "while another fraction moves them";

    // a fresh beat front shows; at the beat age of no tempo it does not
    const auto front = rig.draw (horizonBlock (3.3f, 0.2f, 0.0f), gridGeometry);
    const auto none = rig.draw (horizonBlock (3.3f, 10.0f, 0.0f), gridGeometry);
    EXPECT_GT (ProgramRig::difference (front, none), 1000);
}

TEST (SynthHorizon, WithoutATempoNoBeatFront)
{
    HorizonRun a, b, beat;
    std::vector<float> ba, bb, bt;
    for (int i = 0; i < 10; ++i)
    {
        ba = a.frame (tempoAt (0.0f, 0.0f));
        bb = b.frame (tempoAt (0.0f, 0.5f));
        bt = beat.frame (tempoAt (120.0f, 0.4f));
    }
    EXPECT_FLOAT_EQ (ba[3], 10.0f);
    EXPECT_EQ (ba, bb) << "the beat phase alone changes nothing";
    // The beat age is the phase times the beat length: at 120 bpm a beat lasts 0.5 s, so phase 0.4
    // is 0.2 s after the beat.
    EXPECT_NEAR (bt[3], 0.2f, 1e-5f);

    auto scene = scenes::createSynthHorizon();
    ProgramRig rig;
    ASSERT_TRUE (rig.open (*scene, "nr_synth_horizon_grid", 320, 180));
    EXPECT_EQ (ProgramRig::difference (rig.draw (ba, gridGeometry), rig.draw (bb, gridGeometry)), 0);
    EXPECT_GT (ProgramRig::difference (rig.draw (ba, gridGeometry), rig.draw (bt, gridGeometry)), 1000)
        << "with a tempo the front races out";
}

TEST (SynthHorizon, TravelWrapsAt2000KeepingItsFraction)
{
    HorizonRun run ("speed=4; sectionSpeed=4; buildSpeed=6");
    ScriptFrame fast;
    fast.features.intensity = 1.0f;
    fast.rhythm.buildUp = 1.0f;
    std::vector<float> previous = run.frame (fast, 0.1f);
    float lastStep = 0.0f;
    bool wrapped = false;
    // The bound of 3000 frames, 300 s of flight, only ends the test if the wrap never comes.
    for (int i = 0; i < 3000 && ! wrapped; ++i)
    {
        const auto b = run.frame (fast, 0.1f);
        const float step = b[1] - previous[1];
        if (step < 0.0f)
        {
            wrapped = true;
            // Going from 1999.5 to 0.9 is a step of -1998.6; adding the period gives 1.4, which
            // must match the step before, as the speed has settled by then.
            EXPECT_NEAR (step + 2000.0f, lastStep, 0.01f) << "one period less";
            float fractionStep = b[0] - previous[0];
            // Brings the change into 0 to 1: a fraction going from 0.9 to 0.3 changes by -0.6,
            // which becomes 0.4, the fraction of a 1.4 step.
            fractionStep -= std::floor (fractionStep);
            EXPECT_NEAR (fractionStep, lastStep - std::floor (lastStep), 0.01f) << "the fraction moves on as before";
            EXPECT_GE (b[1], 0.0f);
        }
        lastStep = step;
        previous = b;
    }
    EXPECT_TRUE (wrapped);
}

TEST (SynthHorizon, TwoSeedsTwoRanges)
{
    auto scene = scenes::createSynthHorizon();
    ProgramRig rig;
    ASSERT_TRUE (rig.open (*scene, "nr_synth_horizon_sky", 320, 180));
    const auto one = rig.draw (horizonBlock (1.0f, 10.0f, scenes::horizonSeedOffset (1)));
    const auto two = rig.draw (horizonBlock (1.0f, 10.0f, scenes::horizonSeedOffset (2)));
    // Drawing the first seed again must give the same picture, so the differences counted below
    // come from the seed and not from the drawing.
    EXPECT_EQ (ProgramRig::difference (one, rig.draw (horizonBlock (1.0f, 10.0f, scenes::horizonSeedOffset (1)))), 0);

    // the ridge band: from the highest ridge (below s.y = 0.27) down to the horizon (s.y = -0.12); rows top first
    const int y0 = (int) ((1.0f - 0.27f) / 2.0f * 180.0f), y1 = (int) ((1.0f + 0.12f) / 2.0f * 180.0f);
    // At 180 rows the band is rows 65 to 99, so total is 35 x 320 = 11200 and more than 224 pixels
    // must differ.
    long differing = 0, total = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = 0; x < 320; ++x)
        {
            const size_t i = ((size_t) y * 320 + (size_t) x) * 4;
            // A pixel counts once, however many of its three colours differ.
            differing += one[i] != two[i] || one[i + 1] != two[i + 1] || one[i + 2] != two[i + 2] ? 1 : 0;
            ++total;
        }
    EXPECT_GT (differing, total / 50) << differing << " of " << total;

    HorizonRun a, b;
    a.seed = 1;
    b.seed = 2;
    RecordingCanvas ca (320, 180), cb (320, 180);
    a.scene->drawCpu (ca, { 0, 0, 320, 180 }, a.next ({}, 0.03f, 320, 180));
    b.scene->drawCpu (cb, { 0, 0, 320, 180 }, b.next ({}, 0.03f, 320, 180));
    // The ridge is the first polyline of 64 points, 128 floats. An empty result means none was
    // drawn, which the assertion below rules out before the two are compared.
    auto ridgeOf = [] (const RecordingCanvas& c) {
        for (const auto& call : c.calls)
            if (call.kind == RecordingCanvas::polylineCall && call.points.size() == 128)
                return call.points;
        return std::vector<float> {};
    };
    ASSERT_FALSE (ridgeOf (ca).empty());
    EXPECT_NE (ridgeOf (ca), ridgeOf (cb)) << "the processor ridge too";
}

TEST (SynthHorizon, SilenceSinksTheHillsWithinASecond)
{
    HorizonRun run;
    ScriptFrame loud;
    loud.features.spectrum.fill (1.0f);
    loud.features.bass = 1.0f;
    std::vector<float> b;
    // 60 frames at 1/30 s are 2 s of full sound, enough for the hills in slots 12 to 27 to rise.
    // The 30 silent frames further down are the one second they have to sink.
    for (int i = 0; i < 60; ++i)
        b = run.frame (loud);
    for (int j = 0; j < 16; ++j)
        EXPECT_GT (b[12 + (size_t) j], 0.7f) << "hill " << j;
    EXPECT_GT (b[2], 1.2f);
    for (int i = 0; i < 30; ++i)
        b = run.frame ({});
    for (int j = 0; j < 16; ++j)
        EXPECT_LT (b[12 + (size_t) j], 0.03f) << "hill " << j;
    EXPECT_NEAR (b[2], 0.45f, 0.001f) << "the grid glow back at gridGlow";
}

TEST (SynthHorizon, ATallFrameRaisesTheSkysHorizon)
{
    // the horizon line glows on its row: clip -0.12 in a wide frame, -0.2 (scene -0.2 / aspect) in a 9:16 one
    struct Case
    {
        int w, h;
        float clipY;
    };
    // The 9:16 value is -0.2 / 0.5625 in scene units, about -0.356; multiplied by the aspect it is
    // -0.2 in clip space again.
    for (const Case c : { Case { 320, 180, -0.12f }, Case { 180, 320, -0.2f } })
    {
        auto scene = scenes::createSynthHorizon();
        ProgramRig rig;
        ASSERT_TRUE (rig.open (*scene, "nr_synth_horizon_sky", c.w, c.h));
        const auto sky = rig.draw (horizonBlock (1.0f, 10.0f, 0.0f));
        // Clip y runs up and rows run down: -0.12 at 180 rows is row 101, and -0.2 at 320 rows is
        // row 192.
        const int expected = (int) std::lround ((1.0f - c.clipY) / 2.0f * (float) c.h); // rows top first
        int brightest = -1, best = -1;
        for (int y = expected - 8; y <= expected + 8; ++y)
        {
            // Reads a single column close to the left edge. The sum of the three colours is an
            // int, so it can pass 255, and on equal sums the upper row is kept.
            const auto* p = &sky[((size_t) y * (size_t) c.w + 3) * 4];
            const int v = p[0] + p[1] + p[2];
            if (v > best)
            {
                best = v;
                brightest = y;
            }
        }
        EXPECT_NEAR (brightest, expected, 1) << c.w << "x" << c.h;
    }
}

struct FrameCase
{
    int w, h;
    float horizon; // scene units
    float sunRadius; // scene units
    float camera;
};

TEST (SynthHorizon, ProcessorFraming)
{
    const FrameCase cases[] = {
        { 1280, 720, -0.12f, 0.42f, 0.55f },
        { 720, 1280, -0.12f + 0.12f - 0.2f / 0.5625f, 0.72f, 1.3f },
    };
    for (const auto& fc : cases)
    {
        HorizonRun run;
        RecordingCanvas canvas (fc.w, fc.h);
        const auto c = run.next ({}, 0.03f, fc.w, fc.h);
        // Both paths get the same context, so the travel fraction read from the block also
        // describes the lines on the canvas.
        run.scene->draw (run.device, c);
        run.scene->drawCpu (canvas, { 0, 0, (float) fc.w, (float) fc.h }, c);
        const float fraction = RecordingDevice::blockFloats (run.device.draws.back())[0];
        // F is the length of one scene unit in pixels and G the horizon's row. 1280 x 720 gives F
        // = 360 and G = 403.2; 720 x 1280 also gives F = 360, now from the width, and G = 768.
        const float F = std::min (1.0f, (float) fc.w / (float) fc.h) * (float) fc.h / 2.0f;
        const float G = (float) fc.h / 2.0f - fc.horizon * F;
        const RecordingCanvas::Call* glow = nullptr;
        const RecordingCanvas::Call* horizonLine = nullptr;
        for (size_t i = 0; i < canvas.calls.size(); ++i)
        {
            const auto& call = canvas.calls[i];
            if (glow == nullptr && call.kind == RecordingCanvas::circleCall)
                glow = &call;
            // The horizon line has no mark of its own and is found as the call right after the
            // ridge, so a shape drawn between the two would break this search.
            if (call.kind == RecordingCanvas::polylineCall && call.points.size() == 128 && i + 1 < canvas.calls.size())
                horizonLine = &canvas.calls[i + 1];
        }
        ASSERT_NE (glow, nullptr);
        ASSERT_NE (horizonLine, nullptr);
        EXPECT_NEAR (glow->size, 1.05f * fc.sunRadius * F, 0.01f) << fc.w << "x" << fc.h;
        EXPECT_NEAR (horizonLine->points[1], G - 0.6f, 0.01f);
        // the nearest line across sits (camera height) x 1.5 / depth below the horizon on the road
        float lowest = 0.0f;
        // Index 33 is the y of point 16 of 32, about the middle of the line, and the largest y is
        // the lowest on the screen.
        for (const auto& call : canvas.calls)
            if (call.kind == RecordingCanvas::polylineCall && call.points.size() == 64)
                lowest = std::max (lowest, call.points[33]);
        // The nearest line lies one spacing ahead less the fraction already flown. At a fraction
        // of 0.25 the depth is 0.75, and the wide camera gives 0.55 x 1.5 / 0.75 = 1.1 units, 396
        // px below the horizon.
        const float zd = 1.0f - fraction;
        EXPECT_NEAR (lowest, G + fc.camera * 1.5f / zd * F, 1.0f);
    }
}

} // namespace
} // namespace vek::visual::v1::test
