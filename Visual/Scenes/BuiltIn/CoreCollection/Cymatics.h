#pragma once

#include "Visual/Contract/Scene.h"

#include <memory>

namespace vek::visual::v1::scenes
{

/** The nodal lines of a vibrating plate inside a round plate (a rounded rectangle in a tall frame). */
std::unique_ptr<Scene> createCymatics();

/** A web of light lines like sunlight on the floor of a pool; shares its object layout with Cymatics. */
std::unique_ptr<Scene> createCaustics();

} // namespace vek::visual::v1::scenes
