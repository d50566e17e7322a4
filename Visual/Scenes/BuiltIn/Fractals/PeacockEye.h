#pragma once

#include "Visual/Contract/Scene.h"

#include <memory>

namespace vek::visual::v1::scenes
{

/** Two layers of curling peacock feathers growing out of a central eye, teal through blue and violet to gold tips
    with shimmering barbs; the bass pushes them outward, a beat swells light along them, a drop flares the eye. */
std::unique_ptr<Scene> createPeacockEye();

} // namespace vek::visual::v1::scenes
