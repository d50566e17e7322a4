#pragma once

#include "Visual/Contract/Scene.h"

#include <memory>

namespace vek::visual::v1::scenes
{

/** A dark lustrous drop with an iridescent skin and small droplets orbiting it; a beat sends a ripple over it. */
std::unique_ptr<Scene> createBlackPearl();

} // namespace vek::visual::v1::scenes
