#pragma once

#include "Visual/Contract/Scene.h"

#include <memory>

namespace vek::visual::v1::scenes
{

/** Five counter-rotating rings of stained-glass petals in a rainbow, opening with the bass; a beat sends a ring of
    light outward. */
std::unique_ptr<Scene> createMandalaBloom();

} // namespace vek::visual::v1::scenes
