#pragma once

#include "Visual/Contract/Scene.h"

#include <memory>

namespace vek::visual::v1::scenes
{

/** A broad silk ribbon of fine glowing threads that waves across the frame and twists over on itself. */
std::unique_ptr<Scene> createAuroraRibbon();

} // namespace vek::visual::v1::scenes
