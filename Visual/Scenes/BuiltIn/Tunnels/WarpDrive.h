#pragma once

#include "Visual/Contract/Scene.h"

#include <memory>

namespace vek::visual::v1::scenes
{

/** A jump through hyperspace: stars on four cylinders round the axis stream past as streaks that lengthen with the
    flight, the build-up and drops, the lens widening on a drop, a faint tunnel of light on the outer wall and a
    nebula drifting at the vanishing point. */
std::unique_ptr<Scene> createWarpDrive();

} // namespace vek::visual::v1::scenes
