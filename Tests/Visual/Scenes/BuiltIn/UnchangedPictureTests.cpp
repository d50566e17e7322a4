#include "FrameScript.h"
#include "RecordingDevice.h"
#include "SceneShot.h"

#include "Tests/Visual/Engine/Render/RenderTestSupport.h"
#include "Tests/Visual/Scenes/BuiltIn/AuroraLakeBefore.frag.h"
#include "Tests/Visual/Scenes/BuiltIn/LotusBloomBefore.frag.h"
#include "Tests/Visual/Scenes/BuiltIn/MilkyWayBefore.frag.h"
#include "Tests/Visual/Scenes/BuiltIn/NightBeachBefore.frag.h"
#include "Tests/Visual/Scenes/BuiltIn/PrismMistBefore.frag.h"
#include "Tests/Visual/Scenes/BuiltIn/SeaWavesBefore.glsl.h"
#include "Tests/Visual/Scenes/BuiltIn/SkylineBefore.frag.h"
#include "Visual/Contract/ParameterValues.h"
#include "Visual/Engine/Frame/FrameBlock.h"
#include "Visual/Scenes/BuiltIn/Kit/FullScreenScene.h"
#include "Visual/Scenes/BuiltIn/Kit/SkyNoise.glsl.h"
#include "Visual/Scenes/BuiltIn/OceanNights/NightBeachBlock.glsl.h"
#include "Visual/Scenes/BuiltIn/Worlds/AuroraLakeBlock.glsl.h"
#include "Visual/Scenes/BuiltIn/Worlds/LotusBloomBlock.glsl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace vek::visual::v1::test
{
namespace
{
/** A scene drawn beside the program text it had before it was made faster, fed the block its twin recorded for the
    same frame. */
struct Before
{
    const char* key;
    const char* preset;
    int width, height;
    std::uint8_t kits;
    std::function<std::string()> program;
    // then 6 s of strong onsets, shot every 1/6 s from the fourth second on, where at least one shot holds a
    // meteor (block floats 52 to 59)
    bool meteors = false;
};

void PrintTo (const Before& c, std::ostream* os)
{
    *os << c.key << " \"" << c.preset << "\" " << c.width << " x " << c.height;
}

std::string seaProgram (const char* block, const char* program)
{
    return std::string (block) + glsl::SeaWavesBefore_glsl + program;
}

std::string milkyWayProgram()
{
    return std::string (glsl::SkyNoise_glsl) + glsl::MilkyWayBefore_frag;
}

const std::vector<Before>& cases()
{
    static const std::vector<Before> all {
        { "harbor_lights", "", 320, 180, 1, [] { return std::string (glsl::SkylineBefore_frag); } },
        { "harbor_lights", "neon=1", 320, 180, 1, [] { return std::string (glsl::SkylineBefore_frag); } },
        { "harbor_lights", "", 180, 320, 1, [] { return std::string (glsl::SkylineBefore_frag); } },
        { "night_beach", "", 320, 180, 3,
          [] { return seaProgram (glsl::NightBeachBlock_glsl, glsl::NightBeachBefore_frag); } },
        // portrait, where the horizon stands higher
        { "night_beach", "", 180, 320, 3,
          [] { return seaProgram (glsl::NightBeachBlock_glsl, glsl::NightBeachBefore_frag); } },
        { "aurora_lake", "", 320, 180, 3,
          [] { return seaProgram (glsl::AuroraLakeBlock_glsl, glsl::AuroraLakeBefore_frag); } },
        { "aurora_lake", "calm=0", 320, 180, 3,
          [] { return seaProgram (glsl::AuroraLakeBlock_glsl, glsl::AuroraLakeBefore_frag); } },
        { "lotus_bloom", "", 320, 180, 3,
          [] { return seaProgram (glsl::LotusBloomBlock_glsl, glsl::LotusBloomBefore_frag); } },
        // the flower wide open with bright motes, whose glow reaches nearest the edges of the flower's rectangle
        { "lotus_bloom", "openSpeed=4; motes=3; bass=3", 320, 180, 3,
          [] { return seaProgram (glsl::LotusBloomBlock_glsl, glsl::LotusBloomBefore_frag); } },
        // portrait, where the flower's rectangle spans the whole width
        { "lotus_bloom", "openSpeed=4", 180, 320, 3,
          [] { return seaProgram (glsl::LotusBloomBlock_glsl, glsl::LotusBloomBefore_frag); } },
        // the sky drawn in tiles, each by the part of the program it needs: the band's edges and the horizon's
        // lowest points on each silhouette, where a tile too few would leave a seam, and the core near the horizon
        { "milky_way", "", 320, 180, 3, milkyWayProgram },
        { "milky_way", "horizon=1; pitch=0.25; meteors=4", 320, 180, 3, milkyWayProgram, true },
        { "milky_way", "horizon=2; pitch=0.3; tilt=1.2; corePos=1", 320, 180, 3, milkyWayProgram },
        { "milky_way", "arch=0.4; tilt=-1.5; band=2.5", 320, 180, 3, milkyWayProgram },
        { "milky_way", "", 180, 320, 3, milkyWayProgram },
        { "prism_mist", "", 320, 180, 3, [] { return std::string (glsl::PrismMistBefore_frag); } },
        // loud bass and drops: the thickest mist, the widest light and the brightest pulses
        { "prism_mist", "brightness=2.5; bassMist=3; bassLight=0.15; dropLight=0.2; speed=2", 320, 180, 3,
          [] { return std::string (glsl::PrismMistBefore_frag); } },
        { "prism_mist", "", 180, 320, 3, [] { return std::string (glsl::PrismMistBefore_frag); } },
    };
    return all;
}

class UnchangedPicture : public ::testing::TestWithParam<Before>
{
};

// The conformance frames (a steady beat from the start), then a drop with a loud section so that the swell rolls in
// and the music-driven terms move: at each shot the scene must look as its previous program drew it after the sRGB
// step, every channel within 1 of 255 but for one pixel in 5000 (where the program's new order of float operations
// moves a value across a cell edge of a star or a window and that one pixel changes)
TEST_P (UnchangedPicture, LooksAsItsPreviousProgramDrewIt)
{
    const Before& c = GetParam();
    const int w = c.width, h = c.height;
    tavelin::test::GlDeviceFixture gl;
    ASSERT_TRUE (gl.open (tavelin::test::GlTestContext::Api::desktop33));
    auto& device = *gl.device;
    const std::string text = c.program();
    const std::uint32_t reference = gl.program (text.c_str(), nullptr, c.kits);
    const std::uint32_t target = gl.target (w, h, render::TextureFormat::Rgba16f);
    ASSERT_NE (reference, 0u);

    auto scene = sceneFactory (c.key)(), twin = sceneFactory (c.key)();
    ParameterValues values;
    ASSERT_TRUE (values.parse (c.preset));
    scene->applyParameters (values);
    twin->applyParameters (values);
    RecordingDevice recorder;
    std::string error;
    ASSERT_TRUE (scene->createGpu (device, error)) << error;
    ASSERT_TRUE (twin->createGpu (recorder, error)) << error;

    ScriptPlayer player;
    const auto gradient = createPaletteGradient (device, Palette::standard());
    player.context.paletteGradient = gradient;
    player.context.lineCount = fullLineCount (1.0f);
    FrameBlock frame;
    const auto pass = [&] (const std::function<void()>& draw) {
        return tavelin::test::srgbBytes (
            tavelin::test::drawnFloats (device, target, w, h, frame.bytes(), FrameBlock::byteSize, draw));
    };

    auto frames = tempoScript (120.0f, 10).frames;
    std::vector<size_t> shots (frames.size());
    for (size_t i = 0; i < shots.size(); ++i)
        shots[i] = i;
    for (int i = 0; i < 90; ++i)
    {
        ScriptFrame f = frames.back();
        f.features.intensity = 0.9f;
        f.features.onsetCountSeen = 1 + i / 15;
        f.rhythm.dropCount = 1;
        f.rhythm.sectionIndex = 1;
        f.rhythm.sinceDrop = (float) i / 60.0f;
        frames.push_back (f);
    }
    shots.push_back (frames.size() - 31); // the swell rising
    shots.push_back (frames.size() - 1);
    for (int i = 0; c.meteors && i < 360; ++i)
    {
        ScriptFrame f = frames.back();
        f.features.level = 0.8f;
        f.features.onsetCountSeen += 1;
        frames.push_back (f);
        if (i >= 240 && i % 10 == 0)
            shots.push_back (frames.size() - 1);
    }
    bool flew = false;

    for (size_t i = 0, next = 0; i < frames.size(); ++i)
    {
        const FrameContext& fc = player.step (frames[i], 1.0f / 60.0f, w, h);
        frame.fill (player.values);
        if (next >= shots.size() || shots[next] != i)
        {
            scene->draw (recorder, fc);
            twin->draw (recorder, fc);
            recorder.draws.clear();
            continue;
        }
        ++next;
        SCOPED_TRACE ("frame " + std::to_string (i));
        const auto after = pass ([&] { scene->draw (device, fc); });
        recorder.draws.clear();
        twin->draw (recorder, fc);
        // a scene may draw its frame in parts, each with the frame's one block
        ASSERT_FALSE (recorder.draws.empty());
        const auto block = RecordingDevice::blockFloats (recorder.draws[0]);
        flew = flew || (block.size() > 59 && (block[55] > 0.5f || block[59] > 0.5f));
        for (const auto& part : recorder.draws)
            EXPECT_EQ (RecordingDevice::blockFloats (part), block);
        const auto before = pass ([&] {
            scenes::drawFullScreen (device, reference, block.data(), (std::uint32_t) (block.size() * sizeof (float)));
        });
        ASSERT_EQ (after.size(), (size_t) (w * h * 4));
        ASSERT_EQ (before.size(), after.size());
        const auto [off, most] = tavelin::test::pixelsApart (before, after);
        long lit = 0;
        for (size_t k = 0; k + 3 < before.size(); k += 4)
            lit += before[k] + before[k + 1] + before[k + 2] > 0 ? 1 : 0;
        EXPECT_GT (lit, (long) (w * h) / 2) << "the frame shows the scene";
        ::testing::Test::RecordProperty ("frame" + std::to_string (i) + "_off", std::to_string (off));
        ::testing::Test::RecordProperty ("frame" + std::to_string (i) + "_most", std::to_string (most));
        EXPECT_LE (off, (long) (w * h) / 5000) << "pixels that changed, the largest by " << most;
    }
    EXPECT_TRUE (flew || ! c.meteors) << "a meteor in a shot";
    scene->releaseGpu (device);
    device.destroyProgram (reference);
    device.destroyTexture (gradient);
    device.destroyTarget (target);
}

// The sea's clock runs to 3000 s before it wraps, far past what the music frames above reach: there each wave
// train's phase passes 40000 radians, where a sine's range reduction loses precision first. The one-pass sea scenes'
// programs drawn with a block recorded after a few beats but the clock at its latest must still look as their
// previous programs drew the same block.
TEST (UnchangedPicture, SeaAsBeforeAtTheLatestClock)
{
    constexpr int w = 320, h = 180;
    constexpr size_t clock = 16 * 4; // uS.x, after the 16 wave rows
    tavelin::test::GlDeviceFixture gl;
    ASSERT_TRUE (gl.open (tavelin::test::GlTestContext::Api::desktop33));
    auto& device = *gl.device;
    const std::uint32_t target = gl.target (w, h, render::TextureFormat::Rgba16f);
    for (const Before& c : cases())
    {
        // the lotus draws its frame in parts, and the milky way and the prism mist are no seas
        const std::string key = c.key;
        if (key == "lotus_bloom" || key == "milky_way" || key == "prism_mist" || c.width != w)
            continue;
        SCOPED_TRACE (std::string (c.key) + " \"" + c.preset + "\"");
        auto scene = sceneFactory (c.key)();
        ParameterValues values;
        ASSERT_TRUE (values.parse (c.preset));
        scene->applyParameters (values);
        RecordingDevice recorder;
        std::string error;
        ASSERT_TRUE (scene->createGpu (recorder, error)) << error;
        ASSERT_EQ (recorder.programs.size(), 1u);
        const auto& recorded = recorder.programs.front();
        const std::string text = c.program();
        const std::uint32_t reference = gl.program (text.c_str(), nullptr, c.kits);
        const std::uint32_t now = gl.program (recorded.fragment.c_str(), nullptr, recorded.kits);
        ASSERT_NE (reference, 0u);
        ASSERT_NE (now, 0u);

        ScriptPlayer player;
        const auto gradient = createPaletteGradient (device, Palette::standard());
        player.context.paletteGradient = gradient;
        player.context.lineCount = fullLineCount (1.0f);
        const auto frames = tempoScript (120.0f, 40).frames;
        for (const auto& f : frames)
        {
            recorder.draws.clear();
            scene->draw (recorder, player.step (f, 1.0f / 60.0f, w, h));
        }
        ASSERT_EQ (recorder.draws.size(), 1u);
        auto block = RecordingDevice::blockFloats (recorder.draws[0]);
        ASSERT_GT (block.size(), clock);
        FrameBlock frame;
        frame.fill (player.values);
        for (const float late : { 2999.3f, 2950.0f })
        {
            block[clock] = late;
            const auto pass = [&] (std::uint32_t program) {
                return tavelin::test::srgbBytes (
                    tavelin::test::drawnFloats (device, target, w, h, frame.bytes(), FrameBlock::byteSize, [&] {
                        scenes::drawFullScreen (device, program, block.data(),
                                                (std::uint32_t) (block.size() * sizeof (float)));
                    }));
            };
            const auto before = pass (reference), after = pass (now);
            ASSERT_EQ (after.size(), before.size());
            const auto [off, most] = tavelin::test::pixelsApart (before, after);
            EXPECT_LE (off, (long) (w * h) / 5000)
                << "clock " << late << ": pixels that changed, the largest by " << most;
        }
        device.destroyProgram (reference);
        device.destroyProgram (now);
        device.destroyTexture (gradient);
    }
    device.destroyTarget (target);
}

INSTANTIATE_TEST_SUITE_P (Scenes, UnchangedPicture, ::testing::ValuesIn (cases()),
                          [] (const ::testing::TestParamInfo<Before>& info) {
                              return std::to_string (info.index) + "_" + info.param.key;
                          });
} // namespace
} // namespace vek::visual::v1::test
