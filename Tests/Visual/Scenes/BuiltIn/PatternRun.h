#pragma once

#include "FullScreenTestSupport.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vek::visual::v1::test
{

/** One scene of the one-pass pattern with its device and player: each call is one engine frame, whose block or
    processor calls the test reads. A tweak changes the frame after the player made it (seed, pulses, ages). */
struct PatternRun
{
    using Tweak = std::function<void (FrameContext&)>;

    std::unique_ptr<Scene> scene;
    RecordingDevice device;
    ScriptPlayer player;
    int width = 320, height = 180;
    Tweak tweak;

    explicit PatternRun (const std::string& key, const char* preset = "", int w = 320, int h = 180)
        : scene (sceneWith (key, preset)), width (w), height (h)
    {
        std::string error;
        EXPECT_TRUE (scene != nullptr && scene->createGpu (device, error)) << key << ": " << error;
    }

    FrameContext next (const ScriptFrame& f, float dt)
    {
        FrameContext c = player.step (f, dt, width, height);
        if (tweak)
            tweak (c);
        return c;
    }

    /** The block of one GPU frame. */
    std::vector<float> frame (const ScriptFrame& f = {}, float dt = 1.0f / 60.0f)
    {
        scene->draw (device, next (f, dt));
        auto block = device.lastBlock();
        device.draws.clear();
        return block;
    }

    /** The block after n frames of the same script frame. */
    std::vector<float> frames (int n, const ScriptFrame& f = {}, float dt = 1.0f / 60.0f)
    {
        std::vector<float> block;
        for (int i = 0; i < n; ++i)
            block = frame (f, dt);
        return block;
    }

    /** The processor calls of one frame. */
    RecordingCanvas picture (const ScriptFrame& f = {}, float dt = 1.0f / 60.0f)
    {
        RecordingCanvas canvas (width, height);
        scene->drawCpu (canvas, { 0.0f, 0.0f, (float) width, (float) height }, next (f, dt));
        return canvas;
    }

    void apply (const char* preset)
    {
        ParameterValues values;
        EXPECT_TRUE (values.parse (preset)) << preset;
        scene->applyParameters (values);
    }
};

/** The run's frame with this seed. */
inline PatternRun::Tweak seeded (std::uint64_t seed)
{
    return [seed] (FrameContext& c) { c.seed = seed; };
}

/** Frames without a tempo in which an onset arrives at each of the given frame numbers. */
struct OnsetScript
{
    std::vector<int> at;
    int count = 0;

    ScriptFrame frame (int i)
    {
        if (std::find (at.begin(), at.end(), i) != at.end())
            ++count;
        ScriptFrame f;
        f.features.onsetCountSeen = count;
        f.analysis.onsetCount = count;
        return f;
    }
};

} // namespace vek::visual::v1::test
