#include "PatternShots.h"

#include <gtest/gtest.h>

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
    shootPatternScene (GetParam().key, GetParam().preset, true);
}

INSTANTIATE_TEST_SUITE_P (Tunnels, TunnelShots,
                          ::testing::Values (TunnelShot { "neon_tube", "bend=2.5; spin=0.3" },
                                             TunnelShot { "hex_tunnel", "sway=3; spin=4" },
                                             TunnelShot { "warp_drive", "streak=3; spin=5; nebula=0.3" },
                                             TunnelShot { "liquid_tunnel", "bass=0.6; causticSpeed=3" },
                                             TunnelShot { "crystal_tunnel", "spin=4; lightSpeed=3" },
                                             TunnelShot { "light_corridor", "sway=3; rippleSpeed=3" },
                                             TunnelShot { "cable_tunnel", "twist=2.5; bassTwist=2; gloss=2" },
                                             TunnelShot { "gyroid_flight", "solid=0.7; spin=0.4" }),
                          [] (const auto& info) { return std::string (info.param.key); });

} // namespace
} // namespace vek::visual::v1::test
