#pragma once

#include "Visual/Contract/Scene.h"

#include <memory>

namespace vek::visual::v1::scenes
{

/** A kaleidoscope of stained-glass panels in golden leading; a drop spins it up, a beat runs light along the lead. */
std::unique_ptr<Scene> createKaleidoGlass();

} // namespace vek::visual::v1::scenes
