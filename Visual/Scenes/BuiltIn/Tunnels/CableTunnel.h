#pragma once

#include "Visual/Contract/Scene.h"

#include <memory>

namespace vek::visual::v1::scenes
{

/** A flight inside four layers of glossy cables wound in helices round the axis toward a warm core light: the
    helices turn with the flight, the bass swells their twist toward the far end, and each beat sends pulses of
    light along a share of the cables toward the viewer. */
std::unique_ptr<Scene> createCableTunnel();

} // namespace vek::visual::v1::scenes
