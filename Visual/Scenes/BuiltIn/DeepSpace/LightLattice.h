#pragma once

#include "Visual/Contract/Scene.h"

#include <cstdint>
#include <memory>
#include <span>

namespace vek::visual::v1::scenes
{

/** One strut of the crystal: end A (x, y, z, orientation 0..3) and end B (x, y, z, random), lattice units. */
struct LatticeStrut
{
    float ax = 0.0f, ay = 0.0f, az = 0.0f, orientation = 0.0f;
    float bx = 0.0f, by = 0.0f, bz = 0.0f, random = 0.0f;
};
static_assert (sizeof (LatticeStrut) == 32);

/** The strut count of a diamond-cubic block with half extent n: (2n)^3 cells of 16 bonds. */
constexpr int latticeStrutCount (int halfExtent) noexcept
{
    return 8 * halfExtent * halfExtent * halfExtent * 16;
}

/** Fills the bonds of the cells -n .. n - 1 on each axis (x outermost), four base points, four directions each. */
void makeLatticeStruts (std::span<LatticeStrut> struts, int halfExtent) noexcept;

/** A slow glide through a crystal of glowing struts lit by the bands, the beat and the drop. */
std::unique_ptr<Scene> createLightLattice();

} // namespace vek::visual::v1::scenes
