#pragma once

#include "Visual/Contract/Scene.h"

#include <array>
#include <memory>

namespace vek::visual::v1::scenes
{

/** The harmonic colour balance of twelve chroma values on the circle of fifths: positive near C (bluer),
    negative near F sharp (more gold), 0 without harmony. */
float fifthsBalance (const std::array<float, 12>& chroma) noexcept;

/** The noise octaves of a detail level: detail x 3 + 2, rounded and clamped to 3 .. 5. */
int veilOctaves (float detail) noexcept;

/** A veil of gold and blue filaments bent by a slowly morphing warp and lit by three cores. */
std::unique_ptr<Scene> createNebulaVeil();

} // namespace vek::visual::v1::scenes
