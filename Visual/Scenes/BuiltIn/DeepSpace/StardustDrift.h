#pragma once

#include "Visual/Contract/Scene.h"

#include <cstdint>
#include <memory>
#include <span>

namespace vek::visual::v1::scenes
{

/** One dust mote: (x, y, z0, size in pixels at 1080 lines) and (colour t, brightness, random, random 2). */
struct DustMote
{
    float x = 0.0f, y = 0.0f, z0 = 0.0f, size = 0.0f;
    float colourT = 0.0f, brightness = 0.0f, random = 0.0f, random2 = 0.0f;
};
static_assert (sizeof (DustMote) == 32);

inline constexpr std::uint64_t dustMoteSeed = 53751ull;
inline constexpr int dustMoteCount = 3000;
inline constexpr int dustProcessorMoteCount = 260;
inline constexpr float dustFocus = 2.2f;

/** Fills the motes from one random stream, nine uniforms each. */
void makeDustMotes (std::span<DustMote> motes) noexcept;

/** The instance count of a frame: 3000 x render scale x detail, clamped to 1200 .. 3000. */
int dustMotesDrawn (float renderScale, float detail) noexcept;

/** The processor radius of a mote at depth z on a canvas h pixels high: its size grown toward the camera and
    blurred by its distance from the focus. */
float dustMoteRadius (float size, float z, float h) noexcept;

/** A slow drift through dust motes in front of pale nebula wisps, with soft lights an onset sends behind them. */
std::unique_ptr<Scene> createStardustDrift();

} // namespace vek::visual::v1::scenes
