/*
 * Compares the pictures of three neon-retro programs with those of their earlier fragment sources.
 * Each table row names a scene, a preset and the earlier source, and the parameterised test hands
 * them to the shared comparison.
 */
#include "PictureBeforeAfter.h"
#include "Tests/Visual/Scenes/BuiltIn/LaserStageBefore.frag.h"
#include "Tests/Visual/Scenes/BuiltIn/NeonStarBefore.frag.h"
#include "Tests/Visual/Scenes/BuiltIn/PlasmaBloomBefore.frag.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace vek::visual::v1::test
{
namespace
{

// a neon-retro class and a preset beside its program as it was before it was made faster
struct NeonRetroBefore
{
    // Becomes the test's name, so it must be unique and made of letters, digits and underscores.
    // The key alone would not do, as laser_stage fills three rows.
    const char* name;
    const char* key;
    const char* preset;
    const char* fragment;
};

// GoogleTest finds this overload through the argument's namespace and prints the row's name in
// place of its raw bytes.
void PrintTo (const NeonRetroBefore& row, std::ostream* out)
{
    *out << row.name;
}

class NeonRetroPictures : public ::testing::TestWithParam<NeonRetroBefore>
{
};

TEST_P (NeonRetroPictures, LookAsBeforeTheyWereMadeFaster)
{
    // The row holds pointers to text, which has to outlive the tests; the literals do.
    const auto& row = GetParam();
    expectPicturesAsBefore (row.key, row.preset, row.fragment, 3);
}

INSTANTIATE_TEST_SUITE_P (
    Scenes, NeonRetroPictures,
    ::testing::Values (
        NeonRetroBefore { "laser_stage_lines", "laser_stage", "frame=1; eqLines=16; beamWidth=3; dropSpread=2.9",
                          glsl::LaserStageBefore_frag },
        // the frame off, as it starts
        NeonRetroBefore { "laser_stage_plain", "laser_stage", "", glsl::LaserStageBefore_frag },
        NeonRetroBefore { "laser_stage_pillars", "laser_stage", "fullLines=0; mono=1; colour.g=0.4; frame=1; hotSpots=2.5",
                          glsl::LaserStageBefore_frag },
        NeonRetroBefore { "plasma_bloom", "plasma_bloom", "folds=9; densityMin=1; densityGain=1; zoomSpeed=0.5",
                          glsl::PlasmaBloomBefore_frag },
        NeonRetroBefore { "neon_star", "neon_star", "folds=12; lineWidth=3; ringBass=3", glsl::NeonStarBefore_frag }),
    [] (const auto& info) { return std::string (info.param.name); });

} // namespace
} // namespace vek::visual::v1::test
