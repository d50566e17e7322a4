#pragma once

#include "Visual/Contract/Scene.h"

#include <memory>

namespace vek::visual::v1::scenes
{

/** Northern lights over a still lake at night: four folding curtains lit by pairs of the music's bands above a dark
    shore, mirrored by the nearly calm sea state; a drop sends a bright sweep across the sky. */
std::unique_ptr<Scene> createAuroraLake();

} // namespace vek::visual::v1::scenes
