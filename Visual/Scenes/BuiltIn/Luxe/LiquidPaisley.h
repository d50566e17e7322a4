#pragma once

#include "Visual/Contract/Scene.h"

#include <memory>

namespace vek::visual::v1::scenes
{

/** A paisley ornament in gold, rose gold and teal lines on a plane a liquid warp bends and slowly carries sideways;
    a beat sends a ring of light outwards, the treble lights glints on the lines. */
std::unique_ptr<Scene> createLiquidPaisley();

} // namespace vek::visual::v1::scenes
