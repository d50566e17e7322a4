#pragma once

#include "Visual/Contract/Scene.h"

#include <memory>

namespace vek::visual::v1::scenes
{

/** A five-bladed fan in the wall of a hazy hall: beams turn with the tempo, brighten with the bass and sweep their
    colour round the fan at drops and new sections. */
std::unique_ptr<Scene> createDuctBeams();

} // namespace vek::visual::v1::scenes
