#pragma once

#include "Visual/Contract/Scene.h"

#include <memory>

namespace vek::visual::v1::scenes
{

inline constexpr int attractorPoints = 4000;
inline constexpr int attractorMaxSteps = 160;

/** The Lorenz attractor as one glowing line that the scene integrates frame by frame. */
std::unique_ptr<Scene> createAttractor();

} // namespace vek::visual::v1::scenes
