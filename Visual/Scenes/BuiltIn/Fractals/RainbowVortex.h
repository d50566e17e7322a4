#pragma once

#include "Visual/Contract/Scene.h"

#include <memory>

namespace vek::visual::v1::scenes
{

/** A funnel of four rainbow spiral veils woven from fine threads, turning in alternate directions and bent by
    noise; a beat sends a ring of light down the funnel and the throat glows. */
std::unique_ptr<Scene> createRainbowVortex();

} // namespace vek::visual::v1::scenes
