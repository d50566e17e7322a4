#pragma once

#include "Visual/Contract/Scene.h"

#include <cstdint>
#include <memory>
#include <span>

namespace vek::visual::v1::scenes
{

/** One star of the dive: (x, y, z0, size) and (colour t, brightness, random, random 2); also the instance layout. */
struct DiveStar
{
    float x = 0.0f, y = 0.0f, z0 = 0.0f, size = 0.0f;
    float colourT = 0.0f, brightness = 0.0f, random = 0.0f, random2 = 0.0f;
};
static_assert (sizeof (DiveStar) == 32);

inline constexpr std::uint64_t diveStarSeed = 6103008ull;
inline constexpr int diveStarCount = 14000;
inline constexpr int diveProcessorStarCount = 700;

/** Fills the stars from one random stream; positions within 0.3 of the axis are drawn again. */
void makeDiveStars (std::span<DiveStar> stars) noexcept;

/** The instance count of a frame: 14000 x render scale x detail, clamped to 5000 .. 14000. */
int diveStarsDrawn (float renderScale, float detail) noexcept;

/** A dive through a field of stars that stream past the camera as streaks toward the centre. */
std::unique_ptr<Scene> createStarDive();

} // namespace vek::visual::v1::scenes
