#pragma once

#include "Visual/Contract/Scene.h"

#include <memory>

namespace vek::visual::v1::scenes
{

/** A flight through a tunnel of thin segmented rings lit by the bands. */
std::unique_ptr<Scene> createRings();

} // namespace vek::visual::v1::scenes
