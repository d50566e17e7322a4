/*
 * Checks the six full-screen scenes against a recording device instead of a real GPU: what they
 * create, the one draw they issue, the feedback hint they return and the scene block they fill.
 * The drawing and feedback tests build a scene from a key and preset text, let a new ScriptPlayer
 * turn a ScriptFrame into the frame context, and compare the outcome with literal numbers.
 * createGpu comes before draw, while the hint is asked for without any GPU objects. Preset values
 * therefore show up in two places, the block for the shader and the hint for trail and motion.
 */
#include "FullScreenTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

namespace vek::visual::v1::test
{
namespace
{

// Only the failed-program test loops over this list; the other tests name the keys in their own
// tables, so a new scene needs a row in those as well.
const char* const fullScreenKeys[] = { "waves", "rings", "nebula", "cymatics", "caustics", "ferro" };

TEST (FullScreenScenes, OneProgramOnTheFullScreenTriangleAndOneAdditiveDraw)
{
    struct Case
    {
        const char* key;
        std::uint8_t kits;
        // A multiple of 16 bytes: 48 is twelve floats and 32 is eight, matching the lengths of the
        // rows in the block test below.
        std::uint32_t blockBytes;
        bool square = false; // its own vertex stage: the square around what it shows, a strip of four corners
    };
    const Case cases[] = { { "waves", 1, 48 },    { "rings", 1, 32 },    { "nebula", 3, 32 },
                           { "cymatics", 1, 32 }, { "caustics", 1, 32 }, { "ferro", 1, 48, true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.key);
        auto scene = sceneWith (c.key);
        RecordingDevice device;
        std::string error;
        ASSERT_TRUE (scene->createGpu (device, error)) << error;
        // Fatal, because the lines below index programs[0]; a failure here also ends the loop, so
        // later scenes are not checked in that run.
        ASSERT_EQ (device.programs.size(), 1u);
        EXPECT_EQ (device.programs[0].name, c.key);
        EXPECT_EQ (device.programs[0].hasVertex, c.square) << "else the engine's full-screen triangle";
        EXPECT_EQ (device.programs[0].kits, c.kits);
        EXPECT_NE (device.programs[0].fragment.find ("VekScene"), std::string::npos);
        // With no buffers made, the draw below must name buffer 0 for both vertices and instances.
        EXPECT_TRUE (device.buffers.empty());
        EXPECT_TRUE (device.textures.empty());

        ScriptPlayer player;
        scene->draw (device, player.step (busyFrame(), 1.0f / 60.0f, 320, 180));
        ASSERT_EQ (device.draws.size(), 1u);
        const auto& call = device.draws[0].call;
        EXPECT_EQ (call.program, device.programs[0].handle);
        EXPECT_EQ (call.primitive, c.square ? render::Primitive::triangleStrip : render::Primitive::triangles);
        EXPECT_EQ (call.first, 0u);
        // Three vertices make the single triangle that covers the target; ferro's four make a
        // strip of two triangles.
        EXPECT_EQ (call.count, c.square ? 4 : 3);
        EXPECT_EQ (call.instances, 1);
        EXPECT_EQ (call.vertexBuffer, 0u);
        EXPECT_EQ (call.instanceBuffer, 0u);
        EXPECT_EQ (call.blend, render::BlendMode::additive);
        EXPECT_EQ (call.sceneBlockSize, c.blockBytes);
        // The size stated in the call and the bytes actually recorded are checked separately, so
        // the two cannot drift apart.
        EXPECT_EQ (device.draws[0].block.size(), c.blockBytes);

        scene->releaseGpu (device);
        EXPECT_EQ (device.liveObjectCount(), 0u);
        // A second release must do nothing: no handle may be given back twice and the live count
        // has to stay at zero.
        scene->releaseGpu (device);
        EXPECT_EQ (device.liveObjectCount(), 0u);
    }
}

TEST (FullScreenScenes, FailedProgramIsReportedUnchanged)
{
    for (const char* key : fullScreenKeys)
    {
        auto scene = sceneWith (key);
        RecordingDevice device;
        // Makes the first program creation fail, which is the only one these scenes ask for.
        device.failProgramAt = 1;
        std::string error;
        EXPECT_FALSE (scene->createGpu (device, error)) << key;
        // The scene has to pass the device's text on whole, for example "waves: fragment: failed
        // on request", without adding a prefix of its own.
        EXPECT_EQ (error, std::string (key) + ": fragment: failed on request");
        // Releasing after a failed createGpu must be allowed and leave nothing behind.
        scene->releaseGpu (device);
        EXPECT_EQ (device.liveObjectCount(), 0u) << key;
    }
}

TEST (FullScreenScenes, FeedbackHints)
{
    struct Case
    {
        const char* what;
        const char* key;
        const char* preset;
        int width, height;
        float macro1, macro2, mid, bass, stereoWidth;
        FeedbackHint hint;
    };
    // The hint columns are decay, zoom, rotate, driftX, driftY and swirl. Rings turn by spin times
    // the stereo width's distance from 0.3: 0.02 * (0.1 - 0.3) = -0.004 and 0.02 * (0.8 - 0.3) =
    // 0.01. Their zoom adds bassZoom times bass, 0.04 * 0.5 = 0.02, to the base 1.012, and 0.012
    // more with macro 1 full up. Waves move the same 0.0035 either way, along +x in landscape and
    // -y in portrait.
    const Case cases[] = {
        { "waves trails at the top", "waves", "trails=0.6", 1920, 1080, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f,
          { 0.98f, 1.0f, 0.0f, 0.0015f, 0.0f, 0.0f } },
        { "waves drift in landscape", "waves", "drift=0.002", 1920, 1080, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f,
          { 0.55f, 1.0f, 0.0f, 0.0035f, 0.0f, 0.0f } },
        { "waves square counts as landscape", "waves", "", 500, 500, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
          { 0.55f, 1.0f, 0.0f, 0.0015f, 0.0f, 0.0f } },
        { "waves in portrait drift down", "waves", "drift=0.002", 1080, 1920, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f,
          { 0.55f, 1.0f, 0.0f, 0.0f, -0.0035f, 0.0f } },
        { "rings at width 0.3 do not turn", "rings", "", 1280, 720, 0.0f, 0.0f, 0.0f, 0.0f, 0.3f,
          { 0.5f, 1.012f, 0.0f, 0.0f, 0.0f, 0.0f } },
        { "rings below 0.3 turn back", "rings", "spin=0.02", 1280, 720, 0.0f, 0.0f, 0.0f, 0.0f, 0.1f,
          { 0.5f, 1.012f, -0.004f, 0.0f, 0.0f, 0.0f } },
        { "rings above 0.3", "rings", "spin=0.02", 1280, 720, 0.0f, 0.0f, 0.0f, 0.0f, 0.8f,
          { 0.5f, 1.012f, 0.01f, 0.0f, 0.0f, 0.0f } },
        { "rings zoom with bass and macro 1", "rings", "bassZoom=0.04", 1280, 720, 1.0f, 0.5f, 0.0f, 0.5f, 0.3f,
          { 0.65f, 1.012f + 0.02f + 0.012f, 0.0f, 0.0f, 0.0f, 0.0f } },
        { "nebula swirls with the mid range", "nebula", "swirl=0", 1280, 720, 0.0f, 0.0f, 0.5f, 0.0f, 0.0f,
          { 0.45f, 1.002f, 0.0f, 0.0f, 0.0f, 0.001f } },
        { "nebula trail and zoom", "nebula", "trail=0.6; zoom=1.01", 1280, 720, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f,
          { 0.9f, 1.01f, 0.0f, 0.0f, 0.0f, 0.0012f } },
        { "cymatics carries no swirl", "cymatics", "", 1280, 720, 0.0f, 1.0f, 0.5f, 0.0f, 0.0f,
          { 0.65f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f } },
        { "caustics carries its swirl", "caustics", "swirl=-0.004", 1280, 720, 0.0f, 1.0f, 0.5f, 0.0f, 0.0f,
          { 0.6f, 1.0f, 0.0f, 0.0f, 0.0f, -0.004f } },
        { "ferro has no trail", "ferro", "", 1280, 720, 1.0f, 1.0f, 0.5f, 0.5f, 0.5f,
          { 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto scene = sceneWith (c.key, c.preset);
        ScriptFrame f;
        f.features.mid = c.mid;
        f.features.bass = c.bass;
        // The stereo width of the sound, not the picture width, which goes to step below.
        f.features.width = c.stereoWidth;
        ScriptPlayer player;
        auto frame = player.step (f, 1.0f / 60.0f, c.width, c.height);
        // Set after the step, on the frame it returned; macro1 and macro2 land at indices 1 and 2,
        // and the outer two stay at zero.
        frame.macros = { 0.0f, c.macro1, c.macro2, 0.0f };
        const auto hint = scene->feedback (frame);
        EXPECT_NEAR (hint.decay, c.hint.decay, 1e-6f);
        EXPECT_NEAR (hint.zoom, c.hint.zoom, 1e-6f);
        // Rotation, drift and swirl are as small as 0.001, so they get a tighter tolerance than
        // decay and zoom.
        EXPECT_NEAR (hint.rotate, c.hint.rotate, 1e-7f);
        EXPECT_NEAR (hint.driftX, c.hint.driftX, 1e-7f);
        EXPECT_NEAR (hint.driftY, c.hint.driftY, 1e-7f);
        EXPECT_NEAR (hint.swirl, c.hint.swirl, 1e-7f);
    }
}

/** The bytes of the block the next draw uploads. */
std::vector<float> blockAfter (Scene& scene)
{
    RecordingDevice device;
    std::string error;
    // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that returns
    // a value.
    EXPECT_TRUE (scene.createGpu (device, error)) << error;
    ScriptPlayer player;
    scene.draw (device, player.step (busyFrame(), 1.0f / 60.0f, 320, 180));
    // An empty result makes the caller's size check fail instead of reading a draw that was never
    // recorded.
    return device.draws.empty() ? std::vector<float> {} : RecordingDevice::blockFloats (device.draws[0]);
}

TEST (FullScreenScenes, BlocksHoldTheParametersInTheirPlaces)
{
    struct Case
    {
        const char* key;
        const char* preset;
        std::vector<float> block;
    };
    // Slots follow the shader's block, not the order in the preset: rings put brightness second
    // and turn fifth. Names that only steer the feedback, such as trails, drift, zoom and spin,
    // are set here too but must not appear. Ferro stores radius minus 0.72 in slot 0 and only its
    // positive part in slot 9, so radius 0.5 gives about -0.22 and 0. The differences are spelled
    // out because the comparison is bit for bit and 0.23f may round differently.
    const Case cases[] = {
        { "waves", "", { 0, 0.35f, 0.22f, 1, 0.0016f, 0.0025f, 0.35f, 0.15f, 0.35f, 1, 0, 0 } },
        { "waves", "ripple=1; spread=0.5; brightness=2; thick=0.003; onsetThick=0.005; glow=1.2; beatGlow=0.7; "
                   "stereo=0.9; speed=3; trails=0.1; drift=-0.004",
          { 0, 1, 0.5f, 2, 0.003f, 0.005f, 1.2f, 0.7f, 0.9f, 3, 0, 0 } },
        { "rings", "", { 1.2f, 1, 0.9f, 1, 0.03f, 1.3f, 0, 0 } },
        { "rings", "flySpeed=3; turn=-0.2; bandGain=2; brightness=1.5; onsetRing=2; centreGlow=2.5; trails=0.1; "
                   "zoom=1; bassZoom=0.01; spin=0.02",
          { 3, 1.5f, 2, 2.5f, -0.2f, 2, 0, 0 } },
        { "nebula", "", { 1, 1.6f, 0.9975f, 0.5f, 1, 0, 0, 0 } },
        { "nebula", "speed=2; scale=3; brightness=2.5; stars=0.99; bass=1.5; trail=0.1; zoom=1.01; swirl=0.005",
          { 2, 3, 0.99f, 1.5f, 2.5f, 0, 0, 0 } },
        { "cymatics", "", { 1.15f, 0.08f, 0.01f, 1, 0.55f, 0.25f, 0.3f, 0 } },
        { "cymatics", "scale=3; spin=-0.2; lineWidth=0.02; split=4; brightness=1.5; rimBass=0.6; rimBeat=0.9; "
                      "trail=0.9",
          { 3, -0.2f, 0.02f, 4, 1.5f, 0.6f, 0.9f, 0 } },
        { "caustics", "", { 1, 1, 0.03f, 1, 0.55f, 0.8f, 0, 0 } },
        { "caustics", "density=2; speed=3; lineWidth=0.1; split=0; brightness=1.5; beat=2; trail=0.9; swirl=0.01",
          { 2, 3, 0.1f, 0, 1.5f, 2, 0, 0 } },
        { "ferro", "", { 0, 0, 0.08f, 1, 0.5f, 0.35f, 1, 0.03f, 1, 0, 0, 0 } },
        { "ferro", "radius=0.95; spikes=0.4; spikeDensity=2.5; spikeBass=1; spikeOnset=0.7; speed=2; aura=0.1; "
                   "brightness=2",
          { 0.95f - 0.72f, 0, 0.4f, 2.5f, 1, 0.7f, 2, 0.1f, 2, 0.95f - 0.72f, 0, 0 } },
        { "ferro", "radius=0.5", { 0.5f - 0.72f, 0, 0.08f, 1, 0.5f, 0.35f, 1, 0.03f, 1, 0, 0, 0 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.key) + " " + c.preset);
        auto scene = sceneWith (c.key, c.preset);
        const auto block = blockAfter (*scene);
        // Must be fatal: memcmp reads block.size() floats from both sides and would run past a
        // shorter expected row.
        ASSERT_EQ (block.size(), c.block.size());
        EXPECT_EQ (std::memcmp (block.data(), c.block.data(), block.size() * sizeof (float)), 0)
            << ::testing::PrintToString (block);

        // a name missing from the next values takes its row's default again, not the value it had
        ParameterValues none;
        scene->applyParameters (none);
        const auto fresh = blockAfter (*sceneWith (c.key));
        // Both sides draw the first step of a new player, so any difference comes from what the
        // scene itself kept.
        EXPECT_EQ (blockAfter (*scene), fresh);
    }
}

} // namespace
} // namespace vek::visual::v1::test
