#include "FrameScript.h"
#include "PictureBeforeAfter.h"
#include "RecordingDevice.h"
#include "SceneShot.h"

#include "Tests/Visual/Engine/Render/RenderTestSupport.h"
#include "Tests/Visual/Scenes/BuiltIn/CableTunnelBefore.frag.h"
#include "Tests/Visual/Scenes/BuiltIn/GyroidFlightBefore.frag.h"
#include "Tests/Visual/Scenes/BuiltIn/LightCorridorBefore.frag.h"
#include "Tests/Visual/Scenes/BuiltIn/NeonTubeBefore.frag.h"
#include "Tests/Visual/Scenes/BuiltIn/WarpDriveBefore.frag.h"
#include "Visual/Contract/ParameterValues.h"
#include "Visual/Engine/Frame/FrameBlock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vek::visual::v1::test
{
namespace
{
/** A tunnel whose program was made cheaper, and the program text it had before: the old text is the reference. */
struct TunnelBefore
{
    const char* key;
    const char* fragment; // the whole old program text, with the tunnel line kit it had
    std::uint8_t kits;
    const char* preset;
    /** Pixels a frame may show off by 2 of 255 or more: where the new program's sums round differently and a
        cut-off (a sheet's coverage, the light let through) falls the other way. */
    long flips = 0;
};

/** The conformance frames (ten of a steady beat), then a loud section with onsets and a drop, both drawn by the
    scene and by its old program from the block of a twin on a recording device, at 320 x 180. */
class TunnelPictures : public ::testing::TestWithParam<TunnelBefore>
{};

TEST_P (TunnelPictures, LookAsBeforeTheProgramWasMadeCheaper)
{
    constexpr int w = 320, h = 180;
    const auto& param = GetParam();
    tavelin::test::GlDeviceFixture gl;
    ASSERT_TRUE (gl.open (tavelin::test::GlTestContext::Api::desktop33));
    auto& device = *gl.device;
    const std::uint32_t reference = gl.program (param.fragment, nullptr, param.kits);
    const std::uint32_t target = gl.target (w, h, render::TextureFormat::Rgba16f);
    ASSERT_NE (reference, 0u);
    const auto gradient = createPaletteGradient (device, Palette::standard());

    auto scene = sceneFactory (param.key)(), twin = sceneFactory (param.key)();
    ParameterValues values;
    ASSERT_TRUE (values.parse (param.preset));
    scene->applyParameters (values);
    twin->applyParameters (values);
    RecordingDevice recorder;
    std::string error;
    ASSERT_TRUE (scene->createGpu (device, error)) << error;
    ASSERT_TRUE (twin->createGpu (recorder, error)) << error;

    ScriptPlayer player;
    player.context.paletteGradient = gradient;
    player.context.lineCount = fullLineCount (1.0f);
    FrameBlock frame;
    const auto pass = [&] (const std::function<void()>& draw) {
        return tavelin::test::srgbBytes (
            tavelin::test::drawnFloats (device, target, w, h, frame.bytes(), FrameBlock::byteSize, draw));
    };

    auto frames = tempoScript (120.0f, 10).frames;
    for (int i = 0; i < 150; ++i)
    {
        ScriptFrame f = frames[9];
        f.features.intensity = 1.0f;
        f.features.loudness = 1.0f;
        f.features.bass = 1.0f;
        f.features.treble = 0.8f;
        f.features.onsetCountSeen = i / 15;
        f.rhythm.dropCount = 1;
        f.rhythm.sinceDrop = 0.2f + (float) i / 60.0f;
        frames.push_back (f);
    }
    int shots = 0;
    for (size_t i = 0; i < frames.size(); ++i)
    {
        const FrameContext& c = player.step (frames[i], 1.0f / 60.0f, w, h);
        frame.fill (player.values);
        recorder.draws.clear();
        if (i >= 10 && i % 35 != 0)
        {
            // both move on without a picture
            scene->draw (recorder, c);
            twin->draw (recorder, c);
            continue;
        }
        SCOPED_TRACE (i);
        const auto after = pass ([&] { scene->draw (device, c); });
        twin->draw (recorder, c);
        ASSERT_EQ (recorder.draws.size(), 1u);
        const auto block = RecordingDevice::blockFloats (recorder.draws.front());
        const auto before = pass ([&] {
            // the twin's call as it is, but for the program: the frame's textures are the context's
            render::DrawCall call = recorder.draws.front().call;
            call.program = reference;
            call.sceneBlock = block.data();
            call.sceneBlockSize = (std::uint32_t) (block.size() * sizeof (float));
            device.draw (call);
        });
        ASSERT_EQ (after.size(), (size_t) (w * h * 4));
        ASSERT_EQ (before.size(), after.size());
        const auto [off, most] = tavelin::test::pixelsApart (before, after);
        long lit = 0;
        for (size_t k = 0; k + 3 < before.size(); k += 4)
            lit += before[k] + before[k + 1] + before[k + 2] > 6 ? 1 : 0;
        EXPECT_GT (lit, (long) (w * h) / 10) << "the frame shows the tunnel";
        // the programs round differently in the last place, no more, but for the few pixels a row allows
        EXPECT_LE (off, param.flips) << "pixels off by 2 of 255 or more, the largest by " << most;
        EXPECT_LE (most, param.flips == 0 ? 1 : 12);
        ++shots;
    }
    EXPECT_EQ (shots, 14);
    scene->releaseGpu (device);
    twin->releaseGpu (recorder);
    device.destroyProgram (reference);
    device.destroyTexture (gradient);
    device.destroyTarget (target);
}

// The frames above carry no live pulse (the beat stands still after the first); here beats run on, so the pulses
// travel the cables, the brightest the preset allows.
TEST (CableTunnelPictures, PulsesLookAsBefore)
{
    expectPicturesAsBefore ("cable_tunnel", "beat=3", glsl::CableTunnelBefore_frag, 1);
}

INSTANTIATE_TEST_SUITE_P (
    Tunnels, TunnelPictures,
    ::testing::Values (TunnelBefore { "warp_drive", glsl::WarpDriveBefore_frag, 3, "" },
                       TunnelBefore { "warp_drive", glsl::WarpDriveBefore_frag, 3, "streak=3; spin=5; treble=3" },
                       TunnelBefore { "cable_tunnel", glsl::CableTunnelBefore_frag, 1, "" },
                       // the widest wander, twist and swell, the thickest cables
                       TunnelBefore { "cable_tunnel", glsl::CableTunnelBefore_frag, 1,
                                      "twist=2.5; bassTwist=2; wobble=2; thickness=1.6; spin=0.5; gloss=2" },
                       TunnelBefore { "light_corridor", glsl::LightCorridorBefore_frag, 1, "" },
                       // the widest lens, the farthest sway, the brightest light: the most of the frames' pools
                       TunnelBefore { "light_corridor", glsl::LightCorridorBefore_frag, 1,
                                      "focal=0.6; sway=3; brightness=2; treble=3" },
                       TunnelBefore { "neon_tube", glsl::NeonTubeBefore_frag, 1, "" },
                       // the strongest bend, where the path leaves the axis soonest
                       TunnelBefore { "neon_tube", glsl::NeonTubeBefore_frag, 1, "bend=2.5; spin=0.5; focal=0.6" },
                       TunnelBefore { "gyroid_flight", glsl::GyroidFlightBefore_frag, 1, "", 3 },
                       // the finest gyroid over the deepest sheets, the widest lens, the most open cut
                       TunnelBefore { "gyroid_flight", glsl::GyroidFlightBefore_frag, 1,
                                      "scale=6; spacing=0.6; focal=0.7; solid=0.9; edge=2.5; speed=4", 3 }),
    [] (const auto& info) { return std::string (info.param.key) + "_" + std::to_string (info.index); });

} // namespace
} // namespace vek::visual::v1::test
