#pragma once

#include "FrameScript.h"
#include "RecordingCanvas.h"
#include "RecordingDevice.h"
#include "SceneShot.h"

#include "Tests/Visual/Engine/Render/RenderTestSupport.h"
#include "Visual/Contract/ParameterValues.h"
#include "Visual/Engine/Canvas/RasterCanvas.h"
#include "Visual/Engine/Frame/FrameBlock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vek::visual::v1::test
{

/** A scene from the catalogue's factory table with the given preset text. */
inline std::unique_ptr<Scene> sceneWith (const std::string& key, const char* preset = "")
{
    auto make = sceneFactory (key);
    EXPECT_TRUE (make) << key;
    if (! make)
        return nullptr;
    auto scene = make();
    ParameterValues values;
    EXPECT_TRUE (values.parse (preset)) << preset;
    scene->applyParameters (values);
    return scene;
}

/** Linear RGB floats, top row first, from either path. */
struct Picture
{
    int width = 0;
    int height = 0;
    std::vector<float> rgb;

    const float* at (int x, int y) const { return rgb.data() + ((size_t) y * (size_t) width + (size_t) x) * 3; }
    float sum (int x, int y) const
    {
        const float* p = at (x, y);
        return p[0] + p[1] + p[2];
    }
    float luminance (int x, int y) const
    {
        const float* p = at (x, y);
        return 0.2126f * p[0] + 0.7152f * p[1] + 0.0722f * p[2];
    }
    /** The largest channel difference from another picture of the same size. */
    float maxDifference (const Picture& other) const
    {
        float d = 0.0f;
        for (size_t i = 0; i < rgb.size() && i < other.rgb.size(); ++i)
            d = std::max (d, std::fabs (rgb[i] - other.rgb[i]));
        return rgb.size() == other.rgb.size() ? d : 1e9f;
    }
};

/** Changes a frame after the player made it; the GPU sees the block values, the processor the context. */
using FrameTweak = std::function<void (FrameContext&, FrameValues&)>;

/** Draws a scene's program alone into a float target on Mesa and reads it back. */
class GpuRig
{
public:
    bool open (int w, int h)
    {
        width = w;
        height = h;
        if (! gl.open (tavelin::test::GlTestContext::Api::desktop33))
            return false;
        target = gl.target (w, h, render::TextureFormat::Rgba32f);
        return target != 0;
    }

    ~GpuRig()
    {
        if (gl.device != nullptr && target != 0)
            gl.device->destroyTarget (target);
    }

    /** One frame from a fresh player: the scene's feedback and draw, as the engine calls them. */
    Picture draw (Scene& scene, const ScriptFrame& f, const FrameTweak& tweak = {}, float detail = 1.0f,
                  const Palette& palette = Palette::standard())
    {
        ScriptPlayer player (palette);
        player.step (f, 1.0f / 60.0f, width, height, 1.0f, detail);
        if (tweak)
            tweak (player.context, player.values);
        return drawFrame (scene, player.context, player.values);
    }

    Picture drawFrame (Scene& scene, const FrameContext& c, const FrameValues& values)
    {
        auto& device = *gl.device;
        // made and released around each frame, so the rig holds nothing of the scene's
        std::string error;
        EXPECT_TRUE (scene.createGpu (device, error)) << error;
        block.fill (values);
        const float clear[4] = { 0, 0, 0, 1 };
        device.saveHostState (width, height);
        device.beginPass (target, clear);
        device.uploadBlock (block.bytes(), FrameBlock::byteSize);
        scene.feedback (c);
        scene.draw (device, c);
        device.restoreHostState();
        device.finish();
        scene.releaseGpu (device);
        const auto floats = tavelin::test::readTargetFloats (device, target);
        Picture p { width, height, std::vector<float> ((size_t) width * (size_t) height * 3) };
        for (int y = 0; y < height && ! floats.empty(); ++y)
            for (int x = 0; x < width; ++x)
                for (int k = 0; k < 3; ++k)
                    p.rgb[((size_t) y * (size_t) width + (size_t) x) * 3 + (size_t) k] =
                        floats[((size_t) (height - 1 - y) * (size_t) width + (size_t) x) * 4 + (size_t) k];
        return p;
    }

    int width = 0, height = 0;

private:
    tavelin::test::GlDeviceFixture gl;
    std::uint32_t target = 0;
    FrameBlock block;
};

/** The processor drawing of one frame on the engine's raster canvas, over a black background. */
inline Picture drawOnProcessor (Scene& scene, int w, int h, const ScriptFrame& f, const FrameTweak& tweak = {},
                                const Palette& palette = Palette::standard())
{
    ScriptPlayer player (palette);
    player.step (f, 1.0f / 60.0f, w, h);
    if (tweak)
        tweak (player.context, player.values);
    RasterCanvas canvas (w, h);
    scene.drawCpu (canvas, { 0.0f, 0.0f, (float) w, (float) h }, player.context);
    return { w, h, canvas.picture() };
}

/** The processor calls of one frame. */
inline RecordingCanvas recordProcessor (Scene& scene, int w, int h, const ScriptFrame& f, const FrameTweak& tweak = {})
{
    ScriptPlayer player;
    player.step (f, 1.0f / 60.0f, w, h);
    if (tweak)
        tweak (player.context, player.values);
    RecordingCanvas canvas (w, h);
    scene.drawCpu (canvas, { 0.0f, 0.0f, (float) w, (float) h }, player.context);
    return canvas;
}

/** Features with every band, group and pulse at a moderate value, so that every term of a program shows. */
inline ScriptFrame busyFrame()
{
    ScriptFrame f;
    auto& x = f.features;
    x.level = 0.5f;
    x.levelSlow = 0.45f;
    for (size_t i = 0; i < x.bands.size(); ++i)
        x.bands[i] = 0.3f + 0.05f * (float) i;
    for (size_t i = 0; i < x.spectrum.size(); ++i)
        x.spectrum[i] = 0.4f;
    x.bass = 0.45f;
    x.mid = 0.4f;
    x.treble = 0.35f;
    x.onsetPulse = 0.3f;
    x.pitch = 0.42f;
    x.pitchClarity = 0.8f;
    x.width = 0.4f;
    x.centroid = 0.35f;
    x.intensity = 0.5f;
    return f;
}

} // namespace vek::visual::v1::test
