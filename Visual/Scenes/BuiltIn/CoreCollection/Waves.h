#pragma once

#include "Visual/Contract/Scene.h"

#include <memory>

namespace vek::visual::v1::scenes
{

/** Six glowing lines that undulate like strings; in a portrait frame they run down the height. */
std::unique_ptr<Scene> createWaves();

} // namespace vek::visual::v1::scenes
