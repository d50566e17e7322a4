#include "MusicShots.h"
#include "SceneShot.h"

#include <gtest/gtest.h>

namespace vek::visual::v1::test
{
namespace
{

// one test per scene and orientation: 6 s in, then 0.3 s and 3 s after the drop, GPU and processor
class SeaAndCloudShots : public ::testing::TestWithParam<MusicShot>
{
};

TEST_P (SeaAndCloudShots, FromTheMusic)
{
    shootFromTheMusic (GetParam());
}

INSTANTIATE_TEST_SUITE_P (
    Scenes, SeaAndCloudShots,
    ::testing::Values (MusicShot { "ocean", 320, 180, "wide", "waves=2; moonX=-1; drop=2" },
                       MusicShot { "ocean", 180, 320, "tall", "" },
                       MusicShot { "prism_mist", 320, 180, "wide", "hueOffset=0.5; speed=2" },
                       MusicShot { "prism_mist", 180, 320, "tall", "" },
                       MusicShot { "cloud_flight", 320, 180, "wide", "coverage=0.4; dropOpen=1.5" },
                       MusicShot { "cloud_vortex", 320, 180, "wide", "twist=-1.5; buildNarrow=0.8" }),
    [] (const auto& info) { return std::string (info.param.key) + "_" + info.param.orientation; });

// the cloud cover's range: almost clear without bass at the lowest coverage, closed at the highest with full bass
TEST (SeaAndCloudShots, CloudCoverageRange)
{
    auto script = silenceScript (240);
    auto bassy = silenceScript (240);
    for (auto& f : bassy.frames)
        f.features.bass = 1.2f;
    ShotOptions clear;
    clear.key = "cloud_flight";
    clear.width = 160;
    clear.height = 90;
    clear.engine = false;
    clear.preset = "coverage=-0.2";
    ShotOptions closed = clear;
    closed.preset = "coverage=0.4";
    std::vector<ShotFiles> a, b;
    std::string error;
    ASSERT_TRUE (sceneShot (script, { 239 }, clear, "cloud_flight_coverage_clear", a, error)) << error;
    ASSERT_TRUE (sceneShot (bassy, { 239 }, closed, "cloud_flight_coverage_closed", b, error)) << error;
    EXPECT_GT (differingPixels (a[0].drawAlone, b[0].drawAlone), 160 * 90 / 4) << "cover changes most of the sky";
    EXPECT_GT (differingPixels (a[0].processor, b[0].processor), 0);
}

} // namespace
} // namespace vek::visual::v1::test
