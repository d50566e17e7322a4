// Shots of the five line scenes from the music fixture, GPU and processor, in both orientations, and the
// direction their lines run in a tall frame.

#include "MusicShots.h"
#include "SceneShot.h"

#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>

namespace vek::visual::v1::test
{
namespace
{

struct Coverage
{
    double rows = 0.0; // share of the rows with a lit pixel
    double columns = 0.0; // share of the columns with a lit pixel
};

/** Which share of the rows and columns of a PNG the picture reaches, through ImageMagick's grey conversion. A line
    across the frame lights every column and only the rows of its swing; a line down the frame the other way
    round. (Mean luminance steps do not tell them apart: a waveform's steep swings step as much across as down.) */
Coverage coverageOf (const juce::File& png)
{
    const auto picture = juce::ImageFileFormat::loadFrom (png);
    const int width = picture.getWidth(), height = picture.getHeight();
    const auto raw = png.withFileExtension ("gray");
    Coverage c;
    if (tavelin::test::runTool ({ "convert", png.getFullPathName(), "-colorspace", "Gray", "-depth", "8",
                                  "gray:" + raw.getFullPathName() })
        != 0)
        return c;
    const auto bytes = tavelin::test::readBytes (raw);
    raw.deleteFile();
    if (bytes.getSize() != (size_t) width * (size_t) height)
        return c;
    const auto* p = static_cast<const std::uint8_t*> (bytes.getData());
    const int lit = p[0] + 12; // the corner shows the background
    std::vector<bool> rowLit ((size_t) height), columnLit ((size_t) width);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (p[y * width + x] > lit)
                rowLit[(size_t) y] = columnLit[(size_t) x] = true;
    c.rows = (double) std::count (rowLit.begin(), rowLit.end(), true) / height;
    c.columns = (double) std::count (columnLit.begin(), columnLit.end(), true) / width;
    return c;
}

struct ShotRow
{
    const char* key;
    bool turned; // lines run top to bottom in a tall frame
    const char* preset;
    int width, height;
    const char* orientation;
    double leadIn; // seconds before each shot: the mesh's history needs a few, the threads only their clock
};

void PrintTo (const ShotRow& row, std::ostream* out)
{
    *out << row.key << " " << row.width << "x" << row.height << " \"" << row.preset << "\"";
}

std::string nameOf (const ShotRow& row)
{
    return std::string (row.key) + "_" + row.orientation;
}

class RibbonShots : public ::testing::TestWithParam<ShotRow>
{
};

// one test per scene and orientation, so they spread over the cores
TEST_P (RibbonShots, FromTheMusic)
{
    const auto& row = GetParam();
    ShotOptions options;
    options.key = row.key;
    options.preset = row.preset;
    options.width = row.width;
    options.height = row.height;
    options.engine = false;
    options.leadIn = row.leadIn;
    std::vector<ShotFiles> early, late;
    const std::string name = std::string (row.key) + (*row.preset != 0 ? "_preset_" : "_music_") + row.orientation;
    ASSERT_NO_FATAL_FAILURE (shootEarlyAndLate (options, name, early, late));

    // in a tall frame the turned scenes run from top to bottom, the others keep their lines across; measured 3 s
    // after the drop, when the burst has settled
    const bool vertical = row.turned && row.height > row.width;
    for (const auto& file : { late.back().drawAlone, late.back().processor })
    {
        const auto c = coverageOf (file);
        if (vertical)
        {
            EXPECT_GT (c.rows, 0.9) << file.getFileName();
            EXPECT_GT (c.rows, c.columns + 0.2) << file.getFileName();
        }
        else
        {
            EXPECT_GT (c.columns, 0.85) << file.getFileName();
            EXPECT_GT (c.columns, c.rows + 0.15) << file.getFileName();
        }
    }
}

INSTANTIATE_TEST_SUITE_P (
    Scenes, RibbonShots,
    ::testing::Values (ShotRow { "progress_wave", true, "", 320, 180, "wide", 2.0 },
                       ShotRow { "progress_wave", true, "", 180, 320, "tall", 2.0 },
                       ShotRow { "progress_wave", true, "height=1.6; stereo=2", 180, 320, "tall", 2.0 },
                       ShotRow { "aurora_ribbon", true, "", 320, 180, "wide", 1.0 },
                       ShotRow { "aurora_ribbon", true, "", 180, 320, "tall", 1.0 },
                       ShotRow { "aurora_ribbon", true, "drop=5; spread=3", 320, 180, "wide", 1.0 },
                       ShotRow { "wave_bundle", true, "", 320, 180, "wide", 1.0 },
                       ShotRow { "wave_bundle", true, "", 180, 320, "tall", 1.0 },
                       ShotRow { "wave_bundle", true, "density=2; haze=3", 180, 320, "tall", 1.0 },
                       ShotRow { "wire_mesh", false, "", 320, 180, "wide", 3.0 },
                       ShotRow { "wire_mesh", false, "", 180, 320, "tall", 3.0 },
                       ShotRow { "wire_mesh", false, "columns=120; flow=120", 320, 180, "wide", 3.0 },
                       ShotRow { "moon_pulse", false, "", 320, 180, "wide", 2.0 },
                       ShotRow { "moon_pulse", false, "", 180, 320, "tall", 2.0 },
                       ShotRow { "moon_pulse", false, "maxLines=8; trail=0.7", 320, 180, "wide", 2.0 }),
    [] (const auto& info) {
        return nameOf (info.param) + (*info.param.preset != 0 ? "_preset" : "");
    });

} // namespace
} // namespace vek::visual::v1::test
