#include "PatternShots.h"

#include <gtest/gtest.h>

#include <string>

namespace vek::visual::v1::test
{
namespace
{

// one test per class: the music shots wide (with a preset) and tall, GPU and processor, then one busy frame of its
// program read back as floats
class NeonRetroShots : public ::testing::TestWithParam<PatternShot>
{};

TEST_P (NeonRetroShots, FromTheMusic)
{
    shootPatternScene (GetParam().key, GetParam().preset, true);
}

INSTANTIATE_TEST_SUITE_P (Scenes, NeonRetroShots,
                          ::testing::Values (PatternShot { "duct_beams", "startColour=1; lineWidth=2.5" },
                                             PatternShot { "neon_star", "folds=5; lineWidth=2" },
                                             PatternShot { "laser_blobs", "rgb3=1; colour=0.9,0.9,0.95" },
                                             PatternShot { "plasma_bloom", "folds=9; densityMin=0.8" },
                                             PatternShot { "moire_waves", "density=0.42; lineWidth=1.35" }),
                          [] (const auto& info) { return std::string (info.param.key); });

} // namespace
} // namespace vek::visual::v1::test
