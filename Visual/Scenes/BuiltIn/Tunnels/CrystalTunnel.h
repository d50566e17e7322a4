#pragma once

#include "Visual/Contract/Scene.h"

#include <memory>

namespace vek::visual::v1::scenes
{

/** A flight through a turning ten-sided crystal prism cut into diamond facets, lit by a gold and a blue light
    fixed to the camera; on each beat a few facet corners near the viewer flash as stars. */
std::unique_ptr<Scene> createCrystalTunnel();

} // namespace vek::visual::v1::scenes
