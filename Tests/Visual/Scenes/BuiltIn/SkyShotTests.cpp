#include "MusicShots.h"
#include "SceneShot.h"

#include <gtest/gtest.h>

#include <string>

namespace vek::visual::v1::test
{
namespace
{

// one test per scene and orientation: 6 s in, then 0.3 s and 3 s after the drop, GPU and processor
class SkyShots : public ::testing::TestWithParam<MusicShot>
{
};

TEST_P (SkyShots, FromTheMusic)
{
    shootFromTheMusic (GetParam());
}

INSTANTIATE_TEST_SUITE_P (Scenes, SkyShots,
                          ::testing::Values (MusicShot { "milky_way", 320, 180, "wide", "horizon=1; meteors=4" },
                                             MusicShot { "milky_way", 180, 320, "tall", "" },
                                             MusicShot { "solar_system", 320, 180, "wide", "start=6; orbit=2.2" },
                                             MusicShot { "solar_system", 180, 320, "tall", "" }),
    [] (const auto& info) { return std::string (info.param.key) + "_" + info.param.orientation; });

} // namespace
} // namespace vek::visual::v1::test
