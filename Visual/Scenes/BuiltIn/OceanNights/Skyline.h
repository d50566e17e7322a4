#pragma once

#include "Visual/Contract/Scene.h"

#include <memory>

namespace vek::visual::v1::scenes
{

/** A city skyline at night across a harbour: three layers of buildings on a lamp-lit quay, windows lit by the
    section, waves of windows along the skyline every bar and phrase, beacons on the beat, all mirrored in a moving
    sea that a drop swells; warm harbour colours, or a violet neon dusk with "neon". */
std::unique_ptr<Scene> createSkyline();

} // namespace vek::visual::v1::scenes
