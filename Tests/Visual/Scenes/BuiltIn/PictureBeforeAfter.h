#pragma once

#include "FrameScript.h"
#include "FullScreenTestSupport.h"
#include "RecordingCanvas.h"
#include "RecordingDevice.h"
#include "Tests/Visual/Engine/Render/RenderTestSupport.h"
#include "Visual/Engine/Frame/FrameBlock.h"
#include "Visual/Scenes/BuiltIn/Kit/FullScreenScene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace vek::visual::v1::test
{

/** A one-pass scene on the Mesa device beside a reference program (the scene's program text as it was before it
    was made faster), the reference fed the block a twin of the scene draws for the same frame: the two pictures
    must agree within the rasteriser's rounding. */
class PictureBeforeAfter
{
public:
    /** How two pictures differ: pixels with a channel 2 of 255 or more apart, the largest difference, lit pixels. */
    struct Difference
    {
        long off = 0;
        int most = 0;
        long lit = 0;
    };


    PictureBeforeAfter (const std::string& key, const char* preset) : key (key)
    {
        scene = sceneWith (key, preset);
        twin = sceneWith (key, preset);
    }

    ~PictureBeforeAfter()
    {
        if (gl.device == nullptr)
            return;
        if (scene != nullptr)
            scene->releaseGpu (*gl.device);
        if (twin != nullptr)
            twin->releaseGpu (recorder);
        if (reference != 0)
            gl.device->destroyProgram (reference);
        for (const auto& [size, target] : targets)
            gl.device->destroyTarget (target);
    }

    /** The reference program from its whole fragment text, with the scene's prelude flags. */
    bool open (const std::string& referenceText, std::uint8_t kits)
    {
        if (scene == nullptr || twin == nullptr || ! gl.open (tavelin::test::GlTestContext::Api::desktop33))
            return false;
        reference = gl.program (referenceText.c_str(), nullptr, kits);
        std::string error;
        EXPECT_TRUE (scene->createGpu (*gl.device, error)) << error;
        EXPECT_TRUE (twin->createGpu (recorder, error)) << error;
        return reference != 0 && error.empty();
    }

    /** Moves both scenes on by one frame without a picture. */
    void step (const ScriptFrame& f, float dt, int w, int h)
    {
        RecordingCanvas canvas (w, h);
        canvas.keepCalls = false;
        const auto& c = player.step (f, dt, w, h);
        scene->drawCpu (canvas, { 0, 0, (float) w, (float) h }, c);
        twin->drawCpu (canvas, { 0, 0, (float) w, (float) h }, c);
    }

    /** One frame of both, read back as sRGB bytes and compared. */
    Difference shoot (const ScriptFrame& f, float dt, int w, int h)
    {
        Difference result;
        const auto& c = player.step (f, dt, w, h);
        FrameBlock frame;
        frame.fill (player.values);
        auto& device = *gl.device;
        auto& target = targets[{ w, h }];
        if (target == 0)
            target = gl.target (w, h, render::TextureFormat::Rgba16f);
        auto pass = [&] (const std::function<void()>& draw) {
            return tavelin::test::srgbBytes (
                tavelin::test::drawnFloats (device, target, w, h, frame.bytes(), FrameBlock::byteSize, draw));
        };
        const auto after = pass ([&] { scene->draw (device, c); });
        recorder.draws.clear();
        twin->draw (recorder, c);
        EXPECT_EQ (recorder.draws.size(), 1u) << "one full-screen pass";
        if (recorder.draws.empty())
            return result;
        const auto block = RecordingDevice::blockFloats (recorder.draws.front());
        const auto before = pass ([&] {
            scenes::drawFullScreen (device, reference, block.data(), (std::uint32_t) (block.size() * sizeof (float)));
        });
        EXPECT_EQ (after.size(), (size_t) (w * h * 4));
        EXPECT_EQ (before.size(), after.size());
        std::tie (result.off, result.most) = tavelin::test::pixelsApart (before, after);
        for (size_t i = 0; i + 3 < before.size(); i += 4)
            result.lit += (before[i] | before[i + 1] | before[i + 2]) != 0 ? 1 : 0;
        return result;
    }

    /** shoot, then the verdict: at most `offShare` of the pixels 2 of 255 apart, none more than `most`, and at least
        `litShare` of the picture lit so that the frame shows something. */
    void expectSame (const ScriptFrame& f, float dt, int w, int h, const std::string& name,
                     double offShare = 1.0 / 5000.0, int most = 6, double litShare = 0.02)
    {
        SCOPED_TRACE (key + " " + name);
        const auto d = shoot (f, dt, w, h);
        ::testing::Test::RecordProperty (key + "_" + name + "_off", std::to_string (d.off));
        ::testing::Test::RecordProperty (key + "_" + name + "_most", std::to_string (d.most));
        ::testing::Test::RecordProperty (key + "_" + name + "_lit", std::to_string (d.lit));
        EXPECT_GE (d.lit, (long) (litShare * w * h)) << "the frame shows the scene";
        EXPECT_LE (d.off, (long) (offShare * w * h)) << "pixels that changed, the largest by " << d.most;
        EXPECT_LE (d.most, most);
    }

    ScriptPlayer player;

private:
    std::string key;
    tavelin::test::GlDeviceFixture gl;
    std::unique_ptr<Scene> scene, twin;
    RecordingDevice recorder;
    std::uint32_t reference = 0;
    std::map<std::pair<int, int>, std::uint32_t> targets;
};

/** The same pictures as the reference program's at the conformance frames (a steady beat, wide and tall), after a
    drop, and with `preset` after a lead-in of beats and busy frames. */
inline void expectPicturesAsBefore (const char* key, const char* preset, const std::string& referenceText,
                                    std::uint8_t kits)
{
    const auto beat = tempoScript (120.0f, 10);
    for (const auto& [w, h] : { std::pair { 320, 180 }, std::pair { 180, 320 } })
    {
        PictureBeforeAfter rig (key, "");
        ASSERT_TRUE (rig.open (referenceText, kits));
        const std::string size = std::to_string (w) + "x" + std::to_string (h);
        // the first strokes and blooms only begin here: these frames may be nearly black
        rig.expectSame (beat.frames[0], 1.0f / 60.0f, w, h, "beat0_" + size, 1.0 / 5000.0, 6, 0.0);
        for (size_t i = 1; i < 9; ++i)
            rig.step (beat.frames[i], 1.0f / 60.0f, w, h);
        rig.expectSame (beat.frames[9], 1.0f / 60.0f, w, h, "beat9_" + size, 1.0 / 5000.0, 6, 0.0);
    }
    {
        PictureBeforeAfter rig (key, "");
        ASSERT_TRUE (rig.open (referenceText, kits));
        const auto drop = dropScript (40, 5);
        for (size_t i = 0; i < 30; ++i)
            rig.step (drop.frames[i], 1.0f / 30.0f, 320, 180);
        rig.expectSame (drop.frames[30], 1.0f / 30.0f, 320, 180, "drop");
    }
    {
        PictureBeforeAfter rig (key, preset);
        ASSERT_TRUE (rig.open (referenceText, kits));
        const auto busy = busyFrame();
        const auto steady = tempoScript (128.0f, 150);
        for (size_t i = 0; i < 120; ++i)
            rig.step (i % 2 == 0 ? steady.frames[i] : busy, 1.0f / 60.0f, 320, 180);
        rig.expectSame (steady.frames[120], 1.0f / 60.0f, 320, 180, "preset");
    }
}

} // namespace vek::visual::v1::test
