#pragma once

#include "Visual/Contract/Scene.h"

#include <cstdint>
#include <memory>

namespace vek::visual::v1::scenes
{

/** The mountain range's offset for a scene object's seed: each object shows its own range. */
inline float horizonSeedOffset (std::uint64_t seed) noexcept
{
    return (float) (seed % 997u) * 0.37f;
}

/** The processor's ridge noise: piecewise linear between hashed integers, sharp at the peaks. */
float horizonRidgeNoise (float x) noexcept;

/** A neon grid rushing toward a striped setting sun behind a mountain ridge; the spectrum raises hills beside
    the road, each beat sends a line to the horizon. */
std::unique_ptr<Scene> createSynthHorizon();

} // namespace vek::visual::v1::scenes
