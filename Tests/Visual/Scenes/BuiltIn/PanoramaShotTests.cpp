#include "SceneShot.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <iostream>

namespace vek::visual::v1::test
{
namespace
{

const FrameScript& music()
{
    static const FrameScript script = analyseStereo (musicFixture());
    return script;
}

struct PanoramaShot
{
    const char* key;
    int width, height;
    const char* orientation;
    const char* preset; // shot once at 0.3 s after the drop; empty for none
};

void PrintTo (const PanoramaShot& s, std::ostream* out)
{
    *out << s.key << "_" << s.orientation;
}

// one test per scene and orientation: 6 s in, then 0.3 s and 3 s after the drop, GPU and processor
class PanoramaShots : public ::testing::TestWithParam<PanoramaShot>
{
};

TEST_P (PanoramaShots, FromTheMusic)
{
    const auto& script = music();
    const int drop = script.dropFrame();
    ASSERT_GE (drop, 0);
    const int fps = (int) script.fps;
    const auto& shot = GetParam();
    ShotOptions options;
    options.key = shot.key;
    options.width = shot.width;
    options.height = shot.height;
    options.engine = false;
    options.leadIn = 1.5;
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
        }
    EXPECT_GT (differingPixels (early[0].drawAlone, late[0].drawAlone), 0) << "the drop changes the GPU picture";
    EXPECT_GT (differingPixels (early[0].processor, late[0].processor), 0) << "and the processor picture";

    if (*shot.preset != 0)
    {
        ShotOptions preset = options;
        preset.preset = shot.preset;
        preset.engine = true;
        std::vector<ShotFiles> files;
        ASSERT_TRUE (sceneShot (script, { drop + (int) (0.3 * fps) }, preset, std::string (shot.key) + "_preset", files,
                                error))
            << error;
        EXPECT_TRUE (files[0].drawAlone.existsAsFile());
        EXPECT_TRUE (files[0].processor.existsAsFile());
        EXPECT_TRUE (files[0].engine.existsAsFile()) << "the engine's frame, through its flash limiter";
        EXPECT_GT (differingPixels (files[0].drawAlone, late[0].drawAlone), 0) << "the preset shows";
        for (const auto* file : { &files[0].drawAlone, &files[0].engine })
        {
            const auto image = juce::ImageFileFormat::loadFrom (*file);
            ASSERT_TRUE (image.isValid());
            double sum = 0.0;
            for (int y = 0; y < image.getHeight(); ++y)
                for (int x = 0; x < image.getWidth(); ++x)
                    sum += image.getPixelAt (x, y).getBrightness();
            const double mean = sum / (double) (image.getWidth() * image.getHeight());
            RecordProperty (file == &files[0].engine ? "engineMean" : "drawMean", std::to_string (mean));
            std::cout << file->getFileName() << " mean brightness " << mean << "\n";
            EXPECT_GT (mean, 0.0);
            EXPECT_LT (mean, 1.0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Scenes, PanoramaShots,
                          ::testing::Values (PanoramaShot { "neon_gate", 1280, 720, "wide", "drop=2.5; tubeWidth=2" },
                                             PanoramaShot { "neon_gate", 720, 1280, "tall", "" }),
                          [] (const auto& info) { return std::string (info.param.key) + "_" + info.param.orientation; });

} // namespace
} // namespace vek::visual::v1::test
