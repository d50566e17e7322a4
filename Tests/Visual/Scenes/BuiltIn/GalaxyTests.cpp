/*
 * Checks the galaxy scene by what it asks of a device or canvas. A ScriptPlayer turns scripted
 * frames into frame contexts, the scene draws them, and the tests read back recorded calls, mostly
 * the 16 floats of the scene block: 0 spin, 3 visible share, 4 and 5 lean, 6 scale, 7 star count,
 * 8 and 9 ring radius and strength, 10 star pixel scale, 12 reach. Two tests draw on a real GL
 * context instead and compare pixels with older shaders. Scenes carry state from frame to frame,
 * so compared scenes must see the same frames in the same order.
 */
#include "FrameScript.h"
#include "RecordingCanvas.h"
#include "RecordingDevice.h"

#include "Tests/Support/GlTestContext.h"
#include "Tests/Visual/Engine/Render/RenderTestSupport.h"
#include "Tests/Visual/Scenes/BuiltIn/GalaxyGlowBefore.frag.h"
#include "Tests/Visual/Scenes/BuiltIn/GalaxyStarsBefore.vert.h"
#include "Visual/Contract/ParameterValues.h"
#include "Visual/Engine/Frame/FrameBlock.h"
#include "Visual/Scenes/BuiltIn/CoreCollection/Galaxy.h"
#include "Visual/Scenes/BuiltIn/CoreCollection/GalaxyGlow.frag.h"
#include "Visual/Scenes/BuiltIn/CoreCollection/GalaxyGlow.vert.h"
#include "Visual/Scenes/BuiltIn/CoreCollection/GalaxyStars.frag.h"
#include "Visual/Scenes/BuiltIn/Kit/BuiltInScene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

