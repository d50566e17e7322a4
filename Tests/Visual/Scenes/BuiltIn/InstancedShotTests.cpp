/*
 * Renders scenes over the shared music script and checks with ImageMagick that the resulting PNGs
 * are not dark. Each test fills ShotOptions, lets a helper write the pictures, then passes the
 * returned files to litShare. The parameterised tests ask only for a small lit share from both the
 * GPU draw and the processor frame. The terrain test instead compares two GPU pictures from one
 * run, so it depends on the order of the requested frames.
 */
#include "MusicShots.h"
#include "SceneShot.h"

#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

namespace vek::visual::v1::test
{
namespace
{

/** The share of a picture's pixels brighter than the background grey, from ImageMagick; -1 when it cannot tell. */
double litShare (const juce::File& png)
{
    // The threshold turns every pixel black or white, so the mean that is printed equals the share
    // of white ones: 576 white pixels of 57600 print 0.01.
    juce::String output;
    tavelin::test::runTool ({ "convert", png.getFullPathName(), "-colorspace", "Gray", "-threshold", "25%", "-format",
                              "%[fx:mean]", "info:" },
                            &output);
    output = output.trim();
    // Empty output or an error text would convert to 0.0 and pass for a black picture, so anything
    // that does not start like a number becomes -1. A leading point is accepted as a number too.
    if (output.isEmpty() || ! (juce::CharacterFunctions::isDigit (output[0]) || output[0] == '.'))
        return -1.0;
    return output.getDoubleValue();
}

struct ShotCase
{
    const char* key;
    int width, height;
    const char* orientation;
};

// one test per scene and orientation, so they spread over the cores; GPU draw and processor frame of each
class InstancedShots : public ::testing::TestWithParam<ShotCase>
{
};

TEST_P (InstancedShots, FromTheMusic)
{
    const auto [key, w, h, orientation] = GetParam();
    ShotOptions options;
    options.key = key;
    options.width = w;
    options.height = h;
    options.engine = false;
    options.leadIn = 1.5; // enough for the grid's rows and the attractor's ring to build up
    std::vector<ShotFiles> early, late;
    // A fatal failure inside a helper only leaves that helper. Without this wrapper the test would
    // go on, and with empty lists the loops below would check nothing.
    ASSERT_NO_FATAL_FAILURE (shootEarlyAndLate (options, std::string (key) + "_music_" + orientation, early, late));
    for (const auto* files : { &early, &late })
        for (const auto& f : *files)
        {
            // At 320 x 180 a share of 0.001 is 57.6 pixels, so at least 58 must be lit. The -1 of
            // an unreadable result fails here as well.
            EXPECT_GT (litShare (f.drawAlone), 0.001) << f.drawAlone.getFileName();
            EXPECT_GT (litShare (f.processor), 0.001) << f.processor.getFileName();
        }
}

INSTANTIATE_TEST_SUITE_P (Scenes, InstancedShots,
                          ::testing::Values (ShotCase { "particles", 320, 180, "wide" },
                                             ShotCase { "particles", 180, 320, "tall" },
                                             ShotCase { "grid", 320, 180, "wide" },
                                             ShotCase { "grid", 180, 320, "tall" },
                                             ShotCase { "sparks", 320, 180, "wide" },
                                             ShotCase { "sparks", 180, 320, "tall" },
                                             ShotCase { "attractor", 320, 180, "wide" },
                                             ShotCase { "attractor", 180, 320, "tall" }),
                          [] (const auto& info) { return std::string (info.param.key) + "_" + info.param.orientation; });

struct PresetCase
{
    const char* key;
    const char* preset;
};

class InstancedPresetShots : public ::testing::TestWithParam<PresetCase>
{
};

TEST_P (InstancedPresetShots, AfterTheDrop)
{
    const auto& script = music();
    const int drop = script.dropFrame();
    // A negative frame means there is no drop to aim at, so the test stops before using it as a
    // position.
    ASSERT_GE (drop, 0);
    const auto [key, preset] = GetParam();
    ShotOptions options;
    options.key = key;
    options.preset = preset;
    options.engine = false;
    options.leadIn = 1.5;
    std::vector<ShotFiles> files;
    std::string error;
    // The offset is cut to whole frames: at 60 frames per second the shot lies 18 frames after the
    // drop.
    ASSERT_TRUE (sceneShot (script, { drop + (int) (0.3 * script.fps) }, options, std::string (key) + "_preset", files,
                            error))
        << error;
    EXPECT_GT (litShare (files[0].drawAlone), 0.001);
    EXPECT_GT (litShare (files[0].processor), 0.001);
}

INSTANTIATE_TEST_SUITE_P (Scenes, InstancedPresetShots,
                          ::testing::Values (PresetCase { "particles", "density=0.3; size=0.02; spin=0.8" },
                                             PresetCase { "grid", "speed=40; heightSection=1.5" },
                                             PresetCase { "sparks", "burst=200; gravity=-0.5" },
                                             PresetCase { "attractor", "rho=40; length=0.3" }),
                          [] (const auto& info) { return std::string (info.param.key); });

TEST (InstancedShots, GridTerrainRisesFromFlatGround)
{
    const auto& script = music();
    ShotOptions options;
    options.key = "grid";
    options.engine = false;
    options.processor = false;
    options.leadIn = 0.0;
    // the lit share of thin rows needs the full size: at 320 x 180 the flat grid alone lights a third of the frame
    options.width = 1280;
    options.height = 720;
    const int start = script.frameAt (20.0); // in the middle of the music, so only the history is new
    std::vector<ShotFiles> files;
    std::string error;
    ASSERT_TRUE (sceneShot (script, { start, start + 2 * (int) script.fps }, options, "grid_scroll_in", files, error))
        << error;
    const double first = litShare (files[0].drawAlone), later = litShare (files[1].drawAlone);
    // This guard keeps the ratio below meaningful: if both measurements gave -1, the comparison -1
    // > -1.5 would pass.
    ASSERT_GE (first, 0.0);
    EXPECT_GT (later, 1.5 * first) << "flat rows at first, the music's terrain 2 s later";
}

} // namespace
} // namespace vek::visual::v1::test
