#pragma once

#include "Visual/Contract/Scene.h"

#include <memory>

namespace vek::visual::v1::scenes
{

/** A flight down a tunnel of swirling cloud toward a gold light at its end. */
std::unique_ptr<Scene> createCloudVortex();

} // namespace vek::visual::v1::scenes
