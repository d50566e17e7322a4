#pragma once

#include "Visual/Contract/Scene.h"

#include <memory>

namespace vek::visual::v1::scenes
{

/** A total solar eclipse: the black disc, a corona of slowly turning streamers and outward drifting filaments, the
    bright limb, prominences that onsets raise and, on a drop, a swelling corona with a diamond-ring bead. */
std::unique_ptr<Scene> createCorona();

} // namespace vek::visual::v1::scenes
