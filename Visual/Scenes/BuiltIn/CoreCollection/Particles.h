#pragma once

#include "Visual/Contract/Scene.h"

#include <cstdint>
#include <memory>
#include <span>

namespace vek::visual::v1::scenes
{

inline constexpr std::uint64_t particleSeed = 1234ull;
inline constexpr int particleCount = 4096;
inline constexpr int particleProcessorCount = 600;

/** Four uniforms (x, y, z, w) per particle from one random stream, in that order. */
void makeParticleSeeds (std::span<float> xyzw, std::uint64_t seed) noexcept;

/** A slowly turning cloud of soft glowing points, all motion in the vertex stage. */
std::unique_ptr<Scene> createParticles();

} // namespace vek::visual::v1::scenes
