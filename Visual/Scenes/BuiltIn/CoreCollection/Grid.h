#pragma once

#include "Visual/Contract/Scene.h"

#include <memory>

namespace vek::visual::v1::scenes
{

inline constexpr int gridRows = 44;
inline constexpr int gridColumns = 33; // the 32 spectrum bins and the onset pulse
inline constexpr int gridSegments = 44 * 31 + 43 * 16;

/** A wire-frame landscape of the spectrum's history seen from above. */
std::unique_ptr<Scene> createGrid();

} // namespace vek::visual::v1::scenes
