#pragma once

#include "Visual/Contract/Scene.h"

#include <memory>

namespace vek::visual::v1::scenes
{

/** Veins of liquid gold that flow and swirl on black; a beat runs a band of light across the metal. */
std::unique_ptr<Scene> createLiquidGold();

} // namespace vek::visual::v1::scenes
