#pragma once

#include "Visual/Contract/Scene.h"

#include <memory>

namespace vek::visual::v1::scenes
{

/** The stereo waveform as three soft glowing lines: the mid, with the left above and the right below. */
std::unique_ptr<Scene> createProgressWave();

} // namespace vek::visual::v1::scenes
