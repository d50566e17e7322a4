#pragma once

#include "Visual/Contract/Scene.h"

#include <memory>

namespace vek::visual::v1::scenes
{

/** A calm night sea under the moon: sixteen music-driven wave trains, moon glitter and a drop swell. */
std::unique_ptr<Scene> createOcean();

} // namespace vek::visual::v1::scenes
