#pragma once

#include "Visual/Contract/Scene.h"

#include <memory>

namespace vek::visual::v1::scenes
{

/** Folded liquid paint in jewel colours with a fine grain and white crests; a beat runs light along the crests. */
std::unique_ptr<Scene> createPigmentFlow();

} // namespace vek::visual::v1::scenes
