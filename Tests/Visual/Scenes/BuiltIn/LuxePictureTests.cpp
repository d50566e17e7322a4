/*
 * Compares the pictures of four luxe scenes with those that their earlier program text gives. Each
 * table row joins a scene key and a preset with that text; the one test body passes the text
 * through luxFragment and hands it to expectPicturesAsBefore with the key and preset.
 */
#include "PictureBeforeAfter.h"
#include "Tests/Visual/Scenes/BuiltIn/BioluminescenceBefore.glsl.h"
#include "Tests/Visual/Scenes/BuiltIn/DiamondDustBefore.glsl.h"
#include "Tests/Visual/Scenes/BuiltIn/LightCalligraphyBefore.glsl.h"
#include "Tests/Visual/Scenes/BuiltIn/LiquidPaisleyBefore.glsl.h"
#include "Visual/Scenes/BuiltIn/Luxe/LuxScene.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace vek::visual::v1::test
{
namespace
{

// a luxe class beside its program text as it was before it was made faster
struct LuxeBefore
{
    const char* key;
    const char* preset;
    const char* sceneText;
};

// GoogleTest finds this function by argument-dependent lookup, so a failing row is shown by its
// key and not as the raw bytes of three pointers.
void PrintTo (const LuxeBefore& row, std::ostream* out)
{
    *out << row.key;
}

class LuxePictures : public ::testing::TestWithParam<LuxeBefore>
{
};

TEST_P (LuxePictures, LookAsBeforeTheyWereMadeFaster)
{
    const auto& row = GetParam();
    expectPicturesAsBefore (row.key, row.preset, scenes::lux::luxFragment (row.sceneText), 3);
}

// The key becomes the end of the test's name, so each key may appear once and may hold letters,
// digits and underscores only.
INSTANTIATE_TEST_SUITE_P (
    Scenes, LuxePictures,
    ::testing::Values (LuxeBefore { "bioluminescence", "count=6; size=1.5; tentacles=1.8; plankton=1.6; glow=2; hue=0.3",
                                    glsl::BioluminescenceBefore_glsl },
                      LuxeBefore { "light_calligraphy", "palette=2; lines=20; thickness=1.4; fine=1.5; linger=1.5; strokes=6",
                                   glsl::LightCalligraphyBefore_glsl },
                      LuxeBefore { "liquid_paisley", "teal=1.0; hue=0.3; scale=1.5; nest=3; curl=1.4; iridescence=1.5",
                                   glsl::LiquidPaisleyBefore_glsl },
                      LuxeBefore { "diamond_dust", "hue=0.45; width=1.5; density=2; scale=1.4; glow=0.5; flow=0.6; sparkle=2",
                                   glsl::DiamondDustBefore_glsl }),
    [] (const auto& info) { return std::string (info.param.key); });

} // namespace
} // namespace vek::visual::v1::test
