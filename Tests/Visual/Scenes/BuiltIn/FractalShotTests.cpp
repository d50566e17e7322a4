#include "PatternShots.h"

#include <gtest/gtest.h>

#include <string>

namespace vek::visual::v1::test
{
namespace
{

// one test per class: the music shots and the busy frames of the pattern; every colour of these programs passes
// the green floor, so in no pixel is red more than 1 / 1.39 of the sum
class FractalShots : public ::testing::TestWithParam<PatternShot>
{};

TEST_P (FractalShots, FromTheMusicWithTheGreenFloor)
{
    const auto& shot = GetParam();
    ASSERT_NO_FATAL_FAILURE (shootPatternScene (shot.key, shot.preset, true));

    for (const auto& [w, h] : { std::pair { 320, 180 }, std::pair { 180, 320 } })
    {
        GpuRig gpu;
        ASSERT_TRUE (gpu.open (w, h));
        auto scene = sceneWith (shot.key, shot.preset);
        const auto picture = gpu.draw (*scene, busyFrame());
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                const float* p = picture.at (x, y);
                const float sum = p[0] + p[1] + p[2];
                if (sum > 1e-4f)
                {
                    ASSERT_LE (p[0] / sum, 1.0f / 1.39f + 1e-3f)
                        << shot.key << " " << w << "x" << h << " at " << x << ", " << y;
                }
            }
    }
}

INSTANTIATE_TEST_SUITE_P (Fractals, FractalShots,
                          ::testing::Values (PatternShot { "mandala_bloom", "petals=14; speed=1.6; hue=0.15; rim=1.4" },
                                             PatternShot { "fractal_spirals", "density=2.4; flow=2.5; glow=1.4" },
                                             PatternShot { "rainbow_vortex", "arms=5; twist=3.0; speed=1.6" },
                                             PatternShot { "ember_flower", "hue=0.5; petals=12" },
                                             PatternShot { "peacock_eye", "hue=0.45; feathers=22; curl=1.6" }),
                          [] (const auto& info) { return std::string (info.param.key); });

} // namespace
} // namespace vek::visual::v1::test
