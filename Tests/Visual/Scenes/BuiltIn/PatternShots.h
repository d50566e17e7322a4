#pragma once

#include "FullScreenTestSupport.h"
#include "MusicShots.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <utility>

namespace vek::visual::v1::test
{

/** A row of a shot table: the key, and the preset it is shot with once after the drop in the wide frame (a
    variant's preset where the class has one). */
struct PatternShot
{
    const char* key;
    const char* preset;
};

inline void PrintTo (const PatternShot& shot, std::ostream* out)
{
    *out << shot.key;
}

/** The pictures check of a scene on the shared pattern: the music shots wide (with `preset` once after the drop)
    and tall, GPU and processor, then one busy frame of its program at both sizes read back as floats, every value
    finite and a tenth of the picture lit. `withOnsets`: the busy frame also carries recent onsets. `maxRedShare`
    above 0: no pixel's red share r / (r + g + b) of the busy frame above it. `leadIn` busy frames run first on a
    recording device, for a scene whose picture builds up. */
inline void shootPatternScene (const char* key, const char* preset, bool withOnsets, float maxRedShare = 0.0f,
                               int leadIn = 0)
{
    ASSERT_NO_FATAL_FAILURE (shootFromTheMusic ({ key, 320, 180, "wide", preset }));
    ASSERT_NO_FATAL_FAILURE (shootFromTheMusic ({ key, 180, 320, "tall", "" }));

    for (const auto& [w, h] : { std::pair { 320, 180 }, std::pair { 180, 320 } })
    {
        GpuRig gpu;
        ASSERT_TRUE (gpu.open (w, h));
        auto scene = sceneWith (key);
        if (leadIn > 0)
        {
            RecordingDevice recorder;
            std::string error;
            ASSERT_TRUE (scene->createGpu (recorder, error)) << error;
            ScriptPlayer player;
            for (int i = 0; i < leadIn; ++i)
                scene->draw (recorder, player.step (busyFrame(), 1.0f / 60.0f, w, h));
            scene->releaseGpu (recorder);
        }
        const auto picture = gpu.draw (*scene, busyFrame(), [withOnsets] (FrameContext& c, FrameValues& v) {
            if (withOnsets)
                c.onsetAges = v.onsetAges = { 0.2f, 0.7f, 1.1f, 100.0f };
            c.dropPulse = v.dropPulse = 0.6f;
        });
        long lit = 0;
        for (const float x : picture.rgb)
        {
            ASSERT_TRUE (std::isfinite (x)) << key << " " << w << "x" << h;
            lit += x > 0.0f ? 1 : 0;
        }
        EXPECT_GT (lit, (long) picture.rgb.size() / 10) << key << " " << w << "x" << h;
        if (maxRedShare > 0.0f)
            for (size_t i = 0; i + 2 < picture.rgb.size(); i += 3)
            {
                const float r = picture.rgb[i], sum = r + picture.rgb[i + 1] + picture.rgb[i + 2];
                ASSERT_LE (r, maxRedShare * sum + 1e-6f) << key << " " << w << "x" << h << " pixel " << i / 3;
            }
    }
}

} // namespace vek::visual::v1::test
