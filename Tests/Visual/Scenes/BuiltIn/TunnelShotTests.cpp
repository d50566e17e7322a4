#include "PatternShots.h"

#include <gtest/gtest.h>

#include <string>

namespace vek::visual::v1::test
{
namespace
{

// one test per class: the music shots wide (with a preset) and tall, GPU and processor, then one busy frame of its
// program read back as floats
class TunnelShots : public ::testing::TestWithParam<PatternShot>
{};

TEST_P (TunnelShots, FromTheMusic)
{
    shootPatternScene (GetParam().key, GetParam().preset, true);
}

INSTANTIATE_TEST_SUITE_P (Tunnels, TunnelShots,
                          ::testing::Values (PatternShot { "neon_tube", "bend=2.5; spin=0.3" },
                                             PatternShot { "hex_tunnel", "sway=3; spin=4" },
                                             PatternShot { "warp_drive", "streak=3; spin=5; nebula=0.3" },
                                             PatternShot { "liquid_tunnel", "bass=0.6; causticSpeed=3" },
                                             PatternShot { "crystal_tunnel", "spin=4; lightSpeed=3" },
                                             PatternShot { "light_corridor", "sway=3; rippleSpeed=3" },
                                             PatternShot { "cable_tunnel", "twist=2.5; bassTwist=2; gloss=2" },
                                             PatternShot { "gyroid_flight", "solid=0.7; spin=0.4" }),
                          [] (const auto& info) { return std::string (info.param.key); });

} // namespace
} // namespace vek::visual::v1::test
