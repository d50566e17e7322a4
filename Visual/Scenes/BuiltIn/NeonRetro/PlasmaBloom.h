#pragma once

#include "Visual/Contract/Scene.h"

#include <memory>

namespace vek::visual::v1::scenes
{

/** A kaleidoscope of sparks streaming outwards from a hot centre in mirrored sectors, each brightened by its band;
    onsets send rings of sparks out. */
std::unique_ptr<Scene> createPlasmaBloom();

} // namespace vek::visual::v1::scenes
