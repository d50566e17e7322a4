#pragma once

#include "Visual/Contract/Scene.h"

#include <memory>

namespace vek::visual::v1::scenes
{

/** A flight through a winding glossy tube ringed by neon, whose rings glow to the bass and along which every beat
    sends a wave of light toward the viewer; the camera banks into the curves. */
std::unique_ptr<Scene> createNeonTube();

} // namespace vek::visual::v1::scenes
