#pragma once

#include "Visual/Contract/Scene.h"

#include <memory>

namespace vek::visual::v1::scenes
{

/** A night-sky panorama over a dark horizon: the Milky Way stands as an arch, stars fade in as the music grows,
    onsets and beats flare single stars and strong onsets send meteors. */
std::unique_ptr<Scene> createMilkyWay();

} // namespace vek::visual::v1::scenes
