#pragma once

#include "Visual/Contract/Scene.h"

#include <memory>

namespace vek::visual::v1::scenes
{

/** A flight through a round tube tiled with hexagonal lamps, 26 around, along which two helices of light run to
    the spectrum (the floor the low bins, the ceiling the high ones); a few near cells flash on each beat. */
std::unique_ptr<Scene> createHexTunnel();

} // namespace vek::visual::v1::scenes
