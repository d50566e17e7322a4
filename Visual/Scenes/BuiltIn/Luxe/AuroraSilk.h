#pragma once

#include "Visual/Contract/Scene.h"

#include <memory>

namespace vek::visual::v1::scenes
{

/** Up to three wavy ribbons woven of fine glowing threads; a beat runs a wave of light along them. */
std::unique_ptr<Scene> createAuroraSilk();

} // namespace vek::visual::v1::scenes
