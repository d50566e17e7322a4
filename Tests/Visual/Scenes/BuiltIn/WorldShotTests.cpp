#include "PatternShots.h"

#include <gtest/gtest.h>

#include <string>

namespace vek::visual::v1::test
{
namespace
{

// one test per class: the music shots wide and tall, GPU and processor, then one busy frame of its program read
// back as floats
class WorldShots : public ::testing::TestWithParam<const char*>
{};

TEST_P (WorldShots, FromTheMusic)
{
    shootPatternScene (GetParam(), "", true);
}

INSTANTIATE_TEST_SUITE_P (Worlds, WorldShots, ::testing::Values ("aurora_lake", "alien_dawn", "corona", "lotus_bloom"),
                          [] (const auto& info) { return std::string (info.param); });

} // namespace
} // namespace vek::visual::v1::test
