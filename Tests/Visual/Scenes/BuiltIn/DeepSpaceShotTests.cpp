/*
 * Runs shootFromTheMusic for four scenes, each in a wide and a tall frame. The parameter carries
 * the scene key, the size, the orientation and a preset.
 */
#include "MusicShots.h"
#include "SceneShot.h"

#include <gtest/gtest.h>

#include <string>

namespace vek::visual::v1::test
{
namespace
{

// one test per scene and orientation: 6 s in, then 0.3 s and 3 s after the drop, GPU and processor
class DeepSpaceShots : public ::testing::TestWithParam<MusicShot>
{
};

TEST_P (DeepSpaceShots, FromTheMusic)
{
    shootFromTheMusic (GetParam());
}

// Wide shots change two parameters and tall ones pass an empty preset. Key and orientation form
// the test name, such as star_dive_wide, so each pair must stay unique.
INSTANTIATE_TEST_SUITE_P (
    Scenes, DeepSpaceShots,
    ::testing::Values (MusicShot { "star_dive", 320, 180, "wide", "dropSurge=8; exposure=0.15" },
                       MusicShot { "star_dive", 180, 320, "tall", "" },
                       MusicShot { "nebula_veil", 320, 180, "wide", "scale=1.6; hueShift=0.4" },
                       MusicShot { "nebula_veil", 180, 320, "tall", "" },
                       MusicShot { "stardust_drift", 320, 180, "wide", "speed=0.4; sparkle=3" },
                       MusicShot { "stardust_drift", 180, 320, "tall", "" },
                       MusicShot { "light_lattice", 320, 180, "wide", "cellSize=0.5; lineWidth=3" },
                       MusicShot { "light_lattice", 180, 320, "tall", "" }),
    [] (const auto& info) { return std::string (info.param.key) + "_" + info.param.orientation; });

} // namespace
} // namespace vek::visual::v1::test
