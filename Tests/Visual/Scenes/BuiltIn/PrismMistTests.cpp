/*
 * Checks the scene from createPrismMist through the block of floats it hands its program. Some
 * tests step a ScriptPlayer, draw on a RecordingDevice and read that block back; they pin its
 * layout, the flight and hue clocks and the wrap of the sheet ids. The picture tests write blocks
 * by hand instead, let writePrismMistSheets fill in the sheet values from the first twelve floats
 * and a palette, and draw them with the scene's program on a real GL device. The last test sets
 * those pictures beside a reference program fed the same blocks.
 */
#include "FrameScript.h"
#include "ProgramRig.h"
#include "RecordingCanvas.h"
#include "RecordingDevice.h"

#include "Tests/Visual/Engine/Render/RenderTestSupport.h"
#include "Tests/Visual/Scenes/BuiltIn/PrismMistBefore.frag.h"
#include "Visual/Contract/ParameterValues.h"
#include "Visual/Engine/Frame/FrameBlock.h"
#include "Visual/Scenes/BuiltIn/DeepSpace/PrismMist.h"
#include "Visual/Scenes/BuiltIn/Kit/FullScreenScene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <span>

namespace vek::visual::v1::test
{
namespace
{
std::unique_ptr<Scene> prismWith (const char* preset)
{
    return withPreset (scenes::createPrismMist(), preset);
}

// Pins the program's set-up and the first twelve floats of its block after a single 0.1 s step.
// The hand-built blocks further down use the same order, so a change of layout here has to be
// carried over to them.
TEST (PrismMist, OneProgramAndTheBlock)
{
    auto scene = prismWith ("brightness=2; hueOffset=0.25; lightSize=0.1; bassLight=0.1; dropLight=0.2; bassMist=2");
    RecordingDevice device;
    std::string error;
    ASSERT_TRUE (scene->createGpu (device, error)) << error;
    ASSERT_EQ (device.programs.size(), 1u);
    const auto* program = device.programNamed ("ds_prism_mist");
    ASSERT_NE (program, nullptr);
    EXPECT_FALSE (program->hasVertex);
    EXPECT_EQ (program->kits, 3);

    ScriptPlayer player;
    ScriptFrame f;
    f.features.bass = 1.0f;
    FrameContext c = player.step (f, 0.1f, 320, 180);
    // The context is a copy, so the drop pulse can be forced to full here without the script
    // having to reach a drop.
    c.dropPulse = 1.0f;
    scene->draw (device, c);
    const auto& call = device.draws.back().call;
    EXPECT_EQ (call.program, program->handle);
    // Three vertices are one triangle, enough to cover the screen; the program brings no vertex
    // text of its own.
    EXPECT_EQ (call.count, 3);
    EXPECT_EQ (call.blend, render::BlendMode::additive);
    EXPECT_EQ (call.sceneBlockSize, scenes::prismMistBlockFloats * sizeof (float));
    const auto b = device.lastBlock();
    // Both inputs jump from 0 to 1 and are smoothed exponentially, so one 0.1 s step gets 1 -
    // exp(-0.1 / 0.08), about 0.713, for the bass and 1 - exp(-0.1 / 0.35), about 0.249, for the
    // drop.
    const float bass = 1.0f - std::exp (-0.1f / 0.08f), drop = 1.0f - std::exp (-0.1f / 0.35f);
    EXPECT_GT (b[0], 0.0f);
    EXPECT_LT (b[0], 1.0f);
    EXPECT_EQ (b[1], 0.0f);
    EXPECT_NEAR (b[2], 0.25f + (0.012f + 0.3f * std::exp (-0.05f) * 0.02f) * 0.1f, 1e-6f) << "hue clock + offset";
    EXPECT_NEAR (b[3], (0.7f + 0.4f * 0.7f) * 2.0f, 1e-5f);
    EXPECT_NEAR (b[4], bass * 2.0f, 1e-5f);
    EXPECT_NEAR (b[5], drop, 1e-5f);
    EXPECT_EQ (b[6], 3.0f);
    // Light size from the preset's lightSize, bassLight and dropLight: 0.1 + 0.713 x 0.1 + 0.249 x
    // 0.2, about 0.221.
    EXPECT_NEAR (b[7], 0.1f + bass * 0.1f + drop * 0.2f, 1e-5f);
    for (int i = 8; i < 12; ++i)
        EXPECT_EQ (b[(size_t) i], 100.0f) << "no pulses yet";
}

// drawCpu and draw may both run for the same frame. The clocks must move once per frame context
// however many paths use it, or the scene would fly faster wherever both are drawn.
TEST (PrismMist, BothPathsInOneFrameAdvanceFlightAndHueOnce)
{
    auto both = prismWith ("hueSpeed=0.1; sectionHue=0.2"), single = prismWith ("hueSpeed=0.1; sectionHue=0.2");
    RecordingDevice deviceBoth, deviceSingle;
    std::string error;
    ASSERT_TRUE (both->createGpu (deviceBoth, error));
    ASSERT_TRUE (single->createGpu (deviceSingle, error));
    RecordingCanvas canvas (320, 180);
    canvas.keepCalls = false;
    ScriptPlayer a, b;
    for (const auto& f : tempoScript (128.0f, 40).frames)
    {
        const auto& ca = a.step (f, 1.0f / 30.0f, 320, 180);
        both->drawCpu (canvas, { 0, 0, 320, 180 }, ca);
        both->draw (deviceBoth, ca);
        // A third call with the same context: a repeat of a path must not advance the clocks
        // either, not even after the other path has run in between.
        both->drawCpu (canvas, { 0, 0, 320, 180 }, ca);
        single->draw (deviceSingle, b.step (f, 1.0f / 30.0f, 320, 180));
    }
    // Compared for exact equality: both scenes get the same steps, so an extra advance in any
    // frame would leave a different block.
    EXPECT_EQ (deviceBoth.lastBlock(), deviceSingle.lastBlock());
    // Without movement the two blocks would also be equal, so this and the next check show that
    // the clocks ran. Forty frames of 1/30 s at hueSpeed 0.1 give 0.133, and the hue must have
    // passed even that.
    EXPECT_GT (deviceSingle.lastBlock()[0] + deviceSingle.lastBlock()[1], 0.5f) << "it flew";
    EXPECT_GT (deviceSingle.lastBlock()[2], 0.1f * 40.0f / 30.0f) << "the hue moved";
}

// The position reaches the program as a whole sheet id from 0 to 255 and a fraction below 1. Since
// 4096 is 16 x 256, wrapping the flight there lands on an id wrap and the ids carry on in
// sequence.
TEST (PrismMist, SheetIdsRepeatEvery256AndTheWrapAt4096MakesNoJump)
{
    // fastest flight: full speed, loud, bass, build-up, a tempo and a held drop
    auto scene = prismWith ("speed=2; dropSurge=3");
    RecordingDevice device;
    std::string error;
    ASSERT_TRUE (scene->createGpu (device, error));
    ScriptPlayer player;
    ScriptFrame f;
    f.features.loudness = 1.0f;
    f.features.bass = 1.0f;
    f.rhythm.mode = 1;
    f.rhythm.bpm = 200.0f;
    f.rhythm.buildUp = 1.0f;
    int idWraps = 0;
    float previous = 0.0f, previousStep = -1.0f;
    for (int i = 0; i < 3200; ++i)
    {
        FrameContext c = player.step (f, 0.1f, 320, 180);
        c.dropPulse = 1.0f;
        scene->draw (device, c);
        const auto b = device.lastBlock();
        ASSERT_GE (b[0], 0.0f);
        ASSERT_LT (b[0], 1.0f);
        ASSERT_EQ (b[1], std::floor (b[1]));
        ASSERT_GE (b[1], 0.0f);
        ASSERT_LT (b[1], 256.0f);
        const float at = b[1] + b[0];
        float step = at - previous;
        // A negative step means the id went round. From 255.8 to 0.3 the difference is -255.5, and
        // adding 256 gives the true step of 0.5.
        if (step < 0.0f)
        {
            ++idWraps;
            step += 256.0f;
        }
        // The first ten seconds are left out because the smoothed inputs are still climbing and
        // the speed with them. After that a jump at either wrap would show up as an uneven step.
        if (i > 100)
        {
            ASSERT_NEAR (step, previousStep, 0.01f) << "frame " << i << ": the sheets moved on evenly";
        }
        previous = at;
        previousStep = step;
        device.draws.clear();
    }
    // Sixteen id wraps make 4096 units, so at least eighteen put the flight well past that point.
    EXPECT_GT (idWraps, 17) << "the flight passed 4096 units";
}

// A preset of 0 is held at a floor of 0.01 in the block, so the light cannot vanish.
TEST (PrismMist, LightSizeAtItsMinimumKeepsALight)
{
    auto scene = prismWith ("lightSize=0");
    RecordingDevice device;
    std::string error;
    ASSERT_TRUE (scene->createGpu (device, error));
    ScriptPlayer player;
    for (int i = 0; i < 30; ++i)
        scene->draw (device, player.step ({}, 0.1f, 320, 180));
    EXPECT_NEAR (device.lastBlock()[7], 0.01f, 1e-7f);

    // on the processor the smallest light disc still has a radius
    RecordingCanvas canvas (320, 180);
    scene->drawCpu (canvas, { 0, 0, 320, 180 }, player.step ({}, 0.1f, 320, 180));
    const auto discs = canvas.ofKind (RecordingCanvas::circleCall);
    // The last five discs follow 42 others, so index 42 is the first of them; its radius is 0.03
    // of half the picture height, 2.7 pixels.
    ASSERT_EQ (discs.size(), 6u * 7u + 5u);
    EXPECT_NEAR (discs[42]->size, 0.03f * 90.0f, 1e-4f);
    EXPECT_GT (discs[42]->colour.a, 0.0f);
}

TEST (PrismMist, ProgramPictures)
{
    auto scene = scenes::createPrismMist();
    ProgramRig rig;
    ASSERT_TRUE (rig.open (*scene, "ds_prism_mist", 160, 90));
    // the sheets' colours and pulses follow from the first twelve floats and the rig's still frame's palette
    ScriptPlayer still;
    const auto palette = still.step ({}, 1.0f / 60.0f, 160, 90).palette;
    // Splits a flight position as the scene does: 256.01 becomes fraction 0.01 and id 0, while
    // 255.99 becomes 0.99 and id 255.
    auto block = [&] (double position, float hue, float ages[4], float light) {
        const double whole = std::floor (position);
        std::vector<float> b { (float) (position - whole), (float) std::fmod (whole, 256.0), hue, 1.0f,
                               0.0f, 0.0f, 3.0f, light, ages[0], ages[1], ages[2], ages[3] };
        // The resize comes before the span is made: the fixed-size span needs exactly this many
        // floats, and resizing may move the vector's storage.
        b.resize (scenes::prismMistBlockFloats);
        scenes::writePrismMistSheets (std::span<float, scenes::prismMistBlockFloats> (b.data(), b.size()), palette);
        return b;
    };
    float none[4] = { 100, 100, 100, 100 };

    // neighbouring frames across the 256 id wrap differ no more than neighbours elsewhere
    const double step = 0.02;
    auto across = [&] (double at) {
        return ProgramRig::difference (rig.draw (block (at - step / 2, 0.3f, none, 0.05f)),
                                       rig.draw (block (at + step / 2, 0.3f, none, 0.05f)));
    };
    const long wrap = across (256.0);
    const long elsewhere = std::max ({ across (100.0), across (100.5), across (255.5), across (12.0) });
    // If nothing moved, the comparison of the wrap with other places would hold trivially, so
    // movement is required first.
    EXPECT_GT (elsewhere, 0) << "the sheets move";
    EXPECT_LE (wrap, elsewhere * 3 / 2) << "wrap " << wrap << " elsewhere " << elsewhere;

    // pulses older than 2.5 s carry no light; a fresh one does
    float old[4] = { 2.51f, 3.0f, 10.0f, 100.0f }, fresh[4] = { 0.6f, 100, 100, 100 };
    const auto quiet = rig.draw (block (40.3, 0.2f, none, 0.05f));
    EXPECT_EQ (ProgramRig::difference (rig.draw (block (40.3, 0.2f, old, 0.05f)), quiet), 0);
    EXPECT_GT (ProgramRig::difference (rig.draw (block (40.3, 0.2f, fresh, 0.05f)), quiet), 100);

    // the smallest light still lights the centre
    const auto small = rig.draw (block (40.3, 0.2f, none, 0.01f));
    const auto centre = tavelin::test::pixelAt (small, 160, 80, 45);
    EXPECT_GT (centre[0] + centre[1] + centre[2], 60);
}

// The music frames of the unchanged-picture check hold no pulse, so the sheets' pulse lights and colours, now worked
// out once a frame on the processor, are drawn here beside the previous program, which worked them out per pixel:
// pulses of every age that lights a sheet, across the id wrap and late on the colour clock, within 1 of 255 after
// the sRGB step but for one pixel in 5000
TEST (PrismMist, PulsesAndColoursAsThePreviousProgramDrewThem)
{
    constexpr int w = 320, h = 180;
    tavelin::test::GlDeviceFixture gl;
    ASSERT_TRUE (gl.open (tavelin::test::GlTestContext::Api::desktop33));
    auto& device = *gl.device;
    auto scene = scenes::createPrismMist();
    RecordingDevice recorder;
    std::string error;
    ASSERT_TRUE (scene->createGpu (recorder, error)) << error;
    const auto* recorded = recorder.programNamed ("ds_prism_mist");
    ASSERT_NE (recorded, nullptr);
    // Builds the text the scene itself registered, so the comparison follows whatever program the
    // scene currently uses.
    const std::uint32_t now = gl.program (recorded->fragment.c_str(), nullptr, recorded->kits);
    const std::uint32_t reference = gl.program (glsl::PrismMistBefore_frag, nullptr, 3);
    const std::uint32_t target = gl.target (w, h, render::TextureFormat::Rgba16f);
    ASSERT_NE (now, 0u);
    ASSERT_NE (reference, 0u);

    ScriptPlayer player;
    const auto palette = player.step ({}, 1.0f / 60.0f, w, h).palette;
    FrameBlock frame;
    // Filled once and shared by both programs, so a difference in the pictures can come only from
    // the programs.
    frame.fill (player.values);
    struct Row
    {
        double position;
        float hue;
        std::array<float, 4> ages;
    };
    // The second row sits just below the id wrap. The third has a large hue value, a pulse of age
    // 0 and one of 2.6 s, just past the 2.5 s after which pulses are dark.
    const Row rows[] = {
        { 40.3, 0.2f, { 0.05f, 0.6f, 1.2f, 2.4f } },
        { 255.7, 0.93f, { 0.3f, 0.9f, 1.7f, 2.49f } },
        { 12.95, 1011.6f, { 0.0f, 0.1f, 2.0f, 2.6f } },
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE ("at " + std::to_string (row.position));
        const double whole = std::floor (row.position);
        // Bass and drop are above zero here, unlike in the hand-built blocks of the test before.
        std::vector<float> block { (float) (row.position - whole), (float) std::fmod (whole, 256.0), row.hue, 1.2f,
                                   0.8f, 0.6f, 3.0f, 0.09f, row.ages[0], row.ages[1], row.ages[2], row.ages[3] };
        block.resize (scenes::prismMistBlockFloats);
        scenes::writePrismMistSheets (std::span<float, scenes::prismMistBlockFloats> (block.data(), block.size()),
                                      palette);
        const auto pass = [&] (std::uint32_t program) {
            return tavelin::test::srgbBytes (
                tavelin::test::drawnFloats (device, target, w, h, frame.bytes(), FrameBlock::byteSize, [&] {
                    scenes::drawFullScreen (device, program, block.data(),
                                            (std::uint32_t) (block.size() * sizeof (float)));
                }));
        };
        const auto before = pass (reference), after = pass (now);
        ASSERT_EQ (before.size(), (size_t) (w * h * 4));
        ASSERT_EQ (after.size(), before.size());
        const auto [off, most] = tavelin::test::pixelsApart (before, after);
        // 320 x 180 is 57600 pixels, so at most 11 may differ.
        EXPECT_LE (off, (long) (w * h) / 5000) << "pixels that changed, the largest by " << most;
    }
    device.destroyProgram (now);
    device.destroyProgram (reference);
    device.destroyTarget (target);
}

} // namespace
} // namespace vek::visual::v1::test
