#pragma once

#include "Visual/Contract/Scene.h"

#include <memory>

namespace vek::visual::v1::scenes
{

/** Glowing blobs on Lissajous orbits that melt into each other like a laser show in smoke; onsets draw two
    together, a drop scatters them. */
std::unique_ptr<Scene> createLaserBlobs();

} // namespace vek::visual::v1::scenes
