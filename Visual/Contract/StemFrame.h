#pragma once

#include <array>

namespace vek::visual::v1
{

/** Per-stem values for the engine's stem block. Only an offline feature hub carries non-zero stems. */
struct StemFrame
{
    struct Stem
    {
        float level = 0.0f;
        float low = 0.0f;
        float mid = 0.0f;
        float high = 0.0f;
        float brightness = 0.0f;
    };

    enum StemIndex
    {
        drums = 0,
        bass = 1,
        vocals = 2,
        other = 3
    };

    std::array<Stem, 4> stems {};
};

} // namespace vek::visual::v1
