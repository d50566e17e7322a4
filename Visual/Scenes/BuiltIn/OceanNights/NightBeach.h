#pragma once

#include "Visual/Contract/Scene.h"

#include <memory>

namespace vek::visual::v1::scenes
{

/** A beach at night: the moon over a calm sea, foam lines rolling in and a swash that runs up the sand with the
    tempo, leaves it wet and drains back. */
std::unique_ptr<Scene> createNightBeach();

} // namespace vek::visual::v1::scenes
