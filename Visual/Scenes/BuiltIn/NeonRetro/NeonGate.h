#pragma once

#include "Visual/Contract/Scene.h"

#include <memory>

namespace vek::visual::v1::scenes
{

/** A neon portal on a wet floor: the bass makes it glow, the bands fill its sign, a drop surges its light. */
std::unique_ptr<Scene> createNeonGate();

} // namespace vek::visual::v1::scenes
