/*
 * Renders each of the six full-screen scenes from the analysed music script, once wide and once
 * tall. Every row becomes its own test, which copies the row into ShotOptions and leaves the
 * drawing and file output to shootEarlyAndLate.
 */
#include "MusicShots.h"
#include "SceneShot.h"

#include <gtest/gtest.h>

#include <ostream>

namespace vek::visual::v1::test
{
namespace
{

struct Shot
{
    const char* key;
    const char* preset;
    int width, height;
    // Only a label for file and test names; the shape of the picture comes from width and height,
    // so the two must be kept in step by hand.
    const char* orientation;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in Shot's namespace;
// without it a failing row would print as raw bytes.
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
    const auto& shot = GetParam();
    ShotOptions options;
    options.key = shot.key;
    options.preset = shot.preset;
    options.width = shot.width;
    options.height = shot.height;
    // the features come from the analysed script; the lead-in only settles the engine's trail and clocks
    options.leadIn = 2.0;
    std::vector<ShotFiles> early, late;
    shootEarlyAndLate (options, std::string (shot.key) + "_music_" + shot.orientation, early, late);
}

// The name generator yields waves_wide, waves_tall and so on. GoogleTest needs these names unique
// and made of letters, digits and underscores, so a second preset for the same key and orientation
// needs another label.
INSTANTIATE_TEST_SUITE_P (
    Scenes, FullScreenShots,
    ::testing::Values (Shot { "waves", "ripple=0.8; spread=0.3", 320, 180, "wide" },
                       Shot { "waves", "ripple=0.8; spread=0.3", 180, 320, "tall" },
                       Shot { "rings", "flySpeed=2; onsetRing=1.6", 320, 180, "wide" },
                       Shot { "rings", "flySpeed=2; onsetRing=1.6", 180, 320, "tall" },
                       Shot { "nebula", "scale=2.4; stars=0.99", 320, 180, "wide" },
                       Shot { "nebula", "scale=2.4; stars=0.99", 180, 320, "tall" },
                       Shot { "cymatics", "scale=3; split=4", 320, 180, "wide" },
                       Shot { "cymatics", "scale=3; split=4", 180, 320, "tall" },
                       Shot { "caustics", "density=1.6; lineWidth=0.05", 320, 180, "wide" },
                       Shot { "caustics", "density=1.6; lineWidth=0.05", 180, 320, "tall" },
                       Shot { "ferro", "spikes=0.4; spikeDensity=2.5", 320, 180, "wide" },
                       Shot { "ferro", "spikes=0.4; spikeDensity=2.5", 180, 320, "tall" }),
    [] (const auto& info) { return std::string (info.param.key) + "_" + info.param.orientation; });

} // namespace
} // namespace vek::visual::v1::test
