#pragma once

#include "Visual/Contract/Scene.h"

#include <memory>

namespace vek::visual::v1::scenes
{

inline constexpr int sparkPoolSize = 2048;
inline constexpr int sparkRecordBytes = 32;

/** Bursts of sparks at onsets and notes, simulated on the processor and streamed to the GPU each frame. */
std::unique_ptr<Scene> createSparks();

} // namespace vek::visual::v1::scenes
