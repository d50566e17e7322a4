#pragma once

#include "Visual/Scenes/BuiltIn/Kit/BuiltInScene.h"

namespace vek::visual::v1::scenes
{

/** The two colours of the night scenes: a cool one for water, sky or cloud and a warm one for moon or sun light. */
struct CoolWarm
{
    Rgb cool;
    Rgb warm;
};

inline float coolness (Rgb c) noexcept
{
    return (c.b - 0.5f * c.r - 0.3f * c.g) / (c.r + c.g + c.b + 0.0001f);
}

inline float warmth (Rgb c) noexcept
{
    return (c.r - c.b) / (c.r + c.g + c.b + 0.0001f);
}

inline float luminance (Rgb c) noexcept
{
    return 0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b;
}

/** The coolest of palette colours 1, 2 and 3 scaled to the given luminance, and the warmest of colours 2, 3 and 4
    mixed toward colour 4 by warmMix; the first of equal candidates wins. */
inline CoolWarm coolAndWarm (const FrameContext& frame, float coolLuminance, float warmMix) noexcept
{
    Rgb cool = paletteColour (frame, 1);
    for (int i = 2; i <= 3; ++i)
        if (const Rgb c = paletteColour (frame, i); coolness (c) > coolness (cool))
            cool = c;
    const float l = luminance (cool);
    cool = cool * (coolLuminance / (l > 0.001f ? l : 0.001f));

    Rgb warm = paletteColour (frame, 2);
    for (int i = 3; i <= 4; ++i)
        if (const Rgb c = paletteColour (frame, i); warmth (c) > warmth (warm))
            warm = c;
    return { cool, mix (warm, paletteColour (frame, 4), warmMix) };
}

/** The sea and gold colours of the moonlit sea. */
inline CoolWarm seaColours (const FrameContext& frame) noexcept
{
    return coolAndWarm (frame, 0.05f, 0.35f);
}

inline float smoothStep (float edge0, float edge1, float x) noexcept
{
    float t = (x - edge0) / (edge1 - edge0);
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    return t * t * (3.0f - 2.0f * t);
}

/** The programs' integer hash vek_hashu and vek_rand, on the processor. */
inline std::uint32_t hashU (std::uint32_t n) noexcept
{
    n ^= n >> 16;
    n *= 0x7feb352du;
    n ^= n >> 15;
    n *= 0x846ca68bu;
    n ^= n >> 16;
    return n;
}

inline float randU (std::uint32_t n) noexcept
{
    return (float) (hashU (n) >> 8) * (1.0f / 16777216.0f);
}

} // namespace vek::visual::v1::scenes