namespace vek::visual::v1::test
{
namespace
{
using scenes::createGalaxy;

std::unique_ptr<Scene> galaxyWith (const char* preset)
{
    return withPreset (createGalaxy(), preset);
}

// Holds its own copy of the block's floats, so it stays valid when the device's list of draws
// grows or is cleared.
struct DrawnFrame
{
    std::vector<float> block;
    int instances = 0;
};

/** The stars draw of the last frame drawn on the device. */
DrawnFrame lastStars (const RecordingDevice& device)
{
    // The scene draws the glow first and the stars second, so the last draw is the stars. At least
    // one frame must have been drawn, since back() on an empty list is undefined.
    const auto& d = device.draws.back();
    return { RecordingDevice::blockFloats (d), d.call.instances };
}

// Looks at the GPU objects straight after createGpu, before any frame: the programs by name, then
// the bytes of both buffers against a star list made here.
TEST (Galaxy, MakesTwoProgramsAndTwoStaticBuffers)
{
    auto scene = createGalaxy();
    RecordingDevice device;
    std::string error;
    ASSERT_TRUE (scene->createGpu (device, error)) << error;

    ASSERT_EQ (device.programs.size(), 2u);
    const auto* stars = device.programNamed ("galaxy_stars");
    const auto* glow = device.programNamed ("galaxy_glow");
    ASSERT_NE (stars, nullptr);
    ASSERT_NE (glow, nullptr);
    EXPECT_TRUE (stars->hasVertex);
    EXPECT_EQ (stars->kits, 1);
    EXPECT_TRUE (glow->hasVertex) << "the box around the glow's reach";
    EXPECT_EQ (glow->kits, 3);

    // every star's four quad corners, each with the star's record, and two triangles of indices a star
    ASSERT_EQ (device.buffers.size(), 2u);
    // A vertex is 40 bytes, two corner floats (8) and the 32-byte star record, repeated for four
    // corners: 24000 x 4 x 40 = 3,840,000 bytes.
    EXPECT_EQ (device.buffers[0].size, 24000u * 4 * 40);
    EXPECT_EQ (device.buffers[0].kind, 0);
    EXPECT_EQ (device.buffers[1].size, 24000u * 6 * 4);
    EXPECT_EQ (device.buffers[1].kind, 2);
    for (const auto& b : device.buffers)
        EXPECT_FALSE (b.dynamic);
    std::vector<scenes::GalaxyStar> reference (24000);
    // The seed and both shares must equal those the scene uses, because the records are compared
    // byte for byte below. Changing them in the scene means changing them here.
    scenes::makeGalaxyStars (reference, 111257573u, 0.24f, 0.44f);
    const float expected[8] = { -1, -1, 1, -1, -1, 1, 1, 1 };
    // The first two stars and the last one show a wrong stride or a short fill without checking
    // all 96,000 vertices.
    for (const size_t star : { size_t (0), size_t (1), size_t (23999) })
        for (size_t k = 0; k < 4; ++k)
        {
            float corner[10];
            // Vertex k of a star lies at (star x 4 + k) x 40: corner 2 of star 1 is vertex 6, at
            // byte 240. memcpy avoids reading floats through a byte pointer.
            std::memcpy (corner, device.buffers[0].bytes.data() + (star * 4 + k) * 40, 40);
            EXPECT_EQ (corner[0], expected[k * 2]) << star << " " << k;
            EXPECT_EQ (corner[1], expected[k * 2 + 1]) << star << " " << k;
            EXPECT_EQ (std::memcmp (corner + 2, &reference[star], 32), 0) << star << " " << k;
        }
    std::uint32_t indices[12];
    // Skips 23,998 stars of six 4-byte indices, leaving exactly the last two stars, 12 indices.
    std::memcpy (indices, device.buffers[1].bytes.data() + 6 * 4 * 23998, sizeof (indices));
    // Star 23998 starts at vertex 23998 x 4 = 95992. The pattern 0 1 2, 2 1 3 covers the quad with
    // two triangles sharing the edge 1-2; the last index, 95999, is the last vertex in the buffer.
    const std::uint32_t quads[12] = { 95992, 95993, 95994, 95994, 95993, 95995,
                                      95996, 95997, 95998, 95998, 95997, 95999 };
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ (indices[i], quads[i]) << i;
}

// Runs the generator on its own and checks the range of every star's fields, then the share of
// each kind. Kind 0 is the bulge, 1 and 2 are the two arms and 3 is the remainder.
TEST (Galaxy, StarGeneratorSharesAndRanges)
{
    struct Case
    {
        int count;
        float bulge, arm;
    };
    // The large case has the count and shares of the GPU buffer; the small one has the 600 stars
    // that the processor path draws at full visibility.
    for (const auto& c : { Case { 24000, 0.24f, 0.44f }, Case { 600, 0.18f, 0.62f } })
    {
        std::vector<scenes::GalaxyStar> stars ((size_t) c.count);
        scenes::makeGalaxyStars (stars, 111257573u, c.bulge, c.arm);
        int kinds[4] = {};
        for (const auto& s : stars)
        {
            // These two must be assertions that stop the test: kind is used as an index into four
            // counters just below, and a value outside 0 to 3 would write past them.
            ASSERT_GE (s.kind, 0.0f);
            ASSERT_LE (s.kind, 3.0f);
            ++kinds[(int) s.kind];
            EXPECT_GE (s.random, 0.0f);
            EXPECT_LT (s.random, 1.0f);
            EXPECT_LE (s.r, 1.25f);
            EXPECT_GT (s.size, 0.8f);
            if (s.kind == 1.0f || s.kind == 2.0f)
            {
                EXPECT_GE (s.r, 0.1f);
                EXPECT_LE (s.r, 1.08f);
            }
        }
        // Random shares scatter more in a small sample. For a share of 0.62 the standard deviation
        // is about 0.02 with 600 stars, so 0.06 allows three of them; with 24,000 stars the
        // scatter is near 0.003 and 0.015 is ample.
        const float n = (float) c.count, slack = c.count > 1000 ? 0.015f : 0.06f;
        EXPECT_NEAR (kinds[0] / n, c.bulge, slack) << c.count;
        EXPECT_NEAR ((kinds[1] + kinds[2]) / n, c.arm, slack) << c.count;
        // What bulge and arms leave over: 1 - 0.24 - 0.44 = 0.32 in the large case and 1 - 0.18 -
        // 0.62 = 0.20 in the small one.
        EXPECT_NEAR (kinds[3] / n, 1.0f - c.bulge - c.arm, slack) << c.count;
        EXPECT_NEAR ((float) kinds[1] / (float) (kinds[1] + kinds[2]), 0.5f, 0.08f) << "both arms";
    }

    std::vector<scenes::GalaxyStar> a (4), b (4);
    scenes::makeGalaxyStars (a, 111257573u, 0.24f, 0.44f);
    scenes::makeGalaxyStars (b, 111257573u, 0.24f, 0.44f);
    EXPECT_EQ (std::memcmp (a.data(), b.data(), sizeof (scenes::GalaxyStar) * 4), 0) << "a fixed seed repeats";
}

// The star count is 24000 x render scale x detail x the stars parameter, held between 6000 and
// 24000. Scale 1, detail 0.7 and stars=0.5 give 8400. The same cases also pin down the full state
// of both draw calls.
TEST (Galaxy, InstanceCountFollowsQualityAndShare)
{
    struct Case
    {
        float renderScale, detail;
        const char* preset;
        int instances;
    };
    const Case cases[] = {
        { 0.5f, 0.45f, "stars=1", 6000 },   // 5,400 raised to the floor
        { 1.0f, 1.0f, "stars=1", 24000 },   { 1.0f, 1.0f, "stars=0.25", 6000 },
        { 0.7f, 1.0f, "stars=1", 16800 },   { 1.0f, 0.7f, "stars=0.5", 8400 },
        { 2.0f, 1.0f, "stars=1", 24000 },   // capped
    };
    for (const auto& c : cases)
    {
        auto scene = galaxyWith (c.preset);
        RecordingDevice device;
        std::string error;
        ASSERT_TRUE (scene->createGpu (device, error));
        ScriptPlayer player;
        scene->draw (device, player.step ({}, 1.0f / 60.0f, 1280, 720, c.renderScale, c.detail));

        ASSERT_EQ (device.draws.size(), 2u);
        // The order matters to the other tests too: they take draw 0 as the glow and draw 1 as the
        // stars.
        const auto& glow = device.draws[0].call;
        EXPECT_EQ (glow.program, device.programNamed ("galaxy_glow")->handle);
        EXPECT_EQ (glow.primitive, render::Primitive::triangleStrip);
        EXPECT_EQ (glow.count, 4);
        EXPECT_EQ (glow.blend, render::BlendMode::additive);
        // 64 bytes are 16 floats, so the block indices read in these tests, up to 12, are in
        // range.
        EXPECT_EQ (glow.sceneBlockSize, 64u);
        EXPECT_GE (RecordingDevice::blockFloats (device.draws[0])[12], 1.15f) << "the reach at least to the arms' end";

        // n stars in the block, two triangles each for those the visible share does not fade to nothing
        const auto& stars = device.draws[1].call;
        const auto block = RecordingDevice::blockFloats (device.draws[1]);
        EXPECT_EQ (block[7], (float) c.instances);
        // The visible share is rounded up and one more star is added, so a star that is partly
        // faded in is still drawn. With a share of 0.5 and 6000 stars that makes 3001 stars and
        // 18,006 indices; the minimum keeps a full share inside the buffer.
        const int lit = std::min (c.instances, (int) std::ceil (block[3] * (float) c.instances) + 1);
        // Without this the count check below could pass with the share ignored, because at a full
        // share lit equals the star count.
        EXPECT_LT (lit, c.instances) << "a calm section shows part of them";
        EXPECT_EQ (stars.program, device.programNamed ("galaxy_stars")->handle);
        EXPECT_EQ (stars.primitive, render::Primitive::triangles);
        EXPECT_EQ (stars.count, 6 * lit) << c.renderScale << " " << c.detail << " " << c.preset;
        // The stars are spread out in the vertex and index buffers, so a single instance draws
        // them all.
        EXPECT_EQ (stars.instances, 1);
        EXPECT_EQ (stars.sceneBlockSize, 64u);
        EXPECT_EQ (stars.blend, render::BlendMode::additive);
        EXPECT_EQ (stars.vertexBuffer, device.buffers[0].handle);
        EXPECT_EQ (stars.vertexLayout.stride, 40u);
        EXPECT_EQ (stars.vertexLayout.attributes[0].components, 2);
        // One buffer serves both layouts: the corner is read from byte 0 and the star record from
        // byte 8 on, its second attribute at 24, all with the same stride of 40.
        EXPECT_EQ (stars.instanceBuffer, device.buffers[0].handle);
        EXPECT_EQ (stars.perVertexInstances, 1);
        EXPECT_EQ (stars.instanceLayout.count, 2);
        EXPECT_EQ (stars.instanceLayout.stride, 40u);
        EXPECT_EQ (stars.instanceLayout.attributes[0].offset, 8u);
        EXPECT_EQ (stars.instanceLayout.attributes[1].offset, 24u);
        EXPECT_EQ (stars.indexBuffer, device.buffers[1].handle);
    }
}

// The stars drawn as one triangle list against the quad drawn once per star, as before, with the old vertex
// stage and the twin scene's block of the same frame: the colour must not change, to the last bit of the float
// target (the same triangles in the same order, less those that add 0; only the unused alpha counts them).
TEST (Galaxy, StarsLookAsWhenEachWasAnInstance)
{
    constexpr int w = 320, h = 180;
    tavelin::test::GlDeviceFixture gl;
    // Needs a desktop GL 3.3 context; if none opens, the assertion ends the test before any GL
    // object is made.
    ASSERT_TRUE (gl.open (tavelin::test::GlTestContext::Api::desktop33));
    auto& device = *gl.device;
    // Only the vertex stage differs from the scene's star program; the fragment stage is the
    // current one, so a difference in the picture comes from how the stars are fed in.
    const std::uint32_t before = gl.program (glsl::GalaxyStars_frag, glsl::GalaxyStarsBefore_vert, 1);
    const std::uint32_t glow = gl.program (glsl::GalaxyGlow_frag, glsl::GalaxyGlow_vert, 3);
    const std::uint32_t target = gl.target (w, h, render::TextureFormat::Rgba16f);
    ASSERT_NE (before, 0u);
    ASSERT_NE (glow, 0u);
    // The plain records without corners, made with the scene's seed and shares. The old vertex
    // stage takes the corner from a shared quad and one record per instance.
    std::vector<scenes::GalaxyStar> records (24000);
    scenes::makeGalaxyStars (records, 111257573u, 0.24f, 0.44f);
    std::uint32_t quad = 0, starBuffer = 0;
    scenes::createQuadBuffer (device, quad);
    device.createBuffer (starBuffer, 0, records.size() * sizeof (scenes::GalaxyStar), records.data(), false);

    // Drawing advances a scene, so one scene cannot supply both pictures of a frame. The first
    // draws on GL; the twin draws the same frames on the recorder, where its block can be read.
    auto scene = createGalaxy(), twin = createGalaxy();
    RecordingDevice recorder;
    std::string error;
    ASSERT_TRUE (scene->createGpu (device, error)) << error;
    ASSERT_TRUE (twin->createGpu (recorder, error)) << error;

    FrameBlock frame;
    // Captures the frame block by reference, so frame.fill has to run before a pass for the
    // shaders to see the current frame.
    const auto pass = [&] (const std::function<void()>& draw) {
        return tavelin::test::drawnFloats (device, target, w, h, frame.bytes(), FrameBlock::byteSize, draw);
    };

    // the steady beat's first ten frames, then an intense section with onsets and a drop: nearly every star lit
    ScriptPlayer player;
    auto frames = tempoScript (120.0f, 10).frames;
    for (int i = 0; i < 240; ++i)
    {
        ScriptFrame f = frames.back();
        f.features.intensity = 1.0f;
        // Integer division raises the count by one every 20 frames, from 0 to 11, which the scene
        // sees as a new onset each time.
        f.features.onsetCountSeen = i / 20;
        f.rhythm.dropCount = 1;
        // Runs from 0.3 s to about 4.28 s after the drop, so the final frame is well past the
        // start of the ring.
        f.rhythm.sinceDrop = 0.3f + (float) i / 60.0f;
        frames.push_back (f);
    }
    int shots = 0;
    for (size_t i = 0; i < frames.size(); ++i)
    {
        const FrameContext& c = player.step (frames[i], 1.0f / 60.0f, w, h);
        frame.fill (player.values);
        // Compares frames 0 to 9 and the very last of the 250, 11 in all.
        if (i >= 10 && i + 1 != frames.size())
        {
            // Frames that are not compared must still be drawn by both scenes, or their motion
            // would fall out of step. The recorder is enough for that and spares the GPU work.
            scene->draw (recorder, c);
            twin->draw (recorder, c);
            recorder.draws.clear();
            continue;
        }
        SCOPED_TRACE (i);
        const auto after = pass ([&] { scene->draw (device, c); });
        // Empties the list so that draw 1 below is the stars of this frame.
        recorder.draws.clear();
        twin->draw (recorder, c);
        ASSERT_EQ (recorder.draws.size(), 2u);
        const auto block = RecordingDevice::blockFloats (recorder.draws[1]);
        // Repeats the scene's order, glow and then stars, with the twin's star block for both
        // draws. The calls hold pointers into block, which therefore has to outlive the pass.
        const auto old = pass ([&] {
            render::DrawCall g;
            g.program = glow;
            g.primitive = render::Primitive::triangleStrip;
            g.count = 4;
            g.sceneBlock = block.data();
            g.sceneBlockSize = (std::uint32_t) (block.size() * sizeof (float));
            device.draw (g);
            // Takes the full star count from block[7], including stars faded to nothing, which the
            // new path leaves out.
            device.draw (scenes::recordSpriteCall (before, quad, starBuffer, (std::int32_t) block[7], block.data(),
                                                   (std::uint32_t) (block.size() * sizeof (float))));
        });
        ASSERT_EQ (after.size(), (size_t) (w * h * 4));
        ASSERT_EQ (old.size(), after.size());
        float most = 0.0f;
        long lit = 0;
        for (size_t k = 0; k < after.size(); k += 4)
        {
            for (size_t j = 0; j < 3; ++j)
                most = std::max (most, std::fabs (after[k + j] - old[k + j]));
            lit += old[k] + old[k + 1] + old[k + 2] > 0.004f ? 1 : 0;
        }
        // Two black pictures would also be equal, so at least a tenth of the frame, 5760 pixels,
        // has to be lit.
        EXPECT_GT (lit, (long) (w * h) / 10);
        EXPECT_EQ (most, 0.0f);
        ++shots;
    }
    EXPECT_EQ (shots, 11);
    scene->releaseGpu (device);
    device.destroyBuffer (quad);
    device.destroyBuffer (starBuffer);
    device.destroyTarget (target);
}

// The glow drawn over the box of its reach against the glow over the whole frame, as before, with the block of the
// same frame: every channel within 0.5/255 on the half-float target (the reach is where a bound on every term,
// the noise at its widest, stays under 1/512), and a good share of the frame left out. The steady beat's frames,
// a drop whose ring runs out past the arms, a bright, large preset and one nearly edge-on; wide and tall.
TEST (Galaxy, GlowOverItsReachLooksAsOverTheWholeFrame)
{
    struct Shot
    {
        const char* preset;
        int w, h;
    };
    const Shot shots[] = { { "", 320, 180 },
                           { "", 180, 320 },
                           { "brightness=1.5; size=2; drop=2; tilt=0", 320, 180 },
                           { "tilt=1.45; roll=1.2", 320, 180 } };
    tavelin::test::GlDeviceFixture gl;
    ASSERT_TRUE (gl.open (tavelin::test::GlTestContext::Api::desktop33));
    auto& device = *gl.device;
    // Passes no vertex stage of its own, so this program covers the whole frame, while the one
    // below draws the box around the reach.
    const std::uint32_t before = gl.program (glsl::GalaxyGlowBefore_frag, nullptr, 3);
    const std::uint32_t reach = gl.program (glsl::GalaxyGlow_frag, glsl::GalaxyGlow_vert, 3);
    ASSERT_NE (before, 0u);
    ASSERT_NE (reach, 0u);

    auto frames = tempoScript (120.0f, 10).frames;
    for (int i = 0; i < 150; ++i)
    {
        ScriptFrame f = frames.back();
        f.features.intensity = 1.0f;
        f.features.bass = 0.9f;
        // The copied frame may carry events of the steady beat; clearing them keeps them from
        // firing again on each of the 150 frames.
        f.events.clear();
        // The drop event is sent once, while the count stays 1 and the time since the drop keeps
        // growing. Sending it again would start a new drop on every frame.
        if (i == 0)
        {
            RhythmEvent e;
            e.kind = RhythmEvent::drop;
            e.index = 1;
            e.value = 1.0f;
            f.events.push_back (e);
        }
        f.rhythm.dropCount = 1;
        f.rhythm.sinceDrop = (float) i / 60.0f;
        frames.push_back (f);
    }
    for (const auto& shot : shots)
    {
        SCOPED_TRACE (std::string (shot.preset) + " " + std::to_string (shot.w) + "x" + std::to_string (shot.h));
        const int w = shot.w, h = shot.h;
        const std::uint32_t target = gl.target (w, h, render::TextureFormat::Rgba16f);
        // Each shot gets a fresh scene and player, so it runs the script from its first frame with
        // nothing left over from the shot before.
        auto scene = galaxyWith (shot.preset);
        RecordingDevice recorder;
        std::string error;
        ASSERT_TRUE (scene->createGpu (recorder, error)) << error;
        ScriptPlayer player;
        FrameBlock frame;
        int shots = 0;
        for (size_t i = 0; i < frames.size(); ++i)
        {
            const FrameContext& c = player.step (frames[i], 1.0f / 60.0f, w, h);
            recorder.draws.clear();
            // Drawn before the frame filter below, because the scene has to advance through every
            // frame even when few are compared.
            scene->draw (recorder, c);
            // the conformance frame, then the ring at several radii
            if (i != 9 && (i < 10 || (i - 10) % 30 != 29))
                continue;
            // Reached for frame 9 and for 39, 69, 99, 129 and 159, six in all. The last five lie
            // 0.48 s to 2.48 s after the drop, where the ring's radius of 0.04 + 0.42 x seconds
            // goes from about 0.24 to 1.08.
            SCOPED_TRACE (i);
            frame.fill (player.values);
            ASSERT_EQ (recorder.draws.size(), 2u);
            const auto block = RecordingDevice::blockFloats (recorder.draws[0]);
            // Draws one picture with the given program. Both calls share the block and the frame
            // data, so only the covered area and the shader stages can make a difference.
            const auto drawn = [&] (std::uint32_t program, bool box) {
                // Alpha starts at exactly 1, and the glow adds to it where it is shaded. A pixel
                // still at 1 afterwards was not reached by the box.
                const float clear[4] = { 0, 0, 0, 1 };
                device.saveHostState (w, h);
                device.beginPass (target, clear);
                device.uploadBlock (frame.bytes(), FrameBlock::byteSize);
                render::DrawCall g;
                g.program = program;
                // Without the box the call keeps its default primitive and count, which serve the
                // program that has no vertex stage of its own.
                if (box)
                {
                    g.primitive = render::Primitive::triangleStrip;
                    g.count = 4;
                }
                g.sceneBlock = block.data();
                g.sceneBlockSize = (std::uint32_t) (block.size() * sizeof (float));
                device.draw (g);
                device.restoreHostState();
                device.finish();
                EXPECT_EQ (device.hadErrors(), 0u);
                return tavelin::test::readTargetFloats (device, target);
            };
            const auto old = drawn (before, false);
            const auto now = drawn (reach, true);
            ASSERT_EQ (old.size(), (size_t) (w * h * 4));
            ASSERT_EQ (now.size(), old.size());
            float most = 0.0f;
            long left = 0, lit = 0;
            for (size_t k = 0; k < old.size(); k += 4)
            {
                for (size_t j = 0; j < 3; ++j)
                    most = std::max (most, std::fabs (now[k + j] - old[k + j]));
                left += now[k + 3] == 1.0f ? 1 : 0; // the glow's additive alpha marks the shaded pixels
                lit += old[k] + old[k + 1] + old[k + 2] > 1.0f / 255.0f ? 1 : 0;
            }
            EXPECT_LT (most, 0.5f / 255.0f);
            EXPECT_GT (lit, (long) (w * h) / 100) << "the glow shows";
            // Asked only of the wide shot with no preset text, where at least a fifth of the
            // frame, 11,520 pixels, must stay untouched.
            if (*shot.preset == 0 && w > h)
                EXPECT_GT (left, (long) (w * h) / 5) << "the box leaves the far frame out";
            ++shots;
        }
        EXPECT_EQ (shots, 6);
        scene->releaseGpu (recorder);
        device.destroyTarget (target);
    }
}

// Fails the first program and then the second. In the second case the star program already exists
// when createGpu gives up, so releaseGpu has to free a half-built scene.
TEST (Galaxy, FailedProgramLeavesNothingBehindAfterRelease)
{
    for (const int failing : { 1, 2 })
    {
        auto scene = createGalaxy();
        RecordingDevice device;
        device.failProgramAt = failing;
        std::string error;
        EXPECT_FALSE (scene->createGpu (device, error));
        EXPECT_NE (error.find (failing == 1 ? "galaxy_stars" : "galaxy_glow"), std::string::npos) << error;
        EXPECT_EQ (device.buffers.size(), 0u) << "buffers come after the programs";

        scene->releaseGpu (device);
        EXPECT_EQ (device.liveObjectCount(), 0u);
        // A second release must find nothing left to destroy, which works when the first one
        // resets the handles to 0.
        scene->releaseGpu (device);
        EXPECT_EQ (device.liveObjectCount(), 0u);

        // every handle is 0 now: a frame draws with program 0 and no buffers
        ScriptPlayer player;
        scene->draw (device, player.step ({}, 0.016f, 320, 180));
        for (const auto& d : device.draws)
        {
            EXPECT_EQ (d.call.program, 0u);
            EXPECT_EQ (d.call.vertexBuffer, 0u);
            EXPECT_EQ (d.call.instanceBuffer, 0u);
        }
    }
}

// One scene draws on the device and on the canvas with the same context, the other on the device
// alone. If each path advanced the motion, the first scene's spin would run ahead.
TEST (Galaxy, BothPathsInOneFrameAdvanceOnce)
{
    auto both = createGalaxy(), single = createGalaxy();
    RecordingDevice deviceBoth, deviceSingle;
    std::string error;
    ASSERT_TRUE (both->createGpu (deviceBoth, error));
    ASSERT_TRUE (single->createGpu (deviceSingle, error));
    RecordingCanvas canvas (320, 180);
    canvas.keepCalls = false;
    auto script = tempoScript (128.0f, 30);
    // Two players fed the same script give both scenes equal contexts.
    ScriptPlayer a, b;
    for (const auto& f : script.frames)
    {
        const auto& ca = a.step (f, 1.0f / 60.0f, 320, 180);
        both->draw (deviceBoth, ca);
        both->drawCpu (canvas, { 0, 0, 320, 180 }, ca);
        single->draw (deviceSingle, b.step (f, 1.0f / 60.0f, 320, 180));
    }
    const auto spinBoth = lastStars (deviceBoth).block[0], spinSingle = lastStars (deviceSingle).block[0];
    EXPECT_FLOAT_EQ (spinBoth, spinSingle);
    // Equal spins would prove nothing if neither disk had moved.
    EXPECT_GT (spinSingle, 0.6f) << "the disk turned";
}

// glow calls: two arms always, a third for the drop ring
int ringGlows (const RecordingCanvas& canvas)
{
    // The counts add up over frames, so the canvas has to be cleared before the frame being
    // examined.
    return canvas.counts[RecordingCanvas::glowCall] - 2;
}

// Plays four seconds of beat without a drop. On the GPU the ring's values are in the block on
// every frame, so an idle ring has strength 0 and a radius beyond 2; the canvas path makes no
// third glow call.
TEST (Galaxy, NoRingBeforeTheFirstDrop)
{
    auto gpu = createGalaxy(), cpu = createGalaxy();
    RecordingDevice device;
    std::string error;
    ASSERT_TRUE (gpu->createGpu (device, error));
    RecordingCanvas canvas (640, 360);
    auto script = tempoScript (120.0f, 240);
    ScriptPlayer pg, pc;
    for (const auto& f : script.frames)
    {
        gpu->draw (device, pg.step (f, 1.0f / 60.0f, 640, 360));
        EXPECT_EQ (lastStars (device).block[9], 0.0f);
        EXPECT_GT (lastStars (device).block[8], 2.0f) << "outside the picture";
        canvas.clear();
        cpu->drawCpu (canvas, { 0, 0, 640, 360 }, pc.step (f, 1.0f / 60.0f, 640, 360));
        EXPECT_EQ (ringGlows (canvas), 0);
    }
}

TEST (Galaxy, DropRingRunsOutAndFades)
{
    // the engine's drop: pulse 1 at the drop frame, strength drop x dropPulse at radius 0.04
    {
        auto gpu = galaxyWith ("drop=1.5");
        RecordingDevice device;
        std::string error;
        ASSERT_TRUE (gpu->createGpu (device, error));
        const auto script = dropScript (40, 20);
        ScriptPlayer player;
        // Plays up to and including frame 20, the frame of the drop, so that the last draw shows
        // the ring at its start.
        for (int i = 0; i <= 20; ++i)
            gpu->draw (device, player.step (script.frames[(size_t) i], 1.0f / 60.0f, 640, 360));
        EXPECT_EQ (player.context.dropPulse, 1.0f);
        EXPECT_NEAR (lastStars (device).block[8], 0.04f, 1e-6f);
        EXPECT_NEAR (lastStars (device).block[9], 1.5f, 1e-6f);
    }

    // Expected ring for a time since the drop and a pulse. The radius is 0.04 + 0.42 x seconds;
    // the strength is (1.3 - radius / 1.25), held between 0 and 1, times pulse times the drop
    // parameter. One second gives 0.46, and with pulse 0.5 and drop 1.5 a strength of 0.932 x 0.5
    // x 1.5 = 0.699.
    struct Case
    {
        float sinceDrop, dropPulse;
        float radius, strength;
        bool processorRing;
    };
    const Case cases[] = {
        { 0.0f, 1.0f, 0.04f, 1.5f, true },
        { 1.0f, 0.5f, 0.46f, (1.3f - 0.46f / 1.25f) * 0.5f * 1.5f, true },
        { 3.2f, 1.0f, 1.384f, (1.3f - 1.384f / 1.25f) * 1.5f, true },
        { 3.25f, 1.0f, 1.405f, (1.3f - 1.405f / 1.25f) * 1.5f, false }, // the processor ring stops at 1.4
        { 3.78f, 1.0f, 1.6276f, 0.0f, false }, // beyond 1.625 the ring is gone on the GPU too
        { 1000000.0f, 1.0f, 420000.04f, 0.0f, false },
    };
    for (const auto& c : cases)
    {
        auto gpu = galaxyWith ("drop=1.5");
        auto cpu = galaxyWith ("drop=1.5");
        RecordingDevice device;
        std::string error;
        ASSERT_TRUE (gpu->createGpu (device, error));
        RecordingCanvas canvas (640, 360);
        ScriptFrame f;
        f.rhythm.dropCount = 1;
        f.rhythm.sinceDrop = c.sinceDrop;
        ScriptPlayer player;
        // Takes a copy of the context, so the pulse can be set apart from the time since the drop
        // and both paths get the same values.
        FrameContext frame = player.step (f, 1.0f / 60.0f, 640, 360);
        frame.dropPulse = c.dropPulse;
        gpu->draw (device, frame);
        cpu->drawCpu (canvas, { 0, 0, 640, 360 }, frame);
        // The tolerance grows with the radius: near 420,000 a float's steps are about 0.03, so a
        // fixed 1e-5 could not be met.
        EXPECT_NEAR (lastStars (device).block[8], c.radius, c.radius * 1e-5f) << c.sinceDrop;
        EXPECT_NEAR (lastStars (device).block[9], c.strength, 1e-5f) << c.sinceDrop;
        EXPECT_EQ (ringGlows (canvas), c.processorRing ? 1 : 0) << c.sinceDrop;
        if (c.processorRing)
        {
            const auto* ring = canvas.ofKind (RecordingCanvas::glowCall).back();
            // 130 floats are 65 points of x and y.
            EXPECT_EQ (ring->points.size(), 130u);
            EXPECT_EQ (ring->size, 1.5f);
            // The alpha is capped: strength 1.5 gives 0.8 x 1.5 = 1.2, held to 1, while 0.2892 at
            // radius 1.384 gives about 0.23.
            EXPECT_NEAR (ring->colour.a, std::min (1.0f, 0.8f * c.strength), 1e-5f);
        }
    }
}

TEST (Galaxy, PortraitFrameLeansAndSpansTheWidth)
{
    auto wide = createGalaxy(), tall = createGalaxy();
    RecordingDevice dw, dt;
    std::string error;
    ASSERT_TRUE (wide->createGpu (dw, error));
    ASSERT_TRUE (tall->createGpu (dt, error));
    ScriptPlayer pw, pt;
    wide->draw (dw, pw.step ({}, 0.016f, 1920, 1080));
    tall->draw (dt, pt.step ({}, 0.016f, 1080, 1920));
    const auto w = lastStars (dw).block, t = lastStars (dt).block;
    // Floats 4 and 5 are the cosine and sine of the lean, so atan2 recovers the angle. A tall
    // frame leans 0.85 radians further, to -1.23.
    EXPECT_NEAR (std::atan2 (w[5], w[4]), -0.38f, 1e-5f);
    EXPECT_NEAR (std::atan2 (t[5], t[4]), -0.38f - 0.85f, 1e-5f);
    EXPECT_NEAR (w[6], 1.12f, 1e-5f);
    EXPECT_NEAR (t[6], 1.12f * 1.4f, 1e-5f);
    EXPECT_NEAR (t[10], 1.15f * 1920.0f / 1080.0f, 1e-4f) << "star pixel scale follows the height";

    // processor: the core's largest disc gives the scale, which in portrait is set by the width
    for (const auto& area : { DrawArea { 0, 0, 1080, 1920 }, DrawArea { 0, 0, 1920, 1080 } })
    {
        auto scene = createGalaxy();
        RecordingCanvas canvas ((int) area.width, (int) area.height);
        ScriptPlayer p;
        scene->drawCpu (canvas, area, p.step ({}, 0.016f, (int) area.width, (int) area.height));
        const auto discs = canvas.ofKind (RecordingCanvas::circleCall);
        ASSERT_GT (discs.size(), 10u);
        // The first ten circles are the core and the tenth is its largest, with a radius of 0.172
        // of the picture's scale; dividing by that gives the scale in pixels.
        const float scale = discs[9]->size / 0.172f;
        const bool portrait = area.width < area.height;
        // Half the shorter side times 1.12, and times 1.4 more in portrait: 604.8 pixels for the
        // wide area and 846.72 for the tall one.
        const float expected = portrait ? 1080.0f / 2.0f * 1.12f * 1.4f : 1080.0f / 2.0f * 1.12f;
        EXPECT_NEAR (scale, expected, 0.5f) << area.width;
        EXPECT_NEAR (discs[0]->points[0], area.width / 2.0f, 1e-3f);
    }
}

TEST (Galaxy, VisibleShareDecidesProcessorStars)
{
    struct Case
    {
        const char* preset;
        float intensity;
        int frames;
        int stars;
    };
    // the share starts from section 0.3: 0.45 x 0.3 + 0.55 = 0.685 of 600 is 411 stars
    const Case cases[] = { { "visible=1", 1.0f, 600, 600 }, { "visible=0.55", 0.3f, 1, 411 },
                           { "visible=0.1", 0.3f, 1, 141 } };
    for (const auto& c : cases)
    {
        auto scene = galaxyWith (c.preset);
        RecordingCanvas canvas (1080, 1920);
        canvas.keepCalls = false;
        ScriptPlayer p;
        ScriptFrame f;
        f.features.intensity = c.intensity;
        for (int i = 0; i < c.frames; ++i)
        {
            // Clearing before each frame leaves the counts of the last frame alone for the check
            // after the loop.
            canvas.clear();
            scene->drawCpu (canvas, { 0, 0, 1080, 1920 }, p.step (f, 0.05f, 1080, 1920));
        }
        // Ten of the circles are the core's discs; the others are stars.
        EXPECT_EQ (canvas.counts[RecordingCanvas::circleCall] - 10, c.stars) << c.preset;
    }
}

// The trail parameter sets the decay and nothing else: zoom 1 and zeros elsewhere keep the echo in
// place. Even trail=2 ends at 0.95, below 1, so old light still dies away.
TEST (Galaxy, FeedbackIsTheTrail)
{
    for (const auto& [preset, decay] : { std::pair { "", 0.62f }, std::pair { "trail=0", 0.0f },
                                         std::pair { "trail=2", 0.95f } })
    {
        auto scene = galaxyWith (preset);
        ScriptPlayer p;
        const auto hint = scene->feedback (p.step ({}, 0.016f, 320, 180));
        EXPECT_FLOAT_EQ (hint.decay, decay) << preset;
        EXPECT_EQ (hint.zoom, 1.0f);
        EXPECT_EQ (hint.rotate, 0.0f);
        EXPECT_EQ (hint.driftX, 0.0f);
        EXPECT_EQ (hint.driftY, 0.0f);
        EXPECT_EQ (hint.swirl, 0.0f);
    }
}

} // namespace
} // namespace vek::visual::v1::test
