#pragma once

#include "Visual/Contract/Scene.h"

#include <memory>

namespace vek::visual::v1::scenes
{

/** A glowing flower of five translucent layers of thin pointed petals in copper, gold and magenta, its rims flaring
    on the beat, a golden centre with fourteen stamens and sparks drifting upward. */
std::unique_ptr<Scene> createEmberFlower();

} // namespace vek::visual::v1::scenes
