#include "FullScreenTestSupport.h"
#include "MusicShots.h"
#include "SceneShot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace vek::visual::v1::test
{
namespace
{

struct TunnelShot
{
    const char* key;
    const char* preset; // shot once after the drop in the wide frame
};

void PrintTo (const TunnelShot& shot, std::ostream* out)
{
    *out << shot.key;
}

// one test per class: the music shots wide (with a preset) and tall, GPU and processor, then one busy frame of its
// program read back as floats
class TunnelShots : public ::testing::TestWithParam<TunnelShot>
{};

TEST_P (TunnelShots, FromTheMusic)
{
    const auto& shot = GetParam();
    ASSERT_NO_FATAL_FAILURE (shootFromTheMusic ({ shot.key, 320, 180, "wide", shot.preset }));
    ASSERT_NO_FATAL_FAILURE (shootFromTheMusic ({ shot.key, 180, 320, "tall", "" }));

    for (const auto& [w, h] : { std::pair { 320, 180 }, std::pair { 180, 320 } })
    {
        GpuRig gpu;
        ASSERT_TRUE (gpu.open (w, h));
        auto scene = sceneWith (shot.key);
        const auto picture = gpu.draw (*scene, busyFrame(), [] (FrameContext& c, FrameValues& v) {
            c.onsetAges = v.onsetAges = { 0.2f, 0.7f, 1.1f, 100.0f };
            c.dropPulse = v.dropPulse = 0.6f;
        });
        long lit = 0;
        for (const float x : picture.rgb)
        {
            ASSERT_TRUE (std::isfinite (x)) << shot.key << " " << w << "x" << h;
            lit += x > 0.0f ? 1 : 0;
        }
        EXPECT_GT (lit, (long) picture.rgb.size() / 10) << shot.key << " " << w << "x" << h;
    }
}

INSTANTIATE_TEST_SUITE_P (Tunnels, TunnelShots,
                          ::testing::Values (TunnelShot { "neon_tube", "bend=2.5; spin=0.3" },
                                             TunnelShot { "hex_tunnel", "sway=3; spin=4" },
                                             TunnelShot { "liquid_tunnel", "bass=0.6; causticSpeed=3" },
                                             TunnelShot { "crystal_tunnel", "spin=4; lightSpeed=3" },
                                             TunnelShot { "light_corridor", "sway=3; rippleSpeed=3" }),
                          [] (const auto& info) { return std::string (info.param.key); });

} // namespace
} // namespace vek::visual::v1::test
