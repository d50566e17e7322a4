#pragma once

#include "Visual/Contract/Scene.h"

#include <memory>

namespace vek::visual::v1::scenes
{

/** An op-art ride inside the tube of a torus: black and white stripes wind round the ring and the tube, flow with
    the tempo, widen with the bass and twist on a drop. */
std::unique_ptr<Scene> createOpTorus();

} // namespace vek::visual::v1::scenes
