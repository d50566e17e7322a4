#pragma once

#include "Visual/Contract/Scene.h"

#include <memory>

namespace vek::visual::v1::scenes
{

/** A river of sparkling prismatic dust with a violet and cyan glow flowing across the screen; a beat runs a wave of
    light along it. */
std::unique_ptr<Scene> createDiamondDust();

} // namespace vek::visual::v1::scenes
