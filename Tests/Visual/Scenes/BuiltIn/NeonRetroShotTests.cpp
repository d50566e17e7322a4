#include "PatternShots.h"

#include <gtest/gtest.h>

#include <string>

namespace vek::visual::v1::test
{
namespace
{

struct NeonRetroShot
{
    const char* key;
    const char* preset; // shot once after the drop in the wide frame
};

void PrintTo (const NeonRetroShot& shot, std::ostream* out)
{
    *out << shot.key;
}

// one test per class: the music shots wide (with a preset) and tall, GPU and processor, then one busy frame of its
// program read back as floats
class NeonRetroShots : public ::testing::TestWithParam<NeonRetroShot>
{};

TEST_P (NeonRetroShots, FromTheMusic)
{
    shootPatternScene (GetParam().key, GetParam().preset, true);
}

INSTANTIATE_TEST_SUITE_P (Scenes, NeonRetroShots,
                          ::testing::Values (NeonRetroShot { "duct_beams", "startColour=1; lineWidth=2.5" },
                                             NeonRetroShot { "neon_star", "folds=5; lineWidth=2" },
                                             NeonRetroShot { "laser_blobs", "rgb3=1; colour=0.9,0.9,0.95" },
                                             NeonRetroShot { "plasma_bloom", "folds=9; densityMin=0.8" },
                                             NeonRetroShot { "moire_waves", "density=0.42; lineWidth=1.35" }),
                          [] (const auto& info) { return std::string (info.param.key); });

} // namespace
} // namespace vek::visual::v1::test
