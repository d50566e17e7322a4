#pragma once

#include "Visual/Contract/Scene.h"

#include <memory>

namespace vek::visual::v1::scenes
{

/** A flight along a dark corridor with a polished floor through glowing frames in four colour groups that light in
    turn, one group per beat, mirrored in the rippling floor. */
std::unique_ptr<Scene> createLightCorridor();

} // namespace vek::visual::v1::scenes
