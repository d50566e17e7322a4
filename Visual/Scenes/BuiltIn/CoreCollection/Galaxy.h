#pragma once

#include "Visual/Contract/Scene.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>

namespace vek::visual::v1::scenes
{

/** One generated star: where it sits in the disk, how it looks, and a random value for its motion. */
struct GalaxyStar
{
    float r = 0.0f; // disk units; the visible disk is about 1
    float angle = 0.0f;
    float height = 0.0f;
    float size = 0.0f; // pixels at 1080 lines
    float kind = 0.0f; // 0 bulge, 1 arm 0, 2 arm 1, 3 field
    float colourT = 0.0f;
    float brightness = 0.0f;
    float random = 0.0f;
};
static_assert (sizeof (GalaxyStar) == 32);

inline constexpr std::uint64_t galaxyStarSeed = 111257573ull;
inline constexpr int galaxyStarCount = 24000;
inline constexpr int galaxyProcessorStarCount = 600;

/** Fills the stars from one random stream: bulge stars with the share bulge, arm stars with the share arm, the
    rest field stars, interleaved at random so that every prefix is a fair sample. */
void makeGalaxyStars (std::span<GalaxyStar> stars, std::uint64_t seed, float bulge, float arm) noexcept;

/** The radius of the galaxy's plane past which its glow adds less than 1/512 to any channel, for the palette, the
    bass, the beat pulse, the drop ring and the brightness of the frame; at least 1.15, where the arms end. */
float galaxyGlowReach (const std::array<float, 15>& palette, float bass, float beat, float ringRadius,
                       float ringStrength, float brightness) noexcept;

/** The default scene: a two-armed spiral galaxy seen at a tilt. */
std::unique_ptr<Scene> createGalaxy();

} // namespace vek::visual::v1::scenes
