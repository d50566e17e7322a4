#include "SceneShot.h"

#include <gtest/gtest.h>

#include <ostream>

namespace vek::visual::v1::test
{
namespace
{

const FrameScript& musicScript()
{
    static const FrameScript script = analyseStereo (musicFixture());
    return script;
}

struct Shot
{
    const char* key;
    const char* preset;
    int width, height;
    const char* orientation;
};

void PrintTo (const Shot& shot, std::ostream* out)
{
    *out << shot.key << " " << shot.width << "x" << shot.height << " \"" << shot.preset << "\"";
}

// one test per scene and orientation, so that they spread over the cores
class FullScreenShots : public ::testing::TestWithParam<Shot>
{
};

TEST_P (FullScreenShots, FromTheMusic)
{
    const auto& script = musicScript();
    const int drop = script.dropFrame();
    ASSERT_GE (drop, 0);
    const int fps = (int) script.fps;
    const auto& shot = GetParam();
    ShotOptions options;
    options.key = shot.key;
    options.preset = shot.preset;
    options.width = shot.width;
    options.height = shot.height;
    // the features come from the analysed script; the lead-in only settles the engine's trail and clocks
    options.leadIn = 2.0;
    const std::string name = std::string (shot.key) + "_music_" + shot.orientation;

    std::vector<ShotFiles> early, late;
    std::string error;
    ASSERT_TRUE (sceneShot (script, { 6 * fps }, options, name, early, error)) << error;
    ASSERT_TRUE (sceneShot (script, { drop + (int) (0.3 * fps), drop + 3 * fps }, options, name, late, error)) << error;
    for (const auto* files : { &early, &late })
        for (const auto& f : *files)
        {
            EXPECT_TRUE (f.drawAlone.existsAsFile());
            EXPECT_TRUE (f.processor.existsAsFile());
            EXPECT_TRUE (f.engine.existsAsFile());
        }
    EXPECT_GT (differingPixels (early[0].drawAlone, late[0].drawAlone), 0) << "before and after the drop, GPU";
    EXPECT_GT (differingPixels (early[0].processor, late[0].processor), 0) << "before and after the drop, processor";
    EXPECT_GT (differingPixels (late[0].engine, late[1].engine), 0) << "the picture moves, engine";
}

INSTANTIATE_TEST_SUITE_P (
    Scenes, FullScreenShots,
    ::testing::Values (Shot { "waves", "ripple=0.8; spread=0.3", 1280, 720, "wide" },
                       Shot { "waves", "ripple=0.8; spread=0.3", 720, 1280, "tall" },
                       Shot { "rings", "flySpeed=2; onsetRing=1.6", 1280, 720, "wide" },
                       Shot { "rings", "flySpeed=2; onsetRing=1.6", 720, 1280, "tall" },
                       Shot { "nebula", "scale=2.4; stars=0.99", 1280, 720, "wide" },
                       Shot { "nebula", "scale=2.4; stars=0.99", 720, 1280, "tall" },
                       Shot { "cymatics", "scale=3; split=4", 1280, 720, "wide" },
                       Shot { "cymatics", "scale=3; split=4", 720, 1280, "tall" },
                       Shot { "caustics", "density=1.6; lineWidth=0.05", 1280, 720, "wide" },
                       Shot { "caustics", "density=1.6; lineWidth=0.05", 720, 1280, "tall" },
                       Shot { "ferro", "spikes=0.4; spikeDensity=2.5", 1280, 720, "wide" },
                       Shot { "ferro", "spikes=0.4; spikeDensity=2.5", 720, 1280, "tall" }),
    [] (const auto& info) { return std::string (info.param.key) + "_" + info.param.orientation; });

} // namespace
} // namespace vek::visual::v1::test
