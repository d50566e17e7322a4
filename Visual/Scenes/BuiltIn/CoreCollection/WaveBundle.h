#pragma once

#include "Visual/Contract/Scene.h"

#include <memory>

namespace vek::visual::v1::scenes
{

/** A bundle of fine gold lines pinched at both ends and opening in the middle, with six wide haze lines behind. */
std::unique_ptr<Scene> createWaveBundle();

} // namespace vek::visual::v1::scenes
