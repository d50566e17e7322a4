#pragma once

#include "Visual/Contract/Scene.h"

#include <memory>

namespace vek::visual::v1::scenes
{

/** A symmetric neon star: rays that follow the spectrum, two outline curves, a ring that pulses with the bass and
    sparks at onsets; it steps round on beats. */
std::unique_ptr<Scene> createNeonStar();

} // namespace vek::visual::v1::scenes
