#pragma once

#include "Visual/Contract/Scene.h"

#include <memory>

namespace vek::visual::v1::scenes
{

/** A low flight over a cratered alien plain at dawn: two suns over distant mesas, a ringed gas giant, boulders that
    glint on the beat, haze that breathes with the bass; a drop flares the warm sun and speeds up the flight. */
std::unique_ptr<Scene> createAlienDawn();

} // namespace vek::visual::v1::scenes
