#include "PatternShots.h"

#include <gtest/gtest.h>

#include <string>

namespace vek::visual::v1::test
{
namespace
{

// one test per class: the music shots of the base key wide and tall and its variant, GPU and processor, then one busy
// frame read back as floats with no pixel redder than the red rule allows
class LuxeShots : public ::testing::TestWithParam<PatternShot>
{};

TEST_P (LuxeShots, FromTheMusic)
{
    // after a lead-in of 2 s, as some pictures build up from black (the first strokes, blooms and runs)
    shootPatternScene (GetParam().key, GetParam().preset, false, 1.0f / 1.39f, 120);
}

INSTANTIATE_TEST_SUITE_P (
    Scenes, LuxeShots,
    ::testing::Values (
        PatternShot { "liquid_gold", "lines=4; width=0.8; flow=0.7" },
        PatternShot { "black_pearl", "iridescence=0.3; chrome=1.4; droplets=4; morph=1.4; rim=0.5; hue=0.5" },
        PatternShot { "kaleido_glass", "folds=12; panels=1.4; curve=1.4; glass=0.8; hue=0.4" },
        PatternShot { "diamond_dust", "hue=0.45; width=0.7; density=1.5; scale=1.4; glow=0.5; flow=0.6" },
        PatternShot { "aurora_silk", "ribbons=2; threads=64; width=1.5; waves=1.5; twist=0.6; hue=0.3; sheen=1.5" },
        PatternShot { "light_calligraphy", "palette=1; lines=20; thickness=0.8; fine=1.5; linger=1.5; strokes=4" },
        PatternShot { "liquid_paisley", "teal=1.0; hue=0.3; scale=1.5; nest=3; curl=1.4; iridescence=1.5" },
        PatternShot { "bioluminescence", "count=5; size=0.7; tentacles=1.5; plankton=1.6; hue=0.3" },
        PatternShot { "nebula_bloom", "density=0.7; scale=0.7; filaments=1.5; stars=1.5; hue=0.5" },
        PatternShot { "pigment_flow", "folds=0.7; flow=1.4; grain=1.6; crests=0.5; hue=0.55" }),
    [] (const auto& info) { return std::string (info.param.key); });

} // namespace
} // namespace vek::visual::v1::test
