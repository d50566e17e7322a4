#pragma once

#include "Visual/Contract/Scene.h"

#include <memory>

namespace vek::visual::v1::scenes
{

/** A flight along a winding path through a stack of thin dark sheets cut from a gyroid, a round passage carved
    for the camera; the cut edges catch a circling light in laser colours sheet by sheet (or gold), and each beat
    sends a front of light through the sheets. */
std::unique_ptr<Scene> createGyroidFlight();

} // namespace vek::visual::v1::scenes
