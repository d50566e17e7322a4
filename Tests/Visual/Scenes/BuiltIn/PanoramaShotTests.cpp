#include "MusicShots.h"
#include "SceneShot.h"

#include <gtest/gtest.h>

namespace vek::visual::v1::test
{
namespace
{

// one test per scene and orientation: 6 s in, then 0.3 s and 3 s after the drop, GPU and processor
class PanoramaShots : public ::testing::TestWithParam<MusicShot>
{
};

TEST_P (PanoramaShots, FromTheMusic)
{
    shootFromTheMusic (GetParam());
}

INSTANTIATE_TEST_SUITE_P (
    Scenes, PanoramaShots,
    ::testing::Values (MusicShot { "neon_gate", 320, 180, "wide", "drop=2.5; tubeWidth=2", true },
                       MusicShot { "neon_gate", 180, 320, "tall", "" },
                       MusicShot { "synth_horizon", 320, 180, "wide", "lineWidth=2.2; reliefGain=5; stripeSpeed=1" },
                       MusicShot { "synth_horizon", 180, 320, "tall", "" }),
    [] (const auto& info) { return std::string (info.param.key) + "_" + info.param.orientation; });

} // namespace
} // namespace vek::visual::v1::test
