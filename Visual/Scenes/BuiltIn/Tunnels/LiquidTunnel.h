#pragma once

#include "Visual/Contract/Scene.h"

#include <memory>

namespace vek::visual::v1::scenes
{

/** A flight through a tube of wet, slowly flowing liquid whose folded wall mirrors the bright far end, with caustic
    light on it; the tube breathes wider with the bass. */
std::unique_ptr<Scene> createLiquidTunnel();

} // namespace vek::visual::v1::scenes
