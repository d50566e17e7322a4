#pragma once

#include "Visual/Contract/Scene.h"

#include <memory>

namespace vek::visual::v1::scenes
{

/** A thin glass crescent moon above up to eight pulse lines of the live waveform. */
std::unique_ptr<Scene> createMoonPulse();

} // namespace vek::visual::v1::scenes
